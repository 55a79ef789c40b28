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
    QByteArray lastSaid_;
    std::unique_ptr<HotkeyMonitor> m_;
    QStringList calls_;

    static QString log()
    {
        Log::waitUntilWritten();
        return QString::fromUtf8(TestEnv::readFile(Log::path()));
    }

    // A line the portal wrote since the last one seen (only its start with
    // `prefix`); what came before it is forgotten, so a row never takes an
    // earlier row's line for its own.
    bool portalSaid(const QByteArray &line, bool prefix = false)
    {
        return TestEnv::waitForState([&] {
            portalOut_ += portal_.readAllStandardOutput();
            qsizetype from = 0;
            for (qsizetype end; (end = portalOut_.indexOf('\n', from)) >= 0; from = end + 1) {
                const QByteArray said = portalOut_.mid(from, end - from);
                if (prefix ? said.startsWith(line) : said == line) {
                    lastSaid_ = said;
                    portalOut_.remove(0, end + 1);
                    return true;
                }
            }
            return false;
        });
    }

    // Each command is in force for the next bind once the portal says so.
    bool arm(const QByteArrayList &commands)
    {
        for (const QByteArray &command : commands) {
            portal_.write(command + '\n');
            if (!portalSaid("armed " + command))
                return false;
        }
        return true;
    }

    // How many binds the portal was asked for so far.
    int binds()
    {
        portal_.write("binds\n");
        return portalSaid("binds ", true) ? lastSaid_.mid(6).toInt() : -1;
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
        // The dictation's key is the user's choice in the desktop's dialog.
        QVERIFY(arm({"choose dictee=F8"}));

        m_ = monitor();
        m_->start();
        QVERIFY2(TestEnv::waitForState([&] { return m_->active(); }), qPrintable(log()));
        QVERIFY(portalSaid("bound dictee=F8;annuler=;corriger=CTRL+ALT+c;traduire=;lire=CTRL+ALT+r;recoller=CTRL+ALT+v"));
        QVERIFY(log().contains(u"hotkey: portail GlobalShortcuts actif (dictee = F8, annuler, corriger = CTRL+ALT+c"_s));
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

    // Refused by the user, answered without the dictation key (a desktop
    // that registered nothing shows no dialog), or with it but no key: the
    // keyboards themselves, where they can be read, and the texts say the
    // portal refused.
    void refusalFallsBackToTheKeyboards_data()
    {
        QTest::addColumn<QByteArrayList>("commands");
        QTest::addColumn<QString>("journal");
        QTest::addColumn<DesktopAnswers::Shortcuts>("answer");
        // Plasma 5.27's bind opens its settings: what the session holds is read, not bound.
        QTest::addColumn<QByteArray>("portalAnswer");
        QTest::newRow("cancelled") << QByteArrayList{"refuse"} << u"(raccourcis non liés, réponse 1)"_s
                                   << DesktopAnswers::Shortcuts::Refused << QByteArray("bound ");
        QTest::newRow("empty answer") << QByteArrayList{"answer"} << u"(réponse sans dictee, 0 sur 6 liés)"_s
                                      << DesktopAnswers::Shortcuts::Empty << QByteArray("bound ");
        QTest::newRow("answer without the dictation key")
            << QByteArrayList{"answer annuler;corriger"} << u"(réponse sans dictee, 2 sur 6 liés)"_s
            << DesktopAnswers::Shortcuts::Empty << QByteArray("bound ");
        QTest::newRow("dictation key left without a key")
            << QByteArrayList{} << u"(dictee sans touche, 6 sur 6 liés)"_s << DesktopAnswers::Shortcuts::Keyless
            << QByteArray("bound ");
        QTest::newRow("bound at creation, as Plasma 5.27, no key")
            << QByteArrayList{"kde5"} << u"(dictee sans touche, 6 sur 6 liés)"_s << DesktopAnswers::Shortcuts::Keyless
            << QByteArray("listed ");
    }
    void refusalFallsBackToTheKeyboards()
    {
        QFETCH(QByteArrayList, commands);
        QFETCH(QString, journal);
        QFETCH(DesktopAnswers::Shortcuts, answer);
        QFETCH(QByteArray, portalAnswer);
        QTemporaryDir noKeyboards;
        qputenv("OMBRY_TEST_INPUT_DIR", QFile::encodeName(noKeyboards.path()));
        const auto restore = qScopeGuard([] { qunsetenv("OMBRY_TEST_INPUT_DIR"); });
        const auto unread = [] { return log().count(u"hotkey: claviers non lus (aucun clavier)"_s); };
        const qsizetype before = unread();
        const int bindsBefore = binds();
        QVERIFY(arm(commands));
        auto m = monitor();
        m->start();
        QVERIFY(portalSaid(portalAnswer, true));
        QVERIFY2(TestEnv::waitForState([&] { return unread() > before; }), qPrintable(log()));
        // The refusal is told before the keyboards are tried.
        const QStringList refusals = log().split(u'\n').filter(u"hotkey: portail GlobalShortcuts refusé "_s);
        QVERIFY2(!refusals.isEmpty() && refusals.last().endsWith(u"refusé "_s + journal), qPrintable(log()));
        QCOMPARE(DesktopAnswers::current().shortcuts, answer);
        QVERIFY(!m->active());
        QVERIFY(!m->keyWatched());
        QCOMPARE(binds(), bindsBefore + (portalAnswer == "bound " ? 1 : 0));
    }

    // An answer that holds the dictation key: it works, and the journal names
    // the shortcuts left out. Plasma 5.27 registers only what the session was
    // created with, and its bind would open its settings at every start; a
    // desktop that remembers an earlier run's keys has nothing to bind either.
    void answerWithTheKeyKeepsIt_data()
    {
        QTest::addColumn<QByteArrayList>("earlierRun");
        QTest::addColumn<QByteArrayList>("commands");
        QTest::addColumn<QByteArray>("bound");
        QTest::addColumn<QString>("notBound");
        QTest::addColumn<int>("newBinds");
        QTest::newRow("some bound") << QByteArrayList{} << QByteArrayList{"answer dictee;lire", "choose dictee=F8"}
                                    << QByteArray("bound dictee=F8;lire=CTRL+ALT+r")
                                    << u", non liés : annuler, corriger, traduire, recoller"_s << 1;
        QTest::newRow("bound at creation, as Plasma 5.27, key chosen in its settings")
            << QByteArrayList{} << QByteArrayList{"kde5", "choose dictee=F8"}
            << QByteArray("listed dictee=F8;annuler=;corriger=CTRL+ALT+c;traduire=;lire=CTRL+ALT+r;recoller=CTRL+ALT+v")
            << QString() << 0;
        QTest::newRow("remembered from an earlier run")
            << QByteArrayList{"choose dictee=F8"} << QByteArrayList{"remember"}
            << QByteArray("listed dictee=F8;annuler=;corriger=CTRL+ALT+c;traduire=;lire=CTRL+ALT+r;recoller=CTRL+ALT+v")
            << QString() << 0;
    }
    void answerWithTheKeyKeepsIt()
    {
        QFETCH(QByteArrayList, earlierRun);
        QFETCH(QByteArrayList, commands);
        QFETCH(QByteArray, bound);
        QFETCH(QString, notBound);
        QFETCH(int, newBinds);
        if (!earlierRun.isEmpty()) {
            QVERIFY(arm(earlierRun));
            auto earlier = monitor();
            earlier->start();
            QVERIFY(TestEnv::waitForState([&] { return earlier->active(); }));
        }
        const int bindsBefore = binds();
        QVERIFY(arm(commands));
        const qsizetype before = log().count(u"hotkey: portail GlobalShortcuts actif"_s);
        auto m = monitor();
        m->start();
        QVERIFY(portalSaid(bound));
        QVERIFY2(TestEnv::waitForState([&] { return m->active(); }), qPrintable(log()));
        const QString said = log().split(u'\n').filter(u"hotkey: portail GlobalShortcuts actif"_s).value(before);
        QVERIFY2(notBound.isEmpty() ? said.endsWith(u"recoller = CTRL+ALT+v)"_s) : said.endsWith(notBound), qPrintable(said));
        QCOMPARE(DesktopAnswers::current().shortcuts, DesktopAnswers::Shortcuts::Bound);
        QCOMPARE(binds(), bindsBefore + newBinds);
    }
};

OMBRY_TEST_MAIN(TestPortalShortcuts)
#include "tst_portal_shortcuts.moc"
