/*
 * Drives the translation bubble end to end on a live X display. The bubble is shown either through
 * the real path, with a label selected in the helper editor and Ctrl+C pressed three times, or
 * directly through BubbleController::show. It is then checked from outside: xdotool gives its
 * mapped geometry and the focus, and AT-SPI gives its text and buttons. The helpers bubbles() and
 * pointerAt() are the shared view of the screen, and every case places the pointer first because
 * the expected positions follow from it. cleanup closes the bubble and waits until no window with
 * the title is mapped, so each case starts with zero bubbles.
 */
#include "app/Application.h"
#include "dictation/BubbleController.h"
#include "dictation/DictationController.h"
#include "model/AppSettings.h"
#include "support/AtspiReader.h"
#include "support/Screenshots.h"
#include "support/TestEnv.h"
#include "tools/test_editor_client.h"
#include "tools/test_editor_cloud.h"

#include <QApplication>
#include <QQuickWindow>

using DesktopTools::readClipboard;
using DesktopTools::run;

namespace {

// The bubble windows are found by this exact title, both by the xdotool search and by AtspiReader.
const QString kTitle = QStringLiteral("Ombry Voice — bulle");

QString xdo(const QStringList &args)
{
    // Runs xdotool and returns its standard output as text with the trailing newline trimmed;
    // callers treat an empty result as nothing found.
    return QString::fromUtf8(run(QStringLiteral("xdotool"), args).out).trimmed();
}

// Geometries of the mapped bubble windows, as the X server sees them.
QList<QRect> bubbles()
{
    QList<QRect> found;
    // One window id per line; --onlyvisible leaves out unmapped bubbles, so a closed bubble drops
    // out of the list.
    const QString ids = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), kTitle});
    for (const QString &id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QHash<QString, int> v;
        // getwindowgeometry --shell prints KEY=value lines; each is split at the first '=', so X,
        // Y, WIDTH and HEIGHT land in the hash, and a missing key reads as 0.
        for (const QString &line : xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split(QLatin1Char('\n')))
            v.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        found << QRect(v.value(QStringLiteral("X")), v.value(QStringLiteral("Y")), v.value(QStringLiteral("WIDTH")),
                       v.value(QStringLiteral("HEIGHT")));
    }
    return found;
}

void pointerAt(int x, int y)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
}

} // namespace

// The translation bubble of read-only text: shown near the pointer with the
// result and the original, its buttons usable through AT-SPI, closed by Escape
// or a click elsewhere, one at a time.
class TestBubble : public QObject
{
    Q_OBJECT

    EditorCloud cloud;
    DesktopTools::Editor editor;
    BubbleController *bubble = nullptr;

    // Presses Ctrl+C n times in a row and stops at the first press that fails. With correction
    // double copy turned on in initTestCase, three copies are what brings the bubble up in
    // translationOfReadOnlyText.
    static bool copies(int n)
    {
        for (int i = 0; i < n; ++i)
            if (!DesktopTools::key(QStringLiteral("ctrl+c")))
                return false;
        return true;
    }

