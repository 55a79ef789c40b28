/*
 * Runs real dictations against the in-process DictationController. dictate() holds right Control
 * with xdotool, plays a spoken WAV into the vsink sink once recording has started, then releases
 * the key; the slots then check what the test editor holds. EditorCloud fakes the speech and text
 * services and supplies the transcript, rewrite, translation and command strings the results are
 * compared with. The slots share the controller, editor, store and journal, and every slot that
 * dictates waits for Idle before it ends, so the next one starts clean. Saved history, saved
 * entries, the journal and the clipboard are read back to check side effects.
 */
#include "dictation/DictationController.h"
#include "dictation/Paster.h"
#include "model/AppSettings.h"
#include "core/Log.h"
#include "model/Store.h"
#include "platform/FrontmostApp.h"
#include "support/TestEnv.h"
#include "tools/test_editor_client.h"
#include "tools/test_editor_cloud.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

using DesktopTools::readClipboard;
using DesktopTools::run;

// A whole dictation on the private desktop: the dictation key held while speech
// plays into the fake microphone, the text pasted into the test editor.
class TestDictationFull : public QObject
{
    Q_OBJECT

    EditorCloud cloud;
    QTemporaryDir dir;
    QString speech;
    DesktopTools::Editor editor;

    // Holds right Control while the speech plays into the microphone's sink.
    bool dictate(const QString &extraKey = {}, const QString &file = {})
    {
        // The extra key goes down before Control_R and comes up right after it, so it is held at
        // the moment the dictation key is pressed.
        if (!extraKey.isEmpty() && run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), extraKey}).exitCode != 0)
            return false;
        if (run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Control_R")}).exitCode != 0)
            return false;
        if (!extraKey.isEmpty())
            run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), extraKey});
        // The speech goes out once the microphone is open, however late the key arrives.
        DictationController *controller = TestEnv::own<DictationController>();
        // Returns false without playing anything if recording does not start within the wait.
        if (!TestEnv::waitForState([controller] { return controller->state() == DictationController::State::Recording; }))
            return false;
        // With no file given, the default phrase plays into vsink.
        const bool played = run(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("vsink"), file.isEmpty() ? speech : file}).exitCode == 0;
        // The key stays down for 300 ms after playback ends, so the end of the speech is still
        // inside the recording.
        QTest::qWait(300);
        run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Control_R")});
        // Only the playback result is reported; the key release is not checked.
        return played;
    }

    // Flushes pending writes, then reads history.json. The slots expect the newest dictation at
    // index 0.
    static QJsonArray history()
    {
        TestEnv::store()->flush();
        return QJsonDocument::fromJson(TestEnv::readFile(Store::folder() + QStringLiteral("/history.json"))).array();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("OMBRY_TEST_ACCEPT_XTEST", "1");
        QVERIFY(cloud.start());
        AppSettings *settings = TestEnv::settings();
        settings->setTranscriptionEngine(TranscriptionEngine::Gemini);
        settings->setRewriteEngine(RewriteEngine::OpenRouter);
        settings->setSounds(false);
        // fullDictation checks that the clipboard is restored: it must hold the seeded text again
        // after the paste.
        settings->setRestoreClipboard(true);

        speech = dir.filePath(QStringLiteral("parole.wav"));
        // espeak-ng is given up to 20 s to render the phrase.
        QCOMPARE(run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("fr"), QStringLiteral("-w"), speech,
                     QStringLiteral("Bonjour, je voudrais réserver une table pour deux personnes ce soir.")}, {}, 20000).exitCode, 0);

        // The editor starts empty. The controller must be started and its hotkey active before any
        // slot dictates.
        QVERIFY(editor.start(QStringLiteral("")));
        DictationController *controller = TestEnv::own<DictationController>();
        controller->start();
        QVERIFY(TestEnv::waitForState([&] { return controller->hotkey().active(); }));
    }

    void fullDictation()
    {
        // The clipboard is seeded so that its restoration after the paste can be checked.
        QVERIFY(DesktopTools::seedClipboard(QStringLiteral("avant")));
        QVERIFY(editor.send(QStringLiteral("set ")));
        DictationController *controller = TestEnv::own<DictationController>();
        QVERIFY(dictate());
        // The editor must end with the rewrite plus a final full stop, produced from a single
        // transcription request.
        const QString expected = cloud.rewrite + QLatin1Char('.');
        QVERIFY2(TestEnv::waitForState([&] { return editor.text() == expected; }), qPrintable(editor.text()));
        QCOMPARE(cloud.count(QStringLiteral("transcription")), 1);
        QVERIFY(TestEnv::waitForState([] { return readClipboard().out == "avant"; }));
        QVERIFY(TestEnv::waitForState([&] { return controller->state() == DictationController::State::Idle; }));

        // The newest history entry must keep the raw transcript, a duration over 2 s, and an audio
        // file named like a 36-character uppercase UUID whose content starts with RIFF.
        const QJsonObject last = history().at(0).toObject();
        QCOMPARE(last.value(QStringLiteral("rawText")).toString(), cloud.transcript);
        QVERIFY(last.value(QStringLiteral("duration")).toDouble() > 2.0);
        const QString audio = last.value(QStringLiteral("audioFile")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F-]{36}\\.wav$")).match(audio).hasMatch(), qPrintable(audio));
        QVERIFY(TestEnv::readFile(QDir(Store::audioFolder()).filePath(audio)).startsWith("RIFF"));
        Log::waitUntilWritten();
        QVERIFY(TestEnv::readFile(Log::path()).contains("collé: "));
    }

    void translatedDictation_data()
    {
        QTest::addColumn<bool>("shift");
        // Translation is triggered either by the frontmost app being on the translate list or by
        // Shift held with the key. For the Shift row the list is empty, so only the key can
        // trigger it.
        QTest::newRow("application on the translate list") << false;
        QTest::newRow("Shift held") << true;
    }
    void translatedDictation()
    {
        QFETCH(bool, shift);
        // The test editor must be the frontmost app and report a bundle id for the list row to
        // work.
        const std::optional<RunningApp> app = FrontmostApp::current();
        QVERIFY(app && app->bundleId);
        TestEnv::settings()->setTranslateApps(shift ? QStringList() : QStringList{*app->bundleId});
        QVERIFY(editor.send(QStringLiteral("set ")));
        QVERIFY(dictate(shift ? QStringLiteral("Shift_L") : QString()));
        QVERIFY2(TestEnv::waitForState([&] { return editor.text() == cloud.translation; }), qPrintable(editor.text()));
        // The list is emptied again so later dictations are not translated.
        TestEnv::settings()->setTranslateApps({});
        QVERIFY(TestEnv::waitForState([] { return TestEnv::own<DictationController>()->state() == DictationController::State::Idle; }));
    }

    // A long dictation is transcribed in pieces at its pauses while it is spoken.
    void longDictationIsCutWhileSpoken()
    {
        const QStringList phrases = {
            QStringLiteral("Bonjour, je voudrais vous parler aujourd'hui de notre nouveau projet de jardin partagé."),
            QStringLiteral("Nous avons besoin de volontaires pour arroser les plantes pendant les vacances d'été."),
            QStringLiteral("Merci de me répondre avant la fin de la semaine prochaine si vous êtes intéressés."),
        };
        // The phrases are joined with 1.2 s silences into long.wav, so the dictation has pauses to
        // cut at.
        QStringList parts;
        const QString silence = dir.filePath(QStringLiteral("silence.wav"));
        QCOMPARE(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-c"),
                     QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), silence, QStringLiteral("trim"),
                     QStringLiteral("0"), QStringLiteral("1.2")}).exitCode, 0);
        for (int i = 0; i < phrases.size(); ++i) {
            const QString part = dir.filePath(QStringLiteral("long%1.wav").arg(i));
            QCOMPARE(run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("fr"), QStringLiteral("-w"), part, phrases[i]}).exitCode, 0);
            if (i > 0)
                parts << silence;
            parts << part;
        }
        const QString longSpeech = dir.filePath(QStringLiteral("long.wav"));
        QCOMPARE(run(QStringLiteral("sox"), parts << longSpeech).exitCode, 0);

        QVERIFY(editor.send(QStringLiteral("set ")));
        // Clearing the recorded requests makes the transcription count below cover only this
        // dictation.
        cloud.http.clear();
        QVERIFY(dictate(QString(), longSpeech));
        // Two or more copies of the rewrite in the editor, and two or more transcriptions, show
        // the recording was sent in pieces. The journal line confirms pieces were handled during
        // the dictation.
        QVERIFY2(TestEnv::waitForState([&] { return editor.text().count(cloud.rewrite) >= 2; }), qPrintable(editor.text()));
        QVERIFY(cloud.count(QStringLiteral("transcription")) >= 2);
        Log::waitUntilWritten();
        QVERIFY(TestEnv::readFile(Log::path()).contains(" traités pendant la dictée"));
        QVERIFY(TestEnv::waitForState([] { return TestEnv::own<DictationController>()->state() == DictationController::State::Idle; }));
    }

    // Speaking over a selection applies the words as an instruction to it.
    void voiceCommandOverTheSelection()
    {
        // Voice commands stay on for the remaining slots.
        TestEnv::settings()->setVoiceCommands(true);
        QVERIFY(editor.send(QStringLiteral("set Un texte à retravailler.")));
        // With the editor's text selected, the spoken words become an instruction applied to that
        // text.
        QVERIFY(editor.send(QStringLiteral("select-editor")));
        const qsizetype dictations = TestEnv::store()->dictations().size();
        const qsizetype fixes = TestEnv::store()->fixes().size();
        QVERIFY(dictate());
        QVERIFY2(TestEnv::waitForState([&] { return editor.text() == cloud.command; }), qPrintable(editor.text()));
        QVERIFY(TestEnv::waitForState([] { return TestEnv::own<DictationController>()->state() == DictationController::State::Idle; }));
        // A command saves one entry in fixes, named after the transcript and keeping the selection
        // as its original. It adds no dictation and leaves commandText empty afterwards.
        QCOMPARE(TestEnv::store()->fixes().size(), fixes + 1);
        QCOMPARE(TestEnv::store()->fixes().first().action, QStringLiteral("Commande : ") + cloud.transcript);
        QCOMPARE(TestEnv::store()->fixes().first().original, QStringLiteral("Un texte à retravailler."));
        QCOMPARE(TestEnv::store()->dictations().size(), dictations);
        QCOMPARE(TestEnv::own<DictationController>()->commandText(), std::nullopt);
    }

    void pasteLastAgain()
    {
        QVERIFY(editor.send(QStringLiteral("set ")));
        // The newest dictation's final text, which ctrl+alt+v must paste again into the emptied
        // editor.
        const QString last = TestEnv::store()->dictations().first().finalText;
        QVERIFY(DesktopTools::key(QStringLiteral("ctrl+alt+v")));
        QVERIFY2(TestEnv::waitForState([&] { return editor.text() == last; }), qPrintable(editor.text()));
    }

    // A field that takes fewer characters keeps a part of the dictation: the
    // journal says how much of it went in.
    void shortFieldKeepsWhatItTakes_data()
    {
        QTest::addColumn<int>("room");
        QTest::addColumn<QString>("line");
        // 68 is the length the journal must report for the whole dictated text. With room 20, only
        // its first 20 characters fit.
        QTest::newRow("takes 20 characters") << 20 << "collé en partie: le champ n'a gardé que 20 des 68 caractères";
        QTest::newRow("takes them all") << 200 << "collage vérifié: 68 caractères dans le champ";
    }
    void shortFieldKeepsWhatItTakes()
    {
        QFETCH(int, room);
        QFETCH(QString, line);
        // short makes the editor offer a field limited to room characters.
        QVERIFY(editor.send(QStringLiteral("short %1").arg(room)));
        Log::waitUntilWritten();
        // The journal size before the dictation, so only lines written after it are searched.
        const qsizetype logged = TestEnv::readFile(Log::path()).size();
        QVERIFY(dictate());
        // With room 200, left keeps the whole text, since the text is shorter than that.
        const QString expected = QString(cloud.rewrite + QLatin1Char('.')).left(room);
        QVERIFY2(TestEnv::waitForState([&] { return editor.shortText() == expected; }), qPrintable(editor.shortText()));
        QVERIFY(TestEnv::waitForState([&] {
            Log::waitUntilWritten();
            return TestEnv::readFile(Log::path()).mid(logged).contains(line.toUtf8());
        }));
        QVERIFY(TestEnv::waitForState([] { return TestEnv::own<DictationController>()->state() == DictationController::State::Idle; }));
    }
};

OMBRY_TEST_ROOT_MAIN(TestDictationFull)
#include "tst_dictation_full.moc"
