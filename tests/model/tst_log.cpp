/*
 * Exercises the asynchronous log. Each test calls Log::write, waits for the queued lines with
 * Log::waitUntilWritten or Log::shutdown, then reads the file back. All tests share one log file
 * and run in declaration order, so later checks count on what earlier ones left, such as the
 * single line of the first test. The cases cover the size check at the first write of a run, line
 * format and order, writes from several threads, a file removed or replaced under the log's name,
 * file permissions, shutdown, and the stripping of service text from messages.
 */
#include "core/Log.h"
#include "model/Store.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

class TestLog : public QObject
{
    Q_OBJECT

private:
    // Reads the whole log file as bytes, taking the path from Log::path() on each call.
    static QByteArray content() { return TestEnv::readFile(Log::path()); }

private Q_SLOTS:
    // Runs first: the size check happens at the first write of a run only.
    void oversizedFileIsReplacedAtFirstWrite()
    {
        // Two million and one bytes of filler stand in the file before the run writes anything;
        // none of them may remain afterwards.
        QVERIFY(TestEnv::writeFile(Log::path(), QByteArray(2000001, 'x')));
        Log::write(QStringLiteral("a"));
        Log::waitUntilWritten();
        const QByteArray data = content();
        // 24 characters of timestamp (yyyy-MM-ddTHH:mm:ss.zzzZ), one space, the message "a" and
        // the newline make 27 bytes, so the old content was dropped rather than appended to.
        QCOMPARE(data.size(), 24 + 1 + 1 + 1);
        QVERIFY(data.endsWith(" a\n"));
        // The whole file must be that one line: a UTC timestamp with milliseconds, then the
        // message.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z a\n$)"))
                    .match(QString::fromUtf8(data)).hasMatch());
    }

    void linesKeepOrderAndFormat()
    {
        // The é in each message checks that non-ASCII text is written as UTF-8.
        for (int i = 0; i < 200; ++i)
            Log::write(QStringLiteral("test: ligne %1 é").arg(i));
        Log::waitUntilWritten();
        const QStringList lines = QString::fromUtf8(content()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // These 200 lines plus the one line left by the previous test. The file is not removed
        // first, which is why the checks read lines[i + 1].
        QCOMPARE(lines.size(), 201);
        static const QRegularExpression form(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z .+$)"));
        for (int i = 0; i < 200; ++i) {
            QVERIFY(form.match(lines[i + 1]).hasMatch());
            // Each line ends with its own number in sequence, so queued writes keep the order of
            // the calls.
            QVERIFY2(lines[i + 1].endsWith(QStringLiteral("test: ligne %1 é").arg(i)), qPrintable(lines[i + 1]));
        }
    }

    void writesFromOtherThreadsArriveWhole()
    {
        // Starting from no file makes the count exact: 4 threads × 100 writes = 400 lines.
        QFile::remove(Log::path());
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 100; ++i)
                    Log::write(QStringLiteral("fil %1: %2").arg(t).arg(i));
            });
        // Every thread has returned before the wait, so all 400 writes are already queued when
        // waitUntilWritten is called.
        for (auto &th : threads)
            th.join();
        Log::waitUntilWritten();
        const QStringList lines = QString::fromUtf8(content()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 400);
    }

    void fileRemovedWhileRunningIsStartedAgain()
    {
        Log::write(QStringLiteral("avant"));
        Log::waitUntilWritten();
        // The file disappears between two writes of the same run. The next write must create it
        // again rather than keep writing to the unlinked one.
        QVERIFY(QFile::remove(Log::path()));
        Log::write(QStringLiteral("après"));
        Log::waitUntilWritten();
        const QByteArray data = content();
        QVERIFY(data.endsWith(QStringLiteral(" après\n").toUtf8()));
        QVERIFY(!data.contains("avant"));
    }

    // Anything else under the journal's name is moved aside and a journal of the
    // program's own takes its place: the lines are neither lost nor sent elsewhere.
    void entryThatIsNotOursIsSetAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link") << "link";
        QTest::newRow("hard link") << "hard link";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("folder") << "folder";
    }
    void entryThatIsNotOursIsSetAside()
    {
        QFETCH(QString, kind);
        // A first write makes sure the log has already written in this run before its file is
        // swapped out.
        Log::write(QStringLiteral("avant"));
        Log::waitUntilWritten();
        QVERIFY(QFile::remove(Log::path()));
        const QDir folder = QFileInfo(Log::path()).dir();
        const QString outside = folder.filePath(QStringLiteral("ailleurs.txt"));
        // outside plays a file of the user's that a link under the log's name could lead to.
        QFile::remove(outside);
        QVERIFY(TestEnv::writeFile(outside, "à moi"));
        // Each row puts a different kind of entry at the log's path. The folder row relies on that
        // path's file name being journal.log.
        const QByteArray path = QFile::encodeName(Log::path());
        if (kind == QLatin1String("link"))
            QCOMPARE(::symlink(QFile::encodeName(outside).constData(), path.constData()), 0);
        else if (kind == QLatin1String("hard link"))
            QCOMPARE(::link(QFile::encodeName(outside).constData(), path.constData()), 0);
        else if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        else
            QVERIFY(folder.mkdir(QStringLiteral("journal.log")));

        Log::write(QStringLiteral("après"));
        Log::waitUntilWritten();
        const QFileInfo journal(Log::path());
        // For the hard-link row this would also hold had the log written through the shared inode;
        // the check of outside below rules that out.
        QVERIFY(journal.isFile() && !journal.isSymLink());
        const QString data = QString::fromUtf8(content());
        QVERIFY2(data.contains(QStringLiteral(" après\n")), qPrintable(data));
        // The log records what it set aside as one of its own lines, naming the entry and where it
        // went.
        QVERIFY2(data.contains(QStringLiteral("journal: journal.log n'était pas un fichier du programme, mis de côté sous journal.log.illisible-")),
                 qPrintable(data));
        QCOMPARE(TestEnv::readFile(outside), QByteArray("à moi"));
        // System and Hidden make the listing include a FIFO. Exactly one entry must have been set
        // aside, and it is then removed so the next row starts clean.
        const QStringList aside = folder.entryList({QStringLiteral("journal.log.illisible-*")},
                                                   QDir::AllEntries | QDir::System | QDir::Hidden);
        QCOMPARE(aside.size(), 1);
        const QString moved = folder.filePath(aside.first());
        QVERIFY(kind == QLatin1String("folder") ? QDir(moved).removeRecursively() : QFile::remove(moved));
        QFile::remove(outside);
    }

    // The log tells where the user dictated and what failed: owner-only, whatever
    // the umask.
    void fileIsOwnerOnly_data()
    {
        QTest::addColumn<int>("umask");
        QTest::newRow("open umask") << 0;
        QTest::newRow("usual umask") << 022;
    }
    void fileIsOwnerOnly()
    {
        QFETCH(int, umask);
        Log::write(QStringLiteral("avant"));
        Log::waitUntilWritten();
        QVERIFY(QFile::remove(Log::path()));
        // The umask is set before the write that recreates the file and restored only after the
        // wait, so it is in force whenever the queued write creates the file.
        const mode_t old = ::umask(mode_t(umask));
        Log::write(QStringLiteral("après"));
        Log::waitUntilWritten();
        ::umask(old);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(Log::path()).constData(), &st), 0);
        // Only permission bits are compared. With umask 0 nothing is masked, so 0600 must come
        // from the log itself.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }

    void shutdownWritesWhatIsQueuedAndRestarts()
    {
        QFile::remove(Log::path());
        for (int i = 0; i < 50; ++i)
            Log::write(QStringLiteral("fin %1").arg(i));
        // Nothing waits before shutdown, so shutdown itself must write all 50 queued lines.
        Log::shutdown();
        QCOMPARE(content().count('\n'), 50);
        // A write after shutdown still reaches the file, so logging starts again after a shutdown.
        Log::write(QStringLiteral("encore"));
        Log::waitUntilWritten();
        QCOMPARE(content().count('\n'), 51);
    }

    // A service's error text may echo the dictated words: the journal keeps the
    // service and its status only.
    void serviceTextStaysOut_data()
    {
        // Rows keep a message up to the service's status code and drop what follows it, up to a
        // line break or a closing bracket. Status 0 and messages without a status pass unchanged.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("kept");
        QTest::newRow("own-key refusal") << "erreur: Gemini : erreur 400 Impossible de traiter « rendez-vous chez le médecin »"
                                         << "erreur: Gemini : erreur 400";
        QTest::newRow("nested in a cause")
            << "réunion: morceau 2 Gemini : erreur 502 upstream down\nsuite" << "réunion: morceau 2 Gemini : erreur 502";
        QTest::newRow("empty body") << "erreur: Gemini : erreur 500 " << "erreur: Gemini : erreur 500";
        QTest::newRow("no service text") << "stockage: history.json non écrit" << "stockage: history.json non écrit";
        QTest::newRow("within brackets") << "correction: OpenRouter indisponible (OpenRouter : erreur 502 « mon texte »)"
                                         << "correction: OpenRouter indisponible (OpenRouter : erreur 502)";
        QTest::newRow("no reply: the program's own words")
            << "appel: Appel : erreur 0 ouvre Firefox d'abord" << "appel: Appel : erreur 0 ouvre Firefox d'abord";
        QTest::newRow("missing key") << "erreur: Clé Deepgram absente" << "erreur: Clé Deepgram absente";
    }
    void serviceTextStaysOut()
    {
        QFETCH(QString, message);
        QFETCH(QString, kept);
        // withoutServiceText is first checked on its own, then through a real write, so the
        // filtering also happens on the write path.
        QCOMPARE(Log::withoutServiceText(message), kept);
        QFile::remove(Log::path());
        Log::write(message);
        Log::waitUntilWritten();
        // section drops the timestamp before the first space and chopped(1) drops the newline,
        // leaving the message as written.
        QCOMPARE(QString::fromUtf8(content()).section(QLatin1Char(' '), 1).chopped(1), kept);
    }
};

OMBRY_TEST_MAIN(TestLog)
#include "tst_log.moc"
