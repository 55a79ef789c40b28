/*
 * Runs a real correction end to end. A fake cloud answers fixed corrections, and this process
 * becomes the primary single instance, wired to a started DictationController. Each data row opens
 * a file in its own gedit, selects a span over AT-SPI, then runs the program binary with the
 * correction action, which this process receives and handles. The test then waits for the modified
 * editor text, for the controller to return to Idle, and for the clipboard to hold the bytes a
 * helper window served before the action.
 */
#include "app/Startup.h"
#include "core/Log.h"
#include "dictation/DictationController.h"
#include "model/AppSettings.h"
#include "platform/FrontmostApp.h"
#include "platform/KeyPoster.h"
#include "platform/WaylandToplevels.h"
#include "shell/SingleInstance.h"
#include "support/AtspiReader.h"
#include "support/TestEnv.h"
#include "support/WaylandWindows.h"
#include "tools/test_editor_cloud.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// A selection in a native Wayland editor (made over AT-SPI), corrected
// through `ombry-voice --action corriger` handed to the running copy: the
// correction replaces the selection, the rest of the text stays, and the
// clipboard the user had comes back.
class TestWaylandCorrect : public QObject
{
    Q_OBJECT

    EditorCloud cloud_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<WaylandWindows::SeatKeyboard> keyboard_;

    // Spins the event loop until the child exits instead of blocking on waitForFinished, because
    // the child hands its action to this same process, which must stay free to handle it. Success
    // needs a normal exit with code 0; a start that misses the timeout yields false.
    static bool run(const QString &program, const QStringList &arguments)
    {
        QProcess p;
        p.start(program, arguments);
        if (!p.waitForStarted(TestEnv::kStateBoundMs))
            return false;
        // The event loop runs meanwhile: the running copy is this process.
        const bool done = TestEnv::waitForState([&] { return p.state() == QProcess::NotRunning; });
        return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // Flushes pending log writes before reading, so the length taken before an action and the
    // slice read after it cover what was really logged.
    static QString journal()
    {
        Log::waitUntilWritten();
        return QString::fromUtf8(TestEnv::readFile(Log::path()));
    }

    // Collects the text of every accessible node with role text; the editor may expose several,
    // and the check only needs the expected one among them.
    static QStringList texts(const AtspiReader &reader)
    {
        QStringList found;
        for (const AtspiReader::Node &node : reader.all(u"text"_s))
            found << node.text;
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!WaylandWindows::session())
            QSKIP("needs the Wayland desktop (scripts/session --wayland)");
        // Each key is exactly a row's selected string, so the fake cloud recognises the selection
        // the test makes.
        cloud_.corrections.insert(u"Il a mangé des pomme hier"_s, u"Il a mangé des pommes hier."_s);
        cloud_.corrections.insert(u"somme"_s, u"sommes"_s);
        QVERIFY(cloud_.start());
        AppSettings *settings = TestEnv::settings();
        settings->setRewriteEngine(RewriteEngine::OpenRouter);
        settings->setSounds(false);
        keyboard_ = std::make_unique<WaylandWindows::SeatKeyboard>();
        QVERIFY(keyboard_->ok());
        KeyPoster::prepare({});

        DictationController *controller = TestEnv::own<DictationController>();
        QVERIFY(controller);
        controller->start();
        instance_ = std::make_unique<SingleInstance>(QDBusConnection::sessionBus());
        // This process must be the primary copy: the binary launched later finds it and its action
        // arrives here through the wiring below.
        QCOMPARE(instance_->claim(), SingleInstance::Outcome::Primary);
        Startup::wireActions(*instance_, controller);
    }

    void cleanupTestCase()
    {
        instance_.reset();
        keyboard_.reset();
    }