    bool showByHand(const QString &text)
    {
        // Bypasses the copy gesture and the cloud, since heading, original and result are given
        // directly; it succeeds only once exactly one bubble is mapped.
        bubble->show(QStringLiteral("Traduit en anglais"), QStringLiteral("Texte d'origine."), text);
        return TestEnv::waitForState([] { return bubbles().size() == 1; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // xdotool, AT-SPI and the screenshots all need a live X display.
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        qputenv("OMBRY_TEST_ACCEPT_XTEST", "1");
        QVERIFY(cloud.start());
        AppSettings *settings = TestEnv::settings();
        settings->setRewriteEngine(RewriteEngine::OpenRouter);
        settings->setCorrectionShortcut(true);
        settings->setCorrectionDoubleCopy(true);
        settings->setTranslateTarget(QStringLiteral("anglais"));
        settings->setSounds(false);
        // The editor holds this French sentence; translationOfReadOnlyText later looks for it as
        // the bubble's original text.
        QVERIFY(editor.start(QStringLiteral(""), QStringLiteral("Le chat dort sur le canapé du salon.")));
        bubble = Application::root().bubble();
        DictationController *controller = TestEnv::own<DictationController>();
        controller->start();
        // Waits until the hotkey reports active, so the first case's Ctrl+C presses are not sent
        // before it listens.
        QVERIFY(TestEnv::waitForState([&] { return controller->hotkey().active(); }));
    }

    void cleanup()
    {
        bubble->close();
        QVERIFY(TestEnv::waitForState([] { return bubbles().isEmpty(); }));
    }

    void translationOfReadOnlyText()
    {
        pointerAt(600, 400);
        // The active window is noted before the copies so the bubble can be shown not to take
        // focus: it must be the same window afterwards.
        const QString active = xdo({QStringLiteral("getactivewindow")});
        QVERIFY(editor.send(QStringLiteral("select-label")));
        QVERIFY(copies(3));
        QVERIFY(TestEnv::waitForState([] { return bubbles().size() == 1; }));
        const QRect geometry = bubbles().first();
        // Width is fixed at 380, and the height grows with the text between 120 and 420. The
        // position is (600 − 380/2, 400 + 18) = (410, 418), centred under the pointer.
        QCOMPARE(geometry.width(), 380);
        QVERIFY2(geometry.height() >= 120 && geometry.height() <= 420, qPrintable(QString::number(geometry.height())));
        QCOMPARE(geometry.topLeft(), QPoint(410, 418));
        QCOMPARE(xdo({QStringLiteral("getactivewindow")}), active);

        const AtspiReader reader(kTitle);
        const auto heading = reader.find(QStringLiteral("heading"));
        QVERIFY(heading);
        QVERIFY2(heading->name.startsWith(QLatin1String("Traduit en ")), qPrintable(heading->name));
        const QStringList texts = reader.texts();
        QVERIFY2(texts.contains(cloud.translation), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(texts.contains(QStringLiteral("Le chat dort sur le canapé du salon.")));
        Screenshots::inBothThemes(QStringLiteral("bubble"), [&] { return Screenshots::screen(geometry); });

        // Copy: the result on the clipboard, the bubble still open.
        QVERIFY(reader.act(QStringLiteral("push button"), QStringLiteral("Copier")));
        // The first press puts the result on the clipboard and sets copied(); the second press is
        // checked to work again while the bubble stays open.
        QVERIFY(TestEnv::waitForState([&] { return readClipboard().out == cloud.translation.toUtf8(); }));
        QVERIFY(bubble->copied());
        QVERIFY(reader.act(QStringLiteral("push button"), QStringLiteral("Copier")));
        QVERIFY(TestEnv::waitForState([&] { return readClipboard().out == cloud.translation.toUtf8(); }));
        QCOMPARE(bubbles().size(), 1);

        // Escape in the editor closes it.
        QVERIFY(DesktopTools::key(QStringLiteral("Escape")));
        QVERIFY(TestEnv::waitForState([] { return bubbles().isEmpty(); }));
        QVERIFY(!bubble->visible());
    }

    void closeButton()
    {
        pointerAt(600, 400);
        QVERIFY(showByHand(QStringLiteral("Hello.")));
        QVERIFY(AtspiReader(kTitle).act(QStringLiteral("push button"), QStringLiteral("Fermer")));
        QVERIFY(TestEnv::waitForState([] { return bubbles().isEmpty(); }));
    }

    void otherKeysLeaveItOpen()
    {
        pointerAt(600, 400);
        QVERIFY(showByHand(QStringLiteral("Hello.")));
        QVERIFY(DesktopTools::key(QStringLiteral("a")));
        // There is no state to wait for when nothing should happen, so a fixed 300 ms pause gives
        // the bubble time to close before the count is checked.
        QTest::qWait(300);
        QCOMPARE(bubbles().size(), 1);
    }

    void aClickElsewhereClosesIt_data()
    {
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<bool>("closes");
        QTest::newRow("on the desktop") << QPoint(1200, 1000) << true;
        // With the pointer at (600, 400) the bubble covers x 410–790 and y 418–538, so (600, 480)
        // falls inside it and (1200, 1000) outside.
        QTest::newRow("inside the bubble") << QPoint(600, 480) << false;
    }

    void aClickElsewhereClosesIt()
    {
        QFETCH(QPoint, click);
        QFETCH(bool, closes);
        pointerAt(600, 400);
        QVERIFY(showByHand(QStringLiteral("Hello.")));
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(click.x()), QString::number(click.y()),
                                        QStringLiteral("click"), QStringLiteral("1")});
        if (closes) {
            QVERIFY(TestEnv::waitForState([] { return bubbles().isEmpty(); }));
        } else {
            QTest::qWait(400);
            QCOMPARE(bubbles().size(), 1);
        }
    }

    void aClickOnTheEditorClosesIt()
    {
        // This is the first window id owned by the editor's process. The click is made relative to
        // that window at (20, 20), so it lands on the editor wherever it is.
        const QString editorWindow = xdo({QStringLiteral("search"), QStringLiteral("--pid"), QString::number(editor.pid())}).section(QLatin1Char('\n'), 0, 0);
        QVERIFY(!editorWindow.isEmpty());
        pointerAt(600, 400);
        QVERIFY(showByHand(QStringLiteral("Hello.")));
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), editorWindow, QStringLiteral("20"),
                                        QStringLiteral("20"), QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY(TestEnv::waitForState([] { return bubbles().isEmpty(); }));
    }

