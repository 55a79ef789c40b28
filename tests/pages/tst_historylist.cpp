/*
 * Checks HistoryListModel, the filtered list of dictations (kind 0) or correction records (kind
 * 1). init gives every test a freshly seeded store and a model pinned to today 15:00 in the test
 * time zone, watched by QAbstractItemModelTester. Tests drive the model through its filter setters
 * and store edits, and read cells with get(row, roleName). The signal log from record() checks
 * that filters and store changes insert and remove rows instead of resetting the model. The
 * shown-text bound, application menu, day titles, unreadable-file notice and audio presence are
 * checked against the same seed.
 */
#include "PageSeed.h"
#include "pages/HistoryListModel.h"
#include "pages/RecordingPlayer.h"
#include "support/TestEnv.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace PageSeed;

namespace {

const QDate kToday(2025, 3, 10);
// Seven days before now falls exactly on the time of the two tie entries, which the week range
// keeps.
const QDateTime kNow = at(kToday, QTime(15, 0));

// Dictations named by their text; "tie-a" and "tie-b" share one date (store order a, b).
void seed(Store &store)
{
    // Durations are in seconds as the speed rows read them: "un été chaud" is 3 words in 3.5 s,
    // and "tard hier soir" has none. Store order differs from list order: store index 1 is
    // "bonjour à tous", but list row 2.
    store.setDictations({
        dictation(at(kToday, QTime(14, 5)), u"Zoom"_s, u"un été chaud"_s, 3.5, u"euh un été chaud"_s),
        dictation(at(kToday, QTime(9, 0)), u"mail"_s, u"bonjour à tous"_s, 60),
        dictation(at(kToday.addDays(-1), QTime(23, 59)), u"Zoom"_s, u"tard hier soir"_s, 0),
        dictation(at(kToday.addDays(-7), QTime(15, 0)), u"mail"_s, u"tie-a"_s, 1),
        dictation(at(kToday.addDays(-7), QTime(15, 0)), u"Zoom"_s, u"tie-b"_s, 1),
        dictation(at(QDate(2025, 3, 1), QTime(10, 0)), u"mail"_s, u"au début de mars"_s, 1, u"brut Été"_s),
        // out of order in the file: still listed by date
        dictation(at(kToday, QTime(12, 0)), u"Kate"_s, u"midi"_s, 1),
    });
    // "corrigé" has 3 fixes today. "translated" has none but carries an action and an original
    // text yesterday. "une faute" is nine days back, outside the week range.
    store.setFixes({
        record(at(kToday, QTime(10, 0)), u"Kate"_s, u"corrigé"_s, 3),
        record(at(kToday.addDays(-1), QTime(10, 0)), u"Zoom"_s, u"translated"_s, 0, u"Traduire en anglais"_s,
               u"traduit l'été"_s),
        record(at(kToday.addDays(-9), QTime(10, 0)), u"Kate"_s, u"une faute"_s, 1),
    });
}

// Collects the "text" role of every row in row order, the form most expectations are written in.
QStringList texts(const HistoryListModel &m)
{
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i)
        out << m.get(i, u"text"_s).toString();
    return out;
}

// The model's structural signals, in order.
QStringList *record(QAbstractItemModel &model)
{
    // This overload of the seeding record() is picked by its argument type. The log is
    // heap-allocated and freed when the model is destroyed, so callers hold a pointer valid for
    // the model's lifetime and never delete it.
    auto *log = new QStringList;
    QObject::connect(&model, &QObject::destroyed, [log] { delete log; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [log](const QModelIndex &, int a, int b) {
        log->append(u"inserted %1-%2"_s.arg(a).arg(b));
    });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [log](const QModelIndex &, int a, int b) {
        log->append(u"removed %1-%2"_s.arg(a).arg(b));
    });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [log] { log->append(u"reset"_s); });
    // Reset and layout changes are logged too, so tests can assert that neither happens.
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [log] { log->append(u"layout"_s); });
    return log;
}

} // namespace

