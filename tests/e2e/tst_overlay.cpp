/*
 * End-to-end checks of the dictation recording overlay on a live X display, driven from outside
 * the way a user would drive it. xdotool holds and releases the dictation key, espeak-ng speech
 * played with paplay into the vsink sink supplies the voice, and a scripted cloud answers the
 * transcription late so the working state lasts long enough to be read. Each slot reads the
 * overlay three ways: the X server's view through seen(), the accessibility tree through
 * AtspiReader, and the QML items found by object name. initTestCase must run first, and every slot
 * that shows the overlay ends by waiting for it to unmap, so the next slot starts from a hidden
 * overlay.
 */
#include "app/Application.h"
#include "dictation/DictationController.h"
#include "dictation/OverlayController.h"
#include "model/AppSettings.h"
#include "support/AtspiReader.h"
#include "support/Screenshots.h"
#include "support/TestEnv.h"
#include "tools/test_editor_client.h"
#include "tools/test_editor_cloud.h"
#include "ui/kit/Kit.h"

#include <QFont>
#include <QRegularExpression>
#include <QTextLayout>
#include <QApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>

using DesktopTools::run;

namespace {

// The title both xdotool search and AtspiReader use to find the overlay window; if the overlay's
// window title changes, every lookup here finds nothing.
const QString kTitle = QStringLiteral("Ombry Voice — enregistrement");

// Keeps only run()'s output, decoded as UTF-8 and trimmed; the exit code is not looked at, so
// callers judge success by what the text contains.
QString xdo(const QStringList &args)
{
    return QString::fromUtf8(run(QStringLiteral("xdotool"), args).out).trimmed();
}

// The overlay's X window as the server sees it: mapped, where, how big.
struct Seen
{
    // True once xdotool finds a visible window with the overlay's title.
    bool mapped = false;
    // Root coordinates as getwindowgeometry reports them; left empty while the window is not
    // mapped.
    QRect geometry;
};

// Takes the first window id that search prints, then parses the KEY=value lines of
// getwindowgeometry --shell into a hash, for example "X=320", "Y=910", "WIDTH=640", "HEIGHT=90"
// giving QRect(320, 910, 640, 90). A key that is absent reads as 0 through value().
Seen seen()
{
    Seen s;
    // Only the first line is kept when several visible windows share the title.
    const QString id = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), kTitle}).section(QLatin1Char('\n'), 0, 0);
    if (id.isEmpty())
        return s;
    s.mapped = true;
    const QString out = xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    QHash<QString, int> v;
    // Each line is split at its first '='; values that are not numbers become 0 and are never
    // read.
    for (const QString &line : out.split(QLatin1Char('\n')))
        v.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
    s.geometry = QRect(v.value(QStringLiteral("X")), v.value(QStringLiteral("Y")), v.value(QStringLiteral("WIDTH")),
                       v.value(QStringLiteral("HEIGHT")));
    return s;
}

// The focused window's id as a decimal string; the slots compare these strings to tell whether the
// focus moved.
QString activeWindow()
{
    return xdo({QStringLiteral("getactivewindow")});
}

} // namespace

// The recording overlay on the private desktop: mapped while the dictation key
// is held, never taking the focus or the clicks, telling each state, gone when
// idle.
class TestOverlay : public QObject
{
    Q_OBJECT

    EditorCloud cloud;
    // Holds the synthesized speech file and is removed together with the test object.
    QTemporaryDir dir;
    // Set in initTestCase and played by showsEachStateOfADictation.
    QString speech;
    DesktopTools::Editor editor;
    // Set in initTestCase from Application::root(); item() and shot() dereference it, so neither
    // may run before that.
    OverlayController *overlay = nullptr;

    // Looks up a QQuickItem by objectName under the overlay's view; callers dereference the result
    // directly, so a QML object renamed away from these names stops the test with a null pointer.
    QQuickItem *item(const char *name) const
    {
        // The name is converted with fromLatin1, so only ASCII object names are looked up as
        // written.
        return overlay->view()->findChild<QQuickItem *>(QString::fromLatin1(name));
    }

