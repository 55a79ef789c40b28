/*
 * Tests of the spool that holds a large clipboard format and of the pipe writer that serves
 * formats. A spool comes from ClipboardSpool::make, is filled by append, and is read back by bytes
 * or through its descriptor. ClipboardSpool::live counts the spools alive, so each test compares
 * it before and after. PipeWriter::serve writes either an in-memory array or a spool into a pipe's
 * write end while the test reads the other end, bounded by reader silence, a total deadline and a
 * cap on writers at once. PipeWriter::running reports how many are still going.
 */
#include "platform/ClipboardSpool.h"
#include "platform/FdIo.h"
#include "platform/PipeWriter.h"
#include "support/Noise.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Everything the pipe gives until its writer closes it.
QByteArray readAll(int fd)
{
    QByteArray out;
    char buffer[65536];
    // Loops until readSome returns 0 at end of file or a negative value on error; either ends the
    // read, so an error shows only as a short result.
    for (;;) {
        const ssize_t n = FdIo::readSome(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    return out;
}

} // namespace

// A large format of the user's copy waits in a private file, not in memory;
// serving it to a reader is bounded by the reader's silence, its total time
// and the number of readers at once.
class TestClipboardSpool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Makes the data folder that the spool's folder is expected to be, under the generic data
        // location, before any spool is made.
        QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                              + QStringLiteral("/Ombry Voice")));
    }

    void keptInAPrivateFile_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qsizetype>("piece");
        // Size 0 runs no append at all and still expects a spool of size 0 that reads back empty.
        QTest::newRow("empty") << qsizetype(0) << qsizetype(1);
        QTest::newRow("one byte") << qsizetype(1) << qsizetype(1);
        // Pieces of 65537 bytes never line up with the size: 3,145,728 bytes take 47 full pieces
        // (3,080,239 bytes) and a last one of 65,489, so 48 appends.
        QTest::newRow("3 MB in pieces of 64 KB + 1") << qsizetype(3 * 1024 * 1024) << qsizetype(65537);
        QTest::newRow("20 MB at once") << qsizetype(20 * 1024 * 1024) << qsizetype(20 * 1024 * 1024);
    }
    void keptInAPrivateFile()
    {
        QFETCH(qsizetype, size);
        QFETCH(qsizetype, piece);
        const QByteArray bytes = TestEnv::noise(size);
        // Spools from other tests may still be alive, so the count is checked relative to this
        // one.
        const int before = ClipboardSpool::live();
        {
            // The inner block bounds the spool's lifetime: leaving it drops the test's only
            // shared_ptr, and live must fall back to before.
            std::shared_ptr<ClipboardSpool> spool = ClipboardSpool::make();
            QVERIFY(spool);
            for (qsizetype at = 0; at < size; at += piece)
                QVERIFY(spool->append(bytes.mid(at, piece)));
            QCOMPARE(spool->size(), size);
            QVERIFY(spool->bytes() == bytes);
            struct stat st{};
            QCOMPARE(fstat(spool->descriptor(), &st), 0);
            // 07777 keeps the setuid, setgid and sticky bits in the comparison, so only owner read
            // and write may be set.
            QCOMPARE(st.st_mode & 07777, mode_t(0600));
            // No name: nothing of the copy stays on disk after us, a crash included.
            QCOMPARE(st.st_nlink, nlink_t(0));
            // The file has no name left, but /proc/self/fd still shows the path it was opened
            // under, which must lie in the spool folder.
            const QString where = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(spool->descriptor()));
            QVERIFY2(where.startsWith(ClipboardSpool::folder() + u'/'), qPrintable(where));
            QVERIFY(ClipboardSpool::folder().endsWith(QStringLiteral("/Ombry Voice")));
            QCOMPARE(ClipboardSpool::live(), before + 1);
        }
        QCOMPARE(ClipboardSpool::live(), before);
    }

    void servingIsBounded_data()
    {
        // spooled picks whether serve gets the bytes in memory or through a spool; silenceMs and
        // deadlineMs are the two time bounds; readerReads says whether the test reads before the
        // writer stops; whole whether every byte must arrive.
        QTest::addColumn<bool>("spooled");
        QTest::addColumn<int>("silenceMs");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<bool>("readerReads");
        QTest::addColumn<bool>("whole");
        // 600000 ms, long enough that it never ends a row by itself.
        const int ample = 600000;
        QTest::newRow("a reader that reads gets it all") << false << ample << ample << true << true;
        QTest::newRow("from the file, all of it") << true << ample << ample << true << true;
        // 50 ms without a read ends the writer, so no more than the pipe held gets through.
        QTest::newRow("a silent reader is cut off") << false << 50 << ample << false << false;
        QTest::newRow("a silent reader, served from the file") << true << 50 << ample << false << false;
        // A zero deadline cuts even a reader that reads.
        QTest::newRow("the deadline ends it") << true << ample << 0 << true << false;
    }
    void servingIsBounded()
    {
        QFETCH(bool, spooled);
        QFETCH(int, silenceMs);
        QFETCH(int, deadlineMs);
        QFETCH(bool, readerReads);
        QFETCH(bool, whole);
        // Far more than a pipe holds.
        const QByteArray bytes = TestEnv::noise(3 * 1024 * 1024);
        std::shared_ptr<ClipboardSpool> spool;
        if (spooled) {
            spool = ClipboardSpool::make();
            // The whole 3 MB goes in one append.
            QVERIFY(spool && spool->append(bytes));
        }
        // Counted while the spool is alive, so its end after serving shows as one fewer.
        const int live = ClipboardSpool::live();
        int fds[2];
        QCOMPARE(pipe2(fds, O_CLOEXEC), 0);
        // When spooled, an empty array is passed and the data comes from the spool; the writer cap
        // is the default Bounds value, which a lone writer stays under.
        QVERIFY(PipeWriter::serve(spooled ? QByteArray() : bytes, spool, fds[1],
                                  {silenceMs, deadlineMs, PipeWriter::Bounds{}.maxWriters}));
        // The test's reference goes here; the count is checked for the spool's end only once the
        // writer has stopped.
        spool.reset();
        if (!readerReads)
            QVERIFY(TestEnv::waitForState([] { return PipeWriter::running() == 0; }));
        const QByteArray got = readAll(fds[0]);
        close(fds[0]);
        // Whatever arrives must be a prefix of the bytes, and short when the writer was cut off.
        QCOMPARE(got == bytes, whole);
        if (!whole)
            QVERIFY(got.size() < bytes.size());
        QVERIFY(bytes.startsWith(got));
        // What it served goes with it.
        QVERIFY(TestEnv::waitForState([] { return PipeWriter::running() == 0; }));
        // Spooled rows expect one spool fewer than when counted: the served spool is gone with its
        // writer.
        QCOMPARE(ClipboardSpool::live(), spooled ? live - 1 : live);
    }

    void readersAtOnceAreBounded_data()
    {
        QTest::addColumn<int>("maxWriters");
        QTest::newRow("the program's bound") << PipeWriter::Bounds{}.maxWriters;
        QTest::newRow("one") << 1;
    }
    void readersAtOnceAreBounded()
    {
        QFETCH(int, maxWriters);
        const QByteArray bytes = TestEnv::noise(1024 * 1024);
        // Both time bounds are ample, so only the writer cap decides.
        const PipeWriter::Bounds bounds{600000, 600000, maxWriters};
        QList<int> readEnds;
        // Fills every writer slot; each 1 MB is more than a default Linux pipe holds, so none
        // finishes while its reader does not read.
        for (int i = 0; i < maxWriters; ++i) {
            int fds[2];
            QCOMPARE(pipe2(fds, O_CLOEXEC), 0);
            QVERIFY(PipeWriter::serve(bytes, nullptr, fds[1], bounds));
            readEnds << fds[0];
        }
        QCOMPARE(PipeWriter::running(), maxWriters);
        // One more gets nothing, at once.
        int fds[2];
        QCOMPARE(pipe2(fds, O_CLOEXEC), 0);
        // One writer past the cap is refused at once, and its reader gets no data.
        QVERIFY(!PipeWriter::serve(bytes, nullptr, fds[1], bounds));
        QCOMPARE(readAll(fds[0]), QByteArray());
        close(fds[0]);
        // A reader that goes away frees its writer.
        for (int fd : std::as_const(readEnds))
            close(fd);
        QVERIFY(TestEnv::waitForState([] { return PipeWriter::running() == 0; }));
    }
};

OMBRY_TEST_MAIN(TestClipboardSpool)
#include "tst_clipboardspool.moc"
