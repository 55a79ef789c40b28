/*
 * End-to-end checks of the selection shortcuts, driven by real key presses sent to a running test
 * editor, with a fake cloud answering corrections and translations. initTestCase starts the cloud,
 * sets the settings, opens the editor and waits for the controller's hotkey before any key is
 * sent. Each test then sets the editor text and selection itself and judges the outcome by the
 * editor's text or HTML, the stored fixes, the bubble requests, the clipboard and the reader. Most
 * tests wait for the controller to return to Idle so the next test starts from rest.
 */
#include "dictation/BubbleController.h"
#include "dictation/DictationController.h"
#include "dictation/Reader.h"
#include "model/AppSettings.h"
#include "model/Store.h"
#include "support/TestEnv.h"
#include "tools/test_editor_client.h"
#include "tools/test_editor_cloud.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextCursor>
#include <QTextDocument>

using DesktopTools::readClipboard;

// Acting on a selection in another application: Ctrl+C twice corrects in place,
// three times translates (into the bubble when the text cannot be edited),
// Ctrl+Alt+R reads aloud and a second press stops.
class TestSelectionActions : public QObject
{
    Q_OBJECT

    EditorCloud cloud;
    DesktopTools::Editor editor;

    // Sends n Ctrl+C presses in a row and returns false at the first that cannot be sent; two
    // presses ask for a correction, three for a translation.
    static bool copies(int n)
    {
        for (int i = 0; i < n; ++i)
            if (!DesktopTools::key(QStringLiteral("ctrl+c")))
                return false;
        return true;
    }

    // Flushes the store first so fixes.json on disk holds every fix recorded so far, then counts
    // its array entries; a file that is not a JSON array counts as zero.
    static qsizetype storedFixes()
    {
        TestEnv::store()->flush();
        return QJsonDocument::fromJson(TestEnv::readFile(Store::folder() + QStringLiteral("/fixes.json"))).array().size();
    }

