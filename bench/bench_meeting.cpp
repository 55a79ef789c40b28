// A long meeting recorded and processed with instant engines: memory and time.
//   bench_meeting [minutes]   length of the recording (default 120)

#include "BenchTiming.h"
#include "calls/MeetingRecorder.h"
#include "fakes/FakeMeetingMic.h"
#include "model/Store.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QtEndian>

#include <cmath>
#include <cstdio>

namespace {

// kB of the process's resident memory: now ("VmRSS") or at its peak ("VmHWM").
qint64 memoryKb(const char *field)
{
    // Each status line looks like "VmRSS:" followed by a number and "kB". The field passed already
    // ends in its colon, and skipping one character more drops the separator after it. Trimming
    // and taking the first space-separated token leaves just the number; if no line starts with
    // the field, the result is 0.
    const QList<QByteArray> lines = TestEnv::readFile(QStringLiteral("/proc/self/status")).split('\n');
    for (const QByteArray &line : lines)
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').first().toLongLong();
    return 0;
}

void resetPeak()
{
    // On Linux, writing "5" to clear_refs resets the peak (VmHWM) to the current resident size.
    // Without it, the printed peak would cover the whole process life. If the file cannot be
    // opened, nothing is reset.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnv::isolate();
    QCoreApplication app(argc, argv);
    // A value that does not parse or is below 1 becomes 1: "abc" gives toInt 0, then std::max
    // gives 1.
    const int minutes = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 120;
    QTemporaryDir folder;
    Store store(folder.path());
    auto mic = std::make_shared<FakeMeetingMic>();
    int chunks = 0;
    MeetingServices s;
    s.microphoneAllowed = [] { return true; };
    s.makeCapture = FakeMeetingMic::maker(mic);
    // Both engines answer at once with fixed text, so the timed stop-to-saved path measures the
    // recorder and the store, not any engine. The transcription is counted by chunks.
    s.transcribe = [&chunks](QByteArray, QString, QStringList) -> QCoro::Task<QString> {
        ++chunks;
        co_return QStringLiteral("Un morceau de la réunion.");
    };
    s.complete = [](QString, QString, QString) -> QCoro::Task<QString> {
        co_return QStringLiteral(R"({"title":"Point","summary":"Résumé.","tasks":["Tâche"]})");
    };
    s.playSound = [](const QString &) {};
    s.language = [] { return Language::Fr; };
    s.store = &store;
    MeetingRecorder recorder(std::move(s));

    // One second of a tone, written again and again as the sound server would.
    QByteArray second(32000, Qt::Uninitialized);
    auto *samples = reinterpret_cast<qint16 *>(second.data());
    for (int i = 0; i < 16000; ++i)
        samples[i] = qToLittleEndian(qint16(6000 * std::sin(2 * M_PI * 440 * i / 16000.0)));

    // The baseline is read before the peak is reset, so both memory figures start from the same
    // moment.
    const qint64 baseline = memoryKb("VmRSS:");
    resetPeak();
    recorder.toggle();
    // Feeding starts only once recording has begun; feeding earlier could fall outside the
    // recording.
    TestEnv::waitFor([&] { return recorder.state() == MeetingRecorder::State::Recording; });
    QElapsedTimer clock;
    clock.start();
    // At the default of 120 minutes this is 7,200 feeds of 32,000 bytes, about 230 MB of audio.
    for (int sec = 0; sec < minutes * 60; ++sec)
        mic->feed(second);
    const double recordSeconds = clock.elapsed() / 1000.0;
    const qint64 afterRecording = memoryKb("VmRSS:");
    // The spy is attached before the stopping toggle, so a processed signal emitted quickly is not
    // missed.
    QSignalSpy processed(&recorder, &MeetingRecorder::processed);
    clock.restart();
    recorder.toggle();
    processed.wait(600000);
    const double processSeconds = clock.elapsed() / 1000.0;
    const qint64 peak = memoryKb("VmHWM:");
    store.flush();
    const qint64 after = memoryKb("VmRSS:");

    std::printf("meeting of %d min (%d chunks), fed at full speed in %.2f s\n", minutes, chunks, recordSeconds);
    std::printf("  RSS baseline %lld kB, after recording %+lld kB, peak %+lld kB, after saving %+lld kB\n",
                (long long)baseline, (long long)(afterRecording - baseline), (long long)(peak - baseline),
                (long long)(after - baseline));
    std::printf("  stop to saved, instant engines: %.2f s (budget 2 s)%s\n", processSeconds,
                BenchTiming::overGoal(processSeconds > 2));
    std::printf("  saved meetings: %lld\n", (long long)store.meetings().size());
    // The exit code is 0 only when exactly one meeting was saved.
    return store.meetings().size() == 1 ? 0 : 1;
}
