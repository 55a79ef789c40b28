#pragma once

#include "platform/KeySteps.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

// The keyboard of a remote-desktop session of the desktop portal
// (org.freedesktop.portal.RemoteDesktop), which GNOME and KDE offer to Wayland
// programs: the user consents once in the portal's dialog, and the restore
// token kept from that session lets the next start skip the dialog.
class PortalKeyboard final : public QObject
{
    Q_OBJECT

public:
    // Where the restore token lives (the settings, above this layer).
    struct TokenStore
    {
        std::function<QString()> load;
        std::function<void(const QString &)> save;
    };

    PortalKeyboard(QDBusConnection bus, TokenStore tokens, QObject *parent = nullptr);
    ~PortalKeyboard() override;

    // Creates the session, asks for the keyboard and starts it; `ready` or
    // `failed` follows once the portal (and the user) answered.
    void start();
    // Whether the session is started with the keyboard granted.
    bool isReady() const { return ready_; }

    // Queues the steps; false before the session is ready. Each goes out once
    // the portal has answered the one before (the portal hands calls sent at
    // once to the desktop in any order), and once the queue is done every key
    // still pressed is released, whatever the portal answered.
    bool send(const QList<KeySteps::Step> &steps);
    // How long one key's answer is waited for before it counts as lost.
    void setCallTimeout(int ms) { callTimeoutMs_ = ms; }

Q_SIGNALS:
    void ready();
    void failed(const QString &why);
    // The queue is done and no key is left pressed by us.
    void idle();

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap &results);
    void onClosed(const QVariantMap &details);

private:
    enum class Step { Idle, Creating, Selecting, Starting, Ready, Failed };
    // Calls `method` and waits for the Response of its request.
    void request(const QString &method, const QVariantList &arguments, const QString &token);
    void fail(const QString &why);
    // Sends the next queued step once the last one was answered.
    void pump();
    struct Queued
    {
        KeySteps::Step step;
        int group; // the send() it came with, -1 for our own releases
    };
    void answered(const Queued &sent, bool ok);

    QDBusConnection bus_;
    TokenStore tokens_;
    Step step_ = Step::Idle;
    bool ready_ = false;
    QString session_;
    QString requestPath_;
    int counter_ = 0;
    QList<Queued> queue_;
    QList<quint16> held_; // pressed through the portal, not yet released
    int groups_ = 0;
    bool inFlight_ = false;
    bool releaseFirst_ = false; // an answer was lost: let go of every key before going on
    int callTimeoutMs_ = 2000;
};
