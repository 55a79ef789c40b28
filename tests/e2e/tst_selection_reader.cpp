/*
 * Tests the shared Reader returned by TestEnv::own<Reader>(), which cleanup stops after every slot
 * so that each slot starts silent. One slot checks that speak chooses a locale from the language
 * of the text (none for digits only) and sets the synthesizer to that language's plain voice. The
 * other checks that a second speak replaces the first, that a late end of the first text does not
 * clear the speaking flag, and that stop clears both Reader's flag and the synthesizer's state.
 */
#include "dictation/Reader.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QTextToSpeech>

// Reading aloud through the speech server of the private session.
class TestSelectionReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Stopping after each slot keeps speech from one row from still running when the next row
    // checks the state.
    void cleanup() { TestEnv::own<Reader>()->stop(); }

    void voiceFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        QTest::newRow("français") << "Bonjour à tous, je vous lis ce texte qui est écrit en français aujourd'hui." << "fr";
        QTest::newRow("anglais") << "Hello everyone, this is a short English sentence read aloud for the test." << "en";
        // Digits carry no language, so lastLocale is expected to be empty and the voice checks are
        // skipped.
        QTest::newRow("indéterminé") << "12345 67890" << "";
    }
    void voiceFollowsTheLanguage()
    {
        QFETCH(QString, text);
        QFETCH(QString, language);
        Reader *reader = TestEnv::own<Reader>();
        reader->speak(text);
        // Only the part before '_' is compared, so a locale such as "fr_FR" matches the row's
        // "fr".
        QCOMPARE(reader->lastLocale().section(QLatin1Char('_'), 0, 0), language);
        if (!language.isEmpty()) {
            QCOMPARE(reader->synth()->locale().language(), QLocale(language).language());
            // The plain voice of the language, never one of espeak's variants.
            QVERIFY2(!reader->synth()->voice().name().contains(u'+'), qPrintable(reader->synth()->voice().name()));
        }
        // isSpeaking is Reader's own flag and is true right after speak, while the synthesizer's
        // state changes asynchronously and is polled.
        QVERIFY(reader->isSpeaking());
        QVERIFY(TestEnv::waitForState([&] { return reader->synth()->state() == QTextToSpeech::Speaking; }));
    }

    void stopAndReplace()
    {
        Reader *reader = TestEnv::own<Reader>();
        reader->speak(QStringLiteral("Une première phrase assez longue pour être encore lue dans un instant."));
        QVERIFY(TestEnv::waitForState([&] { return reader->synth()->state() == QTextToSpeech::Speaking; }));
        reader->speak(QStringLiteral("A second sentence, in English this time, replaces the first one."));
        QCOMPARE(reader->lastLocale().left(2), QStringLiteral("en"));
        QVERIFY(TestEnv::waitForState([&] { return reader->synth()->state() == QTextToSpeech::Speaking; }));
        // The end of the first text, reported late, does not end the second.
        QTest::qWait(400);
        QVERIFY(reader->isSpeaking());
        reader->stop();
        QVERIFY(!reader->isSpeaking());
        QVERIFY(TestEnv::waitForState([&] { return reader->synth()->state() != QTextToSpeech::Speaking; }));
    }
};

OMBRY_TEST_ROOT_MAIN(TestSelectionReader)
#include "tst_selection_reader.moc"