class TestHistoryList : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<HistoryListModel> model_;
    // Reports any inconsistency in rows, indexes or signals as a failure of the running test.
    std::unique_ptr<QAbstractItemModelTester> tester_;

private Q_SLOTS:
    void init()
    {
        // A new directory and seeded store per test, so edits in one test never reach the next.
        dir_ = std::make_unique<QTemporaryDir>();
        store_ = std::make_unique<Store>(dir_->path());
        seed(*store_);
        model_ = std::make_unique<HistoryListModel>(store_.get(), nullptr, nullptr, nullptr);
        model_->setTimeZone(zone());
        model_->setNow(kNow);
        tester_ = std::make_unique<QAbstractItemModelTester>(model_.get(),
                                                             QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void cleanup()
    {
        // Torn down in reverse: the tester watches the model and the model was given the store's
        // pointer, so each goes before what it refers to.
        tester_.reset();
        model_.reset();
        store_.reset();
        dir_.reset();
    }

    void filters_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QStringList>("expected");
        const QString all = u"all"_s;
        // Newest first: today 14:05, 12:00 and 9:00, then yesterday. tie-a and tie-b share one
        // time and keep their store order.
        QTest::newRow("everything, newest first, ties in store order")
            << 0 << QString() << all << QString()
            << QStringList{u"un été chaud"_s, u"midi"_s, u"bonjour à tous"_s, u"tard hier soir"_s, u"tie-a"_s,
                           u"tie-b"_s, u"au début de mars"_s};
        // Yesterday 23:59 is less than a day before now but on another calendar day, so today
        // keeps only the three entries of the current day.
        QTest::newRow("today drops yesterday 23:59") << 0 << QString() << u"today"_s << QString()
                                                     << QStringList{u"un été chaud"_s, u"midi"_s, u"bonjour à tous"_s};
        // The ties sit exactly seven days before now and stay; the entry nine days back drops.
        QTest::newRow("week keeps exactly seven days")
            << 0 << QString() << u"week"_s << QString()
            << QStringList{u"un été chaud"_s, u"midi"_s, u"bonjour à tous"_s, u"tard hier soir"_s, u"tie-a"_s,
                           u"tie-b"_s};
        // Search ignores case and also looks in the raw text. "ÉTÉ" matches "un été chaud" and
        // also the raw "brut Été" of "au début de mars".
        QTest::newRow("capitals find lower case, raw text too")
            << 0 << u"ÉTÉ"_s << all << QString() << QStringList{u"un été chaud"_s, u"au début de mars"_s};
        QTest::newRow("raw text searched when the final text fails")
            << 0 << u"brut"_s << all << QString() << QStringList{u"au début de mars"_s};
        // Accents are not folded, so "ete" finds nothing.
        QTest::newRow("no accent, no match") << 0 << u"ete"_s << all << QString() << QStringList{};
        // The search is not trimmed: a single blank keeps only texts containing a space, dropping
        // "midi", "tie-a" and "tie-b".
        QTest::newRow("a blank is a search") << 0 << u" "_s << all << QString()
                                             << QStringList{u"un été chaud"_s, u"bonjour à tous"_s,
                                                            u"tard hier soir"_s, u"au début de mars"_s};
        QTest::newRow("application, exact case") << 0 << QString() << all << u"Zoom"_s
                                                 << QStringList{u"un été chaud"_s, u"tard hier soir"_s, u"tie-b"_s};
        QTest::newRow("application in lower case is another") << 0 << QString() << all << u"zoom"_s << QStringList{};
        // "T" ignoring case, within the week, for mail gives "bonjour à tous" and "tie-a"; "au
        // début de mars" is outside the week.
        QTest::newRow("all three") << 0 << u"T"_s << u"week"_s << u"mail"_s << QStringList{u"bonjour à tous"_s,
                                                                                          u"tie-a"_s};
        QTest::newRow("corrections") << 1 << QString() << all << QString()
                                     << QStringList{u"corrigé"_s, u"translated"_s, u"une faute"_s};
        // Records are also searched through their original text, here "traduit l'été".
        QTest::newRow("corrections search the original")
            << 1 << u"été"_s << all << QString() << QStringList{u"translated"_s};
        QTest::newRow("corrections in a week") << 1 << QString() << u"week"_s << QString()
                                               << QStringList{u"corrigé"_s, u"translated"_s};
        QTest::newRow("an application without records") << 1 << QString() << all << u"mail"_s << QStringList{};
    }

    // Set one filter at a time from the full list, and all at once from the end state:
    // the same rows either way.
    void filters()
    {
        QFETCH(int, kind);
        QFETCH(QString, search);
        QFETCH(QString, range);
        QFETCH(QString, app);
        QFETCH(QStringList, expected);
        // The log starts before any filter change, so it covers every step below.
        const QStringList *log = record(*model_);
        model_->setKind(kind);
        model_->setSearch(search);
        model_->setRange(range);
        model_->setApp(app);
        QCOMPARE(texts(*model_), expected);
        QCOMPARE(model_->count(), expected.size());
        // Filters must reach their rows by inserting and removing, never by a reset or a layout
        // change.
        QVERIFY2(!log->contains(u"reset"_s) && !log->contains(u"layout"_s), qPrintable(log->join(u", "_s)));

        // A second model given the same filters in reverse order must land on the same rows.
        HistoryListModel fresh(store_.get(), nullptr, nullptr, nullptr);
        fresh.setTimeZone(zone());
        fresh.setNow(kNow);
        fresh.setApp(app);
        fresh.setRange(range);
        fresh.setSearch(search);
        fresh.setKind(kind);
        QCOMPARE(texts(fresh), expected);
        // and back to everything
        model_->setSearch(QString());
        model_->setRange(u"all"_s);
        model_->setApp(QString());
        // Kind is left as set, so clearing the other filters brings back all 7 dictations or all 3
        // records.
        QCOMPARE(model_->count(), kind == 0 ? 7 : 3);
    }

    void rowTexts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("expected");
        QTest::newRow("words") << 0 << u"un été chaud"_s << u"words"_s << u"3 mots"_s;
        QTest::newRow("one word") << 0 << u"midi"_s << u"words"_s << u"1 mot"_s;
        QTest::newRow("speed") << 0 << u"bonjour à tous"_s << u"speed"_s << u"3 mots/min"_s;
        // 3 words in 3.5 seconds is 3 / 3.5 × 60 ≈ 51.4, shown as 51.
        QTest::newRow("speed rounds") << 0 << u"un été chaud"_s << u"speed"_s << u"51 mots/min"_s;
        // Zero seconds still gives a figure, 0, not an empty cell.
        QTest::newRow("no duration") << 0 << u"tard hier soir"_s << u"speed"_s << u"0 mots/min"_s;
        QTest::newRow("time") << 0 << u"un été chaud"_s << u"time"_s << u"14:05"_s;
        QTest::newRow("raw text") << 0 << u"un été chaud"_s << u"secondText"_s << u"euh un été chaud"_s;
        QTest::newRow("today") << 0 << u"midi"_s << u"dayTitle"_s << u"Aujourd'hui"_s;
        QTest::newRow("yesterday 23:59") << 0 << u"tard hier soir"_s << u"dayTitle"_s << u"Hier"_s;
        // Days before yesterday get a full French date with a capitalised day and month.
        QTest::newRow("older day") << 0 << u"au début de mars"_s << u"dayTitle"_s << u"Samedi 1 Mars 2025"_s;
        QTest::newRow("three fixes") << 1 << u"corrigé"_s << u"fixCount"_s << u"3 corrections"_s;
        QTest::newRow("one fix") << 1 << u"une faute"_s << u"fixCount"_s << u"1 correction"_s;
        // A record with zero fixes has an empty count, not "0 corrections".
        QTest::newRow("no fixes, no count") << 1 << u"translated"_s << u"fixCount"_s << QString();
        QTest::newRow("action") << 1 << u"translated"_s << u"action"_s << u"Traduire en anglais"_s;
        QTest::newRow("original") << 1 << u"translated"_s << u"secondText"_s << u"traduit l'été"_s;
    }

    void rowTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, role);
        QFETCH(QString, expected);
        model_->setKind(kind);
        // Rows are found by their text, so the expectations do not depend on row numbers.
        const int row = int(texts(*model_).indexOf(text));
        QVERIFY(row >= 0);
        QCOMPARE(model_->get(row, role).toString(), expected);
    }

    // What a card shows of a large count is grouped in French.
    void countsAreGrouped_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("expected");
        QTest::newRow("168 000 words") << 0 << 168000 << 3600.0 << u"words"_s << u"168\u202F000 mots"_s;
        QTest::newRow("speed past a thousand") << 0 << 2000 << 60.0 << u"speed"_s << u"2\u202F000 mots/min"_s;
        QTest::newRow("below a thousand") << 0 << 999 << 60.0 << u"words"_s << u"999 mots"_s;
        QTest::newRow("fixes") << 1 << 1500 << 0.0 << u"fixCount"_s << u"1\u202F500 corrections"_s;
    }

    void countsAreGrouped()
    {
        QFETCH(int, kind);
        QFETCH(int, count);
        QFETCH(double, seconds);
        QFETCH(QString, role);
        QFETCH(QString, expected);
        // Each row replaces the store's content with one entry: count words ("mot " repeated and
        // trimmed) over the given seconds, or one record with count fixes. 2000 words in 60 s
        // gives 2000 words per minute, grouped like the counts.
        if (kind == 0)
            store_->setDictations({dictation(at(kToday, QTime(14, 5)), u"Kate"_s, u"mot "_s.repeated(count).trimmed(),
                                             seconds)});
        else
            store_->setFixes({record(at(kToday, QTime(10, 0)), u"Kate"_s, u"corrigé"_s, count)});
        model_->setKind(kind);
        QCOMPARE(model_->rowCount(), 1);
        QCOMPARE(model_->get(0, role).toString(), expected);
    }

    void appNames_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("names");
        // Code-point order puts capitals first, so "mail" sorts after "Zoom".
        QTest::newRow("dictations, code-point order") << 0 << QStringList{u"Kate"_s, u"Zoom"_s, u"mail"_s};
        // Names come only from the kind shown, and no record belongs to mail.
        QTest::newRow("records") << 1 << QStringList{u"Kate"_s, u"Zoom"_s};
    }

    void appNames()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, names);
        model_->setKind(kind);
        QCOMPARE(model_->appNames(), names);
    }

    // The application menu always reads what the list is filtered by: a chosen
    // application stays chosen, and listed, in a list where none of its entries is;
    // erasing everything lets every application show again.
    void appFilterAndMenu_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QStringList>("steps"); // "corrections", "dictations", "clear"
        QTest::addColumn<QString>("shown");     // the menu's chosen entry afterwards
        QTest::addColumn<QStringList>("menu");
        QTest::addColumn<bool>("newEntryShown"); // a new "Kate" entry of the list shown
        const QString all = u"Toutes les applis"_s;
        // The menu is "Toutes les applis" followed by the application names. With nothing chosen,
        // a new Kate entry shows in the list.
        QTest::newRow("nothing chosen") << QString() << QStringList{} << all
                                        << QStringList{all, u"Kate"_s, u"Zoom"_s, u"mail"_s} << true;
        QTest::newRow("chosen") << u"mail"_s << QStringList{} << u"mail"_s
                                << QStringList{all, u"Kate"_s, u"Zoom"_s, u"mail"_s} << false;
        // Switching to corrections keeps mail chosen and in the menu though mail has no record,
        // and the new Kate record stays hidden.
        QTest::newRow("kept in corrections, where it has no entry")
            << u"mail"_s << QStringList{u"corrections"_s} << u"mail"_s << QStringList{all, u"Kate"_s, u"Zoom"_s, u"mail"_s}
            << false;
        // clearAll empties the store, so only the all-applications entry is left and the choice
        // falls back to it.
        QTest::newRow("erased: every application")
            << u"mail"_s << QStringList{u"clear"_s} << all << QStringList{all} << true;
    }

    void appFilterAndMenu()
    {
        QFETCH(QString, app);
        QFETCH(QStringList, steps);
        QFETCH(QString, shown);
        QFETCH(QStringList, menu);
        QFETCH(bool, newEntryShown);
        // The menu holds no empty string, so an empty app gives index -1, after which no
        // application must be chosen.
        model_->setAppIndex(int(model_->appChoices().indexOf(app)));
        QCOMPARE(model_->app(), app);
        for (const QString &step : std::as_const(steps)) {
            if (step == u"clear"_s)
                model_->clearAll();
            else
                model_->setKind(step == u"corrections"_s ? 1 : 0);
        }
        QCOMPARE(model_->appChoices(), menu);
        QCOMPARE(model_->appChoices().at(model_->appIndex()), shown);
        // The all-applications entry stands for an empty app filter.
        QCOMPARE(model_->app(), shown == u"Toutes les applis"_s ? QString() : shown);

        const int before = model_->count();
        // The new entry goes into whichever kind is shown, one minute after now, so it would be
        // the top row if the filter let it through.
        if (model_->kind() == 0)
            store_->add(dictation(kNow.addSecs(60), u"Kate"_s, u"une nouvelle"_s, 1));
        else
            store_->addFix(record(kNow.addSecs(60), u"Kate"_s, u"une nouvelle"_s, 0));
        QCOMPARE(model_->count(), before + (newEntryShown ? 1 : 0));
        // The menu choice must survive the store change.
        QCOMPARE(model_->appChoices().at(model_->appIndex()), shown);
    }

    // A change of the store while the page is open: rows come and go one by one, in place.
    void storeChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<int>("count");
        // A dictation one minute after now is the newest, so it lands at row 0 and the list grows
        // to 8.
        QTest::newRow("new dictation on top") << u"add"_s << QString() << QStringList{u"inserted 0-0"_s} << 8;
        // It does not match "chaud", so no signal is emitted and the single match remains.
        QTest::newRow("new dictation not searched for") << u"add"_s << u"chaud"_s << QStringList{} << 1;
        // Store index 1, "bonjour à tous", sits at list row 2 after the 12:00 "midi".
        QTest::newRow("removal") << u"remove"_s << QString() << QStringList{u"removed 2-2"_s} << 6;
        QTest::newRow("edit keeps the row") << u"edit"_s << QString() << QStringList{} << 7;
        // Under the search "bonjour" the renamed entry was the only row, so it leaves as row 0.
        QTest::newRow("edit out of the search") << u"edit"_s << u"bonjour"_s << QStringList{u"removed 0-0"_s} << 0;
        // Store index 5, "au début de mars", moves from the last row to the first once dated 30 s
        // after now.
        QTest::newRow("redate moves the row") << u"redate"_s << QString()
                                              << QStringList{u"removed 6-6"_s, u"inserted 0-0"_s} << 7;
        // All seven rows go in one removal range.
        QTest::newRow("clear removes, never resets") << u"clear"_s << QString() << QStringList{u"removed 0-6"_s} << 0;
    }

    void storeChanges()
    {
        QFETCH(QString, change);
        QFETCH(QString, search);
        QFETCH(QStringList, log);
        QFETCH(int, count);
        model_->setSearch(search);
        const QStringList *seen = record(*model_);
        if (change == u"add"_s) {
            store_->add(dictation(kNow.addSecs(60), u"Kate"_s, u"une nouvelle"_s, 1));
        } else if (change == u"remove"_s) {
            QVERIFY(store_->removeDictation(store_->dictations().at(1).id)); // "bonjour à tous"
        } else if (change == u"edit"_s || change == u"redate"_s) {
            // Store index 1 is edited through a copy, which updateDictation writes back.
            Dictation d = store_->dictations().at(1);
            d.finalText = u"bonsoir"_s;
            d.rawText = u"bonsoir"_s;
            if (change == u"redate"_s) {
                // For redate the copy is replaced, so only the date of store index 5 changes and
                // the text edit above is dropped.
                d = store_->dictations().at(5);
                d.date = kNow.addSecs(30);
            }
            QVERIFY(store_->updateDictation(d));
        } else {
            model_->clearAll();
            QVERIFY(!model_->canClear());
        }
        // The log was started after setSearch, so it holds only the signals of the change.
        QCOMPARE(*seen, log);
        QCOMPARE(model_->count(), count);
        if (change == u"edit"_s && search.isEmpty())
            QCOMPARE(model_->get(2, u"text"_s).toString(), u"bonsoir"_s);
        if (change == u"redate"_s)
            QCOMPARE(model_->get(0, u"text"_s).toString(), u"au début de mars"_s);
    }

    // Folds belong to entries, not to rows: they survive rows coming and going.
    void foldsFollowEntries()
    {
        // Row 2 under the default filters.
        const QString id = model_->get(2, u"id"_s).toString(); // "bonjour à tous"
        model_->setExpanded(2, true);
        QVERIFY(model_->get(2, u"expanded"_s).toBool());
        // The new top entry pushes the folded entry to row 3. The fold must move with it, while
        // row 2, now "midi", stays unfolded.
        store_->add(dictation(kNow.addSecs(60), u"Kate"_s, u"une nouvelle"_s, 1));
        QCOMPARE(model_->indexOf(id), 3);
        QVERIFY(model_->get(3, u"expanded"_s).toBool());
        QVERIFY(!model_->get(2, u"expanded"_s).toBool());
        // A search matching nothing removes every row; clearing it must bring the fold back with
        // the entry.
        model_->setSearch(u"zzz"_s);
        model_->setSearch(QString());
        QVERIFY(model_->get(model_->indexOf(id), u"expanded"_s).toBool());
    }

    // A text past the bound shows cut at a blank with an ellipsis, and whole once asked;
    // a copy takes it whole all along.
    void longTexts_data()
    {
        QTest::addColumn<int>("finalLength");
        QTest::addColumn<int>("rawLength");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("length");
        // Texts of exactly kShownCharacters are not cut and report no length.
        const int bound = int(HistoryListModel::kShownCharacters);
        QTest::newRow("within the bound") << bound << bound << false << QString();
        QTest::newRow("a megabyte") << 1024 * 1024 << 10 << true << u"1 048 576 caractères"_s;
        // Only the raw text is over the bound, yet the row is marked cut, and its length is that
        // of the 10-character final text.
        QTest::newRow("only the raw text long") << 10 << bound + 1 << true << u"10 caractères"_s;
    }
    void longTexts()
    {
        QFETCH(int, finalLength);
        QFETCH(int, rawLength);
        QFETCH(bool, cut);
        QFETCH(QString, length);
        // Builds a text of exactly n characters for n ≥ 1: "mot " repeated past n, cut to n - 1,
        // then a full stop. For example, n = 10 gives "mot mot m.".
        const auto words = [](int n) -> QString {
            QString text;
            while (text.size() < n)
                text += u"mot "_s;
            text.truncate(n - 1);
            return text + u'.';
        };
        const QString finalText = words(finalLength);
        const QString rawText = words(rawLength);
        store_->add(dictation(kNow.addSecs(60), u"Kate"_s, finalText, 1, rawText));
        QCOMPARE(model_->get(0, u"cut"_s).toBool(), cut);
        QCOMPARE(model_->get(0, u"length"_s).toString(), length);
        for (const auto &[role, whole] : {std::pair{u"text"_s, finalText}, std::pair{u"secondText"_s, rawText}}) {
            const QString shown = model_->get(0, role).toString();
            // Texts within the bound show whole. Longer ones must be a prefix of the whole ending
            // in a word plus an ellipsis, at most kShownCharacters + 1 long.
            if (whole.size() <= HistoryListModel::kShownCharacters) {
                QVERIFY(shown == whole);
                continue;
            }
            QVERIFY(shown.size() <= HistoryListModel::kShownCharacters + 1);
            QVERIFY(shown.endsWith(u"mot…"_s));
            QVERIFY(whole.startsWith(shown.chopped(1)));
        }
        // Set after the reads, so it counts only what showWhole emits.
        QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
        model_->showWhole(0);
        // showWhole signals only when the row was cut.
        QCOMPARE(changed.size(), cut ? 1 : 0);
        // Compared as booleans: a megabyte does not go into a failure message.
        QVERIFY(model_->get(0, u"text"_s).toString() == finalText);
        QVERIFY(model_->get(0, u"secondText"_s).toString() == rawText);
        QVERIFY(!model_->get(0, u"cut"_s).toBool());
    }

    void canClear_data()
    {
        QTest::addColumn<bool>("dictations");
        QTest::addColumn<bool>("records");
        QTest::addColumn<bool>("can");
        // Clearing is possible as soon as either dictations or records remain.
        QTest::newRow("empty store") << false << false << false;
        QTest::newRow("records only") << false << true << true;
        QTest::newRow("dictations only") << true << false << true;
    }

    void canClear()
    {
        QFETCH(bool, dictations);
        QFETCH(bool, records);
        QFETCH(bool, can);
        // The seed holds both kinds, so each false flag empties the kind it names.
        if (!dictations)
            store_->setDictations({});
        if (!records)
            store_->setFixes({});
        QCOMPARE(model_->canClear(), can);
        if (!dictations && !records)
            QCOMPARE(model_->appNames(), QStringList{});
    }

    // The day turns while the page is open: the next dictation retitles the days and
    // the ranges count from the new day.
    void dayTurns_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("all") << u"all"_s << QStringList{u"après minuit"_s, u"un été chaud"_s}
                             << QStringList{u"Aujourd'hui"_s, u"Hier"_s};
        QTest::newRow("today keeps only the new day") << u"today"_s << QStringList{u"après minuit"_s}
                                                      << QStringList{u"Aujourd'hui"_s};
        QTest::newRow("week from the new day")
            << u"week"_s << QStringList{u"après minuit"_s, u"un été chaud"_s} << QStringList{u"Aujourd'hui"_s, u"Hier"_s};
    }

    void dayTurns()
    {
        QFETCH(QString, range);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, titles);
        // Five past midnight of the next day. From then, the week range no longer reaches the two
        // tie entries.
        const QDateTime tomorrow = at(kToday.addDays(1), QTime(0, 5));
        // A model of its own with its own tester, checked while its clock moves.
        HistoryListModel later(store_.get(), nullptr, nullptr, nullptr);
        QAbstractItemModelTester tester(&later, QAbstractItemModelTester::FailureReportingMode::QtTest);
        later.setTimeZone(zone());
        later.setNow(kNow);
        later.setRange(range);
        // Rows before the day turns: 7, 3 or 6 depending on the range.
        const int before = later.count();
        QSignalSpy changed(&later, &QAbstractItemModel::dataChanged);
        const QStringList *log = record(later);
        // The store change below must be enough for the model to take the new day from this clock.
        later.setClock([tomorrow] { return tomorrow; }); // the clock moves on its own
        store_->add(dictation(tomorrow, u"Kate"_s, u"après minuit"_s, 1));
        for (qsizetype i = 0; i < texts.size(); ++i) {
            QCOMPARE(later.get(int(i), u"text"_s).toString(), texts.at(i));
            QCOMPARE(later.get(int(i), u"dayTitle"_s).toString(), titles.at(i));
        }
        // The day turning must not reset the model.
        QVERIFY2(!log->contains(u"reset"_s), qPrintable(log->join(u", "_s)));
        if (range == u"all"_s) {
            QCOMPARE(later.count(), before + 1);
            QVERIFY(!changed.isEmpty());
        }
        // The three entries of the old day are now yesterday's, so only the new one stays.
        if (range == u"today"_s)
            QCOMPARE(later.count(), 1);
        if (range == u"week"_s) // 3 March 15:00 is now more than seven days back
            QCOMPARE(later.count(), before + 1 - 2);
    }

    // A recording kept without its text shows as such, with no word count or
    // speed that would pass for a result.
    void keptRecordingRow()
    {
        // No text, but a recording and a duration, dated 14:30 so it tops the list.
        Dictation kept;
        kept.date = at(kToday, QTime(14, 30));
        kept.appName = u"Inconnue"_s;
        kept.duration = 12;
        kept.audioFile = u"kept.wav"_s;
        store_->add(kept);
        // The row's id is the entry's uuid as text, the form indexOf takes.
        QCOMPARE(model_->get(0, u"id"_s).toString(), uuidText(kept.id));
        QCOMPARE(model_->get(0, u"text"_s), QVariant(u"Dictée non transcrite"_s));
        QCOMPARE(model_->get(0, u"words"_s), QVariant(QString()));
        QCOMPARE(model_->get(0, u"speed"_s), QVariant(QString()));
        QCOMPARE(model_->get(0, u"untranscribed"_s), QVariant(true));
        // Other rows are untouched.
        QCOMPARE(model_->get(1, u"untranscribed"_s), QVariant(false));
    }

    // A history file that could not be read is said on the page that shows it,
    // until the user closes the notice.
    void unreadableNotice_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("notice"); // start of the text; empty: none
        // Only this start of the notice is compared; it names the copy set aside in the store's
        // directory.
        QTest::newRow("history") << u"history.json"_s << 0 << u"L'historique était illisible : mis de côté dans history.json.illisible-"_s;
        // An unreadable dictation history gives no notice while corrections are shown.
        QTest::newRow("history, corrections shown") << u"history.json"_s << 1 << QString();
        QTest::newRow("corrections") << u"fixes.json"_s << 1
                                     << u"L'historique des corrections était illisible : mis de côté dans fixes.json.illisible-"_s;
        QTest::newRow("readable") << QString() << 0 << QString();
    }
    void unreadableNotice()
    {
        QFETCH(QString, file);
        QFETCH(int, kind);
        QFETCH(QString, notice);
        QTemporaryDir dir;
        if (!file.isEmpty())
            QVERIFY(TestEnv::writeFile(dir.filePath(file), "[{pas du json"));
        Store store(dir.path());
        HistoryListModel model(&store, nullptr, nullptr, nullptr);
        model.setKind(kind);
        // Set after setKind, so it counts only the dismissal.
        QSignalSpy changed(&model, &HistoryListModel::unreadableNoticeChanged);
        // An empty expected start is a prefix of anything, so emptiness is compared too.
        QVERIFY2(model.unreadableNotice().startsWith(notice) && model.unreadableNotice().isEmpty() == notice.isEmpty(),
                 qPrintable(model.unreadableNotice()));
        if (!notice.isEmpty()) {
            // The file named after "dans " must exist in the directory, holding the unreadable
            // data set aside.
            QVERIFY(QFile::exists(dir.filePath(model.unreadableNotice().section(u"dans "_s, 1))));
            model.dismissUnreadableNotice();
            // Dismissing emits exactly one change.
            QCOMPARE(changed.count(), 1);
            QVERIFY(model.unreadableNotice().isEmpty());
        }
    }

    // The replay button is enabled only while the recording exists.
    void hasAudio()
    {
        // Store index 0, "un été chaud", is also row 0 under the default filters.
        Dictation d = store_->dictations().at(0);
        d.audioFile = u"kept.wav"_s;
        QVERIFY(store_->updateDictation(d));
        // A file name alone is not enough while no recording exists.
        QVERIFY(!model_->get(0, u"hasAudio"_s).toBool());
        QVERIFY(store_->writeRecording(u"kept.wav"_s, QByteArray(100, 'x')));
        QVERIFY(model_->get(0, u"hasAudio"_s).toBool());
        QVERIFY(!model_->replay(0)); // no player here
        // hasAudio must follow the file on disk even when the file is removed outside the store.
        QVERIFY(QFile::remove(QDir(store_->audioDir()).filePath(u"kept.wav"_s)));
        QVERIFY(!model_->get(0, u"hasAudio"_s).toBool());
    }
};

OMBRY_PAGES_TEST_MAIN(TestHistoryList, QCoreApplication)
#include "tst_historylist.moc"
