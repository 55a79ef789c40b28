/*
 * Checks, through QtTest data-driven slots, that count phrases pick the right noun form and the
 * right digit style. Each _data function computes the text from the production helper while
 * building the row and stores it beside the expected string. The matching slot only fetches both
 * and compares them. The first table covers singular and plural agreement; the second covers where
 * thousands are grouped and where plain digits are kept.
 */
#include "dictation/DictationSpool.h"
#include "model/DeviceProfile.h"
#include "model/TextUtil.h"
#include "pages/CorrectorText.h"
#include "pages/DashboardFigures.h"
#include "pages/TranslatorModel.h"
#include "support/TestEnv.h"
#include "ui/kit/Kit.h"

using namespace Qt::StringLiterals;

// Every count shown to the user or written to the journal agrees with its number:
// singular below two, plural from two on.
class TestCounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows fix the rule at both signs: 0, 1 and -1 take the singular, while 2 and -2 take the
    // plural.
    void agreeWithTheirNumber_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no word") << TextUtil::counted(0, u"mot"_s, u"mots"_s) << u"0 mot"_s;
        QTest::newRow("one word") << TextUtil::counted(1, u"mot"_s, u"mots"_s) << u"1 mot"_s;
        QTest::newRow("two words") << TextUtil::counted(2, u"mot"_s, u"mots"_s) << u"2 mots"_s;
        QTest::newRow("minus one") << TextUtil::counted(-1, u"jour"_s, u"jours"_s) << u"-1 jour"_s;
        QTest::newRow("minus two") << TextUtil::counted(-2, u"jour"_s, u"jours"_s) << u"-2 jours"_s;
        // The QML side builds the phrase from two calls joined by a plain space: formatNumber
        // groups the digits (1250 gets a separator) and agreeing only picks the word.
        QTest::newRow("QML, one word") << Kit::formatNumber(1) + u' ' + Kit::agreeing(1, u"mot"_s, u"mots"_s) << u"1 mot"_s;
        QTest::newRow("QML, thousands") << Kit::formatNumber(1250) + u' ' + Kit::agreeing(1250, u"mot"_s, u"mots"_s)
                                        << u"1\u202F250 mots"_s;
        // The journal's character count is not the UTF-16 length. The emoji is two code units yet
        // counts as 1, and é followed by a combining acute and then t is three units but counts as
        // 2.
        QTest::newRow("journal, one character") << TextUtil::characters(u"🎉"_s) << u"1 caractère"_s;
        QTest::newRow("journal, no character") << TextUtil::characters(QString()) << u"0 caractère"_s;
        QTest::newRow("journal, characters") << TextUtil::characters(u"é\u0301t"_s) << u"2 caractères"_s;
        QTest::newRow("dashboard, one dictation") << DashboardFigures::dictationsText(1) << u"1 dictée"_s;
        QTest::newRow("dashboard, no dictation") << DashboardFigures::dictationsText(0) << u"0 dictée"_s;
        QTest::newRow("dashboard, dictations") << DashboardFigures::dictationsText(1500) << u"1\u202F500 dictées"_s;
        QTest::newRow("dashboard, one word") << DashboardFigures::wordsText(1) << u"1 mot"_s;
        QTest::newRow("dashboard, one fix") << DashboardFigures::fixesLabel(1) << u"faute corrigée"_s;
        QTest::newRow("dashboard, fixes") << DashboardFigures::fixesLabel(3) << u"fautes corrigées"_s;
        QTest::newRow("dashboard, one day") << DashboardFigures::streakLabel(1) << u"jour de suite"_s;
        QTest::newRow("corrector, one fault") << CorrectorText::liveCountText(1) << u"1 faute repérée"_s;
        QTest::newRow("corrector, one correction") << CorrectorText::fixesTitle(1) << u"1 correction"_s;
        QTest::newRow("translator, one character") << TranslatorModel::countText(u"é"_s) << u"1 caractère"_s;
        QTest::newRow("translator, characters") << TranslatorModel::countText(u"été"_s) << u"3 caractères"_s;
        QTest::newRow("journal, one core") << DeviceProfile::summaryFor(u"Puce"_s, 8, 1) << u"Puce · 8 Go · 1 cœur"_s;
    }
    // Whatever the user is shown counts in thousands grouped the French way;
    // the journal keeps plain digits.
    void thousandsAreGrouped_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        // U+202F is built once, so the expected strings name the separator instead of embedding an
        // invisible character.
        const QString g(QChar(0x202F));
        QTest::newRow("shown count") << TextUtil::shownCount(168000, u"mot"_s, u"mots"_s) << u"168"_s + g + u"000 mots"_s;
        QTest::newRow("shown, below a thousand") << TextUtil::shownCount(999, u"mot"_s, u"mots"_s) << u"999 mots"_s;
        QTest::newRow("shown, millions") << TextUtil::grouped(1234567) << u"1"_s + g + u"234"_s + g + u"567"_s;
        // The minus sign stays in front of the first group, so -1500 becomes -1, separator, 500.
        QTest::newRow("shown, negative") << TextUtil::grouped(-1500) << u"-1"_s + g + u"500"_s;
        // The same 168000 passed through counted, the journal helper, keeps plain digits. Only
        // shownCount and grouped insert the separator.
        QTest::newRow("journal stays plain") << TextUtil::counted(168000, u"mot"_s, u"mots"_s) << u"168000 mots"_s;
        QTest::newRow("history and recent rows") << DashboardFigures::wordsText(168000) << u"168"_s + g + u"000 mots"_s;
        QTest::newRow("translator") << TranslatorModel::countText(u"a"_s.repeated(1500)) << u"1"_s + g + u"500 caractères"_s;
        QTest::newRow("corrector") << CorrectorText::fixesTitle(1500) << u"1"_s + g + u"500 corrections"_s;
        QTest::newRow("interrupted dictations") << DictationSpool::recoveredText(1200)
                                                << u"1"_s + g + u"200 dictées interrompues sont gardées dans l'historique"_s;
    }
    // QtTest calls this once per row of the _data function with the same name, so all the work
    // happens when the rows are built.
    void thousandsAreGrouped()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }

    void agreeWithTheirNumber()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }
};

// The class is declared with Q_OBJECT inside this .cpp, so the moc output included on the next
// line is needed for its private slots to run as tests.
OMBRY_TEST_MAIN(TestCounts)
#include "tst_counts.moc"