    QImage shot() const
    {
        // Captures the whole overlay window, sized by OverlayController's Width and Height from
        // its top-left, not just the capsule drawn inside it.
        return Screenshots::screen(QRect(overlay->topLeft(), QSize(OverlayController::Width, OverlayController::Height)));
    }

    // The cloud answers the transcription slowly, so the working state lasts.
    void slowCloud(int transcriptionDelayMs)
    {
        // Replaces the HTTP handler: paths under /v2/ get an empty "matches" list, and every other
        // request gets a chat reply carrying the canned transcript or rewrite according to
        // cloud.kind().
        cloud.http.setHandler([this, transcriptionDelayMs](const RecordedRequest &r) {
            if (r.path.startsWith(QLatin1String("/v2/")))
                return ScriptedReply::json(QJsonObject{{QStringLiteral("matches"), QJsonArray{}}});
            ScriptedReply reply = EditorCloud::chat(cloud.kind(r) == QLatin1String("transcription") ? cloud.transcript : cloud.rewrite);
            // Only the transcription is delayed; the rewrite still answers at once, so the whole
            // wait falls on the working state.
            if (cloud.kind(r) == QLatin1String("transcription"))
                reply.delayMs = transcriptionDelayMs;
            return reply;
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Every slot needs an X server, because xdotool and the screenshots talk to it.
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        qputenv("OMBRY_TEST_ACCEPT_XTEST", "1");
        QVERIFY(cloud.start());
        // 2500 ms keeps the Processing state up long enough for showsEachStateOfADictation to read
        // "Mise au propre" and take both screenshots.
        slowCloud(2500);
        AppSettings *settings = TestEnv::settings();
        // Both engines are the ones the scripted cloud answers; missingKeyFlashesAnError switches
        // away and back.
        settings->setTranscriptionEngine(TranscriptionEngine::Gemini);
        settings->setRewriteEngine(RewriteEngine::OpenRouter);
        settings->setSounds(false);
        speech = dir.filePath(QStringLiteral("parole.wav"));
        // Writes French speech to parole.wav with a 20 s bound; a non-zero exit stops the whole
        // test case, since the recording depends on it.
        QCOMPARE(run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("fr"), QStringLiteral("-w"), speech,
                     QStringLiteral("Bonjour, je voudrais réserver une table pour deux personnes ce soir, merci beaucoup.")},
                     {}, 20000).exitCode, 0);

        QVERIFY(editor.start(QStringLiteral("")));
        // The editor lies under the overlay's place, so a click there can reach it.
        const QString editorWindow = activeWindow();
        // 1280×500 at y 520 covers rows 520 to 1020, which takes in the 910 to 1000 band where the
        // overlay is expected, so a click through the overlay lands on the editor.
        run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QStringLiteral("--sync"), editorWindow, QStringLiteral("1280"), QStringLiteral("500")});
        run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), editorWindow, QStringLiteral("0"), QStringLiteral("520")});
        // The pointer is parked over the editor, away from the overlay band.
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("300")});

        overlay = Application::root().overlay();
        DictationController *controller = TestEnv::own<DictationController>();
        controller->start();
        // Until the hotkey is active, the Control_R presses in later slots would go unseen.
        QVERIFY(TestEnv::waitForState([&] { return controller->hotkey().active(); }));
    }

    // The controller's flag, the X server and Qt's window visibility must all agree that nothing
    // is up before any key is pressed.
    void idleShowsNothing()
    {
        QVERIFY(!overlay->shown());
        QVERIFY(!seen().mapped);
        QVERIFY(!overlay->window()->isVisible());
    }

    void showsEachStateOfADictation()
    {
        DictationController *controller = TestEnv::own<DictationController>();
        // Recorded before the key press, so the check after the overlay appears shows the overlay
        // took no focus.
        const QString active = activeWindow();
        QVERIFY(!active.isEmpty());

        QProcess speaker;
        // Control_R stays held until the speech has finished; the keyup below ends the recording.
        QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Control_R")}).exitCode == 0);
        QVERIFY(TestEnv::waitForState([&] { return seen().mapped; }));
        // Playback starts only once the overlay is mapped, so the sentence falls inside the
        // recording.
        speaker.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("vsink"), speech});

        const Seen s = seen();
        // The X server's own geometry, not Qt's idea of it.
        QCOMPARE(s.geometry, QRect(320, 910, 640, 90));
        // The focus stays in the editor.
        QCOMPARE(activeWindow(), active);

        // Recording: the elapsed time counts, read as a screen reader would.
        const AtspiReader reader(kTitle);
        // The timer label starts at 0:00 as soon as recording begins.
        QVERIFY(reader.find(QStringLiteral("label"), QStringLiteral("0:00")));
        // Two seconds into the recording or later: a reading on a loaded
        // machine may come after the next second.
        const QRegularExpression elapsed(QStringLiteral("^(\\d+):(\\d\\d)$"));
        // Parses m:ss labels; the first label that matches decides the poll, for example "0:02"
        // gives 0×60+2 = 2 and passes, while "0:01" fails this poll without looking further. On
        // timeout, all read texts are printed joined with '|'.
        QVERIFY2(TestEnv::waitForState([&] {
            for (const QString &name : reader.shownNames(QStringLiteral("label")))
                if (const QRegularExpressionMatch m = elapsed.match(name); m.hasMatch())
                    return m.captured(1).toInt() * 60 + m.captured(2).toInt() >= 2;
            return false;
        }), qPrintable(reader.texts().join(QLatin1Char('|'))));
        // Nothing of the other states is read out.
        QVERIFY(!reader.texts().contains(QStringLiteral("Mise au propre")));
        // The waveform belongs to the recording state only; eachStateReadsItsText checks the same
        // rule for every state.
        QVERIFY(item("waveform")->isVisible());
        // The voice moves the bars beyond the silence floor.
        QVERIFY2(TestEnv::waitForState([&] { return controller->level() > 0.2; }), qPrintable(QString::number(controller->level())));
        // Taken while the key is still held, so the images show the recording state.
        Screenshots::inBothThemes(QStringLiteral("overlay-recording"), [&] { return shot(); });

        // Releasing the key only after paplay exits keeps the whole sentence in the recording.
        QVERIFY(TestEnv::waitForState([&] { return speaker.state() == QProcess::NotRunning; }));
        QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Control_R")}).exitCode == 0);

        // Working on the text.
        QVERIFY(TestEnv::waitForState([&] { return controller->state() == DictationController::State::Processing; }));
        // Readable only while the delayed transcription is pending, which is why slowCloud held it
        // back.
        QVERIFY(reader.find(QStringLiteral("label"), QStringLiteral("Mise au propre")));
        Screenshots::inBothThemes(QStringLiteral("overlay-processing"), [&] { return shot(); });

        // The word count, for about two seconds, then nothing.
        QVERIFY2(TestEnv::waitForState([&] { return controller->flashText().endsWith(QLatin1String(" mots")); }),
                 qPrintable(controller->flashText()));
        const QString words = controller->flashText();
        QVERIFY(!controller->flashIsError());
        QVERIFY(reader.find(QStringLiteral("label"), words));
        // A success flash carries the checkmark glyph; missingKeyFlashesAnError checks the error
        // glyph on the same item.
        QCOMPARE(item("flashSymbol")->property("text").toString(), Kit::glyph(QStringLiteral("checkmark.circle.fill")));
        Screenshots::inBothThemes(QStringLiteral("overlay-flash"), [&] { return shot(); });
        // Still mapped after both screenshots, then it must unmap on its own with no key or click.
        QVERIFY(seen().mapped);
        QVERIFY(TestEnv::waitForState([&] { return !seen().mapped; }));
        QVERIFY(!overlay->window()->isVisible());
    }

    void clicksPassThrough()
    {
        // A flash keeps the capsule up for two seconds, no key held.
        const QString editorWindow = activeWindow();
        // Shows a flash directly, with no key held, so the capsule is up without a recording going
        // on.
        TestEnv::own<DictationController>()->show(QStringLiteral("Essai"), false);
        QVERIFY(TestEnv::waitForState([&] { return seen().mapped; }));
        // Mapped comes before the entrance animation ends: aim at the settled capsule.
        QQuickItem *drawn = item("capsule");
        // A click aimed during the entrance animation would hit a capsule still growing or fading.
        QVERIFY(TestEnv::waitForState([&] { return drawn->opacity() == 1 && drawn->scale() == 1; }));
        // The outline is in view coordinates; adding the overlay's top-left gives the screen point
        // of the capsule's centre.
        const QRectF capsule = overlay->view()->property("outline").toRectF();
        QVERIFY(!capsule.isEmpty());
        const QPoint centre = overlay->topLeft() + capsule.center().toPoint();
        QProcess other;
        // A second window takes the focus from the editor, so the focus coming back later can only
        // come from the click reaching the editor.
        other.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("+10+10"), QStringLiteral("autre")});
        // An empty id means no window is active yet, which must not count as a change of focus.
        QVERIFY(TestEnv::waitForState([&] { return activeWindow() != editorWindow && !activeWindow().isEmpty(); }));
        QVERIFY(seen().mapped);
        // Moves and clicks in one xdotool call, so nothing can move the pointer in between.
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                                        QStringLiteral("click"), QStringLiteral("1")});
        // The editor beneath got the click and with it the focus.
        QVERIFY2(TestEnv::waitForState([&] { return activeWindow() == editorWindow; }),
                 qPrintable(xdo({QStringLiteral("getmouselocation")})));
        // The xmessage window is closed before the next slot, which reads the active window again.
        other.kill();
        other.waitForFinished(2000);
        // Puts the pointer back where initTestCase left it, off the overlay band.
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("300")});
        QVERIFY(TestEnv::waitForState([&] { return !seen().mapped; }));
    }

    void missingKeyFlashesAnError()
    {
        // The test expects no Deepgram key in the test settings, so the dictation fails with the
        // missing-key flash.
        TestEnv::settings()->setTranscriptionEngine(TranscriptionEngine::Deepgram);
        DictationController *controller = TestEnv::own<DictationController>();
        QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Control_R")}).exitCode == 0);
        // A short press and release: the error comes at the end of the dictation, not from its
        // length.
        QTest::qWait(200);
        run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Control_R")});
        QVERIFY2(TestEnv::waitForState([&] { return controller->flashText() == QStringLiteral("Clé Deepgram absente"); }),
                 qPrintable(controller->flashText()));
        const AtspiReader reader(kTitle);
        QVERIFY(reader.find(QStringLiteral("label"), QStringLiteral("Clé Deepgram absente")));
        // An empty role matches a node of any role named "Erreur".
        QVERIFY(reader.find(QString(), QStringLiteral("Erreur")));
        QQuickItem *symbol = item("flashSymbol");
        QCOMPARE(symbol->property("text").toString(), Kit::glyph(QStringLiteral("exclamationmark.circle.fill")));
        // The error glyph is also told apart by its colour.
        QCOMPARE(symbol->property("color").value<QColor>(), QColor(QStringLiteral("#FF9500")));
        Screenshots::inBothThemes(QStringLiteral("overlay-error"), [&] { return shot(); });
        // Gemini is put back before waiting, so later slots use the scripted cloud again.
        TestEnv::settings()->setTranscriptionEngine(TranscriptionEngine::Gemini);
        QVERIFY(TestEnv::waitForState([&] { return !seen().mapped; }));
    }

    // A message longer than a line (a missing model and where to get it) is
    // shown whole, on more lines, inside the panel.
    void aLongMessageShowsWhole_data()
    {
        // Each message is longer than one line in the panel.
        QTest::addColumn<QString>("message");
        QTest::newRow("missing model") << QStringLiteral("Modèle Small non téléchargé (466 Mo) : Réglages › Dictée › Moteur");
        QTest::newRow("missing larger model")
            << QStringLiteral("Modèle Large v3 Turbo non téléchargé (547 Mo) : Réglages › Dictée › Moteur");
        QTest::newRow("refused key and transcribed here")
            << QStringLiteral("Clé OpenRouter refusée : texte transcrit sur cet ordinateur");
    }
    void aLongMessageShowsWhole()
    {
        QFETCH(QString, message);
        DictationController *controller = TestEnv::own<DictationController>();
        // Shows the message through the failure path, with no recording.
        controller->fail(message);
        QVERIFY(TestEnv::waitForState([&] { return seen().mapped; }));
        QQuickItem *drawn = item("capsule");
        QVERIFY(TestEnv::waitForState([&] { return drawn->opacity() == 1 && drawn->scale() == 1; }));
        QQuickItem *text = item("flash");
        // The item's text may hold no-break spaces; they are turned back into plain spaces only
        // for this comparison with the message as given.
        QCOMPARE(text->property("text").toString().replace(QChar(0xa0), u' '), message);
        QVERIFY(!text->property("truncated").toBool());
        // The lines as the item lays them out: none starts or ends with "›".
        QTextLayout layout(text->property("text").toString(), text->property("font").value<QFont>());
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(wrap);
        layout.beginLayout();
        QStringList lines;
        qreal widest = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Every line is given the item's width; trimmed() drops the space a line is broken
            // after.
            line.setLineWidth(text->width());
            lines << layout.text().mid(line.textStart(), line.textLength()).trimmed();
            // The widest natural width of any line, used for the width check below.
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout.endLayout();
        QCOMPARE(lines.size(), text->property("lineCount").toInt());
        // No room left after the lines: the capsule is as wide as the widest.
        QVERIFY2(text->width() <= std::ceil(widest) + 1,
                 qPrintable(QStringLiteral("%1 wide for lines of %2: %3").arg(text->width()).arg(widest).arg(lines.join(u'|'))));
        for (const QString &line : std::as_const(lines))
            QVERIFY2(!line.startsWith(u'›') && !line.endsWith(u'›'), qPrintable(lines.join(u'|')));
        const QRectF capsule = overlay->view()->property("outline").toRectF();
        // The capsule must lie inside the 640 × 90 view in view coordinates; on failure its x, y,
        // width and height are printed.
        QVERIFY2(QRectF(0, 0, 640, 90).contains(capsule), qPrintable(QStringLiteral("%1 %2 %3 %4")
                     .arg(capsule.x()).arg(capsule.y()).arg(capsule.width()).arg(capsule.height())));
        const AtspiReader reader(kTitle);
        QVERIFY(reader.find(QStringLiteral("label"), message));
        // The data tag gives the file name, for example "missing model" becomes
        // "overlay-long-missing-model".
        Screenshots::inBothThemes(QStringLiteral("overlay-long-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'),
                                  [&] { return shot(); });
        QVERIFY(TestEnv::waitForState([&] { return !seen().mapped; }));
    }

    void eachStateReadsItsText_data()
    {
        QTest::addColumn<DictationController::State>("state");
        QTest::addColumn<bool>("translating");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("hidden");
        // Empty means no flash is given for that row.
        QTest::addColumn<QString>("flash"); // a message given while in that state
        using S = DictationController::State;
        // The same Correcting state reads "Traduction" or "Correction" depending only on the
        // translating flag.
        QTest::newRow("translation") << S::Correcting << true << QString() << QStringLiteral("Traduction") << QStringLiteral("Correction") << QString();
        QTest::newRow("correction") << S::Correcting << false << QString() << QStringLiteral("Correction") << QStringLiteral("Traduction") << QString();
        // A command text turns the Processing label from "Mise au propre" into "J'applique".
        QTest::newRow("voice command") << S::Processing << false << QStringLiteral("texte choisi") << QStringLiteral("J'applique")
                                       << QStringLiteral("Mise au propre") << QString();
        QTest::newRow("clean-up") << S::Processing << false << QString() << QStringLiteral("Mise au propre") << QStringLiteral("J'applique") << QString();
        // With a command text, Recording asks for the instruction instead of showing the timer.
        QTest::newRow("instruction awaited") << S::Recording << false << QStringLiteral("texte choisi")
                                             << QStringLiteral("Dis ce que je dois faire") << QStringLiteral("Mise au propre") << QString();
        // A press while the text is being made is answered where the user looks.
        QTest::newRow("a press while the text is made") << S::Processing << false << QString()
                                                        << QStringLiteral("Un instant, je termine…")
                                                        << QStringLiteral("Mise au propre") << QStringLiteral("Un instant, je termine…");
    }

    void eachStateReadsItsText()
    {
        // State, translating flag and command are set straight on the controller, with no key
        // pressed and no audio.
        QFETCH(DictationController::State, state);
        QFETCH(bool, translating);
        QFETCH(QString, command);
        QFETCH(QString, shown);
        QFETCH(QString, hidden);
        QFETCH(QString, flash);
        DictationController *controller = TestEnv::own<DictationController>();
        controller->setTranslating(translating);
        // An empty command in the table stands for no command at all.
        controller->setCommandText(command.isEmpty() ? std::nullopt : std::optional<QString>(command));
        controller->setState(state);
        // The message stays until the test has read it: its 2 s clear is held back.
        const auto after = controller->after;
        QList<std::function<void()>> held;
        // Each scheduled piece of work is queued instead of timed, whatever its delay.
        controller->after = [&held](int, std::function<void()> work) { held.append(std::move(work)); };
        if (!flash.isEmpty())
            controller->show(flash, false);
        QVERIFY(TestEnv::waitForState([&] { return seen().mapped; }));
        const AtspiReader reader(kTitle);
        QVERIFY2(reader.find(QStringLiteral("label"), shown), qPrintable(reader.texts().join(QLatin1Char('|'))));
        QVERIFY(!reader.texts().contains(hidden));
        // The waveform while recording, the dots while working.
        QCOMPARE(item("waveform")->isVisible(), state == DictationController::State::Recording);
        QCOMPARE(item("shimmerDots")->isVisible(), state != DictationController::State::Recording);
        // The real scheduler comes back first, then the queued work runs, clearing the flash it
        // held back.
        controller->after = after;
        for (const std::function<void()> &work : std::as_const(held))
            work();
        // The controller is reset to idle with no command and no translation, so the next row
        // starts from a hidden overlay.
        controller->setState(DictationController::State::Idle);
        controller->setCommandText(std::nullopt);
        controller->setTranslating(false);
        QVERIFY(TestEnv::waitForState([&] { return !seen().mapped; }));
    }

    void livePreviewShowsItsEnd()
    {
        // A long live text keeps its newest words, elided at the start.
        DictationController *controller = TestEnv::own<DictationController>();
        controller->setState(DictationController::State::Recording);
        // "début ", 120 copies of "mot " and "dernier" give 493 characters, far more than fits on
        // the preview line.
        controller->setLiveText(QStringLiteral("début ") + QString(QStringLiteral("mot ")).repeated(120) + QStringLiteral("dernier"));
        QQuickItem *live = item("liveText");
        QVERIFY(TestEnv::waitForState([&] { return live->isVisible(); }));
        // The preview keeps a fixed width of 360 however long the text is.
        QCOMPARE(live->width(), 360.0);
        QVERIFY(live->property("truncated").toBool());
        Screenshots::inBothThemes(QStringLiteral("overlay-livetext"), [&] { return shot(); });
        // Clearing the live text and going idle lets the overlay unmap for the next slot.
        controller->setLiveText(QString());
        controller->setState(DictationController::State::Idle);
        QVERIFY(TestEnv::waitForState([&] { return !seen().mapped; }));
    }
};

OMBRY_TEST_ROOT_MAIN(TestOverlay)
#include "tst_overlay.moc"
