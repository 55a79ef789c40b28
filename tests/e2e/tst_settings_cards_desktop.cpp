/*
 * End-to-end tests that drive the program's settings tabs and first-run sheet over the
 * accessibility bus, as a screen reader user would. Most tests work on an in-process Application
 * whose window is read through the shared reader_, while the first-run and sound-server tests
 * start the built binary as a separate process in a temporary home (Program), one of them with a
 * private pulseaudio server (SoundServer) that can be stopped and restarted. Pointer clicks and
 * typing go through xdotool so they reach the window as real input, and results are checked both
 * on the bus and in the files written under the config and data folders. Some tests narrow PATH,
 * and cleanup puts it back after each test function.
 */
#include "app/Application.h"
#include "shell/InterfaceKeys.h"
#include "shell/MainWindow.h"
#include "shell/Navigation.h"
#include "engines/KeyRefusals.h"
#include "model/AppSettings.h"
#include "model/Defaults.h"
#include "model/KeyStore.h"
#include "core/Log.h"
#include "model/Records.h"
#include "model/Store.h"
#include "fakes/FakeHttpService.h"
#include "settings/SettingsCards.h"
#include "support/AtspiReader.h"
#include "support/Screenshots.h"
#include "support/TestEnv.h"
#include "support/WhisperModelFile.h"
#include "tools/test_editor_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Reads the preferences JSON, from the in-process program's folder when configHome is empty, or
// else from under a started Program's config home. The result is an empty object whenever the
// bytes read don't parse as a JSON object.
QJsonObject prefs(const QString &configHome = {})
{
    if (configHome.isEmpty())
        Defaults::standard();
    // The sub-folder name matches the one Program::prefer writes into, so preferences seeded there
    // are the ones read back here.
    const QString folder = configHome.isEmpty() ? Defaults::folder() : configHome + u"/Ombry Voice"_s;
    return QJsonDocument::fromJson(TestEnv::readFile(folder + u"/com.corvanel.ombryvoice.json"_s)).object();
}

// Every name, description and text that a screen reader could get from `reader`'s window.
QStringList everythingSaid(const AtspiReader &reader)
{
    // All three strings of every node are kept, empty ones included, so a search over the list
    // covers anything the bus could speak; the key tests scan it for fragments of a secret.
    QStringList said;
    for (const AtspiReader::Node &n : reader.nodes())
        said << n.name << n.description << n.text;
    return said;
}

// Clicks the middle of the first node of `role` named `name` shown in `reader`'s window.
bool click(const AtspiReader &reader, const QString &role, const QString &name, int timeoutMs = TestEnv::kStateBoundMs)
{
    // find itself waits up to timeoutMs for the node, so a caller may pass 0 to check only once.
    const auto node = reader.find(role, name, timeoutMs);
    // A node without on-screen extents has no point to click, so false is returned instead of
    // clicking at the origin.
    if (!node || node->extents.isEmpty())
        return false;
    const QPoint c = node->extents.center();
    // No --sync: it waits for a motion that never comes when the pointer is already there.
    return DesktopTools::run(u"xdotool"_s, {u"mousemove"_s, QString::number(c.x()),
                                            QString::number(c.y()), u"click"_s, u"1"_s}).exitCode == 0;
}

// Waits until the node of `role` named `name` has the keyboard focus.
bool focused(const AtspiReader &reader, const QString &role, const QString &name)
{
    // waitForState polls, so find is given a zero timeout and re-reads the node's states on each
    // round.
    return TestEnv::waitForState([&] {
        const auto node = reader.find(role, name, 0);
        return node && node->states.contains(u"focused"_s);
    });
}

// The program started in a home of its own, as a user starts it.
class Program
{
public:
    // home_ is the root under which every XDG folder of the started program lives.
    explicit Program(const QString &home) : home_(home) {}
    // Quitting in the destructor stops the process even when a failed QVERIFY returns early from
    // the test function.
    ~Program() { quit(); }

    // These paths follow the XDG variables that start sets, so the tests read the same files the
    // program writes.
    QString configHome() const { return home_ + u"/.config"_s; }
    QString dataFolder() const { return home_ + u"/.local/share/Ombry Voice"_s; }

    // Preferences found at the first start.
    bool prefer(const QJsonObject &values) const
    {
        const QString folder = configHome() + u"/Ombry Voice"_s;
        // Must run before start, since the program reads these values on its first start.
        return QDir().mkpath(folder)
            && TestEnv::writeFile(folder + u"/com.corvanel.ombryvoice.json"_s, QJsonDocument(values).toJson());
    }

    bool start(const QList<QPair<QString, QString>> &extra = {})
    {
        process_ = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The extra variables go in first and HOME and the XDG folders are set after them, so an
        // extra pair cannot move the home away from home_.
        for (const auto &[name, value] : extra)
            env.insert(name, value);
        env.insert(u"HOME"_s, home_);
        env.insert(u"XDG_CONFIG_HOME"_s, configHome());
        env.insert(u"XDG_DATA_HOME"_s, home_ + u"/.local/share"_s);
        env.insert(u"XDG_CACHE_HOME"_s, home_ + u"/.cache"_s);
        env.insert(u"XDG_STATE_HOME"_s, home_ + u"/.local/state"_s);
        process_->setProcessEnvironment(env);
        // The program's error output goes to the test's own, and its standard output is discarded.
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_->setStandardOutputFile(QProcess::nullDevice());
        process_->start(QStringLiteral(OMBRY_BINARY), {});
        if (!process_->waitForStarted(TestEnv::kStateBoundMs))
            return false;
        // The reader is tied to the process id, so it reads this process's window and not the
        // in-process application's window, which has the same title.
        reader_ = std::make_unique<AtspiReader>(u"Ombry Voice"_s, process_->processId());
        // The dashboard's status card is there once the window is drawn; a home
        // without a key reads so.
        return TestEnv::waitForState([&] {
            // Either status text means the window is drawn: "Prêt" when a key is present, the
            // missing-key text in a fresh home.
            return reader_->find(u"label"_s, u"Prêt"_s, 0) || reader_->find(u"label"_s, u"Clé OpenRouter manquante"_s, 0);
        });
    }

