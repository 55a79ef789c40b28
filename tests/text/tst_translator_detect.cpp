/*
 * Table-driven checks of Translator::detect, which names a text's language in French or gives
 * nothing, and of Translator::resolvedTarget, which picks the language to translate into. detect
 * rows expect an empty name where detect gives no value, because the test compares
 * value_or(QString()). Many rows are short French and English phrases; they check that short text
 * leans towards French without turning clear English into French. The reversal rows pair a text, a
 * target and the autoReverse flag with the target expected back.
 */
#include "support/TestEnv.h"
#include "text/Translator.h"

class TestTranslatorDetect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void detect_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name"); // "" for none
        QTest::newRow("english") << "Hello, how are you today?" << "anglais";
        QTest::newRow("french") << "Je suis allé à la plage hier soir avec mes amis." << "français";
        // Short French, taken for English or Spanish without the French prior.
        QTest::newRow("short french question") << "On se voit demain ?" << "français";
        QTest::newRow("short french with accent") << "On part à quelle heure ?" << "français";
        QTest::newRow("short french, spanish-looking") << "Tu es où ?" << "français";
        QTest::newRow("short english stays english") << "See you tomorrow?" << "anglais";
        // Short French the recogniser takes for English or cannot tell.
        QTest::newRow("bon week-end") << "Bon week-end !" << "français";
        QTest::newRow("le week-end") << "Le week-end" << "français";
        QTest::newRow("an english word inside") << "Cool, on se voit au brunch" << "français";
        QTest::newRow("untold short french") << "Super, merci !" << "français";
        QTest::newRow("c'est cool") << "C'est cool" << "français";
        QTest::newRow("short english: thanks") << "Thanks a lot" << "anglais";
        QTest::newRow("short english: weekend") << "Have a nice weekend!" << "anglais";
        QTest::newRow("short english: greeting") << "Good morning" << "anglais";
        QTest::newRow("short english: birthday") << "Happy birthday" << "anglais";
        QTest::newRow("short english with a french-looking word") << "I'm on the train" << "anglais";
        QTest::newRow("short english question") << "What time do we leave?" << "anglais";
        QTest::newRow("german") << "Guten Morgen, wie geht es dir heute?" << "allemand";
        QTest::newRow("portuguese") << "Olá, tudo bem? Eu gosto muito de viajar pelo Brasil." << "portugais";
        QTest::newRow("dutch") << "Ik ga morgen met mijn vrienden naar het strand." << "néerlandais";
        QTest::newRow("japanese") << "こんにちは、今日はいい天気ですね。" << "japonais";
        QTest::newRow("simplified chinese") << "这是一个简体中文的句子，我们今天去公园散步。" << "chinois";
        QTest::newRow("traditional chinese") << "這是一個繁體中文的句子，我們今天去公園散步。" << "chinois";
        // Russian text is expected to give no name, so detect does not name every language it can
        // be given.
        QTest::newRow("russian") << "Привет, как дела? Я сегодня иду в кино." << "";
        // Empty input, blank-only input and the two-letter "ok" below all give no name.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blanks") << "  \n " << "";
        QTest::newRow("too short to tell") << "ok" << "";
    }
    void detect()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QCOMPARE(Translator::detect(text).value_or(QString()), name);
    }

    void reversal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("autoReverse");
        QTest::addColumn<QString>("resolved");
        // With autoReverse, English text whose target is English goes to French, and French text
        // whose target is French goes to English.
        QTest::newRow("english to french") << "Hello, how are you today?" << "anglais" << true << "français";
        QTest::newRow("french to english") << "Je suis allé à la plage hier soir avec mes amis." << "français" << true << "anglais";
        // Text not in the target language keeps the target.
        QTest::newRow("portuguese to german") << "Olá, tudo bem? Eu gosto muito de viajar pelo Brasil." << "allemand" << true << "allemand";
        // German text with a German target is reversed to French, not to English.
        QTest::newRow("german reversed to french") << "Guten Morgen, wie geht es dir heute?" << "allemand" << true << "français";
        QTest::newRow("no reversal asked") << "Hello, how are you today?" << "anglais" << false << "anglais";
        // Text with no detected language keeps the target even with autoReverse.
        QTest::newRow("undetected") << "ok" << "anglais" << true << "anglais";
        // Short French detected through the French leaning still triggers the reversal; with an
        // English target it stays English.
        QTest::newRow("short french to english") << "Bon week-end !" << "français" << true << "anglais";
        QTest::newRow("short french stays the source") << "Bon week-end !" << "anglais" << true << "anglais";
    }
    void reversal()
    {
        QFETCH(QString, text);
        QFETCH(QString, target);
        QFETCH(bool, autoReverse);
        QFETCH(QString, resolved);
        QCOMPARE(Translator::resolvedTarget(text, target, autoReverse), resolved);
    }
};

OMBRY_TEST_MAIN(TestTranslatorDetect)
#include "tst_translator_detect.moc"
