/*
 * End-to-end checks of the dashboard and history QML pages, read through the accessibility bus the
 * way a screen reader reads them. initTestCase builds an Application and a bare QQuickWindow, and
 * seed() fills the store with five dictations, three correction records, three costs and one word.
 * show() loads a page from the resources into that window in place of the previous one; read() and
 * click() reach it through AtspiReader by the window title. historySeed() adds an older dictation
 * and a tone recording, once only. The slots share the store, so order matters: clearAsksFirst
 * empties it, and emptyDashboard clears whatever is left before it reads.
 */
#include "app/Application.h"
#include "shell/Navigation.h"
#include "model/AppSettings.h"
#include "model/Store.h"
#include "pages/DashboardFigures.h"
#include "pages/HistoryListModel.h"
#include "pages/RecordingPlayer.h"
#include "support/AtspiReader.h"
#include "support/Screenshots.h"
#include "support/TestEnv.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtEndian>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The title AtspiReader uses to find the test window.
const QString kTitle = u"Ombry Voice — pages"_s;
// U+202F, the narrow no-break space used as the thousands separator in the expected fr_FR texts,
// for example "1 250 mots".
const QString kGroup = QString(QChar(0x202F));

// n copies of "mot" joined by single spaces, so the text holds exactly n words; words(0) is an
// empty string.
QString words(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << u"mot"_s;
    return list.join(u' ');
}

QDate parisToday()
{
    // Today's date in Paris, computed from UTC.
    return QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone("Europe/Paris")).date();
}

QDateTime paris(QDate day, QTime time)
{
    // The day and time are taken as Paris wall-clock time and returned in UTC.
    return QDateTime(day, time, QTimeZone("Europe/Paris")).toUTC();
}

Dictation dictation(const QDateTime &date, const QString &app, const QString &text, double duration)
{
    Dictation d;
    d.date = date;
    d.appName = app;
    d.finalText = text;
    // The raw text gets a leading "euh ", so raw and final text always differ.
    d.rawText = u"euh "_s + text;
    d.duration = duration;
    return d;
}

CorrectionRecord record(const QString &action, const QString &result, int fixes)
{
    CorrectionRecord r;
    // Two minutes ago, so every record falls on today.
    r.date = QDateTime::currentDateTimeUtc().addSecs(-120);
    r.appName = u"Kate"_s;
    r.action = action;
    r.original = u"avant"_s;
    r.result = result;
    // Only the number of fixes matters; the entries stay default-constructed.
    r.fixes.resize(fixes);
    return r;
}

