#include "platform/FdIo.h"
#include "support/Noise.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QScopeGuard>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<int> gSignals{0};

void countSignal(int)
{
    gSignals.fetch_add(1);
}

// Whether thread `tid` is blocked in system call `number` on `fd`.
bool blockedIn(pid_t tid, long number, int fd)
{
    QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = file.readAll().split(' ');
    bool ok = false;
    return fields.size() > 1 && fields[0].toLong() == number && fields[1].toInt(&ok, 0) == fd && ok;
}

struct Pipe
{
    int read = -1;
    int write = -1;
    int capacity = 0;
    Pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        read = fds[0];
        write = fds[1];
        // As small as the kernel allows, so that little fills it.
        capacity = ::fcntl(write, F_SETPIPE_SZ, 4096);
    }
    ~Pipe()
    {
        ::close(read);
        ::close(write);
    }
};

enum class Interrupted { Nobody, Reader, Writer };

} // namespace

Q_DECLARE_METATYPE(Interrupted)

class TestFdIo : public QObject
{
    Q_OBJECT

    struct sigaction old_ {};
    sighandler_t oldPipe_ = SIG_DFL;

private Q_SLOTS:
    void initTestCase()
    {
        // No SA_RESTART: a blocked read or write returns EINTR.
        struct sigaction action {};
        action.sa_handler = countSignal;
        sigemptyset(&action.sa_mask);
        QCOMPARE(::sigaction(SIGUSR1, &action, &old_), 0);
        // A writer left alone gets EPIPE rather than the end of the test.
        oldPipe_ = ::signal(SIGPIPE, SIG_IGN);
    }

    void cleanupTestCase()
    {
        ::sigaction(SIGUSR1, &old_, nullptr);
        ::signal(SIGPIPE, oldPipe_);
    }

    // Every byte crosses a blocking pipe, in order, when a signal lands on the
    // side that waits and when the pipe takes a write only in part.
    void movesEveryByte_data()
    {
        QTest::addColumn<double>("prefill"); // in pipes
        QTest::addColumn<double>("size");
        QTest::addColumn<Interrupted>("interrupted");
        QTest::newRow("less than the pipe") << 0.0 << 0.1 << Interrupted::Nobody;
        QTest::newRow("many pipes, in pieces") << 0.0 << 9.5 << Interrupted::Nobody;
        QTest::newRow("signal on a read of an empty pipe") << 0.0 << 2.5 << Interrupted::Reader;
        QTest::newRow("signal on a write to a full pipe") << 1.0 << 2.5 << Interrupted::Writer;
        QTest::newRow("signal after part of a write") << 0.0 << 4.0 << Interrupted::Writer;
    }