    void correctsTheSelection_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("expected");
        // The selection begins after "Première ligne intacte." (23 characters) and its newline, so
        // it starts at index 24 and the first line must survive the replacement.
        QTest::newRow("la dernière ligne") << u"Première ligne intacte.\nIl a mangé des pomme hier"_s
                                           << u"Il a mangé des pomme hier"_s
                                           << u"Première ligne intacte.\nIl a mangé des pommes hier"_s;
        QTest::newRow("un mot au milieu") << u"Nous somme partis tôt."_s << u"somme"_s << u"Nous sommes partis tôt."_s;
    }
    void correctsTheSelection()
    {
        QFETCH(QString, content);
        QFETCH(QString, selected);
        QFETCH(QString, expected);
        // The exact bytes checked at the end: after the correction, the clipboard must hold them
        // again.
        const QByteArray users = "presse-papiers de l'utilisateur";
        const WaylandWindows::Window owner = WaylandWindows::serve(u"org.ombry.copieur"_s, false, users);
        QVERIFY(owner);

        QTemporaryDir dir;
        const QString file = dir.filePath(u"texte.txt"_s);
        QVERIFY(TestEnv::writeFile(file, content.toUtf8()));
        // Its own instance: a new window handed to the previous row's gedit,
        // or that gedit's window not yet gone from a busy compositor, would
        // have another process's title in front.
        const WaylandWindows::Window gedit =
            WaylandWindows::start(u"env"_s, {u"GDK_BACKEND=wayland"_s, u"gedit"_s, u"--standalone"_s, file});
        // The temporary folder's name differs on each row, so requiring it in the title tells this
        // row's window apart from an earlier one showing a file of the same name.
        const QString folder = QDir(dir.path()).dirName();
        std::optional<WaylandToplevels::Toplevel> window;
        // Both the frontmost app and the active toplevel must be this gedit before AT-SPI is
        // queried, since the reader is looked up by that title and process id.
        QVERIFY(TestEnv::waitForState([&] {
            const std::optional<RunningApp> front = FrontmostApp::current();
            window = WaylandToplevels::active();
            return front && front->wmInstance == u"gedit"_s && window && window->title.contains(u"texte.txt"_s)
                   && window->title.contains(folder);
        }));
        const AtspiReader reader(window->title, gedit->processId());
        std::optional<AtspiReader::Node> view;
        QStringList views;
        // Waits for a text node holding the whole file that also has focus; views keeps each
        // node's first 40 characters and states for the failure message.
        const bool focused = TestEnv::waitForState([&] {
            views.clear();
            for (const AtspiReader::Node &node : reader.all(u"text"_s)) {
                views << node.text.left(40) + u" ["_s + node.states.join(u',') + u']';
                if (node.text == content && node.states.contains(u"focused"_s))
                    view = node;
            }
            return view.has_value();
        });
        const std::optional<WaylandToplevels::Toplevel> front = WaylandToplevels::active();
        QVERIFY2(focused, qPrintable(views.join(u" | "_s) + u" — devant: "_s + (front ? front->title : u"?"_s)));
        // No surrogate pairs here: QString indexes are the characters AT-SPI counts.
        const qsizetype at = content.indexOf(selected);
        QVERIFY(at >= 0);
        // Selects the half-open range from at to at plus the length, for example 5 to 10 for
        // "somme" in the second row.
        QVERIFY(reader.select(*view, int(at), int(at + selected.size())));

        // Log length before the action, so a failure prints only what the action logged.
        const qsizetype logged = journal().size();
        QVERIFY(run(QStringLiteral(OMBRY_BINARY), {u"--action"_s, u"corriger"_s}));
        // The editor's text as a screen reader reads it, in the window whose
        // title now says it was changed.
        QStringList seen;
        // Waits for the active title to start with an asterisk, which gedit shows on a modified
        // document. The reader is rebuilt on each try because the title it looks up has changed.
        QVERIFY2(TestEnv::waitForState([&] {
            window = WaylandToplevels::active();
            if (!window || !window->title.startsWith(u'*'))
                return false;
            seen = texts(AtspiReader(window->title, gedit->processId()));
            return seen.contains(expected);
        }), qPrintable(seen.join(u'|') + u'\n' + journal().mid(logged)));
        DictationController *controller = TestEnv::own<DictationController>();
        // Idle means the correction has finished, after which the user's clipboard is expected
        // back.
        QVERIFY(TestEnv::waitForState([&] { return controller->state() == DictationController::State::Idle; }));
        std::optional<QByteArray> clipboard;
        // Reads the clipboard through another helper window until it equals the served bytes; on
        // failure the last value read, or "(rien)", is printed.
        QVERIFY2(TestEnv::waitForState([&] {
            return (clipboard = WaylandWindows::read(u"org.ombry.lecteur"_s, false)) == users;
        }), clipboard ? clipboard->constData() : "(rien)");
    }
};

OMBRY_TEST_ROOT_MAIN(TestWaylandCorrect)
#include "tst_wayland_correct.moc"
