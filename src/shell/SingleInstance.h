#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QVariantMap>

// What ownerIsOurs() asks: served on its own path, under an interface of its own.
class SingleInstanceIdentity final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.corvanel.ombryvoice.Copy")

public:
    static constexpr const char *kPath = "/com/corvanel/ombryvoice/copy";
    using QObject::QObject;

public Q_SLOTS:
    // "Ombry Voice" and this process's id.
    QString Identify();
};

// One running copy per session: the first owns the session-bus name and serves
// org.freedesktop.Application; a later launch asks it to show its window and
// steps aside, so that two copies never both record and paste a dictation.
class SingleInstance final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    static constexpr const char *kServiceName = "com.corvanel.ombryvoice";
    static constexpr const char *kObjectPath = "/com/corvanel/ombryvoice";

    enum class Outcome {
        Primary,    // this copy owns the name and serves activations
        HandedOver, // another copy runs and showed its window
        Unanswered, // another copy owns the name, but did not answer the activation
        NoBus,      // no session bus: runs on its own
        Taken,      // the name is held by a program that is not a copy of this one
        Running,    // another copy holds the session's lock and could not be asked for its window
    };

    explicit SingleInstance(QDBusConnection bus, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Serves the interface, then asks for the name (never queued); when another
    // copy owns it, asks that copy to activate, waiting at most `timeoutMs`.
    // `alone`: this copy holds the session's lock (SessionLock); when it does
    // not, another copy runs and the name is not asked for. Only Primary and
    // NoBus let this copy run.
    Outcome claim(bool alone = true, int timeoutMs = 1500);

    // Whether the name's owner is a copy of this program: it answers, under its
    // own process id, a method that only this program serves.
    static bool ownerIsOurs(QDBusConnection bus, int timeoutMs = 1500);
    Outcome outcome() const { return outcome_; }

    // What the launch hands to the running copy: its startup notification id.
    static QVariantMap platformData();

    // Hands one of the program's actions (HotkeyMonitor::actionNames()) to the
    // running copy, which is never started for it. 0 when it took it; otherwise
    // a status and, in `message`, what went wrong, in French.
    static int sendAction(QDBusConnection bus, const QString &name, QString *message, int timeoutMs = 3000);

public Q_SLOTS:
    // org.freedesktop.Application
    void Activate(const QVariantMap &platform_data);
    void Open(const QStringList &uris, const QVariantMap &platform_data);
    void ActivateAction(const QString &action_name, const QVariantList &parameter, const QVariantMap &platform_data);

Q_SIGNALS:
    // Another launch asked for the window.
    void activated(const QVariantMap &platformData);
    // One of the program's actions, by name (known to HotkeyMonitor).
    void actionRequested(const QString &name);

private:
    QDBusConnection bus_;
    SingleInstanceIdentity identity_;
    bool identified_ = false;
    Outcome outcome_ = Outcome::NoBus;
    bool served_ = false;
};
