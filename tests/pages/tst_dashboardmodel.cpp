/*
 * Checks the French figures, lists and caps that DashboardModel exposes as properties. Each case
 * builds a store in a fresh temporary directory and a model with the test time zone and a fixed
 * now of today 15:00. Because of that, days, streaks and the current month come out the same on
 * every run. Most rows name a property and its expected value, and the test reads the property by
 * name. The last test instead uses the live clock and its own settings, to check that store and
 * settings changes reach the model and emit changed.
 */
#include "PageSeed.h"
#include "model/AppSettings.h"
#include "model/Defaults.h"
#include "pages/DashboardModel.h"
#include "support/TestEnv.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace PageSeed;

namespace {

// Separator the expected strings put between groups of three digits, as in 1 250 and 3 000.
const QString kGroup = QString(QChar(0x202F));
// Every seeded date is placed relative to this day, which headerDate renders as "mardi 8
// décembre".
const QDate kToday(2026, 12, 8);

// The acceptance history: five dictations, three correction records, three costs.
void seed(Store &store)
{
    // Today holds 1000 + 250 = 1250 words against 1000 yesterday, hence +25 %. Today, yesterday
    // and two days back are consecutive but four days back is not, hence a streak of 3. In all,
    // 3000 words over 760 seconds gives 3000 / 12.67 min ≈ 237 words per minute.
    QList<Dictation> list;
    list << dictation(at(kToday, QTime(14, 5)), u"Firefox"_s, words(1000), 300)
         << dictation(at(kToday, QTime(9, 30)), u"Zoom"_s, words(250), 60)
         << dictation(at(kToday.addDays(-1), QTime(23, 59)), u"Firefox"_s, words(1000), 240)
         << dictation(at(kToday.addDays(-2), QTime(8, 0)), u"Zoom"_s, words(500), 100)
         << dictation(at(kToday.addDays(-4), QTime(8, 0)), u"Terminal"_s, words(250), 60);
    store.setDictations(list);
    store.setFixes({record(at(kToday, QTime(10, 0)), u"Firefox"_s, u"texte"_s, 5),
                    record(at(kToday, QTime(9, 0)), u"Firefox"_s, u"text"_s, 0, u"Traduire en anglais"_s),
                    record(at(kToday, QTime(8, 0)), u"Firefox"_s, u"plus court"_s, 0, u"Concis"_s)});
    // Only the two December costs count toward spentText: 1.2 + 2.256 = 3.456, shown as 3,46 $.
    // The 10 dated in November stays out.
    store.setCosts({CostEntry{at(QDate(2026, 12, 1), QTime(0, 30)), 1.2},
                    CostEntry{at(kToday, QTime(8, 0)), 2.256},
                    // the last evening of November in Paris is already December in UTC+0
                    CostEntry{at(QDate(2026, 11, 30), QTime(23, 30)), 10}});
}

} // namespace

