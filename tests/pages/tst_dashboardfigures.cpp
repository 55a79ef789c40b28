/*
 * Pins the dashboard and history helpers to exact French output through QtTest data tables. Plain
 * text helpers get fixed inputs and are compared to literal strings. Time-dependent helpers take
 * today or now as arguments, so each test fixes a moment, mostly in Europe/Paris, and converts it
 * to UTC where the helper expects that. Streak and app-share tests pass a callback or synthetic
 * Dictation and CorrectionRecord lists in place of stored history. HistoryFilter tests also check
 * that its fast case-fold path agrees with the full one.
 */
#include "pages/DashboardFigures.h"
#include "pages/HistoryFilter.h"
#include "support/TestEnv.h"

#include <QSet>

using namespace Qt::StringLiterals;
namespace F = DashboardFigures;
using HistoryFilter::Range;

// Registers Range with the meta-type system; without it, addColumn<Range> and QFETCH of Range in
// range_data and range do not compile.
Q_DECLARE_METATYPE(Range)

namespace {

// fr_FR groups thousands with a narrow no-break space.
const QString kGroup = QString(QChar(0x202F));

// Builds a wall-clock moment in Paris; callers convert it to UTC before handing it to
// HistoryFilter.
QDateTime paris(QDate day, QTime time)
{
    return QDateTime(day, time, QTimeZone("Europe/Paris"));
}

} // namespace