    void movesEveryByte()
    {
        QFETCH(double, prefill);
        QFETCH(double, size);
        QFETCH(Interrupted, interrupted);
        Pipe pipe;
        QVERIFY(pipe.capacity > 0);
        const QByteArray first = TestEnv::noise(qsizetype(prefill * pipe.capacity));
        const QByteArray data = TestEnv::noise(qsizetype(size * pipe.capacity) + 1);
        QVERIFY(FdIo::writeAll(pipe.write, first.constData(), size_t(first.size())));

        QByteArray got(first.size() + data.size(), '\0');
        std::atomic<ssize_t> read{-2};
        std::atomic<int> wrote{-1};
        std::atomic<pid_t> readerTid{0};
        std::atomic<pid_t> writerTid{0};
        // Each side closes its end when done, so that the other does not wait
        // for ever when one fails: the reader sees the end, the writer EPIPE.
        const auto reader = [&] {
            readerTid = ::gettid();
            read = FdIo::readFull(pipe.read, got.data(), size_t(got.size()));
            ::close(std::exchange(pipe.read, -1));
        };
        const auto writer = [&] {
            writerTid = ::gettid();
            wrote = FdIo::writeAll(pipe.write, data.constData(), size_t(data.size())) ? 1 : 0;
            ::close(std::exchange(pipe.write, -1));
        };
        const bool onReader = interrupted == Interrupted::Reader;
        const int readFd = pipe.read;
        const int writeFd = pipe.write;
        std::function<void()> waitsFirst = reader;
        std::function<void()> second = writer;
        if (interrupted == Interrupted::Writer)
            std::swap(waitsFirst, second);
        std::thread waits(waitsFirst);
        std::thread comes;
        // Also when a check fails: the other side lets the waiting one end.
        const auto finish = [&] {
            if (!comes.joinable())
                comes = std::thread(second);
            waits.join();
            comes.join();
        };
        auto guard = qScopeGuard(finish);
        const int signals = gSignals.load();
        if (interrupted != Interrupted::Nobody) {
            std::atomic<pid_t> &tid = onReader ? readerTid : writerTid;
            QVERIFY(TestEnv::waitForState([&] {
                return tid != 0 && blockedIn(tid, onReader ? SYS_read : SYS_write, onReader ? readFd : writeFd);
            }));
            QCOMPARE(::pthread_kill(waits.native_handle(), SIGUSR1), 0);
            QVERIFY(TestEnv::waitForState([&] { return gSignals.load() > signals; }));
        }
        guard.dismiss();
        finish();
        QCOMPARE(wrote.load(), 1);
        QCOMPARE(read.load(), ssize_t(got.size()));
        QVERIFY(got == first + data);
        QCOMPARE(gSignals.load(), signals + (interrupted == Interrupted::Nobody ? 0 : 1));
    }

    // A non-blocking pipe takes what fits and then says EAGAIN, which the
    // helpers leave to their caller.
    void fullNonBlockingPipeTakesWhatFits_data()
    {
        QTest::addColumn<double>("prefill"); // in pipes
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("taken"); // -1: none, EAGAIN
        QTest::addColumn<bool>("roomLeft");
        QTest::newRow("fits") << 0.0 << 0.25 << 0.25 << true;
        QTest::newRow("twice the pipe") << 0.0 << 2.0 << 1.0 << false;
        QTest::newRow("full pipe") << 1.0 << 0.25 << -1.0 << false;
    }

    void fullNonBlockingPipeTakesWhatFits()
    {
        QFETCH(double, prefill);
        QFETCH(double, size);
        QFETCH(double, taken);
        QFETCH(bool, roomLeft);
        Pipe pipe;
        QVERIFY(pipe.capacity > 0);
        QVERIFY(::fcntl(pipe.write, F_SETFL, O_NONBLOCK) == 0);
        const QByteArray first(qsizetype(prefill * pipe.capacity), 'a');
        const QByteArray data = TestEnv::noise(qsizetype(size * pipe.capacity));
        QVERIFY(FdIo::writeAll(pipe.write, first.constData(), size_t(first.size())));
        const ssize_t n = FdIo::writeSome(pipe.write, data.constData(), size_t(data.size()));
        const int someError = errno;
        if (taken < 0) {
            QCOMPARE(n, ssize_t(-1));
            QCOMPARE(someError, EAGAIN);
        } else {
            QCOMPARE(n, ssize_t(taken * pipe.capacity));
        }
        // writeAll gives up on a pipe that stays full rather than spin.
        const bool whole = FdIo::writeAll(pipe.write, data.constData(), size_t(data.size()));
        const int allError = errno;
        QCOMPARE(whole, roomLeft);
        if (!whole)
            QCOMPARE(allError, EAGAIN);
        const QByteArray expected = first + data.left(qMax<ssize_t>(n, 0)) + (whole ? data : QByteArray());
        QByteArray got(expected.size(), '\0');
        QCOMPARE(FdIo::readFull(pipe.read, got.data(), size_t(got.size())), ssize_t(got.size()));
        QVERIFY(got == expected);
    }
};

OMBRY_TEST_MAIN(TestFdIo)
#include "tst_fdio.moc"