    // Back to Idle marks the end of an action, so the next keys are not taken as part of the same
    // copy series.
    static bool idle()
    {
        return TestEnv::waitForState([] { return TestEnv::own<DictationController>()->state() == DictationController::State::Idle; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("OMBRY_TEST_ACCEPT_XTEST", "1");
        // The corrected text gains a final period, but doubleCopyCorrectsInPlace expects the
        // editor to end up with "Il a mangé des pommes hier", without it.
        cloud.corrections.insert(QStringLiteral("Il a mangé des pomme hier"), QStringLiteral("Il a mangé des pommes hier."));
        // Likewise doubleCopyKeepsTheFormatting expects "chat noir est allé à la plage": the
        // lowercase start and the missing period of the selection are kept.
        cloud.corrections.insert(QStringLiteral("chat noir est aller a la plage"),
                                 QStringLiteral("Chat noir est allé à la plage."));
        QVERIFY(cloud.start());
        AppSettings *settings = TestEnv::settings();
        settings->setRewriteEngine(RewriteEngine::OpenRouter);
        settings->setCorrectionShortcut(true);
        settings->setCorrectionDoubleCopy(true);
        settings->setTranslateTarget(QStringLiteral("anglais"));
        settings->setSounds(false);
        // The label holds the French sentence that tripleCopyOnReadOnlyTextShowsTheBubble selects
        // and translates.
        QVERIFY(editor.start(QStringLiteral(""), QStringLiteral("Le chat dort sur le canapé du salon.")));
        DictationController *controller = TestEnv::own<DictationController>();
        controller->start();
        // Keys sent before the hotkey is active would not be seen.
        QVERIFY(TestEnv::waitForState([&] { return controller->hotkey().active(); }));
    }

    void doubleCopyCorrectsInPlace()
    {
        QVERIFY(editor.send(QStringLiteral("set Il a mangé des pomme hier")));
        QVERIFY(editor.send(QStringLiteral("select-editor")));
        // Counted before the copies, so fixes left by earlier runs do not count toward the one
        // expected.
        const qsizetype before = storedFixes();
        QVERIFY(copies(2));
        QVERIFY2(TestEnv::waitForState([&] { return editor.text() == QStringLiteral("Il a mangé des pommes hier"); }),
                 qPrintable(editor.text()));
        QVERIFY(idle());
        QVERIFY(TestEnv::waitForState([&] { return storedFixes() == before + 1; }));
        // The test expects the new record at the front of fixes().
        const CorrectionRecord record = TestEnv::store()->fixes().first();
        QCOMPARE(record.action, QStringLiteral("Corriger"));
        QCOMPARE(record.original, QStringLiteral("Il a mangé des pomme hier"));
        // The clipboard comes back to what the user copied.
        QVERIFY(TestEnv::waitForState([] { return readClipboard().out == "Il a mangé des pomme hier"; }));
    }

    void tripleCopyOnReadOnlyTextShowsTheBubble()
    {
        QVERIFY(editor.send(QStringLiteral("set inchangé")));
        QVERIFY(editor.send(QStringLiteral("select-label")));
        // Taken before the copies, so the wait is for exactly one more bubble.
        const qsizetype bubbles = TestEnv::own<BubbleController>()->requests().size();
        QVERIFY(copies(3));
        QVERIFY(TestEnv::waitForState([&] { return TestEnv::own<BubbleController>()->requests().size() == bubbles + 1; }));
        const BubbleController::Request shown = TestEnv::own<BubbleController>()->requests().last();
        QCOMPARE(shown.title, QStringLiteral("Traduit en anglais"));
        QCOMPARE(shown.original, QStringLiteral("Le chat dort sur le canapé du salon."));
        QCOMPARE(shown.text, cloud.translation);
        QVERIFY(idle());
        // Leaves time for a late paste to land before checking that neither the editor text nor
        // the clipboard changed.
        QTest::qWait(800);
        QCOMPARE(editor.text(), QStringLiteral("inchangé"));
        QCOMPARE(readClipboard().out, QByteArray("Le chat dort sur le canapé du salon."));
    }

    // A correction of a formatted selection changes only the words it corrects:
    // the bold and italic words it leaves alone stay so.
    void doubleCopyKeepsTheFormatting()
    {
        QVERIFY(editor.send(QStringLiteral("rich <b>chat noir</b> est aller a la <i>plage</i>")));
        QVERIFY(copies(2));
        QTextDocument document;
        QVERIFY2(TestEnv::waitForState([&] {
                     document.setHtml(editor.html());
                     return document.toPlainText() == QStringLiteral("chat noir est allé à la plage");
                 }),
                 qPrintable(document.toPlainText()));
        QVERIFY(idle());
        // charFormat gives the format of the character before the cursor, so position index+1
        // reads the word's first letter; a missing word gives index -1 and reads position 0.
        const auto formatAt = [&document](const QString &word) {
            QTextCursor cursor(&document);
            cursor.setPosition(int(document.toPlainText().indexOf(word)) + 1);
            return cursor.charFormat();
        };
        QVERIFY(formatAt(QStringLiteral("chat")).fontWeight() >= QFont::Bold);
        QVERIFY(formatAt(QStringLiteral("noir")).fontWeight() >= QFont::Bold);
        QVERIFY(formatAt(QStringLiteral("plage")).fontItalic());
        // "aller" was plain in the source, so its correction must not take bold or italic from its
        // neighbours.
        QVERIFY(formatAt(QStringLiteral("allé")).fontWeight() < QFont::Bold);
        QVERIFY(!formatAt(QStringLiteral("allé")).fontItalic());
    }

    // In place, the translation keeps the selection's own blanks around it.
    void tripleCopyTranslatesInPlaceWithTheBlanks()
    {
        QVERIFY(editor.send(QStringLiteral("set  aller a la plage\t")));
        QVERIFY(editor.send(QStringLiteral("select-editor")));
        QVERIFY(copies(3));
        // For the selection " aller a la plage\t", the leading space and trailing tab stay around
        // the translation; only the space after "set" separates the command from its text.
        const QString expected = QLatin1Char(' ') + cloud.translation + QLatin1Char('\t');
        QVERIFY2(TestEnv::waitForState([&] { return editor.text() == expected; }), qPrintable(editor.text()));
        QVERIFY(idle());
    }

    void readAloudAndStop()
    {
        QVERIFY(editor.send(QStringLiteral("set Bonjour à tous, voici un texte assez long pour être lu à voix haute pendant un moment.")));
        QVERIFY(editor.send(QStringLiteral("select-editor")));
        Reader *reader = TestEnv::own<Reader>();
        QVERIFY(DesktopTools::key(QStringLiteral("ctrl+alt+r")));
        QVERIFY(TestEnv::waitForState([&] { return reader->isSpeaking(); }));
        // The flash is read as soon as speech begins.
        QCOMPARE(TestEnv::own<DictationController>()->flash(), std::optional<QString>(QStringLiteral("Lecture à voix haute")));
        // The same shortcut pressed again while speaking stops the reader.
        QVERIFY(DesktopTools::key(QStringLiteral("ctrl+alt+r")));
        QVERIFY(TestEnv::waitForState([&] { return !reader->isSpeaking(); }));
    }
};

OMBRY_TEST_ROOT_MAIN(TestSelectionActions)
#include "tst_selection_actions.moc"
