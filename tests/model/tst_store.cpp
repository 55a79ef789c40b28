/*
 * Tests of Store, which keeps seven collections (dictations, words, corrections, fixes, snippets,
 * costs, meetings) each in its own JSON file, with recordings under Audio. A test builds a Store
 * on a QTemporaryDir, changes it, calls flush to write what is scheduled, then reads the files or
 * opens a second Store on the same folder. Saves are delayed and run through StoreIo, so tests
 * rely on setSaveDelay, waitForIo, fileWritten spies and TestEnv::waitForState, not sleeps. Other
 * groups cover set-aside files, owner-only modes, links, special files, escaping recording names,
 * erasing, write failures, and correction and snippet matching.
 */
#include "model/KeyStore.h"
#include "core/Log.h"
#include "model/Store.h"
#include "model/StoreIo.h"
#include "core/PrivateFiles.h"
#include "model/UnreadableNotice.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/stat.h>

namespace {

// Builds a dictation whose final and raw text are both text, with a fixed app name and duration,
// so that round trips differ only in text, date and recording name.
Dictation dictation(const QString &text, const QDateTime &date, std::optional<QString> audio = std::nullopt)
{
    Dictation d;
    d.date = date;
    d.appName = QStringLiteral("Notes");
    d.finalText = text;
    d.rawText = text;
    d.duration = 3;
    d.audioFile = audio;
    return d;
}

// Current time cut to whole seconds in UTC: the stored date form is expected to give back equal
// instants, and a fractional second makes a record unreadable (see the fractional seconds row).
QDateTime now()
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

// Returns the permission bits, setuid, setgid and sticky included through the 07777 mask. If stat
// fails it returns mode_t(-1), so a missing path never equals an expected mode.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// Names in dir of the copies set aside for file: its name followed by .illisible- and a suffix.
// QDir::Files leaves out a folder that was moved aside.
QStringList setAsideFiles(const QString &dir, const QString &file)
{
    return QDir(dir).entryList({file + QStringLiteral(".illisible-*")}, QDir::Files);
}

} // namespace

class TestStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The folder is created together with Audio, but no file is written while there is no data,
    // not even by flush.
    void firstRunCreatesFoldersAndWritesNothing()
    {
        QTemporaryDir tmp;
        // The folder has a blank in its name and does not exist yet; the constructor must create
        // it.
        const QString dir = tmp.path() + QStringLiteral("/Ombry Voice");
        Store store(dir);
        QVERIFY(QFileInfo(dir + QStringLiteral("/Audio")).isDir());
        QVERIFY(store.dictations().isEmpty() && store.words().isEmpty() && store.costs().isEmpty());
        store.flush(); // anything scheduled is written now
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList());
    }

    // All seven collections are written by one flush. The history entry keeps its id and words are
    // written as a compact array. A second Store on the folder then reads back equal data.
    void everyCollectionRoundTripsThroughItsFile()
    {
        QTemporaryDir tmp;
        Dictation d = dictation(QStringLiteral("Bonjour à tous"), now(), QStringLiteral("A.wav"));
        d.bundleID = QStringLiteral("org.gnome.TextEditor");
        CorrectionRecord record;
        record.date = now();
        record.appName = QStringLiteral("Ombry Voice");
        record.action = QStringLiteral("Corriger");
        record.original = QStringLiteral("il sont");
        record.result = QStringLiteral("ils sont");
        Fix f;
        f.original = QStringLiteral("il");
        f.correction = QStringLiteral("ils");
        f.kind = QStringLiteral("accord");
        record.fixes = {f};
        Meeting meeting;
        meeting.date = now();
        meeting.title = QStringLiteral("Réunion");
        meeting.tasks = {QStringLiteral("Tâche")};
        {
            Store store(tmp.path());
            store.add(d);
            store.setWords({QStringLiteral("Kubernetes"), QStringLiteral("Ombry")});
            store.setCorrections({{QUuid::createUuid(), QStringLiteral("chat"), QStringLiteral("Chat GPT")}});
            store.addFix(record);
            store.setSnippets({{QUuid::createUuid(), QStringLiteral("ma signature"), QStringLiteral("Jean")}});
            store.addCost(0.0125);
            store.setMeetings({meeting});
            store.flush();
            // One file per collection, under these names; all seven must exist after the single
            // flush.
            for (const char *file : {"history.json", "words.json", "corrections.json", "fixes.json", "snippets.json",
                                     "costs.json", "meetings.json"})
                QVERIFY2(QFile::exists(tmp.filePath(QString::fromLatin1(file))), file);
            const QJsonArray history = QJsonDocument::fromJson(TestEnv::readFile(tmp.filePath("history.json"))).array();
            QCOMPARE(history.size(), 1);
            QCOMPARE(history.at(0).toObject().value("id").toString(), uuidText(d.id));
            // Byte for byte: a compact JSON array, with no blanks and no trailing newline.
            QCOMPARE(TestEnv::readFile(tmp.filePath("words.json")), QByteArray("[\"Kubernetes\",\"Ombry\"]"));
        }
        // The first Store is gone by now, so this one reads only from the files, and equality
        // proves the round trip.
        Store again(tmp.path());
        QCOMPARE(again.dictations(), QList<Dictation>{d});
        QCOMPARE(again.words(), (QStringList{QStringLiteral("Kubernetes"), QStringLiteral("Ombry")}));
        QCOMPARE(again.corrections().size(), 1);
        QCOMPARE(again.fixes(), QList<CorrectionRecord>{record});
        QCOMPARE(again.snippets().size(), 1);
        QCOMPARE(again.costs().size(), 1);
        QCOMPARE(again.costs().first().amount, 0.0125);
        QCOMPARE(again.meetings(), QList<Meeting>{meeting});
        // The single dictation "Bonjour à tous" gives 3 words.
        QCOMPARE(again.totalWords(), qint64(3));
    }

    // A file that exists but cannot be used loads empty and is moved aside untouched.
    void unreadableFileIsSetAsideAndSurvives_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        // The file stops inside a date string, so it is not valid JSON.
        QTest::newRow("truncated history") << QStringLiteral("history.json")
                                           << QByteArray("[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"date\":\"20");
        // Its only record has a date with a fractional second, which does not read, so the
        // collection loads empty and the file goes aside.
        QTest::newRow("fractional seconds")
            << QStringLiteral("history.json")
            << QByteArray("[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"date\":\"2026-01-02T03:04:05.5Z\","
                          "\"appName\":\"a\",\"finalText\":\"a\",\"rawText\":\"a\",\"duration\":1}]");
        // Valid JSON of the wrong shape: an object where an array of strings is expected.
        QTest::newRow("words of the wrong type") << QStringLiteral("words.json") << QByteArray("{\"a\":1}");
        // An empty file exists but holds nothing usable; it is set aside like the others.
        QTest::newRow("empty costs") << QStringLiteral("costs.json") << QByteArray();
    }
    void unreadableFileIsSetAsideAndSurvives()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QTemporaryDir tmp;
        QVERIFY(TestEnv::writeFile(tmp.filePath(file), bytes));
        // The log is written in the background, so this wait makes logBefore hold everything
        // logged so far; the later slice then holds only what this Store adds.
        Log::waitUntilWritten();
        const QByteArray logBefore = TestEnv::readFile(Log::path());
        {
            Store store(tmp.path());
            QVERIFY(store.dictations().isEmpty() && store.words().isEmpty() && store.costs().isEmpty());
            // Moved, not copied: the original name is free for the next save.
            QVERIFY(!QFile::exists(tmp.filePath(file)));
            const QStringList aside = setAsideFiles(tmp.path(), file);
            QCOMPARE(aside.size(), 1);
            QCOMPARE(TestEnv::readFile(tmp.filePath(aside.first())), bytes);

            // New data does not touch the set-aside bytes.
            store.add(dictation(QStringLiteral("nouvelle dictée"), now()));
            store.setWords({QStringLiteral("mot")});
            store.addCost(1);
            store.flush();
            QCOMPARE(TestEnv::readFile(tmp.filePath(aside.first())), bytes);
            QCOMPARE(setAsideFiles(tmp.path(), file).size(), 1);
        }
        Log::waitUntilWritten();
        // Only the part of the log written since logBefore is searched, so an older line about the
        // same file cannot satisfy the check.
        const QByteArray logAfter = TestEnv::readFile(Log::path()).mid(logBefore.size());
        QVERIFY2(logAfter.contains(QByteArray("stockage: " + file.toUtf8())), logAfter.constData());
        // The next start reads the new file normally and sets nothing more aside.
        Store again(tmp.path());
        QCOMPARE(setAsideFiles(tmp.path(), file).size(), 1);
        // One dictation, one word and one cost were written above, so 3 entries, whichever file
        // had been unreadable.
        QCOMPARE(again.dictations().size() + again.words().size() + again.costs().size(), 3);
    }

    // Where some records of a file do not read, the others stay in view, and the
    // whole file goes aside untouched.
    void partlyReadableFileKeepsTheRest_data()
    {
        // Builds history record n: its id ends in n and its text is "mot" + n, so the ids differ
        // for 1 to 9. date is put in as given, so an empty string makes that record unreadable.
        const auto entry = [](int n, const char *date) -> QByteArray {
            return QByteArray("{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964F") + QByteArray::number(n)
                   + "\",\"date\":\"" + date + "\",\"appName\":\"a\",\"finalText\":\"mot" + QByteArray::number(n)
                   + "\",\"rawText\":\"mot\",\"duration\":1}";
        };
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("notice");
        // Seven records with the third dated empty: six stay in view and the notice names the
        // set-aside copy.
        QTest::newRow("history, an empty date among seven")
            << "history.json"
            << "[" + entry(1, "2026-01-01T10:00:00Z") + "," + entry(2, "2026-01-02T10:00:00Z") + ","
                   + entry(3, "") + "," + entry(4, "2026-01-04T10:00:00Z") + "," + entry(5, "2026-01-05T10:00:00Z")
                   + "," + entry(6, "2026-01-06T10:00:00Z") + "," + entry(7, "2026-01-07T10:00:00Z") + "]"
            << 6 << "Des entrées de l'historique étaient illisibles, les autres sont affichées : le fichier complet est mis de côté dans history.json.illisible-";
        // The second record is cut after 50 bytes, so the array never closes. The row still
        // expects the complete first record to load.
        QTest::newRow("history cut in its last record")
            << "history.json" << "[" + entry(1, "2026-01-01T10:00:00Z") + "," + QByteArray(entry(2, "2026-01-02T10:00:00Z")).left(50)
            << 1 << "Des entrées de l'historique";
        // The middle cost has an empty date and no amount and is dropped; the two others stay.
        QTest::newRow("costs, one without amount")
            << "costs.json" << QByteArray("[{\"date\":\"2026-01-01T10:00:00Z\",\"amount\":0.5},{\"date\":\"\"},"
                                          "{\"date\":\"2026-01-02T10:00:00Z\",\"amount\":0.25}]")
            << 2 << "Des entrées des dépenses";
        // A number among strings is dropped; the two strings stay.
        QTest::newRow("words, a number among them") << "words.json" << QByteArray("[\"un\",2,\"trois\"]") << 2
                                                    << "Des entrées de la liste des mots";
    }
    void partlyReadableFileKeepsTheRest()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(int, kept);
        QFETCH(QString, notice);
        QTemporaryDir tmp;
        QVERIFY(TestEnv::writeFile(tmp.filePath(file), bytes));
        // Maps the seeded file to its collection for UnreadableNotice and wasSetAside; any name
        // other than history or costs is taken as words.
        const Store::Collection collection = file == "history.json" ? Store::Collection::History
                                             : file == "costs.json" ? Store::Collection::Costs
                                                                    : Store::Collection::Words;
        // Only one file is seeded, so the sum over the three collections is what that file kept.
        const auto count = [&](const Store &s) {
            return s.dictations().size() + s.costs().size() + s.words().size();
        };
        {
            Store store(tmp.path());
            QCOMPARE(count(store), kept);
            const QStringList aside = setAsideFiles(tmp.path(), file);
            QCOMPARE(aside.size(), 1);
            QCOMPARE(TestEnv::readFile(tmp.filePath(aside.first())), bytes);
            const QString text = UnreadableNotice::text(&store, collection);
            // Compared by prefix, since the notice ends with the set-aside name, whose suffix the
            // test does not know.
            QVERIFY2(text.startsWith(notice), qPrintable(text));
            // What was kept is written back with the next change; the aside copy stays.
            store.add(dictation(QStringLiteral("nouvelle"), now()));
            // Words are added to what was kept, so the kept words are written back as well.
            store.setWords(store.words() + QStringList{QStringLiteral("nouveau")});
            store.addCost(1);
            store.flush();
            QCOMPARE(TestEnv::readFile(tmp.filePath(aside.first())), bytes);
        }
        Store again(tmp.path());
        // One dictation, one word and one cost were added, so 3 more than were kept.
        QCOMPARE(count(again), kept + 3);
        // The kept records were rewritten in a readable form, so the next start sets nothing
        // aside.
        QVERIFY(!again.wasSetAside(collection));
    }

    // Dates that read are written back so that they read again as the same instants.
    void edgeDatesSurviveASave_data()
    {
        QTest::addColumn<QByteArray>("date");
        // 23:59:59 at -12:00 is 11:59:59 of the next day in UTC, one year past the last four-digit
        // year. The next row reaches one year before the first in the same way.
        QTest::newRow("year 10000 in UTC") << QByteArray("9999-12-31T23:59:59-12:00");
        QTest::newRow("year 0 in UTC") << QByteArray("0001-01-01T00:00:00+12:00");
        QTest::newRow("last second of year 9999") << QByteArray("9999-12-31T23:59:59Z");
        QTest::newRow("first second of year 1") << QByteArray("0001-01-01T00:00:00Z");
    }
    void edgeDatesSurviveASave()
    {
        QFETCH(QByteArray, date);
        QTemporaryDir tmp;
        QVERIFY(TestEnv::writeFile(tmp.filePath("history.json"),
                                   "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"date\":\"" + date
                                       + "\",\"appName\":\"a\",\"finalText\":\"a\",\"rawText\":\"a\",\"duration\":1}]"));
        QVERIFY(TestEnv::writeFile(tmp.filePath("costs.json"), "[{\"date\":\"" + date + "\",\"amount\":0.5}]"));
        // Kept from the first Store so that the later check compares the instant, not the text of
        // the date.
        QDateTime loaded;
        {
            Store store(tmp.path());
            QCOMPARE(store.dictations().size(), 1);
            loaded = store.dictations().first().date;
            store.add(dictation(QStringLiteral("une dictée"), now()));
            store.addCost(0.25);
            store.flush();
        }
        const QByteArray history = TestEnv::readFile(tmp.filePath("history.json"));
        // An empty date string would mean the instant was lost when written, and such a record
        // would not read again.
        QVERIFY2(!history.contains("\"date\":\"\""), history.constData());
        Store again(tmp.path());
        QVERIFY(!again.wasSetAside(Store::Collection::History) && !again.wasSetAside(Store::Collection::Costs));
        QCOMPARE(again.dictations().size(), 2);
        // The loaded record is last, so add is expected to put the new dictation in front.
        QCOMPARE(again.dictations().last().date.toMSecsSinceEpoch(), loaded.toMSecsSinceEpoch());
        QCOMPARE(again.costs().size(), 2);
        // Costs keep the loaded entry first, so addCost is expected to append.
        QCOMPARE(again.costs().first().date.toMSecsSinceEpoch(), loaded.toMSecsSinceEpoch());
    }

    // Saves written by the flush at exit (the display died and Qt ended the
    // process) carry their dates, and the next start reads them.
    void savesWrittenWhileTheProcessEndsKeepTheirDates()
    {
        QTemporaryDir tmp;
        QProcess writer;
        // The helper program gets the folder and is expected to end with exit code 1 after its
        // saves. Each of its two files must then hold one record whose date parses.
        writer.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/store_at_exit"), {tmp.path()});
        QVERIFY(writer.waitForFinished(TestEnv::kStateBoundMs));
        QCOMPARE(writer.exitCode(), 1);
        for (const QString file : {QStringLiteral("history.json"), QStringLiteral("costs.json")}) {
            const QJsonArray list = QJsonDocument::fromJson(TestEnv::readFile(tmp.filePath(file))).array();
            QCOMPARE(list.size(), 1);
            const QString date = list.first().toObject().value(QStringLiteral("date")).toString();
            // An empty result from parseDate means the date was written in a form the reader
            // refuses; the message shows the text between guillemets.
            QVERIFY2(Records::parseDate(date), qPrintable(file + QStringLiteral(": « ") + date + QStringLiteral(" »")));
        }
        Store again(tmp.path());
        QCOMPARE(again.dictations().size(), 1);
        QCOMPARE(again.costs().size(), 1);
        QVERIFY(!again.wasSetAside(Store::Collection::History));
    }

    void fileThatCannotBeOpenedIsSetAside()
    {
        // A folder where the file should be: it exists but cannot be read.
        QTemporaryDir tmp;
        // Creating snippets.json/inside makes snippets.json a folder that is not empty.
        QVERIFY(QDir().mkpath(tmp.filePath("snippets.json/inside")));
        Store store(tmp.path());
        // setAsideFiles counts files only, so the folder moved aside is not listed here; it is
        // found with QDir::Dirs below.
        QCOMPARE(setAsideFiles(tmp.path(), QStringLiteral("snippets.json")).size(), 0); // Files only
        QVERIFY(!QFileInfo::exists(tmp.filePath("snippets.json")));
        store.setSnippets({{QUuid::createUuid(), QStringLiteral("x"), QStringLiteral("y")}});
        store.flush();
        // The folder is out of the way, so the save writes a regular file under the original name.
        QVERIFY(QFileInfo(tmp.filePath("snippets.json")).isFile());
        const QStringList aside = QDir(tmp.path()).entryList({QStringLiteral("snippets.json.illisible-*")}, QDir::Dirs);
        QCOMPARE(aside.size(), 1);
        // The folder went aside with its contents.
        QVERIFY(QFileInfo::exists(tmp.filePath(aside.first() + QStringLiteral("/inside"))));
    }

    void burstOfChangesWritesOnceWithTheLastList()
    {
        // A burst is a second change before the first one's save is due.
        QTemporaryDir tmp;
        Store store(tmp.path());
        QSignalSpy written(&store, &Store::fileWritten);
        store.setSaveDelay(std::chrono::milliseconds(TestEnv::kStateBoundMs));
        // Scheduled with a long delay; the delay is then dropped to 0 before the second change, so
        // only a save that replaced the first can be due at once.
        store.setWords({QStringLiteral("premier")});
        store.setSaveDelay(std::chrono::milliseconds(0));
        store.setWords({QStringLiteral("second")});
        // The second change's save took the waiting one's place, and is due now.
        QVERIFY(TestEnv::waitForState([&] { return written.count() >= 1; }));
        // Whatever was still scheduled is written now.
        store.flush();
        // Delivers any queued fileWritten, so that a second write would show in the count.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(written.count(), 1);
        // The spy's first argument is the name of the file written.
        QCOMPARE(written.first().first().toString(), QStringLiteral("words.json"));
        QCOMPARE(TestEnv::readFile(tmp.filePath("words.json")), QByteArray("[\"second\"]"));
    }

    void equalAssignmentStillSavesButDoesNotNotify()
    {
        QTemporaryDir tmp;
        Store store(tmp.path());
        store.setWords({QStringLiteral("a")});
        store.flush();
        // Removing the file shows whether the next, equal assignment still schedules a save.
        QFile::remove(tmp.filePath("words.json"));
        QSignalSpy changed(&store, &Store::wordsChanged);
        store.setWords({QStringLiteral("a")});
        // An equal list emits no wordsChanged.
        QCOMPARE(changed.count(), 0);
        store.flush();
        // The equal list is still written.
        QCOMPARE(TestEnv::readFile(tmp.filePath("words.json")), QByteArray("[\"a\"]"));
    }

    void changesToDifferentFilesDoNotCancelEachOther()
    {
        QTemporaryDir tmp;
        Store store(tmp.path());
        QSignalSpy written(&store, &Store::fileWritten);
        store.setWords({QStringLiteral("a")});
        store.addCost(0.5);
        store.addFix(CorrectionRecord{});
        // Saves are kept per file, so three changes to three files give three writes and none
        // replaces another.
        QVERIFY(TestEnv::waitForState([&] { return written.count() >= 3; }));
        QStringList files;
        for (const auto &args : written)
            files << args.first().toString();
        // Writes may end in any order, so the names are sorted before comparing.
        files.sort();
        QCOMPARE(files, (QStringList{"costs.json", "fixes.json", "words.json"}));
    }

    void quittingSoonAfterAChangeStillWritesIt()
    {
        QTemporaryDir tmp;
        Store store(tmp.path());
        store.setSaveDelay(std::chrono::milliseconds(TestEnv::kStateBoundMs));
        store.setWords({QStringLiteral("à la sortie")});
        // Lets anything already due finish; the save delayed by kStateBoundMs is not due, so the
        // file must still be absent.
        store.waitForIo();
        QVERIFY(!QFile::exists(tmp.filePath("words.json"))); // still waiting when the application quits
        store.flush();
        QCOMPARE(TestEnv::readFile(tmp.filePath("words.json")), QByteArray("[\"à la sortie\"]"));
        // A second flush with nothing scheduled returns at once and writes nothing.
        QFile::remove(tmp.filePath("words.json"));
        store.flush();
        QVERIFY(!QFile::exists(tmp.filePath("words.json")));
    }

    void failedWriteIsTriedAgain()
    {
        QTemporaryDir tmp;
        Store store(tmp.path());
        // A folder in the way: the atomic replace fails.
        QVERIFY(QDir().mkpath(tmp.filePath("words.json/bloque")));
        Log::waitUntilWritten();
        // Log size before the change, so that only the lines written after it are searched.
        const qsizetype logBefore = TestEnv::readFile(Log::path()).size();
        store.setWords({QStringLiteral("sauvé")});
        // Waited for, not timed: a loaded machine writes late.
        QVERIFY(TestEnv::waitForState([&] {
            Log::waitUntilWritten();
            return TestEnv::readFile(Log::path()).mid(logBefore).contains("stockage: words.json non écrit");
        }));
        // The failed write left the blocking folder where it was.
        QVERIFY(QFileInfo(tmp.filePath("words.json")).isDir());
        QVERIFY(QDir(tmp.filePath("words.json")).removeRecursively());
        store.flush(); // at quit, the failed save gets its last chance
        QCOMPARE(TestEnv::readFile(tmp.filePath("words.json")), QByteArray("[\"sauvé\"]"));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files), QStringList{QStringLiteral("words.json")}); // no temporary left
    }

    // No flush is called: destroying the Store must write the scheduled history on its own.
    void destroyingTheStoreWritesWhatIsScheduled()
    {
        QTemporaryDir tmp;
        {
            Store store(tmp.path());
            store.add(dictation(QStringLiteral("un deux"), now()));
        }
        QCOMPARE(QJsonDocument::fromJson(TestEnv::readFile(tmp.filePath("history.json"))).array().size(), 1);
    }

    void writesHappenOnTheStoreThread()
    {
        // The save encodes on "ombry.store.io": the main thread only schedules.
        QTemporaryDir tmp;
        Store store(tmp.path());
        // The long delay keeps the save scheduled while the 2000-entry list is set.
        store.setSaveDelay(std::chrono::milliseconds(TestEnv::kStateBoundMs));
        QList<Dictation> big;
        for (int i = 0; i < 2000; ++i)
            big.append(dictation(QStringLiteral("mot %1").arg(i), now()));
        store.setDictations(big);
        // Nothing on disk yet: setDictations only scheduled a save.
        QVERIFY(!QFile::exists(tmp.filePath("history.json")));
        // The newer save replaces the waiting one.
        store.add(dictation(QStringLiteral("après"), now()));
        store.waitForIo();
        // waitForIo does not bring the delayed save forward.
        QVERIFY(!QFile::exists(tmp.filePath("history.json")));
        store.flush();
        // 2000 + 1 = 2001 records: the one save written holds both changes.
        QCOMPARE(QJsonDocument::fromJson(TestEnv::readFile(tmp.filePath("history.json"))).array().size(), 2001);
    }

    void pruneAudioDeletesOnlyOlderThanThirtyDays()
    {
        QTemporaryDir tmp;
        const QDateTime t = now();
        // Ages relative to t: 29 days, 30 days less 5 seconds (2592000 s is 30 × 86400), 31 days,
        // 40 days with no recording, and 31 days with no text. Only the 31-day dictation with text
        // should lose its recording.
        QList<Dictation> list = {
            dictation(QStringLiteral("récente"), t.addDays(-29), QStringLiteral("new.wav")),
            dictation(QStringLiteral("au seuil"), t.addSecs(-2592000 + 5), QStringLiteral("edge.wav")),
            dictation(QStringLiteral("vieille"), t.addDays(-31), QStringLiteral("old.wav")),
            dictation(QStringLiteral("vieille sans son"), t.addDays(-40)),
            // Kept without text: its recording is all there is of it.
            dictation(QString(), t.addDays(-31), QStringLiteral("kept.wav")),
        };
        {
            // A first Store writes the recordings and the history, and its destruction saves them,
            // so the second Store starts from disk.
            Store seed(tmp.path());
            for (const char *f : {"new.wav", "edge.wav", "old.wav", "kept.wav"})
                QVERIFY(seed.writeRecording(QString::fromLatin1(f), QByteArray(44, '\0')));
            seed.setDictations(list);
        }
        Store store(tmp.path());
        QSignalSpy written(&store, &Store::fileWritten);
        store.pruneAudio();
        store.flush();
        QVERIFY(QFile::exists(tmp.filePath("Audio/new.wav")));
        QVERIFY(QFile::exists(tmp.filePath("Audio/edge.wav")));
        QVERIFY(!QFile::exists(tmp.filePath("Audio/old.wav")));
        QVERIFY(QFile::exists(tmp.filePath("Audio/kept.wav")));
        // Pruning removes recordings, not dictations: all five stay, in their order.
        QCOMPARE(store.dictations().size(), 5);
        QCOMPARE(store.dictations().at(4).audioFile, std::optional<QString>(QStringLiteral("kept.wav")));
        // Index 2 is the 31-day dictation with text: its file was deleted and its audioFile
        // cleared.
        QCOMPARE(store.dictations().at(2).audioFile, std::nullopt);
        QCOMPARE(store.dictations().at(0).audioFile, std::optional<QString>(QStringLiteral("new.wav")));
        // A local-file URL while a recording is set, and an empty URL once it is cleared.
        QVERIFY(store.audioURL(store.dictations().at(0)).isLocalFile());
        QVERIFY(store.audioURL(store.dictations().at(2)).isEmpty());

        // Nothing left to prune: no rewrite of the history.
        QCoreApplication::processEvents();
        written.clear();
        store.pruneAudio();
        store.flush();
        QCoreApplication::sendPostedEvents();
        // A prune that finds nothing to delete causes no history write.
        QCOMPARE(written.count(), 0);
    }

    void audioURLOfARecordingDeletedByHandIsEmpty()
    {
        QTemporaryDir tmp;
        Store store(tmp.path());
        QVERIFY(store.writeRecording(QStringLiteral("X.wav"), "RIFF"));
        const Dictation d = dictation(QStringLiteral("a"), now(), QStringLiteral("X.wav"));
        // While the file exists, the URL points at Audio/X.wav under the data folder.
        QCOMPARE(store.audioURL(d), QUrl::fromLocalFile(tmp.filePath("Audio/X.wav")));
        QFile::remove(tmp.filePath("Audio/X.wav"));
        // Once the file is gone, the URL is empty even though the dictation still names the
        // recording.
        QVERIFY(store.audioURL(d).isEmpty());
        // A name with a parent step is refused, and nothing is written beside the data folder.
        QVERIFY(!store.writeRecording(QStringLiteral("../evil.wav"), "RIFF"));
        QVERIFY(!QFile::exists(tmp.filePath("evil.wav")));
    }

    // A recording saved on the store's thread: written once flushed, also after
    // an erase removed its folder; a name that is not a plain file name writes nothing.
    void saveRecordingOnTheStoreThread_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("eraseFirst");
        QTest::addColumn<bool>("written");
        QTest::newRow("plain name") << "0F1E2D3C-0000-4000-8000-000000000001.wav" << false << true;
        // The erase removes the Audio folder, so the save must create it again.
        QTest::newRow("after an erase") << "A.wav" << true << true;
        QTest::newRow("parent folder") << "../evil.wav" << false << false;
        QTest::newRow("sub-folder") << "x/evil.wav" << false << false;
        // An empty name is refused like the others.
        QTest::newRow("empty") << "" << false << false;
    }
    void saveRecordingOnTheStoreThread()
    {
        QFETCH(QString, name);
        QFETCH(bool, eraseFirst);
        QFETCH(bool, written);
        QTemporaryDir tmp;
        Store store(tmp.path());
        if (eraseFirst)
            store.eraseEverything();
        const QByteArray wav = QByteArray("RIFF") + QByteArray(2000, '\x5');
        // saveRecording only schedules the write; the flush carries it out.
        store.saveRecording(name, wav);
        store.flush();
        if (written)
            QCOMPARE(TestEnv::readFile(tmp.filePath(QStringLiteral("Audio/") + name)), wav);
        QStringList files;
        // Lists every file, hidden ones and those in subfolders included, so a leftover temporary
        // or a write outside Audio would show.
        QDirIterator it(tmp.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(tmp.path()).relativeFilePath(it.next());
        // Either exactly the one recording or no file at all.
        QCOMPARE(files, written ? QStringList{QStringLiteral("Audio/") + name} : QStringList{});
    }

    void clearHistoryEmptiesBothHistoriesAndRecordings()
    {
        QTemporaryDir tmp;
        Store store(tmp.path());
        QVERIFY(store.writeRecording(QStringLiteral("A.wav"), "RIFF"));
        store.add(dictation(QStringLiteral("un deux trois"), now(), QStringLiteral("A.wav")));
        store.addFix(CorrectionRecord{});
        // Words are not history: this checks that clearHistory leaves other collections alone.
        store.setWords({QStringLiteral("garde")});
        store.clearHistory();
        // The recording is deleted at once, before any flush.
        QVERIFY(!QFile::exists(tmp.filePath("Audio/A.wav")));
        QVERIFY(store.dictations().isEmpty() && store.fixes().isEmpty());
        QCOMPARE(store.totalWords(), qint64(0));
        store.flush();
        // Cleared collections are written as empty arrays, not deleted.
        QCOMPARE(TestEnv::readFile(tmp.filePath("history.json")), QByteArray("[]"));
        QCOMPARE(TestEnv::readFile(tmp.filePath("fixes.json")), QByteArray("[]"));
        QCOMPARE(store.words(), QStringList{QStringLiteral("garde")});
    }

    // A recording name that is not a plain file name never reaches a path: clearing,
    // pruning and locating leave whatever it points at alone.
    void recordingNamesNeverLeaveTheAudioFolder_data()
    {
        QTest::addColumn<QString>("audioFile");
        QTest::addColumn<bool>("fromFile"); // read from history.json, else assigned in memory
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("victim"); // relative to the data folder
        // Joined to the Audio folder, ../../victim leads to the data folder's parent, which is
        // ../victim from the data folder.
        QTest::newRow("history file, clear") << "../../victim" << true << "clear" << "../victim";
        QTest::newRow("history file, prune") << "../../victim" << true << "prune" << "../victim";
        QTest::newRow("in memory, clear") << "../../victim" << false << "clear" << "../victim";
        QTest::newRow("in memory, prune") << "../../victim" << false << "prune" << "../victim";
        QTest::newRow("in memory, locate") << "../../victim" << false << "locate" << "../victim";
        // From Audio, ../keys.json lands on keys.json in the data folder.
        QTest::newRow("key file, clear") << "../keys.json" << false << "clear" << "keys.json";
        QTest::newRow("key file, prune") << "../keys.json" << false << "prune" << "keys.json";
        // ../journal.log lands on journal.log in the data folder; prune must not delete it.
        QTest::newRow("log, prune") << "../journal.log" << false << "prune" << "journal.log";
        // A leading slash followed by a parent step, resolved from Audio, points at victim in the
        // data folder.
        QTest::newRow("leading slash, clear") << "/../victim" << false << "clear" << "victim";
    }
    void recordingNamesNeverLeaveTheAudioFolder()
    {
        QFETCH(QString, audioFile);
        QFETCH(bool, fromFile);
        QFETCH(QString, operation);
        QFETCH(QString, victim);
        QTemporaryDir tmp;
        // Nested under a/b so that the parent steps stay inside the temporary folder.
        const QString data = tmp.filePath(QStringLiteral("a/b/Ombry Voice"));
        QVERIFY(QDir().mkpath(data + QStringLiteral("/Audio")));
        // The file that each row must leave in place with its content.
        const QString target = QDir::cleanPath(data + QLatin1Char('/') + victim);
        if (!QFileInfo(target).isDir())
            QVERIFY(TestEnv::writeFile(target, "à garder"));
        // A proper recording in Audio, which must also survive.
        QVERIFY(TestEnv::writeFile(data + QStringLiteral("/Audio/kept.wav"), "RIFF"));
        const Dictation old = dictation(QStringLiteral("vieille"), now().addDays(-40), audioFile);
        if (fromFile)
            QVERIFY(TestEnv::writeFile(data + QStringLiteral("/history.json"), Records::encodeArray(QList<Dictation>{old})));

        Store store(data);
        if (fromFile) {
            QCOMPARE(store.dictations().size(), 1);
            // The bad name read from the file is dropped on load, so the dictation has no
            // recording.
            QCOMPARE(store.dictations().first().audioFile, std::nullopt);
        } else {
            // Assigned in memory, the name skips the check on load, so clear, prune and audioURL
            // must refuse it themselves.
            store.setDictations({old});
        }
        if (operation == QLatin1String("clear"))
            store.clearHistory();
        else if (operation == QLatin1String("prune"))
            store.pruneAudio();
        else
            QVERIFY(store.audioURL(old).isEmpty());
        store.flush();
        // flush writes what is scheduled, and waitForIo lets outstanding store I/O end before the
        // files are checked.
        store.waitForIo();

        QVERIFY(QFileInfo::exists(target));
        if (QFileInfo(target).isFile())
            QCOMPARE(TestEnv::readFile(target), QByteArray("à garder"));
        QVERIFY(QFileInfo::exists(data + QStringLiteral("/Audio/kept.wav")));
    }

    // The data folder, the audio folder and every file the store writes there are
    // owner-only, also under an open umask; looser modes left from before are
    // tightened when the store starts.
    void dataIsOwnerOnly_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new folder") << false;
        QTest::newRow("looser modes from before") << true;
    }
    void dataIsOwnerOnly()
    {
        QFETCH(bool, existing);
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("Ombry Voice"));
        const QStringList collections = {"history.json", "words.json", "corrections.json", "fixes.json",
                                         "snippets.json", "costs.json", "meetings.json"};
        const QStringList others = {"keys.json", "journal.log", "Audio/A.wav", "words.json.illisible-20260101T000000Z",
                                    "reunion-en-cours.wav", "dictee-en-cours-0E2B0C1A-5F8D-4C84-9E43-2C0B6F1D7A11.wav"};
        // With umask 0, any mode the store does not set itself would come out open. The old umask
        // is restored after the Store is gone.
        const mode_t old = ::umask(0);
        if (existing) {
            // Modes from before: folder 0755, Audio 0777, and every known file 0644.
            QVERIFY(QDir().mkpath(dir + QStringLiteral("/Audio")));
            ::chmod(QFile::encodeName(dir).constData(), 0755);
            ::chmod(QFile::encodeName(dir + QStringLiteral("/Audio")).constData(), 0777);
            QVERIFY(TestEnv::writeFile(dir + QStringLiteral("/history.json"), "[]"));
            QVERIFY(TestEnv::writeFile(dir + QStringLiteral("/words.json"), "[\"mot\"]"));
            for (const QString &f : others)
                QVERIFY(TestEnv::writeFile(dir + QLatin1Char('/') + f, "x"));
            for (const QString &f : collections + others)
                ::chmod(QFile::encodeName(dir + QLatin1Char('/') + f).constData(), 0644);
            // autre.txt is not one of the store's files: its 0644 must stay.
            QVERIFY(TestEnv::writeFile(dir + QStringLiteral("/autre.txt"), "pas à nous"));
            ::chmod(QFile::encodeName(dir + QStringLiteral("/autre.txt")).constData(), 0644);
        }
        {
            Store store(dir);
            // waitForIo before the modes are read, so the start's work on the folder is complete.
            store.waitForIo();
            if (existing) {
                QCOMPARE(store.words(), QStringList{QStringLiteral("mot")});
                // Besides the collections, the key file, the journal, a set-aside copy, a
                // recording and the recordings under way must all be 0600.
                for (const QString &f : QStringList{"history.json", "words.json"} + others)
                    QCOMPARE(modeOf(dir + QLatin1Char('/') + f), mode_t(0600));
            }
            QVERIFY(store.writeRecording(QStringLiteral("B.wav"), "RIFF"));
            store.add(dictation(QStringLiteral("un"), now(), QStringLiteral("B.wav")));
            store.setWords({QStringLiteral("a")});
            store.setCorrections({{QUuid::createUuid(), QStringLiteral("a"), QStringLiteral("b")}});
            store.addFix(CorrectionRecord{});
            store.setSnippets({{QUuid::createUuid(), QStringLiteral("x"), QStringLiteral("y")}});
            store.addCost(1);
            store.setMeetings({Meeting{}});
            store.flush();
        }
        ::umask(old);
        QCOMPARE(modeOf(dir), mode_t(0700));
        QCOMPARE(modeOf(dir + QStringLiteral("/Audio")), mode_t(0700));
        QCOMPARE(modeOf(dir + QStringLiteral("/Audio/B.wav")), mode_t(0600));
        for (const QString &f : collections)
            QVERIFY2(modeOf(dir + QLatin1Char('/') + f) == 0600, qPrintable(f));
        if (existing)
            QCOMPARE(modeOf(dir + QStringLiteral("/autre.txt")), mode_t(0644));
        // The shared data folder too.
        QCOMPARE(modeOf(Store::folder()), mode_t(0700));
        QCOMPARE(modeOf(Store::audioFolder()), mode_t(0700));
    }

    // Each page says in its own words that its file was set aside.
    void unreadableNotice_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Store::Collection>("collection");
        QTest::addColumn<QString>("notice"); // before the set-aside name
        QTest::newRow("words") << "words.json" << Store::Collection::Words
                               << "La liste des mots était illisible : mise de côté dans words.json.illisible-";
        QTest::newRow("meetings") << "meetings.json" << Store::Collection::Meetings
                                  << "Les réunions étaient illisibles : mises de côté dans meetings.json.illisible-";
        // A set-aside words file gives no notice on the meetings page.
        QTest::newRow("another file") << "words.json" << Store::Collection::Meetings << QString();
    }
    void unreadableNotice()
    {
        QFETCH(QString, file);
        QFETCH(Store::Collection, collection);
        QFETCH(QString, notice);
        QTemporaryDir tmp;
        // Not JSON at all, so the whole file goes aside.
        QVERIFY(TestEnv::writeFile(tmp.filePath(file), "{pas du json"));
        Store store(tmp.path());
        const QString text = UnreadableNotice::text(&store, collection);
        // Starts with the expected words, and is empty exactly when no notice is expected.
        QVERIFY2(text.startsWith(notice) && text.isEmpty() == notice.isEmpty(), qPrintable(text));
        if (!text.isEmpty())
            QVERIFY(QFile::exists(tmp.filePath(text.section(QStringLiteral("dans "), 1))));
    }

    // A collection file past the bound is set aside unread, said in the journal
    // and on its page, whatever it holds: the start's memory is not its size.
    void oversizedFileIsSetAsideUnread_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Store::Collection>("collection");
        QTest::newRow("history") << "history.json" << Store::Collection::History;
        QTest::newRow("words") << "words.json" << Store::Collection::Words;
        QTest::newRow("corrections") << "corrections.json" << Store::Collection::Corrections;
        QTest::newRow("fixes") << "fixes.json" << Store::Collection::Fixes;
        QTest::newRow("snippets") << "snippets.json" << Store::Collection::Snippets;
        QTest::newRow("costs") << "costs.json" << Store::Collection::Costs;
        QTest::newRow("meetings") << "meetings.json" << Store::Collection::Meetings;
    }
    void oversizedFileIsSetAsideUnread()
    {
        QFETCH(QString, file);
        QFETCH(Store::Collection, collection);
        QTemporaryDir tmp;
        {
            QFile sparse(tmp.filePath(file));
            QVERIFY(sparse.open(QIODevice::WriteOnly));
            // Made one byte longer than kMaxCollectionBytes without writing any content; the size
            // alone must decide.
            QVERIFY(sparse.resize(PrivateFiles::kMaxCollectionBytes + 1));
        }
        Log::waitUntilWritten();
        const qsizetype logBefore = TestEnv::readFile(Log::path()).size();
        Store store(tmp.path());
        QVERIFY(store.wasSetAside(collection));
        QVERIFY(!UnreadableNotice::text(&store, collection).isEmpty());
        QVERIFY(!QFileInfo::exists(tmp.filePath(file)));
        const QStringList aside = setAsideFiles(tmp.path(), file);
        QCOMPARE(aside.size(), 1);
        // Moved whole: the copy keeps its full size.
        QCOMPARE(QFileInfo(tmp.filePath(aside.first())).size(), PrivateFiles::kMaxCollectionBytes + 1);
        Log::waitUntilWritten();
        const QByteArray logged = TestEnv::readFile(Log::path()).mid(logBefore);
        // The journal names the file, says it is too large and unread, and gives where it went.
        QVERIFY2(logged.contains(QByteArray("stockage: " + file.toUtf8() + " trop volumineux, non lu, mis de côté sous ")),
                 logged.constData());
    }

    void eraseEverythingRemovesEveryFileAndWritesNothingBack()
    {
        QTemporaryDir tmp;
        // An unreadable meetings file, so a set-aside copy is there for the erase to remove too.
        QVERIFY(TestEnv::writeFile(tmp.filePath("meetings.json"), "pas du json"));
        Store store(tmp.path());
        QVERIFY(store.writeRecording(QStringLiteral("A.wav"), "RIFF"));
        store.add(dictation(QStringLiteral("un deux"), now(), QStringLiteral("A.wav")));
        store.setWords({QStringLiteral("a")});
        store.flush();
        store.setSnippets({{QUuid::createUuid(), QStringLiteral("x"), QStringLiteral("y")}}); // still scheduled
        // Key file, journal and a file that is not the store's: the erase must remove the first
        // two and keep autre.txt.
        QVERIFY(TestEnv::writeFile(tmp.filePath("keys.json"), "{}"));
        QVERIFY(TestEnv::writeFile(tmp.filePath("journal.log"), "ligne\n"));
        QVERIFY(TestEnv::writeFile(tmp.filePath("autre.txt"), "pas à nous"));
        // Recordings under way, or left by a killed run.
        QVERIFY(TestEnv::writeFile(tmp.filePath("reunion-en-cours.wav"), "RIFF"));
        QVERIFY(TestEnv::writeFile(tmp.filePath("dictee-en-cours-0E2B0C1A-5F8D-4C84-9E43-2C0B6F1D7A11.wav"), "RIFF"));

        QSignalSpy words(&store, &Store::wordsChanged);
        QSignalSpy erased(&store, &Store::erased);
        store.eraseEverything();
        // erased is emitted once, and erasures counts the erase.
        QCOMPARE(erased.count(), 1);
        QCOMPARE(store.erasures(), quint64(1));
        // Written right after the erase: kept.
        QVERIFY(store.writeRecording(QStringLiteral("B.wav"), "RIFF"));
        store.waitForIo();
        QVERIFY(QFile::exists(tmp.filePath("Audio/B.wav")));
        // Removed by hand, so the final listing checks only what the erase itself left.
        QDir(tmp.filePath("Audio")).removeRecursively();
        // wordsChanged once, as the words went from one to none.
        QCOMPARE(words.count(), 1);
        QVERIFY(store.dictations().isEmpty() && store.words().isEmpty() && store.snippets().isEmpty());
        QCOMPARE(store.totalWords(), qint64(0));
        // A save that outlived the erase would be written now.
        QVERIFY(TestEnv::drainQueued());
        store.flush();
        // Only the foreign file is left: collections, set-aside copy, keys, journal, recordings
        // under way and Audio are all gone.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("autre.txt")});

        // A recording after the erase finds its folder again.
        QVERIFY(store.writeRecording(QStringLiteral("B.wav"), "RIFF"));
        QVERIFY(QFile::exists(tmp.filePath("Audio/B.wav")));
        // audioFolder belongs to the shared store: after it is removed, asking for it again yields
        // an existing folder.
        QVERIFY(QFileInfo::exists(Store::audioFolder()));
        QDir(Store::audioFolder()).removeRecursively();
        QVERIFY(QFileInfo(Store::audioFolder()).isDir());
    }

    // Links planted in the data folder lead nowhere: with "Audio" a link to the
    // user's music, or a recording a link to a file outside, the start changes no
    // mode there, nothing is read or sent, and an erase deletes nothing of theirs.
    void linksAreNeverFollowed_data()
    {
        QTest::addColumn<bool>("audioLinked");
        QTest::newRow("Audio a link to the user's folder") << true;
        QTest::newRow("a recording a link to a file outside") << false;
    }
    void linksAreNeverFollowed()
    {
        QFETCH(bool, audioLinked);
        QTemporaryDir tmp;
        const QString data = tmp.filePath(QStringLiteral("Ombry Voice"));
        const QString music = tmp.filePath(QStringLiteral("Music"));
        QVERIFY(QDir().mkpath(music));
        QVERIFY(TestEnv::writeFile(music + QStringLiteral("/A.wav"), "chanson"));
        ::chmod(QFile::encodeName(music + QStringLiteral("/A.wav")).constData(), 0644);
        // In the linked case only the data folder is made, so that Audio can be created as the
        // link.
        QVERIFY(QDir().mkpath(audioLinked ? data : data + QStringLiteral("/Audio")));
        const QByteArray link = QFile::encodeName(data + (audioLinked ? QStringLiteral("/Audio") : QStringLiteral("/Audio/A.wav")));
        const QByteArray target = QFile::encodeName(audioLinked ? music : music + QStringLiteral("/A.wav"));
        QCOMPARE(::symlink(target.constData(), link.constData()), 0);
        // The history names A.wav, which leads through the link to the file outside.
        QVERIFY(TestEnv::writeFile(data + QStringLiteral("/history.json"),
                                   Records::encodeArray(QList<Dictation>{dictation(QString(), now(), QStringLiteral("A.wav"))})));
        {
            Store store(data);
            store.waitForIo();
            // The start left the outside file at 0644.
            QCOMPARE(modeOf(music + QStringLiteral("/A.wav")), mode_t(0644));
            const Dictation kept = store.dictations().value(0);
            QVERIFY(store.audioURL(kept).isEmpty());
            // The recording reached through the link is not read, even with a 1 MiB bound (1 <<
            // 20).
            QVERIFY(!store.readRecording(kept, 1 << 20));
            // New recordings go to a real folder of the store, never through the link.
            QVERIFY(store.writeRecording(QStringLiteral("B.wav"), "RIFF"));
            // Both kinds of deletion run with the link in place.
            store.clearHistory();
            store.eraseEverything();
        }
        // The outside folder still holds its one file with its content and mode.
        QCOMPARE(QDir(music).entryList(QDir::Files), QStringList{QStringLiteral("A.wav")});
        QCOMPARE(TestEnv::readFile(music + QStringLiteral("/A.wav")), QByteArray("chanson"));
        QCOMPARE(modeOf(music + QStringLiteral("/A.wav")), mode_t(0644));
    }

    // A write cut by a kill leaves its temporary file, the user's words: the next
    // start and an erase remove it, and nothing else of that kind.
    void cutWritesAreRemoved_data()
    {
        QTest::addColumn<bool>("erase");
        QTest::newRow("at start") << false;
        QTest::newRow("by an erase") << true;
    }
    void cutWritesAreRemoved()
    {
        QFETCH(bool, erase);
        QTemporaryDir tmp;
        // In the erase case the Store exists before the temporaries are planted and the erase
        // removes them. Otherwise the Store is built afterwards, and its start must remove them.
        Store *early = nullptr;
        std::unique_ptr<Store> store;
        if (erase) {
            store = std::make_unique<Store>(tmp.path());
            early = store.get();
        }
        // A leading dot, the real file's name and a six-character suffix: the form of a cut write
        // of history.json, and of a recording below.
        QVERIFY(TestEnv::writeFile(tmp.filePath(".history.json.a1B2c3"), "[{\"finalText\":\"dicté\""));
        QVERIFY(TestEnv::writeFile(tmp.filePath("Audio/.A.wav.Zz09xY"), "RIFF"));
        // The same form for a file that is not the store's: it must stay.
        QVERIFY(TestEnv::writeFile(tmp.filePath(".autre.txt.a1B2c3"), "pas à nous"));
        if (early)
            early->eraseEverything();
        else
            store = std::make_unique<Store>(tmp.path());
        QVERIFY(!QFileInfo::exists(tmp.filePath(".history.json.a1B2c3")));
        QVERIFY(!QFileInfo::exists(tmp.filePath("Audio/.A.wav.Zz09xY")));
        QVERIFY(QFileInfo::exists(tmp.filePath(".autre.txt.a1B2c3")));
    }

    // A FIFO or a device in place of a data file is not read (it would hang the
    // start or never end): the collection starts empty and the entry is set aside.
    void specialFilesAreNotRead_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("fifo") << true;
        QTest::newRow("link to /dev/zero") << false;
    }
    void specialFilesAreNotRead()
    {
        QFETCH(bool, fifo);
        QTemporaryDir tmp;
        const QByteArray path = QFile::encodeName(tmp.filePath("history.json"));
        // A FIFO, or a link to /dev/zero, in place of history.json; either way the start must not
        // read it.
        QCOMPARE(fifo ? ::mkfifo(path.constData(), 0600) : ::symlink("/dev/zero", path.constData()), 0);
        Store store(tmp.path());
        QVERIFY(store.dictations().isEmpty());
        QVERIFY(store.wasSetAside(Store::Collection::History));
        store.add(dictation(QStringLiteral("un"), now()));
        store.flush();
        // The special entry was set aside, so the save writes a regular file in its place.
        QVERIFY(QFileInfo(tmp.filePath("history.json")).isFile());
    }

    // A folder that refuses writes loses nothing: the store says why, keeps the
    // list in memory through a flush, and writes it once it can.
    void writeFailuresAreToldAndKept_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("problem");
        QTest::newRow("read-only") << EROFS << "Impossible d'enregistrer : dossier en lecture seule";
        QTest::newRow("disk full") << ENOSPC << "Impossible d'enregistrer : disque plein";
    }
    void writeFailuresAreToldAndKept()
    {
        QFETCH(int, error);
        QFETCH(QString, problem);
        QTemporaryDir tmp;
        Store store(tmp.path());
        QSignalSpy failed(&store, &Store::writeFailed);
        // The file layer is made to fail with this errno. The scope guard clears the fault even if
        // a check fails and the test returns early.
        PrivateFiles::setWriteFault(error);
        auto clear = qScopeGuard([] { PrivateFiles::setWriteFault(0); });
        store.add(dictation(QStringLiteral("un deux"), now(), QStringLiteral("A.wav")));
        store.saveRecording(QStringLiteral("A.wav"), "RIFF");
        store.flush();
        // The recording and the history are both listed as not yet saved after the flush.
        QCOMPARE(store.unsaved(), (QStringList{"Audio/A.wav", "history.json"}));
        // One writeFailed per file, delivered later, hence the timed wait.
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, TestEnv::kStateBoundMs);
        // The errno is shown as this text.
        QCOMPARE(failed.first().first().toString(), problem);
        QCOMPARE(store.writeProblem(), problem);
        // A second flush (the quit) tries again and still keeps them.
        store.flush();
        QCOMPARE(store.unsaved().size(), 2);
        // The retry fails again but emits no second signal.
        QCOMPARE(failed.count(), 2); // a retry is not told again
        PrivateFiles::setWriteFault(0);
        store.flush();
        QVERIFY(store.unsaved().isEmpty());
        // The problem text clears once writes succeed, which may happen after flush returns.
        QTRY_VERIFY_WITH_TIMEOUT(store.writeProblem().isEmpty(), TestEnv::kStateBoundMs);
        QCOMPARE(Records::decodeArray<Dictation>(TestEnv::readFile(tmp.filePath("history.json")))->size(), 1);
        QCOMPARE(TestEnv::readFile(tmp.filePath("Audio/A.wav")), QByteArray("RIFF"));
    }

    // What the store is told of a write agrees with what it reads back then: a
    // failure is already among the failing files, a success no longer is (else the
    // banner would miss the one or keep the other).
    void outcomeAgreesWithTheFailingFiles_data()
    {
        QTest::addColumn<QList<int>>("errors"); // of the successive writes of one file
        QTest::newRow("a failure") << QList<int>{EROFS};
        QTest::newRow("written after a failure") << QList<int>{ENOSPC, 0};
    }
    void outcomeAgreesWithTheFailingFiles()
    {
        QFETCH(QList<int>, errors);
        const QString key = QStringLiteral("history.json");
        // StoreIo alone, without a Store: each scheduled job returns error, and its outcome is
        // passed to onOutcome.
        StoreIo io;
        QSemaphore told;
        QHash<QString, int> failingWhenTold;
        // failing() is read inside the callback, so the check sees the state at the moment of
        // telling.
        io.onOutcome = [&](const QString &, int, bool) {
            failingWhenTold = io.failing();
            told.release();
        };
        for (const int error : errors) {
            io.schedule(key, std::chrono::milliseconds(0), [error] { return error; });
            // Waits up to 5000 ms for the outcome of this write.
            QVERIFY(told.tryAcquire(1, 5000));
            // After a failure the key is already failing with its errno; after a success it no
            // longer is.
            QCOMPARE(failingWhenTold.contains(key), error != 0);
            if (error)
                QCOMPARE(failingWhenTold.value(key), error);
        }
        // Nothing stays scheduled once the locals captured by the callback go out of scope.
        io.cancelAll();
    }

    void eraseOfTheSharedStoreForgetsTheKeys()
    {
        // The shared KeyStore and Store from TestEnv; the store's folder is Store::folder(), and
        // erasing it is what must clear the keys.
        KeyStore *keys = TestEnv::keys();
        QVERIFY(keys->save(QStringLiteral("sk-or-ancienne"), APIService::OpenRouter));
        QVERIFY(keys->save(QStringLiteral("dg-ancienne"), APIService::Deepgram));
        QVERIFY(QFile::exists(keys->filePath()));
        Store *store = TestEnv::store();
        QCOMPARE(store->dataFolder(), Store::folder());
        store->setWords({QStringLiteral("mot")});
        store->eraseEverything();
        // Both keys are forgotten as soon as eraseEverything returns.
        QCOMPARE(keys->key(APIService::OpenRouter), std::nullopt);
        QCOMPARE(keys->key(APIService::Deepgram), std::nullopt);
        // The key file and the collection files are checked only after the store's I/O is done.
        store->waitForIo();
        QVERIFY(!QFile::exists(keys->filePath()));
        QVERIFY(!QFile::exists(Store::folder() + QStringLiteral("/words.json")));
        // A key saved afterwards is the only one written.
        QVERIFY(keys->save(QStringLiteral("dg-nouvelle"), APIService::Deepgram));
        const QByteArray file = TestEnv::readFile(keys->filePath());
        QVERIFY(file.contains("dg-nouvelle"));
        QVERIFY(!file.contains("ancienne"));
    }

    void applyCorrections_data()
    {
        // Flat list read two at a time: heard text, then its replacement.
        QTest::addColumn<QStringList>("pairs"); // heard, written, heard, written…
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QStringList chat{QStringLiteral("chat"), QStringLiteral("Chat GPT")};
        QTest::newRow("whole word") << chat << QStringLiteral("Le chat dort") << QStringLiteral("Le Chat GPT dort");
        QTest::newRow("case ignored") << chat << QStringLiteral("CHAT!") << QStringLiteral("Chat GPT!");
        // Only whole words: a match inside a longer word is left alone.
        QTest::newRow("inside a word") << chat << QStringLiteral("chaton") << QStringLiteral("chaton");
        // An apostrophe ends a word, so the match after it is replaced.
        QTest::newRow("after an apostrophe") << chat << QStringLiteral("l'chat") << QStringLiteral("l'Chat GPT");
        // A digit or an accented letter next to it counts as part of the word, so there is no
        // match.
        QTest::newRow("after a digit") << chat << QStringLiteral("2chat") << QStringLiteral("2chat");
        QTest::newRow("accented neighbour") << chat << QStringLiteral("échat") << QStringLiteral("échat");
        QTest::newRow("every match") << chat << QStringLiteral("chat, chat") << QStringLiteral("Chat GPT, Chat GPT");
        // The heard text is matched literally: the dot matches only a dot, so "axb" stays.
        QTest::newRow("dot is literal") << QStringList{"a.b", "X"} << QStringLiteral("a.b axb") << QStringLiteral("X axb");
        // Heard text made only of blanks is skipped.
        QTest::newRow("blank heard skipped") << QStringList{" \t ", "X"} << QStringLiteral("a  b") << QStringLiteral("a  b");
        // Corrections apply in list order, each to the previous result: a→b, then b→c, gives c.
        QTest::newRow("chained") << QStringList{"a", "b", "b", "c"} << QStringLiteral("a") << QStringLiteral("c");
        // The replacement is inserted as written; no group reference is expanded.
        QTest::newRow("backreference is literal")
            << QStringList{"chat", "\\1 $1 \\0 $0 ${1}"} << QStringLiteral("un chat") << QStringLiteral("un \\1 $1 \\0 $0 ${1}");
        // Pattern characters in the heard text, such as + and parentheses, are matched literally.
        QTest::newRow("regex syntax in heard")
            << QStringList{"c++ (v2)", "C++ 2"} << QStringLiteral("en c++ (v2) !") << QStringLiteral("en C++ 2 !");
        // Case is ignored beyond ASCII: ÉLAN matches élan.
        QTest::newRow("non-ASCII case") << QStringList{"élan", "Élan"} << QStringLiteral("ÉLAN vital")
                                        << QStringLiteral("Élan vital");
    }
    void applyCorrections()
    {
        QFETCH(QStringList, pairs);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        Store store(tmp.path());
        QList<Correction> list;
        // Pairs are taken two by two; an odd last element is ignored.
        for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
            list.append({QUuid::createUuid(), pairs[i], pairs[i + 1]});
        store.setCorrections(list);
        QCOMPARE(store.applyCorrections(text), expected);
    }

    void snippetMatching_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        const QString sig = QStringLiteral("Ma signature !");
        QTest::newRow("lower case") << sig << QStringLiteral("ma signature") << true;
        // Case, blanks around the text and trailing punctuation are ignored.
        QTest::newRow("upper case, outer spaces, dot") << sig << QStringLiteral("  MA SIGNATURE.") << true;
        QTest::newRow("accents") << sig << QStringLiteral("Má signaturé") << true;
        // A decomposed e with a combining acute matches the precomposed letter.
        QTest::newRow("decomposed accents") << QStringLiteral("Été") << QStringLiteral("e\u0301te\u0301") << true;
        // Blanks inside must match: two spaces differ from one.
        QTest::newRow("two inner spaces") << sig << QStringLiteral("ma  signature") << false;
        QTest::newRow("other words") << sig << QStringLiteral("ma signature bis") << false;
        // A trigger with no letter or digit never matches, even text that also has none.
        QTest::newRow("punctuation-only trigger") << QStringLiteral("?!") << QStringLiteral("…") << false;
        QTest::newRow("emoji-only trigger") << QStringLiteral("👍") << QStringLiteral("d'accord") << false;
        QTest::newRow("emoji-only trigger, empty text") << QStringLiteral("👍🎉") << QString() << false;
        QTest::newRow("empty trigger") << QString() << QString() << false;
        // Digits take part in the comparison.
        QTest::newRow("digits count") << QStringLiteral("code 42") << QStringLiteral("Code 42 !") << true;
    }
    void snippetMatching()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        QTemporaryDir tmp;
        Store store(tmp.path());
        const Snippet s{QUuid::createUuid(), trigger, QStringLiteral("contenu")};
        store.setSnippets({s});
        const auto found = store.snippet(text);
        QCOMPARE(found.has_value(), matches);
        if (matches)
            QCOMPARE(found->id, s.id);
    }

    void firstOfEqualSnippetsWins()
    {
        QTemporaryDir tmp;
        Store store(tmp.path());
        // A trigger that can never match comes first, then two triggers that are equal once case
        // and punctuation are ignored; the first of the two must win.
        const Snippet empty{QUuid::createUuid(), QStringLiteral("!!"), QStringLiteral("jamais")};
        const Snippet first{QUuid::createUuid(), QStringLiteral("Adresse"), QStringLiteral("1")};
        const Snippet second{QUuid::createUuid(), QStringLiteral("adresse."), QStringLiteral("2")};
        store.setSnippets({empty, first, second});
        QCOMPARE(store.snippet(QStringLiteral("ADRESSE"))->id, first.id);
        // The cache follows the list.
        store.setSnippets({second});
        QCOMPARE(store.snippet(QStringLiteral("adresse"))->id, second.id);
    }
};

OMBRY_TEST_MAIN(TestStore)
#include "tst_store.moc"
