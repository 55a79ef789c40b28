#include "dictation/HotkeyMonitor.h"
#include "model/AppSettings.h"
#include "core/Log.h"
#include "platform/DesktopAnswers.h"
#include "platform/PortalAppId.h"
#include "support/TestEnv.h"

#include <QProcess>
#include <QTemporaryDir>

// The keys through the desktop's global shortcuts portal: a portal service on
// the session bus binds what the monitor asks and sends the shortcuts'
// activations, which drive the dictation as the key does.
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(DesktopAnswers::Shortcuts)

class TestPortalShortcuts : public QObject
{
    Q_OBJECT

    QProcess portal_;
    QByteArray portalOut_;
    std::unique_ptr<HotkeyMonitor> m_;
    QStringList calls_;

    static QString log()
    {
        Log::waitUntilWritten();
        return QString::fromUtf8(TestEnv::readFile(Log::path()));
    }

    bool portalSaid(const QByteArray &line)
    {
        return TestEnv::waitForState([&] {
            portalOut_ += portal_.readAllStandardOutput();
            return portalOut_.split('\n').contains(line);
        });
    }

    std::unique_ptr<HotkeyMonitor> monitor()
    {
        auto m = std::make_unique<HotkeyMonitor>(TestEnv::settings());
        m->setRoute(SessionRoutes::Keys::Portal);
        const auto record = [this](const char *name) { return [this, name] { calls_ << QString::fromLatin1(name); }; };
        m->onPress = record("press");
        m->onRelease = record("release");
        m->onCorrect = record("correct");
        m->onTranslate = record("translate");
        m->onSpeak = record("speak");
        m->onCancel = record("cancel");
        m->onPasteLast = record("pasteLast");
        return m;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "run under scripts/session");
        AppSettings *s = TestEnv::settings();
        s->setKey(DictationKey::RightControl);
        s->setCorrectionShortcut(true);
        s->setCorrectionDoubleCopy(false);
        s->setCorrectionKeyCode(8);
        s->setCorrectionModifiers(0xC0000);
        portal_.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/fake_shortcuts_portal"), {});
        QVERIFY(portal_.waitForStarted());
        QVERIFY(portalSaid("ready"));