    void quit()
    {
        // Returns early when nothing runs, which also makes the destructor's call after an
        // explicit quit do nothing.
        if (!process_)
            return;
        ::kill(pid_t(process_->processId()), SIGTERM);
        // The process gets 10 s to finish after SIGTERM, then is killed.
        if (!process_->waitForFinished(10000))
            process_->kill();
        process_.reset();
    }

    // Valid only after start has created the reader.
    const AtspiReader &reader() const { return *reader_; }

private:
    QString home_;
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<AtspiReader> reader_;
};

// A sound server of the test's own, which it can stop and start again without
// taking sound away from the rest of the suite.
class SoundServer
{
public:
    // folder_ holds the server's home, its runtime folder, its socket and its log.
    explicit SoundServer(const QString &folder) : folder_(folder) {}
    ~SoundServer() { stop(); }

    // The same socket address is given to the program as PULSE_SERVER and to pactl with -s.
    QString address() const { return u"unix:"_s + folder_ + u"/native"_s; }

    bool start()
    {
        // The runtime folder is made owner-only (read, write, execute for the owner) before the
        // server uses it as XDG_RUNTIME_DIR.
        if (!QDir().mkpath(folder_ + u"/home"_s) || !QDir().mkpath(folder_ + u"/run"_s)
            || !QFile::setPermissions(folder_ + u"/run"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return false;
        process_ = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, folder_ + u"/home"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, folder_ + u"/home/.config"_s);
        env.insert(u"XDG_RUNTIME_DIR"_s, folder_ + u"/run"_s);
        // The server's environment keeps no PULSE_SERVER pointing at the suite's own server.
        env.remove(u"PULSE_SERVER"_s);
        process_->setProcessEnvironment(env);
        process_->setStandardOutputFile(QProcess::nullDevice());
        // Appending keeps the output of earlier starts, so log() still shows it after a restart.
        process_->setStandardErrorFile(folder_ + u"/pulse.log"_s, QIODevice::Append);
        // A null sink and a source remapped from its monitor give the server an output and a
        // microphone without hardware, and anonymous auth on the socket lets any client connect.
        process_->start(u"pulseaudio"_s,
                        {u"-n"_s, u"--daemonize=no"_s, u"--exit-idle-time=-1"_s, u"--use-pid-file=no"_s, u"--system=false"_s,
                         u"--load=module-native-protocol-unix auth-anonymous=1 socket="_s + folder_ + u"/native"_s,
                         u"--load=module-null-sink sink_name=testsink"_s,
                         u"--load=module-remap-source master=testsink.monitor source_name=testmic"_s});
        if (!process_->waitForStarted(TestEnv::kStateBoundMs))
            return false;
        // Ready means the process is still running and pactl gets an answer on the socket; if the
        // server exits, this waits until waitForState gives up and start returns false.
        return TestEnv::waitForState([this] {
            return process_->state() == QProcess::Running
                && DesktopTools::run(u"pactl"_s, {u"-s"_s, address(), u"info"_s}).exitCode == 0;
        });
    }

    void stop()
    {
        if (!process_)
            return;
        // Terminate, wait 5 s, kill if needed, then wait again so the process has ended before it
        // is released; a second stop does nothing.
        process_->terminate();
        if (!process_->waitForFinished(5000))
            process_->kill();
        process_->waitForFinished(5000);
        process_.reset();
    }

    // Only the last 2000 bytes of the log, enough to explain a failed start in a test message.
    QString log() const { return QString::fromUtf8(TestEnv::readFile(folder_ + u"/pulse.log"_s).right(2000)); }

private:
    QString folder_;
    std::unique_ptr<QProcess> process_;
};

} // namespace

// The account, permissions and advanced tabs and the first-run sheet on the
// private desktop, driven over AT-SPI as a screen reader user would.
class TestSettingsCardsDesktop : public QObject
{
    Q_OBJECT

    std::unique_ptr<Application> root_;
    // Found by window title alone, this reads the in-process application's window.
    AtspiReader reader_{u"Ombry Voice"_s};
    // Parent of the per-test folders that PATH is narrowed to; it is removed with the test object.
    QTemporaryDir bin_;
    // PATH as it was at the start, put back by cleanup.
    QByteArray path_;

    bool openTab(const QString &label)
    {
        // A tab already checked is left alone, so calling this twice does not click twice.
        const auto shown = reader_.find(u"page tab"_s, label);
        if (shown && shown->states.contains(u"checked"_s))
            return true;
        if (!click(reader_, u"page tab"_s, label))
            return false;
        // The click only counts once the tab reports the checked state.
        return TestEnv::waitForState([&] {
            const auto tab = reader_.find(u"page tab"_s, label, 0);
            return tab && tab->states.contains(u"checked"_s);
        });
    }

    // The text read right after the label `label` in `nodes` (a row's state, a key), "" while not shown.
    static QString readAfter(const QList<AtspiReader::Node> &nodes, const QString &label)
    {
        // Walks the nodes in order, looking at showing labels only, and returns the first one
        // right after a label named `label`; next is reset on each label, so only the immediately
        // following one counts. For labels "Micro", "Autorisé", "Accessibilité", readAfter(nodes,
        // "Micro") gives "Autorisé", and a label found last gives "".
        bool next = false;
        for (const AtspiReader::Node &n : nodes) {
            if (!n.showing() || n.role != u"label"_s)
                continue;
            if (next)
                return n.name;
            next = n.name == label;
        }
        return {};
    }

    // Same check on the in-process window.
    bool permissionsRead(const QString &mic, const QString &ax, const QString &audio, int timeoutMs)
    {
        return permissionsRead(reader_, mic, ax, audio, timeoutMs);
    }
    static bool permissionsRead(const AtspiReader &reader, const QString &mic, const QString &ax, const QString &audio,
                                int timeoutMs)
    {
        // Each round takes one snapshot of the nodes, so all three rows must read as expected at
        // the same moment; the whole check gives up after timeoutMs.
        return TestEnv::waitFor([&] {
            const QList<AtspiReader::Node> nodes = reader.nodes(3000);
            return readAfter(nodes, u"Micro"_s) == mic && readAfter(nodes, u"Accessibilité"_s) == ax
                && readAfter(nodes, u"Audio système (sous-titres d'appel)"_s) == audio;
        }, timeoutMs);
    }