class TestDashboardModel : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    // Shared by every model() call; initTestCase sets the typing speed that savedText is measured
    // against.
    std::unique_ptr<AppSettings> settings_;

    // Pins the time zone and now to today 15:00, so relative days and the current month never
    // depend on when the test runs.
    std::unique_ptr<DashboardModel> model(Store &store)
    {
        auto m = std::make_unique<DashboardModel>(&store, settings_.get());
        m->setTimeZone(zone());
        m->setNow(at(kToday, QTime(15, 0)));
        return m;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        settings_ = std::make_unique<AppSettings>(Defaults::standard());
        // At 40 words per minute the seeded 3000 words are worth 75 minutes of typing. Less the 12
        // min 40 s spent dictating, that leaves 62 minutes, the expected "1 h 02 min".
        settings_->setTypingWPM(40);
    }

    void figures_data()
    {
        QTest::addColumn<bool>("seeded");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("expected");
        // The tag joins the seeding state and the property, e.g. "seeded speedText", so every
        // row's tag is unique.
        auto row = [](bool seeded, const char *property, const QVariant &value) {
            QTest::addRow("%s %s", seeded ? "seeded" : "empty", property) << seeded << QByteArray(property) << value;
        };
        // With an empty store each figure is zero in its singular form (mot, dictée, faute
        // corrigée), and deltaText is empty rather than a percentage.
        row(false, "headerDate", u"mardi 8 décembre"_s);
        row(false, "todayWordsText", u"0 mot"_s);
        row(false, "streakValue", u"0"_s);
        row(false, "streakLabel", u"jour de suite"_s);
        row(false, "fixesValue", u"0"_s);
        row(false, "fixesLabel", u"faute corrigée"_s);
        row(false, "spentText", u"0,00 $"_s);
        row(false, "totalWordsText", u"0"_s);
        row(false, "dictationsText", u"0 dictée"_s);
        row(false, "deltaText", QString());
        row(false, "speedText", u"0"_s);
        row(false, "savedText", u"0 h 00 min"_s);
        row(true, "todayWordsText", QString(u"1"_s + kGroup + u"250 mots"_s));
        row(true, "streakValue", u"3"_s);
        row(true, "streakLabel", u"jours de suite"_s);
        row(true, "fixesValue", u"7"_s);
        row(true, "fixesLabel", u"fautes corrigées"_s);
        row(true, "spentText", u"3,46 $"_s);
        row(true, "totalWordsText", QString(u"3"_s + kGroup + u"000"_s));
        row(true, "dictationsText", u"5 dictées"_s);
        row(true, "todayText", QString(u"1"_s + kGroup + u"250"_s));
        row(true, "deltaText", u"+25 % par rapport à hier"_s);
        row(true, "speedText", u"237"_s);
        row(true, "savedText", u"1 h 02 min"_s);
        // The scale's top sits above the busiest day, today's 1250 words.
        row(true, "chartTop", 1500.0);
    }

    void figures()
    {
        QFETCH(bool, seeded);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, expected);
        QTemporaryDir dir;
        // A new directory per row, so rows never share history.
        Store store(dir.path());
        if (seeded)
            seed(store);
        const auto m = model(store);
        // QObject::property returns an invalid QVariant for an unknown name, so a misspelt
        // property fails the comparison.
        QCOMPARE(m->property(property.constData()), expected);
    }

    void lists_data()
    {
        QTest::addColumn<bool>("seeded");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty apps") << false << u"apps"_s << QStringList{};
        QTest::newRow("empty recent") << false << u"recent"_s << QStringList{};
        // Each chart entry is flattened to label:words:showLabel. The fourteen days end today, and
        // labels alternate, starting shown on the first day.
        QTest::newRow("empty chart has fourteen days")
            << false << u"chart"_s
            << QStringList{u"25 nov.:0:1"_s, u"26 nov.:0:0"_s, u"27 nov.:0:1"_s, u"28 nov.:0:0"_s, u"29 nov.:0:1"_s,
                           u"30 nov.:0:0"_s, u"1 déc.:0:1"_s,  u"2 déc.:0:0"_s,  u"3 déc.:0:1"_s,  u"4 déc.:0:0"_s,
                           u"5 déc.:0:1"_s,  u"6 déc.:0:0"_s,  u"7 déc.:0:1"_s,  u"8 déc.:0:0"_s};
        // Each percentage is the application's share of the 3000 words: Firefox 2000 (67 %), Zoom
        // 750 (25 %), Terminal 250 (8 %).
        QTest::newRow("seeded apps") << true << u"apps"_s
                                     << QStringList{u"Firefox:67 %"_s, u"Zoom:25 %"_s, u"Terminal:8 %"_s};
        // Only the four newest, newest first; the Terminal dictation four days back is left out.
        QTest::newRow("seeded recent") << true << u"recent"_s
                                       << QStringList{u"14:05:Firefox:1\u202F000 mots"_s, u"09:30:Zoom:250 mots"_s,
                                                      u"23:59:Firefox:1\u202F000 mots"_s, u"08:00:Zoom:500 mots"_s};
        QTest::newRow("seeded chart tail") << true << u"chart"_s
                                           << QStringList{u"30 nov.:0:0"_s,   u"1 déc.:0:1"_s,  u"2 déc.:0:0"_s,
                                                          u"3 déc.:0:1"_s,    u"4 déc.:250:0"_s, u"5 déc.:0:1"_s,
                                                          u"6 déc.:500:0"_s,  u"7 déc.:1000:1"_s,
                                                          u"8 déc.:1250:0"_s};
    }

    void lists()
    {
        QFETCH(bool, seeded);
        QFETCH(QString, list);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        Store store(dir.path());
        if (seeded)
            seed(store);
        const auto m = model(store);
        QStringList got;
        // Each list is a QVariantList of maps whose keys depend on the list, so each entry is
        // flattened to one string per kind.
        for (const QVariant &v : m->property(list.toUtf8().constData()).toList()) {
            const QVariantMap e = v.toMap();
            if (list == u"apps"_s)
                got << e.value(u"name"_s).toString() + u":"_s + e.value(u"percent"_s).toString();
            else if (list == u"recent"_s)
                got << e.value(u"time"_s).toString() + u":"_s + e.value(u"appName"_s).toString() + u":"_s
                           + e.value(u"words"_s).toString();
            else
                got << e.value(u"label"_s).toString() + u":"_s + e.value(u"words"_s).toString() + u":"_s
                           + QString::number(e.value(u"showLabel"_s).toBool());
        }
        // Seeded, all fourteen days must be present, but only the last expected.size() entries,
        // nine here, are compared.
        if (list == u"chart"_s && seeded) {
            QCOMPARE(got.size(), 14);
            got = got.mid(14 - expected.size());
        }
        QCOMPARE(got, expected);
    }

    // At most six applications and four recent rows, whatever the history holds; only
    // the last row shown goes without a divider.
    void caps_data()
    {
        QTest::addColumn<int>("dictations");
        QTest::addColumn<QStringList>("apps");
        QTest::addColumn<QStringList>("recent"); // "words:last"
        QTest::addColumn<QString>("count");
        QTest::newRow("one") << 1 << QStringList{u"A:100 %"_s} << QStringList{u"1 mot:1"_s} << u"1 dictée"_s;
        // Applications A to G dictate 1 to 7 words, 28 in all. The six largest stay, from G 7/28 ≈
        // 25 % down to B 2/28 ≈ 7 %, and A drops off. Only the fourth recent row is marked last.
        QTest::newRow("seven applications")
            << 7 << QStringList{u"G:25 %"_s, u"F:21 %"_s, u"E:18 %"_s, u"D:14 %"_s, u"C:11 %"_s, u"B:7 %"_s}
            << QStringList{u"7 mots:0"_s, u"6 mots:0"_s, u"5 mots:0"_s, u"4 mots:1"_s} << u"7 dictées"_s;
        // A kept recording without text, newest: no blank row, and the rows
        // agree with the count.
        QTest::newRow("a kept recording") << 0 << QStringList{} << QStringList{} << u"0 dictée"_s;
        // The textless kept recording is the newest entry but is neither listed nor counted, so B
        // and A split 3 words as 67 % and 33 %.
        QTest::newRow("a kept recording before two") << 2 << QStringList{u"B:67 %"_s, u"A:33 %"_s}
                                                     << QStringList{u"2 mots:0"_s, u"1 mot:1"_s} << u"2 dictées"_s;
    }

    void caps()
    {
        QFETCH(int, dictations);
        QFETCH(QStringList, apps);
        QFETCH(QStringList, recent);
        QFETCH(QString, count);
        QTemporaryDir dir;
        Store store(dir.path());
        QList<Dictation> list;
        // Tags starting with "a kept" first add a Kate dictation with no text at 9:00, later than
        // every 8:i entry.
        if (QByteArray(QTest::currentDataTag()).startsWith("a kept"))
            list << dictation(at(kToday, QTime(9, 0)), u"Kate"_s, QString());
        // Application "A" dictates 1 word, "B" 2 words… the newest first.
        for (int i = dictations; i >= 1; --i)
            list << dictation(at(kToday, QTime(8, i)), QString(QChar(u'A' + i - 1)), words(i));
        // Store order is newest first: the kept recording if any, then 8:0n down to 8:01.
        store.setDictations(list);
        const auto m = model(store);
        QStringList gotApps, gotRecent;
        for (const QVariant &v : m->apps())
            gotApps << v.toMap().value(u"name"_s).toString() + u":"_s + v.toMap().value(u"percent"_s).toString();
        for (const QVariant &v : m->recent())
            gotRecent << v.toMap().value(u"words"_s).toString() + u":"_s
                             + QString::number(v.toMap().value(u"last"_s).toBool());
        QCOMPARE(gotApps, apps);
        QCOMPARE(gotRecent, recent);
        QCOMPARE(m->property("dictationsText").toString(), count);
    }

    // A recent row gets the start of a long dictation, never a megabyte to lay out.
    void recentRowText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // 389 characters; with " fin de" it grows to 396, still within the 400 characters the
        // other rows cut at.
        const QString line = u"un mot de plus "_s.repeated(26).trimmed(); // 389 characters
        QTest::newRow("short, whole") << u"midi"_s << u"midi"_s;
        QTest::newRow("under the bound, whole") << line + u" fin de"_s << line + u" fin de"_s;
        // 70000 repeats make 1 050 000 characters; only the first 400 are kept, followed by an
        // ellipsis.
        QTest::newRow("a megabyte, its start")
            << u"un mot de plus "_s.repeated(70000) << (u"un mot de plus "_s.repeated(27)).left(400) + u'…';
        // Each é is one QChar, so 500 of them cut to 400 plus the ellipsis, just like plain
        // letters.
        QTest::newRow("accents count as one")
            << u"é"_s.repeated(500) << u"é"_s.repeated(400) + u'…';
    }
    void recentRowText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        Store store(dir.path());
        store.setDictations({dictation(at(kToday, QTime(9, 0)), u"Kate"_s, text)});
        const auto m = model(store);
        QCOMPARE(m->recent().size(), 1);
        QCOMPARE(m->recent().first().toMap().value(u"text"_s).toString(), shown);
    }

    // A new dictation, record, cost or typing speed shows at once.
    void follows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dictation") << u"dictation"_s << QByteArray("todayWordsText") << u"102 mots"_s;
        QTest::newRow("dictation count") << u"dictation"_s << QByteArray("dictationsText") << u"2 dictées"_s;
        QTest::newRow("record") << u"record"_s << QByteArray("fixesValue") << u"3"_s;
        QTest::newRow("cost") << u"cost"_s << QByteArray("spentText") << u"0,25 $"_s;
        QTest::newRow("typing speed") << u"speed"_s << QByteArray("savedText") << u"0 h 00 min"_s;
    }

    void follows()
    {
        QFETCH(QString, change);
        QFETCH(QByteArray, property);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        Store store(dir.path());
        // Settings of its own, so setting the typing speed to 0 never reaches the shared
        // settings_.
        AppSettings settings(Defaults::standard());
        DashboardModel m(&store, &settings);
        m.setTimeZone(zone());
        // Now and the added dictations both use the current UTC time, so the entries fall on the
        // model's today.
        m.setNow(QDateTime::currentDateTimeUtc());
        store.add(dictation(QDateTime::currentDateTimeUtc(), u"Kate"_s, words(100), 60));
        // Baseline before the spy: one 100-word, 60-second dictation under the default typing
        // speed saves two minutes.
        QCOMPARE(m.savedText(), u"0 h 02 min"_s);
        // Created after the baseline, so only the change below is counted.
        QSignalSpy changed(&m, &DashboardModel::changed);
        // Two words on top of the baseline 100 give "102 mots", and the second entry gives "2
        // dictées".
        if (change == u"dictation"_s)
            store.add(dictation(QDateTime::currentDateTimeUtc(), u"Kate"_s, u"deux mots"_s, 1));
        else if (change == u"record"_s)
            store.addFix(record(QDateTime::currentDateTimeUtc(), u"Kate"_s, u"x"_s, 3));
        else if (change == u"cost"_s)
            store.addCost(0.25);
        else
            settings.setTypingWPM(0);
        // One change may emit changed more than once, so only at least one emission is required.
        QVERIFY(changed.count() >= 1);
        QCOMPARE(m.property(property.constData()).toString(), expected);
    }
};

OMBRY_PAGES_TEST_MAIN(TestDashboardModel, QCoreApplication)
#include "tst_dashboardmodel.moc"