class TestDashboardFigures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Zero takes the singular, and grouping repeats every three digits, so 1234567 carries two
    // separators.
    void wordsText_data()
    {
        QTest::addColumn<qint64>("words");
        QTest::addColumn<QString>("grouped");
        QTest::newRow("none is singular") << qint64(0) << u"0 mot"_s;
        QTest::newRow("one") << qint64(1) << u"1 mot"_s;
        QTest::newRow("two") << qint64(2) << u"2 mots"_s;
        QTest::newRow("thousands grouped") << qint64(1250) << (u"1"_s + kGroup + u"250 mots"_s);
        QTest::newRow("millions") << qint64(1234567) << (u"1"_s + kGroup + u"234"_s + kGroup + u"567 mots"_s);
    }

    void wordsText()
    {
        QFETCH(qint64, words);
        QFETCH(QString, grouped);
        QCOMPARE(F::wordsText(words), grouped);
    }

    // Streak counts consecutive days with words, going back from today, or from yesterday when
    // today is still empty. A day two back on its own gives 0, and any gap stops the count, so
    // {0,-1,-3,-4} yields 2.
    void streak_data()
    {
        QTest::addColumn<QList<int>>("days"); // offsets from today with words
        QTest::addColumn<qint64>("expected");
        QTest::newRow("nothing") << QList<int>{} << qint64(0);
        QTest::newRow("today only") << QList<int>{0} << qint64(1);
        QTest::newRow("yesterday and before, none today") << QList<int>{-1, -2} << qint64(2);
        QTest::newRow("today and three before") << QList<int>{0, -1, -2, -3} << qint64(4);
        QTest::newRow("gap ends the count") << QList<int>{0, -1, -3, -4} << qint64(2);
        QTest::newRow("today after a gap") << QList<int>{0, -2} << qint64(1);
        QTest::newRow("two days ago only") << QList<int>{-2} << qint64(0);
    }

    void streak()
    {
        QFETCH(QList<int>, days);
        QFETCH(qint64, expected);
        const QDate today(2026, 3, 1); // across a month end
        QSet<QDate> with;
        for (int d : days)
            with.insert(today.addDays(d));
        // The callback stands in for per-day word totals: 10 on listed days and 0 elsewhere.
        QCOMPARE(F::streak(today, [&](QDate day) { return with.contains(day) ? qint64(10) : qint64(0); }), expected);
    }

    void fixCount_data()
    {
        QTest::addColumn<QList<int>>("fixes"); // fixes per record
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << QList<int>{} << qint64(0) << u"faute corrigée"_s;
        // A record with no fixes still adds one, so {5,0,0} gives 5+1+1 = 7. The row names call
        // such records translations.
        QTest::newRow("a record without fixes") << QList<int>{0} << qint64(1) << u"faute corrigée"_s;
        QTest::newRow("five and two translations") << QList<int>{5, 0, 0} << qint64(7) << u"fautes corrigées"_s;
        QTest::newRow("two single fixes") << QList<int>{1, 1} << qint64(2) << u"fautes corrigées"_s;
    }

    void fixCount()
    {
        QFETCH(QList<int>, fixes);
        QFETCH(qint64, expected);
        QFETCH(QString, label);
        QList<CorrectionRecord> records;
        for (int n : fixes) {
            CorrectionRecord r;
            r.fixes.resize(n);
            records.append(r);
        }
        QCOMPARE(F::fixCount(records), expected);
        QCOMPARE(F::fixesLabel(expected), label);
    }

    void streakLabel_data()
    {
        QTest::addColumn<qint64>("streak");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << qint64(0) << u"jour de suite"_s;
        QTest::newRow("1") << qint64(1) << u"jour de suite"_s;
        QTest::newRow("2") << qint64(2) << u"jours de suite"_s;
    }

    void streakLabel()
    {
        QFETCH(qint64, streak);
        QFETCH(QString, label);
        QCOMPARE(F::streakLabel(streak), label);
    }

    // Amounts use a decimal comma, exactly two decimals and no thousands separator. The sum 1.2 +
    // 2.256 is a binary double near 3.456 and must still come out as 3,46.
    void spentText_data()
    {
        QTest::addColumn<double>("dollars");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << 0.0 << u"0,00 $"_s;
        QTest::newRow("rounded up") << 3.456 << u"3,46 $"_s;
        QTest::newRow("sum of two") << (1.2 + 2.256) << u"3,46 $"_s;
        QTest::newRow("one decimal") << 3.5 << u"3,50 $"_s;
        QTest::newRow("no grouping") << 1234.5 << u"1234,50 $"_s;
    }

    void spentText()
    {
        QFETCH(double, dollars);
        QFETCH(QString, text);
        QCOMPARE(F::spentText(dollars), text);
    }

    // Minutes are rounded to the nearest whole minute, halves up, then split into hours and
    // two-digit minutes. Hours never roll into days, so 1500 gives 25 h. 59.6 rounds to 60, which
    // carries into 1 h 00. The 62.33 row is 3000/40 − 760/60 = 75 − 12.67.
    void savedText_data()
    {
        QTest::addColumn<double>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << u"0 h 00 min"_s;
        QTest::newRow("65") << 65.0 << u"1 h 05 min"_s;
        QTest::newRow("1500 never days") << 1500.0 << u"25 h 00 min"_s;
        QTest::newRow("half rounds up") << 0.5 << u"0 h 01 min"_s;
        QTest::newRow("62.33") << (3000.0 / 40 - 760.0 / 60) << u"1 h 02 min"_s;
        QTest::newRow("59.6 carries into the hour") << 59.6 << u"1 h 00 min"_s;
    }

    void savedText()
    {
        QFETCH(double, minutes);
        QFETCH(QString, text);
        QCOMPARE(F::savedText(minutes), text);
    }

    // The change is (today − yesterday) / yesterday as a signed whole percent, with halves rounded
    // away from zero: 8 to 9 is +12.5 → +13, and 8 to 7 is −12.5 → −13. A zero yesterday yields no
    // value at all, and equal days show +0.
    void deltaText_data()
    {
        QTest::addColumn<qint64>("yesterday");
        QTest::addColumn<qint64>("today");
        QTest::addColumn<QString>("text"); // empty: no line
        QTest::newRow("yesterday empty") << qint64(0) << qint64(100) << QString();
        QTest::newRow("+25") << qint64(200) << qint64(250) << u"+25 % par rapport à hier"_s;
        QTest::newRow("-100") << qint64(200) << qint64(0) << u"-100 % par rapport à hier"_s;
        QTest::newRow("equal") << qint64(5) << qint64(5) << u"+0 % par rapport à hier"_s;
        QTest::newRow("half up") << qint64(8) << qint64(9) << u"+13 % par rapport à hier"_s;
        QTest::newRow("half down") << qint64(8) << qint64(7) << u"-13 % par rapport à hier"_s;
        QTest::newRow("a third") << qint64(3) << qint64(4) << u"+33 % par rapport à hier"_s;
        QTest::newRow("no grouping") << qint64(1) << qint64(150) << u"+14900 % par rapport à hier"_s;
    }

    void deltaText()
    {
        QFETCH(qint64, yesterday);
        QFETCH(qint64, today);
        QFETCH(QString, text);
        QCOMPARE(F::deltaText(yesterday, today).value_or(QString()), text);
        // value_or alone cannot tell an empty string from no value, so presence is checked
        // separately.
        QCOMPARE(F::deltaText(yesterday, today).has_value(), !text.isEmpty());
    }

    // The header spells weekday and month in full with no leading zero. The axis shortens décembre
    // to déc. but keeps mars whole.
    void dates_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("axis");
        QTest::newRow("december") << QDate(2026, 12, 8) << u"mardi 8 décembre"_s << u"8 déc."_s;
        QTest::newRow("march") << QDate(2025, 3, 1) << u"samedi 1 mars"_s << u"1 mars"_s;
    }

    void dates()
    {
        QFETCH(QDate, day);
        QFETCH(QString, header);
        QFETCH(QString, axis);
        QCOMPARE(F::headerDate(day), header);
        QCOMPARE(F::axisLabel(day), axis);
    }

    // Fractions become whole percents rounded half up: 0.125 → 12.5 → 13, and 250/3000 ≈ 8.33 → 8.
    void shareText_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<QString>("text");
        QTest::newRow("an eighth") << 0.125 << u"13 %"_s;
        QTest::newRow("all") << 1.0 << u"100 %"_s;
        QTest::newRow("two thirds") << 2000.0 / 3000 << u"67 %"_s;
        QTest::newRow("a twelfth") << 250.0 / 3000 << u"8 %"_s;
    }

    void shareText()
    {
        QFETCH(double, share);
        QFETCH(QString, text);
        QCOMPARE(F::shareText(share), text);
    }

    // Hour and minute only, in the locale's own way.
    void timeText_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("expected");
        // Seconds are dropped, not rounded, so 14:05:59 shows 14:05; C and German follow the same
        // hour-minute form, and fr_CA uses its quoted h.
        QTest::newRow("French") << QLocale(QLocale::French, QLocale::France) << QTime(14, 5, 59) << "14:05";
        QTest::newRow("French morning") << QLocale(QLocale::French, QLocale::France) << QTime(9, 5) << "09:05";
        QTest::newRow("C keeps no seconds") << QLocale::c() << QTime(14, 5, 59) << "14:05";
        QTest::newRow("American") << QLocale(QLocale::English, QLocale::UnitedStates) << QTime(14, 5, 30) << "2:05 PM";
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << QTime(0, 0, 1) << "00:00";
        QTest::newRow("Canadian French, quoted h") << QLocale(QLocale::French, QLocale::Canada) << QTime(14, 5, 59) << "14 h 05";
    }
    void timeText()
    {
        QFETCH(QLocale, locale);
        QFETCH(QTime, time);
        QFETCH(QString, expected);
        const QTimeZone zone("Europe/Paris");
        // The moment is Paris wall time converted to UTC, so timeText has to convert it back into
        // the given zone to show the original clock time.
        const QDateTime date = QDateTime(QDate(2026, 3, 1), time, zone).toUTC();
        QString shown = DashboardFigures::timeText(date, zone, locale);
        // CLDR versions differ on the space before the AM/PM mark.
        shown.replace(QChar(0x202F), QLatin1Char(' ')).replace(QChar(0xA0), QLatin1Char(' '));
        QCOMPARE(shown, expected);
    }

    // Ticks start at 0 with a round step, and the last tick is the first multiple of that step at
    // or above max. 7 takes step 2 and ends at 8; 1250 takes 500 and ends at 1500; 98765 takes
    // 50000 and ends at 100000. An empty chart still gets a 0-to-1 axis.
    void niceTicks_data()
    {
        QTest::addColumn<qint64>("max");
        QTest::addColumn<QList<qint64>>("ticks");
        QTest::newRow("empty chart") << qint64(0) << QList<qint64>{0, 1};
        QTest::newRow("small") << qint64(3) << QList<qint64>{0, 1, 2, 3};
        QTest::newRow("seven") << qint64(7) << QList<qint64>{0, 2, 4, 6, 8};
        QTest::newRow("1250") << qint64(1250) << QList<qint64>{0, 500, 1000, 1500};
        QTest::newRow("exact top") << qint64(1000) << QList<qint64>{0, 500, 1000};
        QTest::newRow("large") << qint64(98765) << QList<qint64>{0, 50000, 100000};
    }

    void niceTicks()
    {
        QFETCH(qint64, max);
        QFETCH(QList<qint64>, ticks);
        QCOMPARE(F::niceTicks(max), ticks);
    }

    void appShares_data()
    {
        // Dictations group by app name, and the bundle ID comes from the newest one that has a
        // bundle (the newest Zoom has none). Shares sort largest first, ties keep history order,
        // and a zero total gives no shares.
        QTest::addColumn<QStringList>("apps");   // "name/bundle" per dictation, newest first
        QTest::addColumn<QList<qint64>>("words");
        QTest::addColumn<QStringList>("expected"); // "name/bundle share%"
        QTest::newRow("largest first") << QStringList{u"Kate/"_s, u"Zoom/z"_s, u"Zoom/z"_s}
                                       << QList<qint64>{1, 2, 1} << QStringList{u"Zoom/z 75 %"_s, u"Kate/ 25 %"_s};
        QTest::newRow("bundle id: the newest one given")
            << QStringList{u"Zoom/"_s, u"Zoom/new"_s, u"Zoom/old"_s} << QList<qint64>{1, 1, 1}
            << QStringList{u"Zoom/new 100 %"_s};
        QTest::newRow("equal shares in history order")
            << QStringList{u"b/"_s, u"a/"_s} << QList<qint64>{4, 4} << QStringList{u"b/ 50 %"_s, u"a/ 50 %"_s};
        QTest::newRow("no words, no shares") << QStringList{u"Kate/"_s} << QList<qint64>{0} << QStringList{};
    }

    void appShares()
    {
        QFETCH(QStringList, apps);
        QFETCH(QList<qint64>, words);
        QFETCH(QStringList, expected);
        QList<Dictation> history;
        qint64 total = 0;
        // apps and words are parallel lists. Each entry splits at its first slash, and an empty
        // bundle leaves bundleID at its default.
        for (qsizetype i = 0; i < apps.size(); ++i) {
            Dictation d;
            d.appName = apps.at(i).section(u'/', 0, 0);
            const QString bundle = apps.at(i).section(u'/', 1);
            if (!bundle.isEmpty())
                d.bundleID = bundle;
            history.append(d);
            total += words.at(i);
        }
        QStringList got;
        for (const F::Share &s : F::appShares(history, words, total))
            got << s.name + u"/"_s + s.bundleID + u" "_s + F::shareText(s.share);
        QCOMPARE(got, expected);
    }

    // Today and the day before get relative titles, even across a month end. Every other day,
    // future days included, gets weekday and month capitalised, plus the year.
    void dayTitle_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("title");
        QTest::newRow("today") << QDate(2025, 3, 3) << QDate(2025, 3, 3) << u"Aujourd'hui"_s;
        QTest::newRow("yesterday across a month") << QDate(2025, 2, 28) << QDate(2025, 3, 1) << u"Hier"_s;
        QTest::newRow("older, capitalised") << QDate(2025, 3, 1) << QDate(2025, 3, 10) << u"Samedi 1 Mars 2025"_s;
        QTest::newRow("monday") << QDate(2025, 3, 3) << QDate(2025, 3, 10) << u"Lundi 3 Mars 2025"_s;
        QTest::newRow("accented month") << QDate(2024, 12, 25) << QDate(2025, 3, 10) << u"Mercredi 25 Décembre 2024"_s;
        QTest::newRow("a future day") << QDate(2025, 3, 11) << QDate(2025, 3, 10) << u"Mardi 11 Mars 2025"_s;
    }

    void dayTitle()
    {
        QFETCH(QDate, day);
        QFETCH(QDate, today);
        QFETCH(QString, title);
        QCOMPARE(HistoryFilter::dayTitle(day, today), title);
    }

    // Search keys fold case (ß matches SS) and treat decomposed accents like composed ones, but
    // keep accented letters distinct from plain ones. An empty search matches everything, while a
    // single space is a real term.
    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("found");
        QTest::newRow("capitals find lower case") << u"Un été chaud"_s << u"ÉTÉ"_s << true;
        QTest::newRow("accents are not ignored") << u"Un été chaud"_s << u"ete"_s << false;
        QTest::newRow("decomposed accents") << u"Un e\u0301te\u0301"_s << u"été"_s << true;
        QTest::newRow("empty finds all") << u"abc"_s << QString() << true;
        QTest::newRow("a blank is a search") << u"abc"_s << u" "_s << false;
        QTest::newRow("a blank finds blanks") << u"a b"_s << u" "_s << true;
        QTest::newRow("sharp s folds") << u"Straße"_s << u"STRASSE"_s << true;
    }

    void search()
    {
        QFETCH(QString, text);
        QFETCH(QString, search);
        QFETCH(bool, found);
        QCOMPARE(HistoryFilter::matches(HistoryFilter::searchKey(text), HistoryFilter::searchKey(search)), found);
    }

    // The quick fold agrees with the general one on every character it takes on itself.
    void quickFoldAgrees_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("latin") << 0 << 0x24F;
        QTest::newRow("punctuation") << 0x2000 << 0x206F;
        QTest::newRow("currency") << 0x20A0 << 0x20CF;
    }

    void quickFoldAgrees()
    {
        QFETCH(int, first);
        QFETCH(int, last);
        int direct = 0;
        for (int c = first; c <= last; ++c) {
            if (!HistoryFilter::foldsDirectly(char16_t(c)))
                continue;
            ++direct;
            // Each claimed character sits between a capital, an accented letter and z, so the two
            // folds must also agree in context.
            const QString text = u"Aé"_s + QChar(c) + u"z"_s;
            QCOMPARE(HistoryFilter::searchKey(text), HistoryFilter::fullSearchKey(text));
        }
        // More than half of each range must take the fast path, so a foldsDirectly that claims
        // almost nothing cannot pass. For latin that means at least 296 of its 592 code points.
        QVERIFY(direct > (last - first) / 2);
    }

    void range_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<Range>("range");
        QTest::addColumn<bool>("kept");
        const QDateTime now = paris(QDate(2025, 3, 10), QTime(10, 0));
        QTest::newRow("today keeps this morning") << paris(QDate(2025, 3, 10), QTime(0, 0)) << Range::Today << true;
        QTest::newRow("today drops yesterday 23:59") << paris(QDate(2025, 3, 9), QTime(23, 59)) << Range::Today
                                                     << false;
        // Week keeps a date exactly seven days back and drops one a second older, so the bound is
        // inclusive.
        QTest::newRow("week keeps exactly seven days") << now.addDays(-7) << Range::Week << true;
        QTest::newRow("week drops a second older") << now.addDays(-7).addSecs(-1) << Range::Week << false;
        QTest::newRow("all keeps old days") << paris(QDate(2001, 1, 1), QTime(0, 0)) << Range::All << true;
    }

    void range()
    {
        QFETCH(QDateTime, date);
        QFETCH(Range, range);
        QFETCH(bool, kept);
        const QDateTime now = paris(QDate(2025, 3, 10), QTime(10, 0));
        // Both moments go in as UTC with the zone passed separately, so inRange must place the day
        // boundaries in Paris time itself.
        QCOMPARE(HistoryFilter::inRange(date.toUTC(), range, now.toUTC(), QTimeZone("Europe/Paris")), kept);
    }

    // Seven calendar days across the change to summer time are 7 × 24 h − 1 h.
    void weekAcrossSummerTime()
    {
        const QTimeZone zone("Europe/Paris");
        const QDateTime now = paris(QDate(2025, 4, 2), QTime(12, 0));
        const QDateTime sameClockTime = paris(QDate(2025, 3, 26), QTime(12, 0));
        // The week's bound is the same clock time seven calendar days back, not a fixed number of
        // seconds. The final check confirms the span really is an hour short, so a seconds-based
        // bound would fail the second check.
        QVERIFY(HistoryFilter::inRange(sameClockTime.toUTC(), Range::Week, now.toUTC(), zone));
        QVERIFY(!HistoryFilter::inRange(sameClockTime.addSecs(-1).toUTC(), Range::Week, now.toUTC(), zone));
        QCOMPARE(sameClockTime.secsTo(now), 7 * 86400 - 3600);
    }
};

// As in any Q_OBJECT class declared in a .cpp, the moc include below is required.
OMBRY_TEST_MAIN(TestDashboardFigures)
#include "tst_dashboardfigures.moc"
