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
    void agreeWithTheirNumber_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no word") << TextUtil::counted(0, u"mot"_s, u"mots"_s) << u"0 mot"_s;
        QTest::newRow("one word") << TextUtil::counted(1, u"mot"_s, u"mots"_s) << u"1 mot"_s;
        QTest::newRow("two words") << TextUtil::counted(2, u"mot"_s, u"mots"_s) << u"2 mots"_s;
        QTest::newRow("minus one") << TextUtil::counted(-1, u"jour"_s, u"jours"_s) << u"-1 jour"_s;
        QTest::newRow("minus two") << TextUtil::counted(-2, u"jour"_s, u"jours"_s) << u"-2 jours"_s;
        QTest::newRow("QML, one word") << Kit::formatNumber(1) + u' ' + Kit::agreeing(1, u"mot"_s, u"mots"_s) << u"1 mot"_s;
        QTest::newRow("QML, thousands") << Kit::formatNumber(1250) + u' ' + Kit::agreeing(1250, u"mot"_s, u"mots"_s)
                                        << u"1\u202F250 mots"_s;
        QTest::newRow("journal, one character") << TextUtil::characters(u"🎉"_s) << u"1 caractère"_s;
        QTest::newRow("journal, no character") << TextUtil::characters(QString()) << u"0 caractère"_s;
        QTest::newRow("journal, characters") << TextUtil::characters(u"é\u0301t"_s) << u"2 caractères"_s;
        QTest::newRow("dashboard, one dictation") << DashboardFigures::dictationsText(1) << u"1 dictée"_s;
        QTest::newRow("dashboard, no dictation") << DashboardFigures::dictationsText(0) << u"0 dictée"_s;
        QTest::newRow("dashboard, dictations") << DashboardFigures::dictationsText(1500) << u"1\u202F500 dictées"_s;
        QTest::newRow("dashboard, one word") << DashboardFigures::plainWordsText(1) << u"1 mot"_s;
        QTest::newRow("dashboard, one fix") << DashboardFigures::fixesLabel(1) << u"faute corrigée"_s;
        QTest::newRow("dashboard, fixes") << DashboardFigures::fixesLabel(3) << u"fautes corrigées"_s;
        QTest::newRow("dashboard, one day") << DashboardFigures::streakLabel(1) << u"jour de suite"_s;
        QTest::newRow("corrector, one fault") << CorrectorText::liveCountText(1) << u"1 faute repérée"_s;
        QTest::newRow("corrector, one correction") << CorrectorText::fixesTitle(1) << u"1 correction"_s;
        QTest::newRow("translator, one character") << TranslatorModel::countText(u"é"_s) << u"1 caractère"_s;
        QTest::newRow("translator, characters") << TranslatorModel::countText(u"été"_s) << u"3 caractères"_s;
        QTest::newRow("journal, one core") << DeviceProfile::summaryFor(u"Puce"_s, 8, 1) << u"Puce · 8 Go · 1 cœur"_s;
    }
    void agreeWithTheirNumber()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }
};

OMBRY_TEST_MAIN(TestCounts)
#include "tst_counts.moc"