        m_ = monitor();
        m_->start();
        QVERIFY2(TestEnv::waitForState([&] { return m_->active(); }), qPrintable(log()));
        QVERIFY(portalSaid("bound dictee=Control_R;annuler=;corriger=CTRL+ALT+c;traduire=;lire=CTRL+ALT+r;recoller=CTRL+ALT+v"));
        QVERIFY(log().contains(u"hotkey: portail GlobalShortcuts actif (dictee = Control_R, annuler, corriger = CTRL+ALT+c"_s));
    }

    void cleanupTestCase()
    {
        m_.reset();
        portal_.closeWriteChannel();
        if (!portal_.waitForFinished(5000))
            portal_.kill();
    }

    void signals_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("dictating");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("maintien") << QStringList{u"activate dictee"_s, u"deactivate dictee"_s} << false
                                  << QStringList{u"press"_s, u"release"_s};
        QTest::newRow("frappe rapide") << QStringList{u"activate dictee"_s, u"deactivate dictee"_s, u"activate dictee"_s,
                                                      u"deactivate dictee"_s}
                                       << false << QStringList{u"press"_s, u"release"_s, u"press"_s, u"release"_s};
        QTest::newRow("annuler pendant la dictée") << QStringList{u"activate annuler"_s, u"deactivate annuler"_s} << true
                                                   << QStringList{u"cancel"_s};
        QTest::newRow("annuler hors dictée") << QStringList{u"activate annuler"_s} << false << QStringList{};
        QTest::newRow("corriger") << QStringList{u"activate corriger"_s, u"deactivate corriger"_s} << false
                                  << QStringList{u"correct"_s};
        QTest::newRow("traduire") << QStringList{u"activate traduire"_s} << false << QStringList{u"translate"_s};
        QTest::newRow("recoller") << QStringList{u"activate recoller"_s} << false << QStringList{u"pasteLast"_s};
        QTest::newRow("session d'un autre") << QStringList{u"foreign dictee"_s, u"foreign recoller"_s} << false
                                            << QStringList{};
        QTest::newRow("raccourci inconnu") << QStringList{u"activate dictee-debut-x"_s} << false << QStringList{};
    }

    void signals()
    {
        QFETCH(QStringList, commands);
        QFETCH(bool, dictating);
        QFETCH(QStringList, calls);
        calls_.clear();
        m_->setDictating(dictating);
        // "lire" last: once it is heard, everything before it was.
        commands << u"activate lire"_s;
        for (const QString &c : std::as_const(commands))
            portal_.write((c + u'\n').toUtf8());
        QVERIFY(TestEnv::waitForState([&] { return calls_.contains(u"speak"_s); }));
        calls_.removeLast();
        QCOMPARE(calls_, calls);
    }

    // Started from a terminal, the program would be taken for it: it tells the
    // portal its own id where the portal lets it.
    void claimsItsOwnId()
    {
        const QString said = PortalAppId::claim(QDBusConnection::sessionBus(), u"com.corvanel.ombryvoice"_s);
        QVERIFY(portalSaid("registered com.corvanel.ombryvoice"));
        QCOMPARE(said, u"portail: déclaré comme com.corvanel.ombryvoice"_s);
    }

    // Refused by the user, or answered without the dictation key (a desktop
    // that registered nothing shows no dialog): the keyboards themselves,
    // where they can be read, and the texts say the portal refused.
    void refusalFallsBackToTheKeyboards_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("journal");
        QTest::addColumn<DesktopAnswers::Shortcuts>("answer");
        QTest::newRow("cancelled") << QByteArray("refuse") << u"(raccourcis non liés, réponse 1)"_s
                                   << DesktopAnswers::Shortcuts::Refused;
        QTest::newRow("empty answer") << QByteArray("answer") << u"(réponse sans dictee, 0 sur 6 liés)"_s
                                      << DesktopAnswers::Shortcuts::Empty;
        QTest::newRow("answer without the dictation key")
            << QByteArray("answer annuler;corriger") << u"(réponse sans dictee, 2 sur 6 liés)"_s
            << DesktopAnswers::Shortcuts::Empty;
    }
    void refusalFallsBackToTheKeyboards()
    {
        QFETCH(QByteArray, command);
        QFETCH(QString, journal);
        QFETCH(DesktopAnswers::Shortcuts, answer);
        QTemporaryDir noKeyboards;
        qputenv("OMBRY_TEST_INPUT_DIR", QFile::encodeName(noKeyboards.path()));
        const auto restore = qScopeGuard([] { qunsetenv("OMBRY_TEST_INPUT_DIR"); });
        const auto unread = [] { return log().count(u"hotkey: claviers non lus (aucun clavier)"_s); };
        const qsizetype before = unread();
        portal_.write(command + '\n');
        QVERIFY(portalSaid("armed " + command));
        auto m = monitor();
        m->start();
        QVERIFY(portalSaid("bound "));
        QVERIFY2(TestEnv::waitForState([&] { return log().contains(u"hotkey: portail GlobalShortcuts refusé "_s + journal); }),
                 qPrintable(log()));
        QVERIFY(TestEnv::waitForState([&] { return unread() > before; }));
        QCOMPARE(DesktopAnswers::current().shortcuts, answer);
        QVERIFY(!m->active());
        QVERIFY(!m->keyWatched());
    }

    // Only some shortcuts bound, the dictation key among them: it works, and
    // the journal names the others.
    void partialAnswerKeepsTheKey()
    {
        portal_.write("answer dictee;lire\n");
        QVERIFY(portalSaid("armed answer dictee;lire"));
        calls_.clear();
        auto m = monitor();
        m->start();
        QVERIFY(portalSaid("bound dictee=Control_R;lire=CTRL+ALT+r"));
        QVERIFY2(TestEnv::waitForState([&] { return m->active(); }), qPrintable(log()));
        QVERIFY(log().contains(u"non liés : annuler, corriger, traduire, recoller"_s));
        QCOMPARE(DesktopAnswers::current().shortcuts, DesktopAnswers::Shortcuts::Bound);
    }
};

OMBRY_TEST_MAIN(TestPortalShortcuts)
#include "tst_portal_shortcuts.moc"
