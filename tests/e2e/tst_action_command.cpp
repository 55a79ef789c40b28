#include "shell/SingleInstance.h"
#include "support/TestEnv.h"
#include "core/Clock.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

// `ombry-voice --action NAME` hands NAME to the copy that runs and exits: its
// status and message when no copy runs or NAME is unknown, and never a file
// of its own (a compositor may run it as another account).
using namespace Qt::StringLiterals;

// Another program that took the name and answers the application interface.
class Squatter : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    int calls = 0;

public Q_SLOTS:
    void Activate(const QVariantMap &) { ++calls; }
    void Open(const QStringList &, const QVariantMap &) { ++calls; }
    void ActivateAction(const QString &, const QVariantList &, const QVariantMap &) { ++calls; }
};

// The desktop's notification service, as far as the command uses it.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList bodies;

public Q_SLOTS:
    uint Notify(const QString &, uint, const QString &, const QString &, const QString &body, const QStringList &,
                const QVariantMap &, int)
    {
        bodies << body;
        return uint(bodies.size());
    }
};

// `object` published on the session bus under `service` for as long as it lives.
class BusPublication
{
public:
    BusPublication(QObject *object, const QString &path, const QString &service)
        : path_(path), service_(service)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        ok_ = bus.registerObject(path, object, QDBusConnection::ExportAllSlots) && bus.registerService(service);
    }
    ~BusPublication()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(service_);
        bus.unregisterObject(path_);
    }
    bool ok() const { return ok_; }

private:
    QString path_;
    QString service_;
    bool ok_ = false;
};

// Runs the program with a home of its own (`home`) until it ends by itself;
// `noX` as in a Wayland session whose Xwayland is off.
void runProgram(QProcess *p, const QStringList &arguments, const QString &home, bool noX = false)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(name), home);
    if (noX) {
        env.remove(u"DISPLAY"_s);
        env.insert(u"WAYLAND_DISPLAY"_s, u"wayland-sans-xwayland"_s);
    }
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(OMBRY_BINARY), arguments);
    QVERIFY(p->waitForStarted());
    // A running copy answers from this event loop.
    QVERIFY(TestEnv::waitFor([&] { return p->state() == QProcess::NotRunning; }, 15000));
    QCOMPARE(p->exitStatus(), QProcess::NormalExit);
}

class TestActionCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "run under scripts/session");
        notificationService_ = std::make_unique<BusPublication>(&notifications_, u"/org/freedesktop/Notifications"_s,
                                                                u"org.freedesktop.Notifications"_s);
        QVERIFY(notificationService_->ok());
    }

    void command_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("received");
        QTest::addColumn<bool>("notified");
        QTest::newRow("lire, copie lancée") << QStringList{u"--action"_s, u"lire"_s} << true << 0 << QString()
                                            << QStringList{u"lire"_s} << false;
        QTest::newRow("dictee-debut, copie lancée") << QStringList{u"--action"_s, u"dictee-debut"_s} << true << 0
                                                    << QString() << QStringList{u"dictee-debut"_s} << false;
        QTest::newRow("aucune copie lancée")
            << QStringList{u"--action"_s, u"lire"_s} << false << 1
            << u"ombry-voice: Ombry Voice n'est pas lancé : l'action « lire » n'a pas été transmise. "
               u"Lance Ombry Voice, puis recommence.\n"_s
            << QStringList{} << true;
        // The press before it was told already.
        QTest::newRow("dictee-fin, aucune copie lancée")
            << QStringList{u"--action"_s, u"dictee-fin"_s} << false << 1
            << u"ombry-voice: Ombry Voice n'est pas lancé : l'action « dictee-fin » n'a pas été transmise. "
               u"Lance Ombry Voice, puis recommence.\n"_s
            << QStringList{} << false;
        QTest::newRow("nom inconnu")
            << QStringList{u"--action"_s, u"dictee"_s} << true << 2
            << u"ombry-voice: action inconnue : « dictee » (actions : dictee-debut, dictee-fin, dictee-basculer, annuler, corriger, traduire, lire, recoller)\n"_s
            << QStringList{} << false;
        QTest::newRow("sans nom") << QStringList{u"--action"_s} << true << 2
                                  << u"ombry-voice: usage : ombry-voice --action NOM\n"_s << QStringList{} << false;
    }

    void command()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, running);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QStringList, received);
        QFETCH(bool, notified);
        std::unique_ptr<SingleInstance> copy;
        QStringList got;
        QList<qint64> moments;
        if (running) {
            copy = std::make_unique<SingleInstance>(QDBusConnection::sessionBus());
            QCOMPARE(copy->claim(), SingleInstance::Outcome::Primary);
            connect(copy.get(), &SingleInstance::actionRequested, this, [&](const QString &name, qint64 moment) {
                got << name;
                moments << moment;
            });
        }
        notifications_.bodies.clear();
        const qint64 before = Clock::systemMonotonicMs();
        QTemporaryDir home;
        QProcess p;
        runProgram(&p, arguments, home.path());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(p.exitCode(), status);
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), message);
        QCOMPARE(got, received);
        // The key's moment is the command's start: after we started it, before it ended.
        for (const qint64 moment : moments)
            QVERIFY2(moment >= before - 20 && moment <= Clock::systemMonotonicMs(),
                     qPrintable(u"%1 / %2"_s.arg(moment).arg(before)));
        // Started by a key binding, its standard error goes to a log nobody reads.
        QCOMPARE(notifications_.bodies.size(), notified ? 1 : 0);
        if (notified)
            QVERIFY(message.contains(notifications_.bodies.first()));
        QDirIterator files(home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
    }

    // Started from a menu or a key binding with Xwayland off: the desktop shows
    // why it cannot start, and never advises to launch what cannot start.
    void withoutXwayland_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("lancement") << QStringList{};
        QTest::newRow("action sans copie lancée") << QStringList{u"--action"_s, u"dictee-debut"_s};
    }

    void withoutXwayland()
    {
        QFETCH(QStringList, arguments);
        notifications_.bodies.clear();
        QTemporaryDir home;
        QProcess p;
        runProgram(&p, arguments, home.path(), true);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(notifications_.bodies.size(), 1);
        const QString body = notifications_.bodies.first();
        QVERIFY2(body.contains(u"ne peut pas démarrer"_s) && body.contains(u"Xwayland"_s), qPrintable(body));
        QVERIFY2(!body.contains(u"Lance Ombry Voice"_s), qPrintable(body));
    }