// One second of a 440 Hz tone, 16 kHz mono 16-bit.
QByteArray toneWav()
{
    // 16000 samples of 2 bytes make 32000 bytes of PCM.
    QByteArray pcm(32000, 0);
    for (int i = 0; i < 16000; ++i)
        qToLittleEndian(qint16(8000 * std::sin(2 * M_PI * 440 * i / 16000.0)), pcm.data() + 2 * i);
    QByteArray head(44, 0);
    char *h = head.data();
    memcpy(h, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: 36 more header bytes plus the data.
    qToLittleEndian(quint32(36 + pcm.size()), h + 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    // Format chunk of 16 bytes: format 1 (PCM), 1 channel, 16000 Hz, 32000 bytes a second (16000 ×
    // 2), 2-byte frames, 16 bits a sample.
    qToLittleEndian(quint32(16), h + 16);
    qToLittleEndian(quint16(1), h + 20);
    qToLittleEndian(quint16(1), h + 22);
    qToLittleEndian(quint32(16000), h + 24);
    qToLittleEndian(quint32(32000), h + 28);
    qToLittleEndian(quint16(2), h + 32);
    qToLittleEndian(quint16(16), h + 34);
    memcpy(h + 36, "data", 4);
    // The data chunk size, so header and samples make a 44 + 32000 byte file.
    qToLittleEndian(quint32(pcm.size()), h + 40);
    return head + pcm;
}

// This process's streams only: other tests share the rig's sound server and play meanwhile.
int sinkInputs()
{
    // Returns -1 when pactl does not finish in time, and callers check for it before comparing
    // counts.
    QProcess p;
    p.start(u"pactl"_s, {u"list"_s, u"sink-inputs"_s});
    if (!p.waitForFinished(TestEnv::kStateBoundMs))
        return -1;
    const QString ours = u"application.process.id = \""_s + QString::number(QCoreApplication::applicationPid()) + u'"';
    // Splitting on "Sink Input #" gives one block for each stream, and a stream is counted when
    // its properties name this process's id.
    const QStringList streams = QString::fromUtf8(p.readAllStandardOutput()).split(u"Sink Input #"_s, Qt::SkipEmptyParts);
    return int(std::count_if(streams.begin(), streams.end(), [&](const QString &s) { return s.contains(ours); }));
}

} // namespace

// The dashboard and the history read as a screen reader reads them, over a seeded store.
class TestPages : public QObject
{
    Q_OBJECT

    std::unique_ptr<Application> root_;
    // A bare window with no shell around it, so only the page under test is on the accessibility
    // bus.
    std::unique_ptr<QQuickWindow> window_;
    // Owned here: deleted by show() when a new page comes and by cleanupTestCase.
    QObject *page_ = nullptr;
    // The store's folder, read once in initTestCase; clearAsksFirst checks the files in it.
    QString folder_;

    void seed()
    {
        Store *store = root_->store();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDate today = now.toTimeZone(QTimeZone("Europe/Paris")).date();
        // Two seconds after midnight in Paris; the two dictations at 00:00:02 and 00:00:03 count
        // as today whenever the test runs, and the later one is the newest.
        const QDateTime morning = paris(today, QTime(0, 0, 2));
        // 3000 words in 760 s of dictation: 1250 today, 1000 yesterday, 500 two days ago and 250
        // four days ago; by application, Firefox 2000, Zoom 750, Terminal 250.
        store->setDictations({
            dictation(morning.addSecs(1), u"Firefox"_s, words(1000), 300),
            dictation(morning, u"Zoom"_s, words(250), 60),
            dictation(paris(today.addDays(-1), QTime(12, 0)), u"Firefox"_s, words(1000), 240),
            dictation(paris(today.addDays(-2), QTime(12, 0)), u"Zoom"_s, words(500), 100),
            dictation(paris(today.addDays(-4), QTime(12, 0)), u"Terminal"_s, words(250), 60),
        });
        // Three records, only the first with fixes, five of them.
        store->setFixes({record(u"Corriger"_s, u"cinq fautes"_s, 5), record(u"Traduire en anglais"_s, u"hello"_s, 0),
                         record(u"Concis"_s, u"court"_s, 0)});
        const QDate firstOfMonth(today.year(), today.month(), 1);
        // 1.2 + 2.256 = 3.456 falls in this month; the 10 is dated on the last day of the month
        // before, so it is left out of the monthly total.
        store->setCosts({CostEntry{now.addSecs(-5), 1.2}, CostEntry{now.addSecs(-4), 2.256},
                         CostEntry{paris(firstOfMonth.addDays(-1), QTime(12, 0)), 10}});
        store->setWords({u"Ombry"_s});
    }

    void show(const QString &file)
    {
        // The old page goes first, so AtspiReader never finds two pages at once; deleting a null
        // pointer does nothing.
        delete page_;
        // Created through the application's engine, so the page sees the application's context
        // objects.
        QQmlComponent component(root_->engine(), QUrl(u"qrc:/Ombry/"_s + file));
        page_ = component.create();
        QVERIFY2(page_, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(page_);
        item->setParentItem(window_->contentItem());
        // A 24 px margin on every side inside the window.
        item->setPosition(QPointF(24, 24));
        item->setSize(QSizeF(window_->width() - 48, window_->height() - 48));
        // The page counts as shown once the bus exposes more than three texts; on failure, the
        // tree and whether Qt's accessibility is active are printed.
        QVERIFY2(TestEnv::waitForState([&] { return AtspiReader(kTitle).texts().size() > 3; }),
                 qPrintable(AtspiReader(kTitle).describe() + u"\naccessibility active here: "_s
                            + (QAccessible::isActive() ? u"yes"_s : u"no"_s)));
    }

    // The history tests add an older day and a recording to the dashboard's store.
    void historySeed()
    {
        // Runs only while the store holds exactly the five seeded dictations, so the many history
        // slots that call it add once; after the store has changed in some other way, nothing is
        // added.
        Store *store = root_->store();
        if (store->dictations().size() != 5)
            return;
        // Seven words in 3.5 s make 120 words a minute, the speed historyDays reads for this card.
        store->add(dictation(paris(QDate(2025, 3, 1), QTime(10, 0)), u"Kate"_s, u"un été à la mer, sept mots"_s, 3.5));
        Dictation d = store->dictations().at(1); // today's newest
        d.audioFile = u"tone.wav"_s;
        // The file is written before the dictation is updated to name it.
        QVERIFY(store->writeRecording(u"tone.wav"_s, toneWav()));
        QVERIFY(store->updateDictation(d));
    }

    // Scrolls the list to the first row that shows `text`, as a reader would scroll to it.
    void bringIntoView(const QString &text)
    {
        // Tries four roles on each row and scrolls to the first match with mode 1, which puts the
        // row at the top; a text found nowhere leaves the list where it was.
        auto *list = page_->findChild<QQuickItem *>(u"historyList"_s);
        for (int i = 0; list && i < history()->count(); ++i)
            for (const QString &role : {u"dayTitle"_s, u"words"_s, u"speed"_s, u"fixCount"_s})
                if (history()->get(i, role).toString() == text) {
                    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, i), Q_ARG(int, 1));
                    return;
                }
    }

    // The first HistoryListModel under the page; null while the dashboard is shown.
    HistoryListModel *history() const { return page_->findChild<HistoryListModel *>(); }

    // Lets the window draw the scene as it is now, twice over.
    void drawn()
    {
        // Counts swapped frames, and after the first swap asks for one more, so two full frames
        // are drawn after the call.
        int frames = 0;
        // A frame with nothing new may be the last one asked for: ask for the next.
        const auto c = connect(window_.get(), &QQuickWindow::frameSwapped, this, [&] {
            if (++frames < 2)
                window_->update();
        });
        window_->update();
        QVERIFY(TestEnv::waitForState([&] { return frames >= 2; }));
        // The handler refers to the local counter, so it is disconnected before the method
        // returns.
        disconnect(c);
    }

    // The history row whose card shows at the top of the list, and its index.
    QQuickItem *topRow(QQuickItem *list, int *index)
    {
        // indexAt works in content coordinates, so each probe adds contentY to the offset in the
        // view.
        const qreal top = list->property("contentY").toReal();
        // Probes every 2 px down the middle of the list; the gaps between cards give -1 and are
        // skipped, so the first hit is the topmost row on screen.
        for (qreal dy = 0; dy < list->height(); dy += 2) {
            int i = -1;
            QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, i), Q_ARG(qreal, list->width() / 2),
                                      Q_ARG(qreal, top + dy));
            if (i < 0)
                continue;
            QQuickItem *row = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, i));
            *index = i;
            return row;
        }
        // Nothing found: null, and *index is left as the caller set it.
        return nullptr;
    }

    // The page over the window colour of the current appearance, as the main window shows it.
    QImage shoot()
    {
        // The window is transparent outside screenshots; the background follows the current theme
        // only while shooting.
        const bool dark = root_->settings()->theme() == Ombry::Theme::Dark;
        window_->setColor(dark ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xF5, 0xF5, 0xF7));
        drawn();
        return Screenshots::scene(window_.get());
    }

    QStringList read() const { return AtspiReader(kTitle).texts(); }

    // Clicks the middle of the node that a screen reader finds, as the user would.
    bool click(const QString &role, const QString &name)
    {
        // False when the node is missing, has no extents (for example off screen) or is not
        // enabled, so the caller's check fails instead of clicking a wrong spot.
        const std::optional<AtspiReader::Node> node = AtspiReader(kTitle).find(role, name);
        if (!node || node->extents.isEmpty() || !node->states.contains(u"enabled"_s))
            return false;
        // Extents are in screen coordinates, mapped back into the window for the synthetic click.
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, window_->mapFromGlobal(node->extents.center()));
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        // Built before the store is read, since the store and the engine come from it.
        root_ = std::make_unique<Application>();
        folder_ = Store::folder();
        seed();
        // At 40 words a minute, typing the seeded 3000 words would take 75 min; the dashboard test
        // expects "1 h 02 min" saved.
        root_->settings()->setTypingWPM(40);
        window_ = std::make_unique<QQuickWindow>();
        window_->setTitle(kTitle);
        window_->resize(1180, 1000);
        window_->setColor(Qt::transparent);
        window_->show();
        // Later reads need the window on screen before any page is put in it.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    void cleanupTestCase()
    {
        // The page goes before the window and the application whose engine made it.
        delete page_;
        window_.reset();
        root_.reset();
    }

    void dashboard_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        QTest::newRow("title") << u"Tableau de bord"_s << true;
        QTest::newRow("date") << DashboardFigures::headerDate(parisToday()) << true;
        // 1000 + 250 words dictated today.
        QTest::newRow("today's words") << QString(u"1"_s + kGroup + u"250 mots"_s) << true;
        // Today, yesterday and two days ago; the gap to four days ago ends the run at three.
        QTest::newRow("streak") << u"3 jours de suite"_s << true;
        QTest::newRow("corrections") << u"7 fautes corrigées"_s << true;
        // 3.456 rounded to two places, with a decimal comma.
        QTest::newRow("spending") << u"3,46 $ API ce mois"_s << true;
        QTest::newRow("total words") << QString(u"3"_s + kGroup + u"000"_s) << true;
        QTest::newRow("dictations") << u"5 dictées"_s << true;
        // 1250 today against 1000 yesterday is 25 % more.
        QTest::newRow("delta") << u"+25 % par rapport à hier"_s << true;
        // 3000 words over 760 s is 236.8 words a minute, shown as 237.
        QTest::newRow("speed") << u"237"_s << true;
        // 75 min of typing at 40 words a minute minus 12 min 40 s of dictation leaves 62 min 20 s.
        QTest::newRow("saved") << u"1 h 02 min"_s << true;
        // Firefox's 2000 of 3000 words; Zoom's 750 make 25 % and Terminal's 250 make 8 %.
        QTest::newRow("share 67") << u"67 %"_s << true;
        QTest::newRow("share 25") << u"25 %"_s << true;
        QTest::newRow("share 8") << u"8 %"_s << true;
        QTest::newRow("chart") << u"Mots dictés par jour"_s << true;
        QTest::newRow("apps") << u"Où je dicte"_s << true;
        QTest::newRow("recent") << u"Mes dernières dictées"_s << true;
        QTest::newRow("see all") << u"Tout voir"_s << true;
    }

    void dashboard()
    {
        QFETCH(QString, text);
        QFETCH(bool, shown);
        // One reading of the page serves every row.
        static QStringList texts;
        if (texts.isEmpty()) {
            show(u"DashboardPage.qml"_s);
            texts = read();
        }
        // A row passes when the text's presence as a whole item matches the expected flag; on
        // failure, every text read is printed.
        QVERIFY2(texts.contains(text) == shown, qPrintable(texts.join(u" | "_s)));
    }

    void dashboardRecentRows()
    {
        show(u"DashboardPage.qml"_s);
        const QStringList texts = read();
        // Today's and yesterday's 1000-word dictations both show their own count.
        QCOMPARE(texts.count(u"1"_s + kGroup + u"000 mots"_s), 2);
        // Only one of the two 250-word dictations shows among the recent rows.
        QCOMPARE(texts.count(u"250 mots"_s), 1);
        QCOMPARE(texts.count(u"500 mots"_s), 1);
    }

    void dashboardScreenshots()
    {
        show(u"DashboardPage.qml"_s);
        const QStringList saved = Screenshots::inBothThemes(u"dashboard"_s, [&] { return shoot(); });
        QCOMPARE(saved.size(), 2);
    }

    void seeAllOpensTheHistory()
    {
        show(u"DashboardPage.qml"_s);
        // Starting from the dashboard makes the change to History come from the click.
        TestEnv::own<Navigation>()->setPage(Navigation::Page::Dashboard);
        QVERIFY(click(u"push button"_s, u"Tout voir"_s));
        QVERIFY(TestEnv::waitForState([] { return TestEnv::own<Navigation>()->page() == Navigation::Page::History; }));
    }

    void historyDays_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("today") << u"Aujourd'hui"_s;
        QTest::newRow("yesterday") << u"Hier"_s;
        QTest::newRow("older day") << u"Samedi 1 Mars 2025"_s;
        QTest::newRow("words") << u"7 mots"_s;
        QTest::newRow("speed") << u"120 mots/min"_s;
        QTest::newRow("copy") << u"Copier"_s;
        QTest::newRow("replay") << u"Rejouer"_s;
        QTest::newRow("fold") << u"Transcription brute"_s;
        QTest::newRow("search") << u"Rechercher"_s;
        QTest::newRow("clear") << u"Tout effacer"_s;
    }

    void historyDays()
    {
        QFETCH(QString, text);
        // Every row calls it, but it only adds data the first time.
        historySeed();
        // The oldest day is found by a search, as the user would look it up; the other
        // rows share one opening of the page, the search rows another.
        const bool oldest = text == u"Samedi 1 Mars 2025"_s || text == u"7 mots"_s || text == u"120 mots/min"_s;
        static QPointer<QObject> opened;
        static bool searched = false;
        // The page is reopened when another slot has replaced it since, or when moving between the
        // searched and the unsearched rows.
        if (!opened || opened != page_ || searched != oldest) {
            show(u"HistoryPage.qml"_s);
            opened = page_;
            searched = oldest;
            if (oldest) {
                QObject *field = page_->findChild<QObject *>(u"search"_s);
                QVERIFY(field);
                // "sept mots" only appears in the March dictation's text, so one row remains.
                field->setProperty("text", u"sept mots"_s);
                QVERIFY(TestEnv::waitForState([&] { return history()->count() == 1; }));
            }
        }
        bringIntoView(text);
        // Waits because scrolling may build the row only after a frame.
        QVERIFY(TestEnv::waitForState([&] { return read().contains(text); }));
    }

    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("found");
        // Capitals find the accented text, so the search ignores case.
        QTest::newRow("capitals") << u"ÉTÉ"_s << true;
        // Without accents nothing is found, so the search does not fold accents.
        QTest::newRow("no accents") << u"ete"_s << false;
    }

    void search()
    {
        historySeed();
        QFETCH(QString, search);
        QFETCH(bool, found);
        show(u"HistoryPage.qml"_s);
        QObject *field = page_->findChild<QObject *>(u"search"_s);
        QVERIFY(field);
        field->setProperty("text", search);
        QVERIFY(TestEnv::waitForState([&] { return read().contains(u"un été à la mer, sept mots"_s) == found; }));
        QCOMPARE(history()->count(), found ? 1 : 0);
    }

    void filters_data()
    {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("rows");
        // The two dictations of today.
        QTest::newRow("today") << u"Aujourd'hui"_s << u"Firefox"_s << 2;
        // The five seeded dictations fall within seven days; the March one added by historySeed
        // does not.
        QTest::newRow("week") << u"7 jours"_s << u"Hier"_s << 5;
        // The three correction records; only the first has five fixes.
        QTest::newRow("corrections") << u"Corrections"_s << u"5 corrections"_s << 3;
    }

    void filters()
    {
        historySeed();
        QFETCH(QString, segment);
        QFETCH(QString, expected);
        QFETCH(int, rows);
        show(u"HistoryPage.qml"_s);
        QVERIFY(click(u"push button"_s, segment));
        QVERIFY(TestEnv::waitForState([&] { return history()->count() == rows; }));
        bringIntoView(expected);
        QVERIFY(TestEnv::waitForState([&] { return read().contains(expected); }));
    }

    // The application menu lists the names in code-point order and filters by the one chosen.
    void appFilter()
    {
        historySeed();
        show(u"HistoryPage.qml"_s);
        QVERIFY(click(u"combo box"_s, u"Application"_s));
        auto *picker = page_->findChild<QQuickItem *>(u"appPicker"_s);
        QVERIFY(picker);
        // The entries are read only once the popup reports it is open.
        QVERIFY(TestEnv::waitForState([&] { return picker->property("popup").value<QObject *>()->property("opened").toBool(); }));
        QStringList entries;
        // Collects the visible list items until at least five appear; its result is not checked,
        // the comparison below reports what was read.
        TestEnv::waitFor([&] {
            entries.clear();
            for (const AtspiReader::Node &n : AtspiReader(kTitle).nodes())
                if (n.showing() && n.role == u"list item"_s)
                    entries << n.name;
            return entries.size() >= 5;
        });
        // Kate comes from historySeed's dictation; "Toutes les applis" comes first, before the
        // sorted names.
        QCOMPARE(entries, (QStringList{u"Toutes les applis"_s, u"Firefox"_s, u"Kate"_s, u"Terminal"_s, u"Zoom"_s}));
        QVERIFY(TestEnv::waitForState([&] { return click(u"list item"_s, u"Zoom"_s); }));
        QVERIFY(TestEnv::waitForState([&] { return !read().contains(u"Firefox"_s); }));
        // The two Zoom dictations, today's and two days ago.
        QCOMPARE(history()->count(), 2);
        QCOMPARE(history()->app(), u"Zoom"_s);
    }

    // What the card's buttons do when a screen reader presses them.
    void cardButtonsForAScreenReader_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Copier") << u"Copier"_s;
        QTest::newRow("Rejouer") << u"Rejouer"_s;
    }
    void cardButtonsForAScreenReader()
    {
        QFETCH(QString, button);
        historySeed();
        show(u"HistoryPage.qml"_s);
        // What a copy takes: a card's whole text, even where it shows cut.
        QStringList texts;
        for (const Dictation &d : root_->store()->dictations())
            texts << d.finalText;
        // A known value that is no dictation's text, so a copy must replace it.
        QGuiApplication::clipboard()->setText(u"avant"_s);
        QVERIFY(TestEnv::waitForState([] { return QGuiApplication::clipboard()->text() == u"avant"_s; }));
        // The baseline of this process's streams before the button is pressed.
        const int streams = sinkInputs();
        QVERIFY(streams >= 0);
        // The first card the reader finds: the one that bears a recording, for "Rejouer".
        const AtspiReader reader(kTitle);
        std::optional<AtspiReader::Node> node;
        QVERIFY(TestEnv::waitForState([&] {
            // The first matching node is kept and later ones are ignored; a button needs at least
            // one action to be pressed through the bus.
            for (const AtspiReader::Node &n : reader.nodes())
                if (!node && n.showing() && n.role == u"push button"_s && n.name == button
                    && n.states.contains(u"enabled"_s) && !n.actions.isEmpty())
                    node = n;
            return node.has_value();
        }));
        // Presses the button through its first accessibility action, with no mouse.
        QVERIFY(reader.act(*node, node->actions.value(0)));
        QVERIFY(TestEnv::waitForState([&] {
            return button == u"Copier"_s ? texts.contains(QGuiApplication::clipboard()->text()) : sinkInputs() == streams + 1;
        }));
        // The recording plays to its end: the next test counts the streams afresh.
        QVERIFY(TestEnv::waitForState([&] { return sinkInputs() == streams; }));
    }

    // With two thousand dictations, each key typed into the search filters the list
    // and the field keeps the focus for the next one.
    void searchKeepsTheFocus()
    {
        Store *store = root_->store();
        const QList<Dictation> kept = store->dictations();
        // The seeded dictations come back when the slot returns, even if a check fails.
        const auto restore = qScopeGuard([&] { store->setDictations(kept); });
        QList<Dictation> many;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Every third number, i = 0, 3, 6 and so on, gets "au revoir", the others "bonjour"; the
        // dates are 97 s apart, newest first.
        for (int i = 0; i < 2000; ++i)
            many << dictation(now.addSecs(-97 * i), i % 2 ? u"Firefox"_s : u"Zoom"_s,
                              (i % 3 ? u"bonjour numéro "_s : u"au revoir numéro "_s) + QString::number(i), 10);
        store->setDictations(many);
        show(u"HistoryPage.qml"_s);
        QCOMPARE(history()->count(), 2000);
        auto *field = page_->findChild<QQuickItem *>(u"search"_s);
        QVERIFY(field);
        field->forceActiveFocus();
        QVERIFY(TestEnv::waitForState([&] { return field->hasActiveFocus(); }));
        // A letter too many empties the list; rubbed out, the rows come back.
        const QString word = u"revoir numéro 1"_s;
        // Types "revoir numéro 1" and then a stray 'z', one key at a time, checking the focus
        // after each frame.
        for (const QChar c : QString(word + u'z')) {
            QTest::sendKeyEvent(QTest::Click, window_.get(), c == u' ' ? Qt::Key_Space : Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
            drawn();
            QVERIFY2(field->hasActiveFocus(), qPrintable(field->property("text").toString()));
        }
        // No text contains "revoir numéro 1z".
        QCOMPARE(history()->count(), 0);
        QTest::keyClick(window_.get(), Qt::Key_Backspace);
        drawn();
        QVERIFY(field->hasActiveFocus());
        // Backspace removes only the 'z'.
        QCOMPARE(field->property("text").toString(), word);
        // Numbers 1, 10 to 19, 100 to 199 and 1000 to 1999 that are multiples of three.
        int expected = 0;
        // Counts the "au revoir" numbers that start with 1: 12, 15, 18; 33 of 100 to 199; 333 of
        // 1000 to 1999; 369 in all.
        for (int i = 0; i < 2000; ++i)
            expected += i % 3 == 0 && QString::number(i).startsWith(u'1');
        QCOMPARE(history()->count(), expected);
    }

    // A dictation of a megabyte shows cut, and whole when asked.
    void longDictationShownCut()
    {
        Store *store = root_->store();
        const QList<Dictation> kept = store->dictations();
        const auto restore = qScopeGuard([&] { store->setDictations(kept); });
        QString text;
        // At least 1024 × 1024 UTF-16 code units of text.
        while (text.size() < 1024 * 1024)
            text += u"une dictée très longue "_s;
        store->setDictations({dictation(QDateTime::currentDateTimeUtc(), u"Kate"_s, text, 3600)});
        show(u"HistoryPage.qml"_s);
        QVERIFY(history()->get(0, u"cut"_s).toBool());
        // The button's label carries the length the model reports for the row.
        const QString button = u"Afficher tout ("_s + history()->get(0, u"length"_s).toString() + u')';
        // Presses the button and allows 30 s for the whole text to reach the model.
        QVERIFY(AtspiReader(kTitle).press(button, [&] { return history()->get(0, u"text"_s).toString() == text; }, 30000));
        QVERIFY(!history()->get(0, u"cut"_s).toBool());
    }

    void replayMakesOneStream()
    {
        historySeed();
        show(u"HistoryPage.qml"_s);
        // The baseline of this process's streams before the first press.
        const int before = sinkInputs();
        QVERIFY(before >= 0);
        QVERIFY(click(u"push button"_s, u"Rejouer"_s));
        QVERIFY(TestEnv::waitForState([&] { return sinkInputs() == before + 1; }));
        // A second press cuts the first off: still one stream.
        QVERIFY(click(u"push button"_s, u"Rejouer"_s));
        // Time for a second stream to show up if one were started.
        QTest::qWait(300);
        QCOMPARE(sinkInputs(), before + 1);
    }

    void historyScreenshots()
    {
        historySeed();
        show(u"HistoryPage.qml"_s);
        const QStringList saved = Screenshots::inBothThemes(u"history"_s, [&] { return shoot(); });
        QCOMPARE(saved.size(), 2);
    }

    // A day's title stands 10 px above its first card, as the cards stand apart.
    void historyDayTitleSpacing()
    {
        historySeed();
        show(u"HistoryPage.qml"_s);
        auto *list = page_->findChild<QQuickItem *>(u"historyList"_s);
        QVERIFY(list);
        // Shows the list from its first row, so index 0 has a delegate.
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        drawn();
        QQuickItem *first = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, first), Q_ARG(int, 0));
        QVERIFY(first);
        const QString day = history()->get(0, u"dayTitle"_s).toString();
        QQuickItem *title = nullptr;
        // The visible child whose section matches the first row's day is taken as the day's title;
        // a later match replaces an earlier one.
        for (QQuickItem *item : list->findChildren<QQuickItem *>())
            if (item->property("section").toString() == day && item->isVisible())
                title = item;
        QVERIFY(title);
        // Where the title's text ends, its padding left out.
        const qreal textBottom = title->property("topPadding").toReal() + title->property("contentHeight").toReal();
        const qreal titleBottom = title->mapToScene(QPointF(0, textBottom)).y();
        // Both points are compared in scene coordinates.
        QCOMPARE(first->mapToScene(QPointF(0, 0)).y() - titleBottom, 10.0);
    }

    // A dictation made while the history is open shows under "Aujourd'hui"; when the
    // list is scrolled it goes in above what is on screen, which stays where it was.
    void liveInsertion_data()
    {
        QTest::addColumn<bool>("scrolled");
        QTest::newRow("scrolled") << true;
        QTest::newRow("at the top") << false;
    }

    void liveInsertion()
    {
        QFETCH(bool, scrolled);
        historySeed();
        show(u"HistoryPage.qml"_s);
        auto *list = page_->findChild<QQuickItem *>(u"historyList"_s);
        QVERIFY(list);
        if (scrolled) {
            // Row 2 at the top, then 20 px further, so the list is off its start and row 2's top
            // is cut.
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 2), Q_ARG(int, 1 /* Beginning */));
            list->setProperty("contentY", list->property("contentY").toReal() + 20);
        } else {
            QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        }
        drawn();
        // Confirms the list is, or is not, at its very start before anything is added.
        QCOMPARE(list->property("atYBeginning").toBool(), !scrolled);
        int index = -1;
        // The top row's delegate, text, scene position and the header's position are taken before
        // the insertion.
        QQuickItem *row = topRow(list, &index);
        QVERIFY(row);
        const QString text = history()->get(index, u"text"_s).toString();
        const QPointF place = row->mapToScene(QPointF(0, 0));
        auto *header = qobject_cast<QQuickItem *>(list->property("headerItem").value<QObject *>());
        QVERIFY(header);
        const QPointF headerPlace = header->mapToScene(QPointF(0, 0));

        const int count = history()->count();
        const QString fresh = u"toute nouvelle dictée "_s + QTest::currentDataTag();
        // The new dictation is the newest, so it becomes row 0 under today's title.
        root_->store()->add(dictation(QDateTime::currentDateTimeUtc(), u"Kate"_s, fresh, 2));
        QCOMPARE(history()->count(), count + 1);
        QCOMPARE(history()->get(0, u"text"_s).toString(), fresh);
        QCOMPARE(history()->get(0, u"dayTitle"_s).toString(), u"Aujourd'hui"_s);
        drawn();

        if (scrolled) {
            // The card that was on top is one row further down the list, where it was on screen.
            QQuickItem *still = nullptr;
            // The old top row is now one index further down; it must be the same delegate, at the
            // same scene position, and still the top row.
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, still), Q_ARG(int, index + 1));
            QCOMPARE(history()->get(index + 1, u"text"_s).toString(), text);
            QCOMPARE(still, row);
            QCOMPARE(still->mapToScene(QPointF(0, 0)), place);
            int now = -1;
            QCOMPARE(topRow(list, &now), row);
        } else {
            // The title stays on top and the new card comes under "Aujourd'hui".
            QCOMPARE(header->mapToScene(QPointF(0, 0)), headerPlace);
            // The new card must be exposed on the bus with extents inside the window.
            const std::optional<AtspiReader::Node> node = AtspiReader(kTitle).find(QString(), fresh);
            QVERIFY(node.has_value());
            QVERIFY(node->extents.intersects(QRect(window_->position(), window_->size())));
        }
    }

    // A figure that changes counts from the old value to the new one and ends on the
    // exact fr_FR text.
    void dashboardCountsUp()
    {
        show(u"DashboardPage.qml"_s);
        auto *hero = page_->findChild<QQuickItem *>(u"heroWords"_s);
        QVERIFY(hero);
        const QString before = hero->property("text").toString();
        // Process time zone is set to Paris in main, so the local date is the Paris date.
        const qint64 today = root_->store()->wordsOn(QDate::currentDate());
        root_->store()->add(dictation(QDateTime::currentDateTimeUtc(), u"Kate"_s, words(500), 60));
        // 500 more words than today's count, in the dashboard's own format.
        const QString after = DashboardFigures::wordsText(today + 500);
        // The count starts where the figure was.
        QCOMPARE(hero->property("text").toString(), before);
        QVERIFY(TestEnv::waitForState([&] { return hero->property("text").toString() == after; }));
        // The final text also reaches the accessibility bus.
        QVERIFY(TestEnv::waitForState([&] { return read().contains(after); }));
    }

    void clearAsksFirst()
    {
        historySeed();
        show(u"HistoryPage.qml"_s);
        const QString history = folder_ + u"/history.json"_s;
        const QString audio = folder_ + u"/Audio/tone.wav"_s;
        // A file in the audio folder that no dictation names is not the history's.
        const QString other = folder_ + u"/Audio/autre.wav"_s;
        // An audio file no dictation names, which clearing must leave in place.
        QVERIFY(TestEnv::writeFile(other, toneWav()));
        QVERIFY(QFile::exists(audio));
        // Counts taken before cancelling, so the cancelled dialog can be shown to change nothing.
        const qsizetype dictations = root_->store()->dictations().size();
        const qsizetype records = root_->store()->fixes().size();
        QVERIFY(click(u"push button"_s, u"Tout effacer"_s));
        QVERIFY(AtspiReader(kTitle).find(u"dialog"_s, u"Tout effacer ?"_s).has_value());
        // Escape closes the dialog without clearing.
        QTest::keyClick(window_.get(), Qt::Key_Escape);
        // Each probe waits 200 ms for the dialog before giving up.
        QVERIFY(TestEnv::waitForState([&] { return !AtspiReader(kTitle).find(u"dialog"_s, u"Tout effacer ?"_s, 200); }));
        QCOMPARE(root_->store()->dictations().size(), dictations);
        QCOMPARE(root_->store()->fixes().size(), records);
        QVERIFY(QFile::exists(audio));

        QVERIFY(click(u"push button"_s, u"Tout effacer"_s));
        const std::optional<AtspiReader::Node> dialog = AtspiReader(kTitle).find(u"dialog"_s, u"Tout effacer ?"_s);
        QVERIFY(dialog.has_value());
        // The page's button and the dialog's: the one inside the dialog confirms.
        std::optional<AtspiReader::Node> confirm;
        int named = 0;
        // Two buttons share the name; the one whose centre falls inside the dialog's extents is
        // the confirmation.
        for (const AtspiReader::Node &b : AtspiReader(kTitle).all(u"push button"_s)) {
            if (b.name != u"Tout effacer"_s)
                continue;
            ++named;
            if (dialog->extents.contains(b.extents.center()))
                confirm = b;
        }
        QCOMPARE(named, 2);
        QVERIFY(confirm.has_value());
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, window_->mapFromGlobal(confirm->extents.center()));
        // Only the dictations and the correction records are cleared.
        QVERIFY(TestEnv::waitForState([&] { return root_->store()->dictations().isEmpty(); }));
        QVERIFY(root_->store()->fixes().isEmpty());
        QVERIFY(TestEnv::waitForState([&] { return !AtspiReader(kTitle).find(u"dialog"_s, u"Tout effacer ?"_s, 200); }));
        // Writes the store to disk before its files are read back.
        root_->store()->flush();
        QCOMPARE(TestEnv::readFile(history).trimmed(), QByteArray("[]"));
        QCOMPARE(TestEnv::readFile(folder_ + u"/fixes.json"_s).trimmed(), QByteArray("[]"));
        // The named recording is removed along with the history, while the unnamed file, the words
        // and the costs stay.
        QVERIFY(!QFile::exists(audio));
        QVERIFY(QFile::exists(other));
        QVERIFY(TestEnv::readFile(folder_ + u"/words.json"_s).contains("Ombry"));
        QVERIFY(TestEnv::readFile(folder_ + u"/costs.json"_s).contains("2.256"));
        // Nothing left to erase: the button is off.
        // Nothing left to erase: the button is off, and pressing it asks nothing (Qt 6.4
        // does not tell the accessibility bus that a Quick control is disabled).
        QVERIFY(TestEnv::waitForState([&] { return !page_->findChild<QObject *>(u"clearAll"_s)->property("enabled").toBool(); }));
        // click() only needs the enabled state on the bus, and the press still goes through.
        QVERIFY(click(u"push button"_s, u"Tout effacer"_s));
        QTest::qWait(300);
        // A timeout of 0 looks just once.
        QVERIFY(!AtspiReader(kTitle).find(u"dialog"_s, u"Tout effacer ?"_s, 0).has_value());
    }

    void emptyDashboard_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        QTest::newRow("title") << u"Tableau de bord"_s << true;
        QTest::newRow("date") << DashboardFigures::headerDate(parisToday()) << true;
        QTest::newRow("no words") << u"0 mot"_s << true;
        QTest::newRow("no streak") << u"0 jour de suite"_s << true;
        QTest::newRow("no corrections") << u"0 faute corrigée"_s << true;
        QTest::newRow("no spending") << u"0,00 $ API ce mois"_s << true;
        QTest::newRow("no dictations") << u"0 dictée"_s << true;
        QTest::newRow("speed unit") << u"mots par minute"_s << true;
        QTest::newRow("no delta") << u"par rapport à hier"_s << false;
        QTest::newRow("no time") << u"0 h 00 min"_s << true;
        QTest::newRow("chart") << u"Mots dictés par jour"_s << true;
        QTest::newRow("apps") << u"Où je dicte"_s << true;
        QTest::newRow("no application row") << u" %"_s << false;
        QTest::newRow("no recent card") << u"Mes dernières dictées"_s << false;
    }

    void emptyDashboard()
    {
        QFETCH(QString, text);
        QFETCH(bool, shown);
        // Static, so the store is cleared and the page read once for every row.
        static QStringList texts;
        if (texts.isEmpty()) {
            // Clears whatever earlier slots left, and the costs too, so every figure is zero.
            root_->store()->clearHistory();
            root_->store()->setCosts({});
            show(u"DashboardPage.qml"_s);
            // Waits until the figures have settled at zero before reading.
            QVERIFY(TestEnv::waitForState([&] { return read().contains(u"0,00 $ API ce mois"_s); }));
            texts = read();
        }
        // What must not be shown is looked for inside every text.
        const bool found = shown ? texts.contains(text) : texts.join(u'\n').contains(text);
        QVERIFY2(found == shown, qPrintable(texts.join(u" | "_s)));
    }
};

int main(int argc, char *argv[])
{
    // Set before the QApplication is built, so local time and Qt's locale are Paris and fr_FR, the
    // formats every expected text is written in.
    qputenv("TZ", "Europe/Paris");
    qputenv("LC_ALL", "fr_FR.UTF-8");
    // Runs before the application and store are created.
    TestEnv::isolate();
    QApplication app(argc, argv);
    TestPages tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_pages.moc"