    bool activate()
    {
        // xdotool types into whichever window has the focus, so tests that type first make the
        // window active and wait until it is.
        QQuickWindow *w = root_->mainWindow()->window();
        w->requestActivate();
        return QTest::qWaitForWindowActive(w);
    }

    // The masked key or "Absente" shown for `service`.
    QString keyShown(const QString &service) const { return readAfter(reader_.nodes(3000), service); }

    // An empty object when the key file is gone or empty, which is how the removal checks see a
    // deleted key.
    static QJsonObject keysFile() { return QJsonDocument::fromJson(TestEnv::readFile(TestEnv::keys()->filePath())).object(); }

    // The eight files the store and key store write; eraseAsksFirst expects each of them before an
    // erase and none after.
    static QStringList dataFiles()
    {
        return {u"history.json"_s, u"words.json"_s,    u"corrections.json"_s, u"fixes.json"_s,
                u"snippets.json"_s, u"costs.json"_s,   u"meetings.json"_s,    u"keys.json"_s};
    }

    // The file dialog opened by "Exporter le journal…", answered with `destination`.
    bool exportTo(const QString &destination)
    {
        // Pressed through its accessible action, so no pointer position is involved.
        if (!reader_.act(u"push button"_s, u"Exporter le journal…"_s))
            return false;
        // The dialog is a separate window, read by its own title.
        const AtspiReader dialog(u"Exporter le journal"_s);
        if (!TestEnv::waitForState([&] { return dialog.exists(); }))
            return false;
        // The proposed name is in the file name field, which has the focus.
        std::optional<AtspiReader::Node> field;
        bool proposed = false;
        // Waits for some node in the dialog (empty role and name match any) and for the proposed
        // file name to hold the focus; the result is checked after, so a failure can log what the
        // dialog reads.
        TestEnv::waitForState([&] {
            field = dialog.find(QString(), QString(), 0);
            for (const AtspiReader::Node &n : dialog.nodes())
                proposed = proposed || (n.text == u"Ombry Voice - journal.txt"_s && n.states.contains(u"focused"_s));
            return field && proposed;
        });
        if (!field || !proposed) {
            qWarning() << dialog.texts();
            return false;
        }
        // Captured before typing, since the Return below may write the file.
        const bool older = QFileInfo::exists(destination);
        // Ctrl+A selects the proposed name so the typed path replaces it, and Return confirms the
        // dialog.
        if (!DesktopTools::key(u"ctrl+a"_s)
            || DesktopTools::run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"5"_s, destination}).exitCode != 0
            || !DesktopTools::key(u"Return"_s))
            return false;
        if (older) {
            // An older file is replaced only once the user says so.
            const AtspiReader question(u"Remplacer le fichier ?"_s);
            if (!TestEnv::waitForState([&] { return question.exists(); }) || !question.act(u"push button"_s, u"Remplacer"_s))
                return false;
        }
        // Success here means only that the dialog closed, not that the file was written;
        // failedExportLeavesTheFile relies on this to check a failed export.
        return TestEnv::waitForState([&] { return !dialog.exists(); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Both checks fail with the same hint: the tests need an X display and a reachable sound
        // server.
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        QVERIFY2(QProcess::execute(u"pactl"_s, {u"info"_s}) == 0, "run under scripts/session");
        QVERIFY(bin_.isValid());
        path_ = qgetenv("PATH");
        qunsetenv("XDG_CURRENT_DESKTOP");
        // Set before the Application is built, so the first-run sheet stays hidden and the
        // settings open on the permissions tab.
        Defaults::standard().set(u"onboarded"_s, true);
        Defaults::standard().set(u"settingsTab"_s, u"permissions"_s);
        root_ = std::make_unique<Application>();
        // The window shows the settings page before it is exposed, so openTab finds the page tabs.
        TestEnv::own<Navigation>()->setPage(Navigation::Page::Settings);
        root_->mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(root_->mainWindow()->window()));
    }

    // Several tests narrow PATH to a temporary folder; putting it back after each test keeps the
    // next one from running without the usual programs.
    void cleanup() { qputenv("PATH", path_); }

    // The Application and its window are destroyed before Qt Test exits.
    void cleanupTestCase() { root_.reset(); }

    // A fresh home: the sheet walks through its three steps, a stray click does
    // not end it, the OpenRouter key is checked and kept, the key picked is
    // stored, and the next start shows nothing.
    void onboardingWalkThrough()
    {
        // A local HTTP service that accepts only the bearer token of the second key tried below
        // and answers any other with a 401 error body.
        FakeHttpService cloud;
        QVERIFY(cloud.start());
        cloud.setHandler([](const RecordedRequest &request) {
            return request.header("authorization") == "Bearer sk-or-v1-onboarding-0001"
                ? ScriptedReply::json(QJsonObject{{u"data"_s, QJsonObject{{u"label"_s, u"sk-or-v1-onb...001"_s}}}})
                : ScriptedReply::text("{\"error\":{\"message\":\"User not found.\",\"code\":401}}", 401);
        });
        QTemporaryDir home;
        Program program(home.path());
        // OMBRY_OPENROUTER_URL sends the program's key check to the local service.
        QVERIFY(program.start({{u"OMBRY_OPENROUTER_URL"_s, cloud.url()}}));
        const AtspiReader &r = program.reader();
        QVERIFY(r.find(u"heading"_s, u"Bienvenue dans Ombry Voice"_s));
        QVERIFY(r.find(u"label"_s, u"1 sur 3"_s, 0));
        QVERIFY(r.find(u"label"_s, u"Clé OpenRouter manquante"_s, 0));
        // The first step has no way back.
        QVERIFY(!r.find(u"push button"_s, u"Retour"_s, 0));

        // A click on the window beside the sheet.
        const QList<AtspiReader::Node> nodes = r.nodes();
        QVERIFY(!nodes.isEmpty());
        const QRect window = nodes.first().extents;
        QVERIFY(!window.isEmpty());
        // Clicks 20 px in from the window's left and bottom edges, outside the sheet; --sync works
        // here because the pointer really moves.
        QVERIFY(DesktopTools::run(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, QString::number(window.x() + 20),
                                                 QString::number(window.bottom() - 20), u"click"_s, u"1"_s})
                    .exitCode == 0);
        QTest::qWait(300);
        QVERIFY(r.find(u"heading"_s, u"Bienvenue dans Ombry Voice"_s, 0));
        // The stray click must not mark the first run done.
        QVERIFY(!prefs(program.configHome()).contains(u"onboarded"_s));

        QVERIFY(r.act(u"push button"_s, u"Continuer"_s));
        QVERIFY(r.find(u"heading"_s, u"Ta clé OpenRouter"_s));
        QVERIFY(r.find(u"label"_s, u"2 sur 3"_s, 0));
        // A refused key, then the right one.
        for (const QString &key : {u"sk-or-v1-wrong-0000"_s, u"sk-or-v1-onboarding-0001"_s}) {
            QVERIFY(click(r, u"text"_s, u"Clé OpenRouter"_s));
            QVERIFY(DesktopTools::key(u"ctrl+a"_s) && DesktopTools::key(u"BackSpace"_s));
            QVERIFY(DesktopTools::run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"5"_s, key}).exitCode == 0);
            QVERIFY(r.act(u"push button"_s, u"Vérifier la clé OpenRouter"_s));
            // Only the key ending in 0001 matches the token the local service accepts.
            const QString verdict = key.endsWith(u"0001"_s) ? u"Clé valide"_s : u"Clé refusée"_s;
            QVERIFY2(r.find(u"alert"_s, verdict), qPrintable(r.texts().join(u'|')));
        }
        // Only the accepted key ends up in keys.json; the refused one is never stored.
        QVERIFY(TestEnv::waitForState([&] {
            return QJsonDocument::fromJson(TestEnv::readFile(program.dataFolder() + u"/keys.json"_s)).object()
                == QJsonObject{{u"openRouter"_s, u"sk-or-v1-onboarding-0001"_s}};
        }));
        // With a valid key the status card reads "Prêt".
        QVERIFY(r.find(u"label"_s, u"Prêt"_s));
        QVERIFY(r.act(u"push button"_s, u"Continuer"_s));
        QVERIFY(r.find(u"heading"_s, u"Ta touche de dictée"_s));
        QVERIFY(r.find(u"label"_s, u"3 sur 3"_s, 0));
        // The default dictation key is read before another is picked.
        QVERIFY(r.find(u"label"_s, u"Ctrl+C ×2"_s, 0));
        QVERIFY(r.find(u"push button"_s, u"Retour"_s, 0));

        // The settings page's keys: no Fn.
        QVERIFY(click(r, u"combo box"_s, u"Touche"_s));
        QVERIFY(r.find(QString(), u"Super droit"_s));
        QVERIFY(!r.find(QString(), u"Fn"_s, 0));
        QVERIFY(click(r, QString(), u"Super droit"_s));
        QVERIFY(TestEnv::waitForState([&] { return prefs(program.configHome()).value(u"key"_s) == u"rightCommand"_s; }));

        QVERIFY(r.act(u"push button"_s, u"Commencer"_s));
        QVERIFY(TestEnv::waitForState([&] { return prefs(program.configHome()).value(u"onboarded"_s) == true; }));
        QVERIFY(TestEnv::waitForState([&] { return !r.find(u"heading"_s, u"Ta touche de dictée"_s, 0); }));
        // The same home is started again, so the stored preferences are what the second start
        // sees.
        program.quit();

        QVERIFY(program.start({{u"OMBRY_OPENROUTER_URL"_s, cloud.url()}}));
        QVERIFY(!program.reader().find(u"heading"_s, u"Bienvenue dans Ombry Voice"_s, 0));
        QCOMPARE(prefs(program.configHome()).value(u"key"_s).toString(), u"rightCommand"_s);
    }

    // Someone who already dictated is never walked through.
    void onboardingSkippedWithADictation()
    {
        // The in-process store writes a real history.json whose bytes are kept, then is emptied
        // again so later tests start with no dictations.
        Dictation d;
        d.finalText = u"Bonjour"_s;
        TestEnv::store()->setDictations({d});
        TestEnv::store()->flush();
        TestEnv::store()->waitForIo();
        const QByteArray history = TestEnv::readFile(Store::folder() + u"/history.json"_s);
        TestEnv::store()->setDictations({});
        QVERIFY(!history.isEmpty());

        QTemporaryDir home;
        Program program(home.path());
        QVERIFY(QDir().mkpath(program.dataFolder()));
        // The history is placed in the new home before its first start.
        QVERIFY(TestEnv::writeFile(program.dataFolder() + u"/history.json"_s, history));
        QVERIFY(program.start());
        QVERIFY(!program.reader().find(u"heading"_s, u"Bienvenue dans Ombry Voice"_s, 0));
        // The program marks the first run done by itself when it finds a dictation.
        QVERIFY(TestEnv::waitForState([&] { return prefs(program.configHome()).value(u"onboarded"_s) == true; }));
    }

    // "Autorisé" means the sound server answers, and the X server has what
    // the global keys need.
    void permissionsReadGranted()
    {
        QVERIFY(openTab(u"Autorisations"_s));
        QVERIFY2(permissionsRead(u"Autorisé"_s, u"Autorisé"_s, u"Autorisé"_s, TestEnv::kStateBoundMs), qPrintable(reader_.texts().join(u'|')));
        int granted = 0;
        // Exactly three showing labels read "Autorisé", one per row, so no other label shows that
        // text.
        for (const AtspiReader::Node &n : reader_.all(u"label"_s))
            granted += n.showing() && n.name == u"Autorisé"_s;
        QCOMPARE(granted, 3);
    }

    // Without a sound server the microphone and the system audio read "Non
    // autorisé" within 3 s while the window goes on answering; they read
    // "Autorisé" again once it is back.
    void permissionsFollowTheSoundServer()
    {
        QTemporaryDir folder;
        SoundServer sound(folder.filePath(u"pulse"_s));
        QVERIFY2(sound.start(), qPrintable(sound.log()));
        Program program(folder.filePath(u"home"_s));
        // Seeded before start so the program opens straight on the permissions tab with no
        // first-run sheet.
        QVERIFY(program.prefer({{u"onboarded"_s, true}, {u"settingsTab"_s, u"permissions"_s}}));
        // The program reaches only the private server, which the test can stop.
        QVERIFY(program.start({{u"PULSE_SERVER"_s, sound.address()}}));
        const AtspiReader &r = program.reader();
        const auto showTab = [&r](const QString &label) {
            // The tab is switched through its "Press" action and counts only once it reports
            // checked.
            return r.act(u"page tab"_s, label, u"Press"_s) && TestEnv::waitForState([&] {
                const auto tab = r.find(u"page tab"_s, label, 0);
                return tab && tab->states.contains(u"checked"_s);
            });
        };
        QVERIFY(showTab(u"Réglages"_s));
        QVERIFY(showTab(u"Autorisations"_s));
        QVERIFY2(permissionsRead(r, u"Autorisé"_s, u"Autorisé"_s, u"Autorisé"_s, TestEnv::kStateBoundMs), qPrintable(r.texts().join(u'|')));

        sound.stop();
        // Accessibility does not follow the sound server, so it stays "Autorisé" while the other
        // two rows change.
        QVERIFY2(permissionsRead(r, u"Non autorisé"_s, u"Autorisé"_s, u"Non autorisé"_s, TestEnv::kStateBoundMs), qPrintable(r.texts().join(u'|')));
        // The window answers while the server is away.
        QVERIFY(showTab(u"Avancé"_s));
        QVERIFY(showTab(u"Autorisations"_s));
        QVERIFY2(permissionsRead(r, u"Non autorisé"_s, u"Autorisé"_s, u"Non autorisé"_s, TestEnv::kStateBoundMs), qPrintable(r.texts().join(u'|')));

        // Restarted on the same socket, so the program can reach it again at the same address.
        QVERIFY2(sound.start(), qPrintable(sound.log()));
        QVERIFY2(permissionsRead(r, u"Autorisé"_s, u"Autorisé"_s, u"Autorisé"_s, TestEnv::kStateBoundMs), qPrintable(r.texts().join(u'|')));
    }

    void openSettings_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("explanation");
        // The expected arguments are written one per line by the script below, so "--tab=4\n" is a
        // single argument; the explanation is empty in both rows, so openSettings checks that no
        // explanation is shown.
        QTest::newRow("microphone: input tab") << u"Micro"_s << true << u"--tab=4\n"_s << QString();
        QTest::newRow("system audio: recording tab")
            << u"Audio système (sous-titres d'appel)"_s << true << u"--tab=2\n"_s << QString();
    }

    // No settings program for the row: no button, and no explanation while granted.
    void openSettingsNotOffered_data()
    {
        QTest::addColumn<QString>("row");
        QTest::newRow("nothing installed") << u"Micro"_s;
        QTest::newRow("accessibility") << u"Accessibilité"_s;
    }

    void openSettingsNotOffered()
    {
        QFETCH(QString, row);
        // A new empty folder under bin_ becomes the whole PATH, so no settings program can be
        // found.
        QTemporaryDir dir(bin_.filePath(u"XXXXXX"_s));
        qputenv("PATH", QFile::encodeName(dir.path()));
        QVERIFY(openTab(u"Autorisations"_s));
        // The next check sees what PATH holds now.
        QVERIFY2(reader_.find(u"label"_s, u"Autorisé"_s), qPrintable(reader_.texts().join(u'|')));
        // Waits for the row's settings button to be gone.
        QVERIFY(TestEnv::waitForState([&] { return !reader_.find(u"push button"_s, u"Ouvrir le réglage : "_s + row, 0); }));
        QVERIFY(!reader_.find(u"label"_s, PermissionsModel::soundExplanation(), 0));
        QVERIFY(!reader_.find(u"label"_s, PermissionsModel::sessionExplanation(), 0));
    }

    void openSettings()
    {
        QFETCH(QString, row);
        QFETCH(bool, installed);
        QFETCH(QString, arguments);
        QFETCH(QString, explanation);
        QTemporaryDir dir(bin_.filePath(u"XXXXXX"_s));
        // The file where the script records the arguments it was started with.
        const QString written = dir.filePath(u"pavucontrol.args"_s);
        if (installed) {
            const QString fake = dir.filePath(u"pavucontrol"_s);
            // The script writes each argument on its own line into `written`, so the file's bytes
            // can be compared with the row's expected text.
            QVERIFY(TestEnv::writeFile(fake, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + QFile::encodeName(written) + "\"\n"));
            // Owner read, write and execute, so the program can run it from PATH.
            QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        // Nothing but the fake on PATH: a real sound settings program is never started.
        qputenv("PATH", QFile::encodeName(dir.path()));
        QVERIFY(openTab(u"Autorisations"_s));
        QVERIFY(reader_.act(u"push button"_s, u"Ouvrir le réglage : "_s + row));
        if (!arguments.isEmpty())
            QVERIFY(TestEnv::waitForState([&] { return TestEnv::readFile(written) == arguments.toUtf8(); }));
        if (!explanation.isEmpty()) {
            QVERIFY2(reader_.find(u"label"_s, explanation), qPrintable(reader_.texts().join(u'|')));
        } else {
            QVERIFY(TestEnv::waitForState([&] {
                return !reader_.find(u"label"_s, PermissionsModel::soundExplanation(), 0)
                    && !reader_.find(u"label"_s, PermissionsModel::sessionExplanation(), 0);
            }));
        }
        // Gives a started script 200 ms to write before the check below that nothing was written.
        QTest::qWait(200);
        if (arguments.isEmpty())
            QVERIFY(!QFile::exists(written));
    }

    // A key typed with blanks around it is stored trimmed in an owner-only file,
    // shown masked, and never said whole; "Enregistrer" on an untouched field
    // keeps it, "Supprimer" removes it. With no hosted service the rows need no
    // advanced mode; with one they wait behind it.
    void ownKey()
    {
        // With no key in the environment, the rows show only what the key store holds.
        qunsetenv("OPENROUTER_API_KEY");
        const QString key = u"sk-or-v1-e2e-0123456789abcdef"_s;
        // With a hosted service set, the key rows stay behind the "Mode avancé" box and the edit
        // button is not shown.
        qputenv("OMBRY_HOSTED_URL", "https://127.0.0.1:9/service");
        QVERIFY(openTab(u"Compte"_s));
        QVERIFY(reader_.find(u"check box"_s, u"Mode avancé"_s));
        QVERIFY(!reader_.find(u"push button"_s, u"Modifier la clé OpenRouter"_s, 0));
        QVERIFY(openTab(u"Général"_s));
        // Unset, then the tab opened again: now the rows show without the advanced-mode box.
        qunsetenv("OMBRY_HOSTED_URL");
        QVERIFY(openTab(u"Compte"_s));
        // The missing OpenRouter key's field waits open; Deepgram's row is closed.
        QVERIFY(reader_.find(u"push button"_s, u"Enregistrer la clé OpenRouter"_s));
        QVERIFY(reader_.find(u"push button"_s, u"Modifier la clé Deepgram"_s, 0));
        QVERIFY(!reader_.find(u"check box"_s, u"Mode avancé"_s, 0));
        QCOMPARE(keyShown(u"OpenRouter"_s), u"Absente"_s);
        QCOMPARE(keyShown(u"Deepgram"_s), u"Absente"_s);

        QVERIFY(activate());
        QVERIFY(click(reader_, u"text"_s, u"Nouvelle clé OpenRouter"_s));
        QVERIFY(focused(reader_, u"text"_s, u"Nouvelle clé OpenRouter"_s));
        // Two blanks on each side test that the stored key is trimmed.
        QVERIFY(DesktopTools::run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"5"_s, u"  "_s + key + u"  "_s}).exitCode == 0);
        // While it is typed, the field, found by its name, says bullets only.
        const auto typed = reader_.find(u"text"_s, u"Nouvelle clé OpenRouter"_s);
        QVERIFY(typed);
        // Every character, blanks included, reads as a bullet: the key has 29 characters, so 29 +
        // 4 = 33 bullets.
        QCOMPARE(typed->text, QString(key.size() + 4, u'•'));
        const QStringList whileTyped = everythingSaid(reader_);
        QQuickWindow *w = root_->mainWindow()->window();
        // Screenshots in both themes are taken while the key is still in the field, and each theme
        // gives one path.
        QCOMPARE(Screenshots::inBothThemes(u"settings-key-typed"_s, [w] { return Screenshots::scene(w); }).size(), 2);
        // The key's distinctive tail must not appear in anything the bus can say.
        QVERIFY(std::none_of(whileTyped.cbegin(), whileTyped.cend(),
                             [](const QString &said) { return said.contains(u"0123456789abcdef"_s); }));

        QVERIFY(reader_.act(u"push button"_s, u"Enregistrer la clé OpenRouter"_s));
        // The stored value is the key without its blanks.
        QVERIFY(TestEnv::waitForState([&] { return keysFile() == QJsonObject{{u"openRouter"_s, key}}; }));
        // No read or write bits for group or others are set on the key file.
        QCOMPARE(QFile::permissions(TestEnv::keys()->filePath())
                     & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        // The masked form is four bullets followed by the key's last four characters, here "cdef".
        QVERIFY(TestEnv::waitForState([&] { return keyShown(u"OpenRouter"_s) == u"••••cdef"_s; }));
        for (const QString &said : everythingSaid(reader_))
            QVERIFY2(!said.contains(u"0123456789abcdef"_s), qPrintable(said));

        // Pasted over what was typed: the paste is what is saved, and the bus
        // never gets it either.
        const QString pasted = u"sk-or-v1-pasted-fedcba9876543210"_s;
        QVERIFY(reader_.act(u"push button"_s, u"Modifier la clé OpenRouter"_s));
        QVERIFY(reader_.find(u"push button"_s, u"Enregistrer la clé OpenRouter"_s));
        QVERIFY(focused(reader_, u"text"_s, u"Nouvelle clé OpenRouter"_s));
        // Some text is typed first so the paste has something to replace.
        QVERIFY(DesktopTools::run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"5"_s, u"abc"_s}).exitCode == 0);
        QVERIFY(DesktopTools::seedClipboard(pasted));
        // Select all, then paste: the field holds only the pasted key.
        QVERIFY(DesktopTools::key(u"ctrl+a"_s) && DesktopTools::key(u"ctrl+v"_s));
        QVERIFY(TestEnv::waitForState([&] {
            const auto field = reader_.find(u"text"_s, u"Nouvelle clé OpenRouter"_s, 0);
            // The pasted key has 32 characters, so the field reads 32 bullets.
            return field && field->text == QString(pasted.size(), u'•');
        }));
        for (const QString &said : everythingSaid(reader_))
            QVERIFY2(!said.contains(u"fedcba9876543210"_s), qPrintable(said));
        // Return saves the field just as the save button does.
        QVERIFY(DesktopTools::key(u"Return"_s));
        QVERIFY(TestEnv::waitForState([&] { return keysFile() == QJsonObject{{u"openRouter"_s, pasted}}; }));

        // Opened again and saved untouched: the key stays.
        QVERIFY(reader_.act(u"push button"_s, u"Modifier la clé OpenRouter"_s));
        QVERIFY(reader_.act(u"push button"_s, u"Enregistrer la clé OpenRouter"_s));
        QVERIFY(reader_.find(u"push button"_s, u"Modifier la clé OpenRouter"_s));
        QCOMPARE(keysFile(), (QJsonObject{{u"openRouter"_s, pasted}}));
        // Masked again from the pasted key's last four characters.
        QCOMPARE(keyShown(u"OpenRouter"_s), u"••••3210"_s);

        // Removed on purpose: the key goes.
        QVERIFY(reader_.act(u"push button"_s, u"Modifier la clé OpenRouter"_s));
        QVERIFY(reader_.act(u"push button"_s, u"Supprimer la clé OpenRouter"_s));
        // The key file becomes an empty object and the row reads "Absente".
        QVERIFY(TestEnv::waitForState([&] { return keysFile().isEmpty() && keyShown(u"OpenRouter"_s) == u"Absente"_s; }));
        // The in-process key store no longer returns a key for this service.
        QVERIFY(!TestEnv::keys()->key(APIService::OpenRouter));
    }

    void controlCharactersAreRefused_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::newRow("tab inside") << u"dg-abc\tdef-0123"_s;
        QTest::newRow("bell inside") << u"dg-abc\u0007def-0123"_s;
    }

    void controlCharactersAreRefused()
    {
        QFETCH(QString, pasted);
        // A stored key is saved first so the test can see that a refused paste leaves it in place.
        QVERIFY(TestEnv::keys()->save(u"dg-stored-key-4321"_s, APIService::Deepgram));
        // Own-key mode shows the key rows without further setup.
        TestEnv::settings()->setOwnKeyMode(true);
        QVERIFY(openTab(u"Compte"_s));
        QVERIFY(activate());
        QVERIFY(reader_.act(u"push button"_s, u"Modifier la clé Deepgram"_s));
        // The field takes the focus as it opens.
        QVERIFY(reader_.find(u"push button"_s, u"Enregistrer la clé Deepgram"_s));
        QVERIFY(focused(reader_, u"text"_s, u"Nouvelle clé Deepgram"_s));
        QVERIFY(DesktopTools::seedClipboard(pasted));
        QVERIFY(DesktopTools::key(u"ctrl+v"_s));
        // Waits until the paste has reached the field before saving.
        QVERIFY(TestEnv::waitForState([&] {
            const auto field = reader_.find(u"text"_s, u"Nouvelle clé Deepgram"_s, 0);
            return field && !field->text.isEmpty();
        }));
        QVERIFY(reader_.act(u"push button"_s, u"Enregistrer la clé Deepgram"_s));
        // The save is refused with an alert, and the stored key is unchanged both in memory and on
        // disk.
        QVERIFY2(reader_.find(u"alert"_s, u"Clé invalide"_s), qPrintable(reader_.texts().join(u'|')));
        QCOMPARE(TestEnv::keys()->key(APIService::Deepgram), std::optional<QString>(u"dg-stored-key-4321"_s));
        QCOMPARE(keysFile().value(u"deepgram"_s).toString(), u"dg-stored-key-4321"_s);
        // Escape closes the field, leaving the row with its edit button again.
        QVERIFY(DesktopTools::key(u"Escape"_s));
        QVERIFY(reader_.find(u"push button"_s, u"Modifier la clé Deepgram"_s));
    }

    // The journal is copied where the user says, over an older file (the name is
    // typed by xdotool, which drops accented letters).
    void exportJournal()
    {
        // A known line is written and flushed so the journal is sure to contain it.
        Log::write(u"test: ligne pour l'export"_s);
        Log::waitUntilWritten();
        QTemporaryDir out;
        const QString destination = out.filePath(u"journal-exporte.txt"_s);
        // An existing file makes exportTo go through the replace question.
        QVERIFY(TestEnv::writeFile(destination, "ancien contenu"));
        QVERIFY(openTab(u"Avancé"_s));
        QVERIFY(activate());
        QVERIFY(exportTo(destination));
        Log::waitUntilWritten();
        QVERIFY(TestEnv::waitForState([&] { return TestEnv::readFile(destination).contains("test: ligne pour l'export"); }));
        // The export must be the start of the live journal, which may have grown since it was
        // copied.
        QVERIFY(TestEnv::readFile(Log::path()).startsWith(TestEnv::readFile(destination)));
        // Exactly one file, hidden ones included, is left in the folder after the replacement.
        QVERIFY(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size() == 1);
    }

    // Escape and Return keep everything; only the explicit button erases.
    void eraseAsksFirst()
    {
        // One record of each kind, a stored key and an audio file, so every file in dataFiles
        // exists before the erase.
        Store *store = TestEnv::store();
        Dictation d;
        d.finalText = u"Bonjour"_s;
        store->add(d);
        store->setWords({u"Ombry"_s});
        Correction c;
        c.heard = u"ombri"_s;
        c.written = u"Ombry"_s;
        store->addCorrection(c);
        CorrectionRecord fix;
        fix.action = u"Corriger"_s;
        fix.original = u"a"_s;
        fix.result = u"b"_s;
        store->addFix(fix);
        Snippet s;
        s.trigger = u"ma signature"_s;
        s.text = u"Jean"_s;
        store->addSnippet(s);
        store->addCost(0.01);
        Meeting m;
        m.title = u"Point"_s;
        store->addMeeting(m);
        QVERIFY(TestEnv::keys()->save(u"sk-or-erase-me-1111"_s, APIService::OpenRouter));
        QVERIFY(QDir().mkpath(Store::audioFolder()));
        QVERIFY(TestEnv::writeFile(Store::audioFolder() + u"/enregistrement.wav"_s, "RIFF"));
        // Flushed and waited for, so the files are on disk before they are checked.
        store->flush();
        store->waitForIo();
        const QString folder = Store::folder();
        for (const QString &file : dataFiles())
            QVERIFY2(QFile::exists(folder + u'/' + file), qPrintable(file));
        // Preferences before the erase, to show the erase leaves them alone.
        const QJsonObject settingsBefore = prefs();

        QVERIFY(openTab(u"Avancé"_s));
        QVERIFY(activate());
        // Each key closes the question and nothing is erased; the button is back afterwards for
        // the next round.
        for (const QString &key : {u"Escape"_s, u"Return"_s}) {
            QVERIFY(reader_.act(u"push button"_s, u"Tout effacer…"_s));
            QVERIFY(reader_.find(u"heading"_s, u"Effacer toutes les données d'Ombry Voice ?"_s));
            QVERIFY(DesktopTools::key(key));
            QVERIFY2(TestEnv::waitForState([&] {
                return !reader_.find(u"heading"_s, u"Effacer toutes les données d'Ombry Voice ?"_s, 0);
            }), qPrintable(key));
            store->waitForIo();
            for (const QString &file : dataFiles())
                QVERIFY2(QFile::exists(folder + u'/' + file), qPrintable(key + u' ' + file));
            QVERIFY(QFile::exists(Store::audioFolder() + u"/enregistrement.wav"_s));
            QVERIFY(reader_.find(u"push button"_s, u"Tout effacer…"_s, 0));
        }

        QVERIFY(reader_.act(u"push button"_s, u"Tout effacer…"_s));
        // Only the explicit button in the question erases.
        QVERIFY(reader_.act(u"push button"_s, u"Tout effacer"_s));
        QVERIFY(reader_.find(u"push button"_s, u"Effacé"_s));
        // Disabled: pressing it asks nothing.
        reader_.act(u"push button"_s, u"Effacé"_s);
        // Queued events are processed, so a question caused by the press would be showing by now.
        QVERIFY(TestEnv::drainQueued());
        QVERIFY(!reader_.find(u"heading"_s, u"Effacer toutes les données d'Ombry Voice ?"_s, 0));
        store->waitForIo();
        for (const QString &file : dataFiles())
            QVERIFY2(!QFile::exists(folder + u'/' + file), qPrintable(file));
        QVERIFY(!QFile::exists(Store::audioFolder() + u"/enregistrement.wav"_s));
        // Preferences are not part of the erase.
        QCOMPARE(prefs(), settingsBefore);
        QVERIFY(store->dictations().isEmpty());
    }

    // Right after an erase there is no journal: the export fails, says so, and
    // the file already at the destination stays as it was.
    void failedExportLeavesTheFile()
    {
        Log::waitUntilWritten();
        // The journal is removed as well, so the export has nothing to copy even if this test runs
        // alone.
        QFile::remove(Log::path());
        QTemporaryDir out;
        // The destination is the proposed name, so the replace question is answered and only the
        // copy can fail.
        const QString destination = out.filePath(u"Ombry Voice - journal.txt"_s);
        QVERIFY(TestEnv::writeFile(destination, "le journal d'hier"));
        QVERIFY(openTab(u"Avancé"_s));
        QVERIFY(activate());
        QVERIFY(exportTo(destination));
        QVERIFY(reader_.find(u"alert"_s, u"Le journal n'a pas pu être exporté ; aucun fichier n'a été modifié."_s));
        QCOMPARE(TestEnv::readFile(destination), QByteArray("le journal d'hier"));
        // No partial or temporary file is left beside the original.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"Ombry Voice - journal.txt"_s});
    }

    // The refused key's texts reach the status card and the engine card on the
    // accessibility bus, with this computer standing in or not (when they are
    // said and when they end is the engines' own tests' concern).
    void aRefusedKeyIsShown_data()
    {
        // Each row prepares the model file as on or off disk and names the text expected on the
        // bus.
        QTest::addColumn<bool>("modelOnDisk");
        QTest::addColumn<QString>("said");
        QTest::newRow("this computer stands in")
            << true << u"Clé OpenRouter refusée : transcription sur cet ordinateur"_s;
        QTest::newRow("nothing stands in") << false << u"Clé OpenRouter refusée"_s;
    }
    void aRefusedKeyIsShown()
    {
        QFETCH(bool, modelOnDisk);
        QFETCH(QString, said);
        // A cloud transcription engine with own keys, so the OpenRouter key matters to the
        // dictation card.
        TestEnv::settings()->setTranscriptionEngine(TranscriptionEngine::Gemini);
        TestEnv::settings()->setOwnKeyMode(true);
        QVERIFY(!WhisperModelFile::chosenModel(modelOnDisk).isEmpty());
        QVERIFY(TestEnv::keys()->save(u"sk-or-refusee"_s, APIService::OpenRouter));
        QVERIFY(openTab(u"Dictée"_s));
        // The refusal is reported directly for the stored key, with no network call.
        KeyRefusals::shared()->refused(APIService::OpenRouter, u"sk-or-refusee"_s);
        // The same text must reach both the status bar and a label on the card.
        QVERIFY(reader_.find(u"status bar"_s, said));
        QVERIFY(reader_.find(u"label"_s, said));
        QQuickWindow *w = root_->mainWindow()->window();
        QCOMPARE(Screenshots::inBothThemes(modelOnDisk ? u"settings-key-refused-local"_s : u"settings-key-refused"_s,
                                           [w] { return Screenshots::scene(w); })
                     .size(),
                 2);
        // The keys are cleared so later tests start without the refused key.
        TestEnv::keys()->setKeys({});
        QVERIFY(!WhisperModelFile::chosenModel(false).isEmpty());
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("name");
        QTest::newRow("account") << u"Compte"_s << u"settings-account"_s;
        QTest::newRow("permissions") << u"Autorisations"_s << u"settings-permissions"_s;
        QTest::newRow("advanced") << u"Avancé"_s << u"settings-advanced"_s;
        // An empty tab selects the first-run sheet instead of a settings tab.
        QTest::newRow("onboarding") << QString() << u"onboarding"_s;
        QTest::newRow("onboarding key step") << QString() << u"onboarding-key"_s;
    }

    void screenshots()
    {
        QFETCH(QString, tab);
        QFETCH(QString, name);
        TestEnv::settings()->setOwnKeyMode(true);
        if (tab.isEmpty())
            TestEnv::own<InterfaceKeys>()->setOnboarded(false);
        else
            QVERIFY(openTab(tab));
        QQuickWindow *w = root_->mainWindow()->window();
        if (tab.isEmpty())
            QVERIFY(reader_.find(u"heading"_s, u"Bienvenue dans Ombry Voice"_s));
        // The key step is reached by pressing "Continuer" once from the welcome step.
        if (name == u"onboarding-key"_s) {
            QVERIFY(reader_.act(u"push button"_s, u"Continuer"_s));
            QVERIFY(reader_.find(u"heading"_s, u"Ta clé OpenRouter"_s));
        }
        const QStringList paths = Screenshots::inBothThemes(name, [w] { return Screenshots::scene(w); });
        // The first run is marked done again before the comparison, so a failing QCOMPARE does not
        // leave the sheet up for later tests.
        TestEnv::own<InterfaceKeys>()->setOnboarded(true);
        QCOMPARE(paths.size(), 2);
        // Each of the two themes gives a non-empty path.
        QVERIFY(!paths.contains(QString()));
    }
};

OMBRY_TEST_APP_MAIN(TestSettingsCardsDesktop)
#include "tst_settings_cards_desktop.moc"