private:
    FakeNotifications notifications_;
    std::unique_ptr<BusPublication> notificationService_;

private Q_SLOTS:

    // A program that took the bus name and answers whatever it is asked is not
    // a running copy: a launch says the name is taken, an action is not handed to it.
    void nameSquatter_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("launch") << QStringList{}
                                << u"Ombry Voice ne démarre pas : le nom com.corvanel.ombryvoice est pris sur le bus de "
                                   "session par un autre programme.\n"_s;
        QTest::newRow("action") << QStringList{u"--action"_s, u"lire"_s}
                                << u"ombry-voice: le nom com.corvanel.ombryvoice est pris sur le bus de session par un "
                                   "programme qui n'est pas Ombry Voice : l'action « lire » n'a pas été transmise\n"_s;
    }
    void nameSquatter()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        Squatter squatter;
        const BusPublication taken(&squatter, QString::fromLatin1(SingleInstance::kObjectPath),
                                   QString::fromLatin1(SingleInstance::kServiceName));
        QVERIFY(taken.ok());
        QTemporaryDir home;
        QProcess p;
        runProgram(&p, arguments, home.path());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), message);
        QCOMPARE(squatter.calls, 0);
    }

    // Over the bus a name that is not one of ours is an error, not a window shown.
    void overTheBus_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::newRow("recoller") << u"recoller"_s << true;
        QTest::newRow("inconnue") << u"ouvrir"_s << false;
        QTest::newRow("vide") << QString() << false;
    }

    void overTheBus()
    {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        SingleInstance copy(QDBusConnection::sessionBus());
        QCOMPARE(copy.claim(), SingleInstance::Outcome::Primary);
        QSignalSpy actions(&copy, &SingleInstance::actionRequested);
        QSignalSpy shown(&copy, &SingleInstance::activated);
        // From a connection of its own: one connection's call to itself is not sent.
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"other"_s);
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(SingleInstance::kServiceName),
                                                           QString::fromLatin1(SingleInstance::kObjectPath),
                                                           u"org.freedesktop.Application"_s, u"ActivateAction"_s);
        call << name << QVariantList() << QVariantMap();
        QDBusPendingCall pending = other.asyncCall(call);
        QVERIFY(TestEnv::waitFor([&] { return pending.isFinished(); }));
        QCOMPARE(pending.isError(), !taken);
        if (!taken)
            QCOMPARE(pending.error().type(), QDBusError::InvalidArgs);
        QCOMPARE(actions.size(), taken ? 1 : 0);
        if (taken)
            QCOMPARE(actions.first().first().toString(), name);
        QCOMPARE(shown.size(), 0);
        QDBusConnection::disconnectFromBus(u"other"_s);
    }
};

OMBRY_TEST_MAIN(TestActionCommand)
#include "tst_action_command.moc"
