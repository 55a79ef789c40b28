#include "app/Wiring.h"
#include "dictation/Paster.h"
#include "dictation/ProcessingRoad.h"
#include "platform/FrontmostApp.h"
#include "platform/KeyPoster.h"
#include "platform/SessionRoutes.h"
#include "platform/WaylandToplevels.h"
#include "support/AtspiReader.h"
#include "support/TestEnv.h"
#include "support/WaylandWindows.h"

#include <QApplication>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// A dictation pasted into native Wayland windows through the compositor's
// virtual keyboard, which XTEST cannot reach: the text lands at the cursor and
// the clipboard the user had comes back.
class TestWaylandTyping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!WaylandWindows::session())
            QSKIP("needs the Wayland desktop (scripts/session --wayland)");
        QCOMPARE(int(SessionRoutes::current().typing), int(SessionRoutes::Typing::VirtualKeyboard));
        keyboard_ = std::make_unique<WaylandWindows::SeatKeyboard>();
        QVERIFY(keyboard_->ok());
        KeyPoster::prepare({});
    }
    void cleanupTestCase() { keyboard_.reset(); }

    void pastesAtTheCursor_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("text");
        // A terminal takes Ctrl+Shift+V, an editor Ctrl+V.
        QTest::newRow("foot") << u"foot"_s << u"Bonjour à tous, ça marche déjà."_s;
        // Under a name of its own, known by its process, which sway tells.
        QTest::newRow("foot -a footsink") << u"footsink"_s << u"Collé dans un terminal au nom inconnu."_s;
        QTest::newRow("gedit sous Wayland") << u"gedit"_s << u"Dictée collée dans l'éditeur — été."_s;
        // An Xwayland window in front gets XTEST's keys and PRIMARY through the bridge.
        QTest::newRow("xterm sous Xwayland") << u"xterm"_s << u"echo dictée dans xterm"_s;
    }
    void pastesAtTheCursor()
    {
        QFETCH(QString, appId);
        QFETCH(QString, text);
        const QByteArray users = "presse-papiers de l'utilisateur";
        const WaylandWindows::Window owner = WaylandWindows::serve(u"org.ombry.copieur"_s, false, users);
        QVERIFY(owner);

        QTemporaryDir dir;
        const QString file = dir.filePath(u"typed.txt"_s);
        WaylandWindows::Window target;
        const bool terminal = appId != u"gedit"_s;
        if (terminal) {
            // Every byte goes to cat at once (no line discipline wait).
            QStringList command{u"sh"_s, u"-c"_s, u"stty -icanon -echo; exec cat > \"$1\""_s, u"sh"_s, file};
            if (appId == u"xterm"_s)
                command.prepend(u"-e"_s);
            if (appId == u"footsink"_s)
                target = WaylandWindows::start(u"foot"_s, QStringList{u"-a"_s, appId} + command);
            else
                target = WaylandWindows::start(appId, command);
        } else {
            QVERIFY(TestEnv::writeFile(file, {}));
            target = WaylandWindows::start(u"env"_s, {u"GDK_BACKEND=wayland"_s, u"gedit"_s, u"--new-window"_s, file});
        }
        QVERIFY(TestEnv::waitForState([&] {
            const std::optional<RunningApp> front = FrontmostApp::current();
            return front && front->wmInstance == appId;
        }));
        if (terminal)
            QVERIFY(TestEnv::waitForState([&] { return QFile::exists(file); }));
        else
            // The text view takes the focus after the window shows.
            QVERIFY(TestEnv::waitForState([&] {
                const std::optional<WaylandToplevels::Toplevel> window = WaylandToplevels::active();
                if (!window)
                    return false;
                for (const AtspiReader::Node &node : AtspiReader(window->title, target->processId()).all(u"text"_s))
                    if (node.states.contains(u"focused"_s))
                        return true;
                return false;
            }));

        Paster paster(Wiring::pasteDesktop());
        QVERIFY(QCoro::waitFor(RoadDesktop::system(&paster).paste(text, true, QString())).posted);
        if (!terminal) {
            // The editor's text as a screen reader reads it, in the window
            // whose title now says it was changed.
            std::optional<WaylandToplevels::Toplevel> window;
            QVERIFY(TestEnv::waitForState([&] {
                window = WaylandToplevels::active();
                return window && window->title.startsWith(u'*');
            }));
            const AtspiReader reader(window->title, target->processId());
            QStringList texts;
            QVERIFY2(TestEnv::waitForState([&] {
                texts.clear();
                for (const AtspiReader::Node &node : reader.all(u"text"_s))
                    texts << node.text;
                return texts.contains(text);
            }), qPrintable(texts.join(u'|')));
        } else {
            QVERIFY2(TestEnv::waitForState([&] { return TestEnv::readFile(file) == text.toUtf8(); }),
                     TestEnv::readFile(file).toHex().constData());
        }
        paster.flushRestore();
        QCOMPARE(WaylandWindows::read(u"org.ombry.lecteur"_s, false), std::optional<QByteArray>(users));
    }

private:
    std::unique_ptr<WaylandWindows::SeatKeyboard> keyboard_;
};

OMBRY_TEST_GUI_MAIN(TestWaylandTyping)
#include "tst_wayland_typing.moc"