    void placement_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPoint>("topLeft");
        QTest::addColumn<int>("height");
        // The expected places follow one rule: x = pointer x − 190 and y = pointer y + 18, so
        // (600, 400) gives (410, 418). At the left edge x is held at 8, since 30 − 190 would be
        // negative. At the right, 1270 gives 892, with the right side at 1272. Near the bottom the
        // bubble goes above the pointer: 1000 − 18 − 120 = 862.
        QTest::newRow("one line: minimum height") << QPoint(600, 400) << QStringLiteral("Hello.") << QPoint(410, 418) << 120;
        QTest::newRow("left edge") << QPoint(30, 400) << QStringLiteral("Hello.") << QPoint(8, 418) << 120;
        QTest::newRow("right edge") << QPoint(1270, 400) << QStringLiteral("Hello.") << QPoint(892, 418) << 120;
        QTest::newRow("bottom: above the pointer") << QPoint(600, 1000) << QStringLiteral("Hello.") << QPoint(410, 862) << 120;
        // Sixty repetitions wrap past the maximum, so the height stops at 420 instead of growing
        // further.
        QTest::newRow("long result: maximum height") << QPoint(600, 100)
            << QString(QStringLiteral("A long translated sentence that wraps. ")).repeated(60) << QPoint(410, 118) << 420;
    }

    void placement()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QString, text);
        QFETCH(QPoint, topLeft);
        QFETCH(int, height);
        pointerAt(pointer.x(), pointer.y());
        QVERIFY(showByHand(text));
        QCOMPARE(bubbles().first(), QRect(topLeft, QSize(380, height)));
        if (height == 420)
            Screenshots::inBothThemes(QStringLiteral("bubble-long"), [&] { return Screenshots::screen(bubbles().first()); });
    }

    void aSecondRequestReplacesTheFirst()
    {
        pointerAt(600, 400);
        QVERIFY(showByHand(QStringLiteral("First.")));
        pointerAt(300, 200);
        QVERIFY(showByHand(QStringLiteral("Second.")));
        QCOMPARE(bubbles().size(), 1);
        // The second bubble is placed from the new pointer: (300 − 190, 200 + 18) = (110, 218).
        QCOMPARE(bubbles().first().topLeft(), QPoint(110, 218));
        QVERIFY(AtspiReader(kTitle).texts().contains(QStringLiteral("Second.")));
        QVERIFY(!bubble->copied());
    }

    void outsideTextIsPlain()
    {
        pointerAt(600, 400);
        // Markup in the result must reach AT-SPI as literal characters, tags and ampersand
        // included, showing that the text is not rendered as rich text.
        QVERIFY(showByHand(QStringLiteral("<b>gras</b> & <i>x</i>")));
        QVERIFY(AtspiReader(kTitle).texts().contains(QStringLiteral("<b>gras</b> & <i>x</i>")));
    }
};

OMBRY_TEST_ROOT_MAIN(TestBubble)
#include "tst_bubble.moc"
