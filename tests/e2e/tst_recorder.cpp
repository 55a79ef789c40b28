/*
 * Drives the audio recorder, the microphone list and the meeting capture end to end against the
 * private sound server, using `pactl` to load and unload microphones and to read back which record
 * streams a process holds. A speech fixture made once by espeak-ng and sox is fed through the FIFO
 * microphone byte for byte, or played into the null sink and captured in real time. Tests that
 * load or unload modules record them in `loaded_` and `unloaded_`, so that `cleanup()` restores
 * the rig, resets the default source to vmic and clears the chosen microphone after every test.
 * `init()` drains the FIFO so that no earlier test's bytes reach the next recording.
 */
#include "support/TestEnv.h"

#include "app/Wiring.h"
#include "audio/AudioRecorder.h"
#include "calls/MeetingRecorder.h"
#include "audio/Microphones.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "model/Store.h"
#include "core/Log.h"
#include "platform/Permissions.h"
#include "platform/PulseContext.h"

#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <pulse/subscribe.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

// The recorder on the private sound server of scripts/session: "pipemic" delivers
// exactly what is written to its FIFO, "vmic" what is played into "vsink", in
// real time and resampled twice.
namespace {

// Samples in one second at 16 kHz; in bytes a second is twice this, because each sample is 16
// bits.
constexpr qsizetype kSecond = 16000;

// Runs of 20 ms blocks: (count, value of every sample).
using Blocks = QList<QPair<int, qint16>>;

// `i` counts samples, not bytes, so the read starts at byte 2*i; the caller keeps 2*i+1 inside
// `pcm`.
qint16 sampleAt(const QByteArray &pcm, qsizetype i)
{
    return qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
}

// True only when the program ends within the bound, exits normally and returns 0; a timeout, a
// crash or a nonzero exit all give false.
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(TestEnv::kStateBoundMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// One French phrase spoken by espeak-ng, as 16 kHz mono PCM peaking at -1 dB.
QByteArray phrase(const QString &dir, const QString &name, const QString &text)
{
    // espeak-ng writes a WAV, then sox turns it into headerless 16 kHz mono signed 16-bit samples
    // normalised to -1 dB; if either tool fails the result is empty, which makeFixture passes on.
    const QString wav = dir + QLatin1Char('/') + name + QStringLiteral(".wav");
    const QString raw = dir + QLatin1Char('/') + name + QStringLiteral(".raw");
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("fr"), QStringLiteral("-w"), wav, text}))
        return {};
    if (!run(QStringLiteral("sox"), {wav, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                     QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                                     QStringLiteral("-e"), QStringLiteral("signed-integer"),
                                     QStringLiteral("-t"), QStringLiteral("raw"), raw, QStringLiteral("norm"),
                                     QStringLiteral("-1")}))
        return {};
    return TestEnv::readFile(raw);
}

// -1 in both fields means that no sample passed the threshold.
struct Span
{
    qsizetype first = -1; // first and last sample above 900 in magnitude
    qsizetype last = -1;
};

// Scans the samples in [from, to), given as sample indices; the comparison is strict, so a sample
// of exactly the threshold is quiet. The returned indices are absolute, not relative to `from`.
Span loudSpan(const QByteArray &pcm, qsizetype from, qsizetype to, int threshold = 900)
{
    Span span;
    for (qsizetype i = from; i < to; ++i) {
        if (std::abs(int(sampleAt(pcm, i))) > threshold) {
            if (span.first < 0)
                span.first = i;
            span.last = i;
        }
    }
    return span;
}

// [1 s silence][phrase][1 s][phrase][1 s], a whole number of 20 ms blocks, and
// where the two phrases' speech lies in it.
struct Fixture
{
    QByteArray pcm;
    Span one;
    Span two;
};

Fixture makeFixture(const QString &dir)
{
    Fixture f;
    const QByteArray a = phrase(dir, QStringLiteral("a"), QStringLiteral("Bonjour, je dicte une phrase de test"));
    const QByteArray b = phrase(dir, QStringLiteral("b"), QStringLiteral("Le chat dort sur le canapé du salon"));
    // An empty fixture makes initTestCase fail with the message about the tools.
    if (a.isEmpty() || b.isEmpty())
        return f;
    // One second of silence: kSecond samples of two zero bytes each, 32000 bytes.
    const QByteArray second(kSecond * 2, '\0');
    f.pcm = second + a + second + b + second;
    // Pads with zeros up to a multiple of the block size in bytes, so that the FIFO receives whole
    // blocks; if the size were 100 bytes past a multiple of 640, 540 zero bytes would be added.
    const qsizetype block = AudioRecorder::kBlockSamples * 2;
    if (f.pcm.size() % block)
        f.pcm.append(QByteArray(block - f.pcm.size() % block, '\0'));
    // Start positions in samples: phrase a begins after one second, phrase b after a's samples and
    // another second.
    const qsizetype startA = kSecond;
    const qsizetype startB = startA + a.size() / 2 + kSecond;
    // Each span is searched only inside its own phrase, so silence and the other phrase cannot
    // shift it.
    f.one = loudSpan(f.pcm, startA, startA + a.size() / 2);
    f.two = loudSpan(f.pcm, startB, startB + b.size() / 2);
    return f;
}

QString threadName()
{
    // Zeroed so that the name stays terminated even if the call leaves the buffer untouched.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return QString::fromLatin1(name);
}

// What the callbacks saw, written from the sound thread.
struct Seen
{
    // Guards the lists and sets; the level counters are atomics and are read without it.
    QMutex mutex;
    QList<qsizetype> pauses;
    QStringList pauseThreads;
    QSet<QString> bufferThreads;
    QSet<qsizetype> bufferSizes;
    // Counts level callbacks that did not run on the application's main thread; the tests expect
    // every one to run elsewhere.
    std::atomic<int> levelsOffMain{0};
    std::atomic<int> levels{0};
    double maxLevel = 0;

    // Replaces the recorder's three callbacks with lambdas that capture `this`, so this object
    // must outlive any callback the recorder can still make.
    void attach(AudioRecorder &recorder)
    {
        recorder.onPause = [this](qsizetype bytes) {
            QMutexLocker l(&mutex);
            pauses.append(bytes);
            pauseThreads.append(threadName());
        };
        recorder.onBuffer = [this](QByteArrayView pcm) {
            QMutexLocker l(&mutex);
            bufferThreads.insert(threadName());
            bufferSizes.insert(pcm.size());
        };
        recorder.onLevel = [this](double level) {
            if (QThread::currentThread() != qApp->thread())
                ++levelsOffMain;
            ++levels;
            maxLevel = std::max(maxLevel, level);
        };
    }
    // Returns a copy under the lock, so the caller can iterate while the sound thread keeps
    // appending.
    QList<qsizetype> pauseList()
    {
        QMutexLocker l(&mutex);
        return pauses;
    }
};

// The standard 44-byte PCM WAV header: RIFF size is data plus 36, a 16-byte fmt chunk, format 1,
// one channel, 16000 Hz, 32000 bytes per second (16000 × 2), block align 2, 16 bits. For 640 data
// bytes the RIFF field holds 676.
QByteArray expectedHeader(quint32 dataBytes)
{
    QByteArray h(44, '\0');
    char *p = h.data();
    memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(dataBytes + 36, p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);
    qToLittleEndian<quint16>(1, p + 22);
    qToLittleEndian<quint32>(16000, p + 24);
    qToLittleEndian<quint32>(32000, p + 28);
    qToLittleEndian<quint16>(2, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, p + 40);
    return h;
}

// The trimmed WAV is a slice of the raw recording that starts 4000 samples before
// the 20 ms window where speech (a sample above 500) begins.
void checkTrim(const QByteArray &wav, const QByteArray &raw)
{
    // The first 44 bytes are the header, checked separately by the callers.
    const QByteArray trimmed = wav.mid(44);
    QVERIFY(!trimmed.isEmpty());
    // The slice must start on an even byte so that it is aligned with whole samples.
    const qsizetype at = raw.indexOf(trimmed);
    QVERIFY2(at >= 0 && at % 2 == 0, "the trimmed audio is not a slice of the recording");
    const Span speech = loudSpan(raw, 0, raw.size() / 2, 500);
    QVERIFY(speech.first >= 0);
    // Samples between the start of the slice and the first speech sample.
    const qsizetype before = speech.first - at / 2;
    // Subtracting `speech.first % 320` measures from the start of the 20 ms window (320 samples)
    // that holds the onset. Speech at sample 16500 lies in the window at 16320; a slice starting
    // at sample 12320 gives before = 4180, and 4180 - 180 = 4000 passes.
    QVERIFY2(before >= 0 && before - (speech.first % 320) <= 4000,
             qPrintable(QStringLiteral("trimmed audio starts %1 samples before the speech").arg(before)));
    QVERIFY(at + trimmed.size() <= raw.size());
}

// Empties what earlier writers left in the FIFO while nobody recorded.
void drain(const QString &fifo)
{
    // Non-blocking, so the open does not wait for a writer and the read loop ends when the FIFO is
    // empty instead of waiting.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return;
    char buffer[4096];
    // Stops when read returns 0 (no writer) or -1 (nothing left to read).
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
}

void writeAll(const QString &fifo, const QByteArray &data)
{
    QFile f(fifo);
    // A write to a full FIFO blocks until the reader consumes it, which is why the tests call this
    // from a separate std::thread while they poll the recorder. A failed open returns silently,
    // and the caller's wait then times out.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    f.write(data);
    f.close();
}

QString pactl(const QStringList &args, bool *ok = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    // `ok` is false on a timeout or a failing exit, but whatever stdout holds is still returned.
    const bool done = p.waitForFinished(TestEnv::kStateBoundMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// One record stream of a process as the sound server shows it.
struct Capture
{
    QString source;
    bool corked = false;
    // Two streams are equal when they have the same source name and the same corked state.
    friend bool operator==(const Capture &, const Capture &) = default;
};

// QTest uses this overload to print Capture values in failed comparisons and frees the returned
// string with delete[], as qstrdup expects.
char *toString(const Capture &c)
{
    return qstrdup(qPrintable(c.source + (c.corked ? QStringLiteral(" (corked)") : QString())));
}

QString describe(const QList<Capture> &list)
{
    QStringList parts;
    for (const Capture &c : list)
        parts << c.source + (c.corked ? QStringLiteral(" (corked)") : QString());
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The record streams that process `pid` has open on the sound server.
QList<Capture> captures(qint64 pid = QCoreApplication::applicationPid())
{
    // `pactl list short sources` prints tab-separated lines whose first two fields are the index
    // and the name.
    QHash<QString, QString> names; // source index → name
    for (const QString &line : pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() > 1)
            names.insert(fields[0], fields[1]);
    }
    QList<Capture> found;
    // Only streams whose properties name this process id are kept; by default that is the test
    // process itself.
    const QString owner = QStringLiteral("application.process.id = \"%1\"").arg(pid);
    const QString all = pactl({QStringLiteral("list"), QStringLiteral("source-outputs")});
    // The long listing is cut at each stream heading, so each block describes one record stream.
    for (const QString &block : all.split(QStringLiteral("Source Output #"), Qt::SkipEmptyParts)) {
        if (!block.contains(owner))
            continue;
        Capture c;
        for (QString line : block.split(QLatin1Char('\n'))) {
            line = line.trimmed();
            if (line.startsWith(QLatin1String("Source: ")))
                c.source = names.value(line.mid(8), line.mid(8));
            else if (line.startsWith(QLatin1String("Corked: ")))
                c.corked = line.endsWith(QLatin1String("yes"));
        }
        found << c;
    }
    return found;
}

// Blocks of one value, a whole number of 20 ms blocks.
QByteArray blocksOf(int count, qint16 value)
{
    // A count of 0 gives an empty array; every sample of the result is `value`.
    QByteArray pcm(count * AudioRecorder::kBlockSamples * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        qToLittleEndian(value, pcm.data() + 2 * i);
    return pcm;
}

} // namespace

class TestRecorder : public QObject
{
    Q_OBJECT

private:
    // Shared connection for most tests; sourceWatchKeepsOtherListeners makes its own.
    PulseContext pulse_;
    QTemporaryDir dir_;
    // Built once in initTestCase and reused by every test.
    Fixture fixture_;
    // The FIFO behind "pipemic", taken from the environment.
    QString fifo_;

    // Fake microphones that a test unloaded (module and arguments) or loaded.
    QList<QPair<QString, QString>> unloaded_;
    // Module indexes printed by load-module for microphones plugged by a test; cleanup() unloads
    // them.
    QStringList loaded_;

    // Loads a FIFO microphone `uid`.
    bool plug(const QString &uid)
    {
        bool ok = false;
        // The FIFO lives in the temporary directory as `<uid>.fifo`, and the source delivers 16
        // kHz mono s16le, like the fixture.
        const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                                      QStringLiteral("source_name=") + uid,
                                      QStringLiteral("file=") + dir_.filePath(uid + QStringLiteral(".fifo")),
                                      QStringLiteral("format=s16le"), QStringLiteral("rate=16000"),
                                      QStringLiteral("channels=1")}, &ok);
        // On failure nothing is recorded, so cleanup() does not try to unload it.
        if (ok)
            loaded_ << module;
        return ok;
    }

    // Unloads the module that made the source `uid`; the rig's own come back in cleanup().
    bool unload(const QString &uid)
    {
        const QString tag = QStringLiteral("source_name=") + uid;
        for (const QString &line : pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")})
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            // The third field of the short module list is the argument string; a module matches
            // when one of its space-separated arguments is exactly `source_name=<uid>`.
            if (fields.size() < 3 || !fields[2].split(QLatin1Char(' ')).contains(tag))
                continue;
            bool ok = false;
            pactl({QStringLiteral("unload-module"), fields[0]}, &ok);
            if (!ok)
                return false;
            // A module this test plugged is just forgotten; one of the rig's own is remembered
            // with its name and arguments so that cleanup() can load it again.
            if (loaded_.removeAll(fields[0]) == 0)
                unloaded_.append({fields[1], fields[2].trimmed()});
            return true;
        }
        // False when no module made that source, or when its unload failed.
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "run under scripts/session");
        fifo_ = qEnvironmentVariable("OMBRY_TEST_MIC_FIFO");
        QVERIFY(!fifo_.isEmpty());
        fixture_ = makeFixture(dir_.path());
        QVERIFY2(!fixture_.pcm.isEmpty(), "espeak-ng and sox make the speech fixture");
        // Both phrases must be found, in order, with silence before the first.
        QVERIFY(fixture_.one.first > 0 && fixture_.two.first > fixture_.one.last);
        // capturesThePipeMicrophoneExactly expects a level above 0.9, and on the level scale in
        // pauseRules_data a peak of 12000 gives 1.0.
        QVERIFY(AudioRecorder::peakMagnitude(fixture_.pcm) >= 12000);
    }

    void init()
    {
        // Each test starts from the system default, and the FIFO is emptied so that stale bytes
        // reach no recording.
        TestEnv::settings()->setMicrophoneUID(std::nullopt);
        drain(fifo_);
    }

    void cleanup()
    {
        // std::exchange empties the lists before the loops, so nothing is handled twice by a later
        // cleanup.
        for (const QString &module : std::exchange(loaded_, {}))
            pactl({QStringLiteral("unload-module"), module});
        for (const auto &[module, args] : std::exchange(unloaded_, {})) {
            QStringList command{QStringLiteral("load-module"), module};
            // The saved argument string is split back into the separate arguments that load-module
            // takes.
            command += args.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            bool ok = false;
            pactl(command, &ok);
            QVERIFY2(ok, qPrintable(command.join(QLatin1Char(' '))));
        }
        // Tests change the default source; vmic is the rig's default, as
        // listsMicrophonesWithoutMonitors checks.
        pactl({QStringLiteral("set-default-source"), QStringLiteral("vmic")});
        TestEnv::settings()->setMicrophoneUID(std::nullopt);
    }

    void listsMicrophonesWithoutMonitors()
    {
        const QList<Microphones::Device> devices = Microphones::all(pulse_);
        QStringList uids;
        for (const auto &d : devices) {
            uids << d.uid;
            QVERIFY2(!d.uid.endsWith(QLatin1String(".monitor")), qPrintable(d.uid));
            QVERIFY(!d.name.isEmpty());
        }
        QVERIFY2(uids.contains(QStringLiteral("vmic")), qPrintable(uids.join(QLatin1Char(','))));
        QVERIFY(uids.contains(QStringLiteral("pipemic")));
        QCOMPARE(Microphones::defaultUID(pulse_), std::optional<QString>(QStringLiteral("vmic")));
        QVERIFY(Microphones::device(pulse_, QStringLiteral("pipemic")).has_value());
        // A monitor of the sink is not a microphone even when asked for by name.
        QVERIFY(!Microphones::device(pulse_, QStringLiteral("vsink.monitor")).has_value());
        QVERIFY(!Microphones::device(pulse_, QStringLiteral("nowhere")).has_value());
    }

    // Watching the sources leaves the connection's other listeners their events,
    // and the server still sends what they asked for.
    void sourceWatchKeepsOtherListeners()
    {
        std::atomic<int> modules{0};
        std::atomic<int> sourceNews{0};
        // A connection of its own, so the listener added here does not stay on the shared
        // `pulse_`.
        PulseContext pulse;
        {
            // The listener is added while holding the connection's lock, as the "Locked" suffix
            // asks.
            PulseContext::Locker lock(pulse);
            QVERIFY(pulse.connectedLocked());
            pulse.addListenerLocked(PA_SUBSCRIPTION_MASK_MODULE, [&modules](unsigned, quint32) { ++modules; });
        }
        QVERIFY(pulse.watchSources([&sourceNews] { ++sourceNews; }));
        // Loading a module raises a module event and, with its new source, a source event; both
        // counters must move.
        QVERIFY(plug(QStringLiteral("watchmic")));
        QVERIFY(TestEnv::waitForState([&] { return modules.load() > 0 && sourceNews.load() > 0; }));
    }

    // The input is resolved at each start and each prepare: the chosen microphone
    // when present, else the server's current default, never a monitor.
    //   choose [uid]   the setting (none: the system's default)
    //   plug uid, unplug uid   a FIFO microphone comes and goes
    //   default uid    the server's default source
    //   feed uid       20 ms written to a FIFO microphone
    //   prepare        the warm-up
    //   idle uid       one corked stream on uid, nothing kept
    //   record uid     a recording opens uid, and leaves it corked when it ends
    void deviceChoice_data()
    {
        QTest::addColumn<QStringList>("steps");
        // Each row is one string of steps separated by ';', each step a verb and an optional uid.
        auto steps = [](const char *text) { return QString::fromUtf8(text).split(QLatin1Char(';')); };
        QTest::newRow("chosen microphone absent at the first recording, plugged in later")
            << steps("choose tmpmic;record vmic;plug tmpmic;record tmpmic;unplug tmpmic;record vmic;"
                     "plug tmpmic;record tmpmic");
        QTest::newRow("cleared choice follows the server's default")
            << steps("choose pipemic;record pipemic;choose;record vmic;default pipemic;record pipemic;"
                     "default vmic;record vmic");
        QTest::newRow("unknown or monitor choice records the default")
            << steps("choose nowhere;record vmic;choose vsink.monitor;record vmic;choose vsink.monitor;prepare;idle vmic");
        QTest::newRow("the prepared stream follows the default")
            << steps("prepare;idle vmic;default pipemic;prepare;feed pipemic;idle pipemic;record pipemic;"
                     "default vmic;prepare;idle vmic;record vmic");
        QTest::newRow("a chosen microphone unplugged while prepared")
            << steps("plug tmpmic;choose tmpmic;prepare;feed tmpmic;idle tmpmic;unplug tmpmic;record vmic;idle vmic");
    }

    void deviceChoice()
    {
        QFETCH(QStringList, steps);
        AudioRecorder recorder(pulse_, TestEnv::settings());
        // What the last recording left; idling must add nothing to it.
        QByteArray kept;
        for (const QString &step : steps) {
            // The verb is the first word and the uid the rest, which is empty for a bare "choose";
            // that clears the choice.
            const QString verb = step.section(QLatin1Char(' '), 0, 0);
            const QString uid = step.section(QLatin1Char(' '), 1);
            // The step itself serves as the failure message.
            const QByteArray where = step.toUtf8();
            if (verb == QLatin1String("choose")) {
                TestEnv::settings()->setMicrophoneUID(uid.isEmpty() ? std::nullopt : std::optional<QString>(uid));
            } else if (verb == QLatin1String("plug")) {
                QVERIFY2(plug(uid), where.constData());
            } else if (verb == QLatin1String("unplug")) {
                QVERIFY2(unload(uid), where.constData());
            } else if (verb == QLatin1String("default")) {
                bool ok = false;
                pactl({QStringLiteral("set-default-source"), uid}, &ok);
                QVERIFY2(ok, where.constData());
            } else if (verb == QLatin1String("feed")) {
                // pipemic reads the rig's FIFO; microphones plugged by the test read `<uid>.fifo`
                // in the temporary directory. One block of silence is written.
                writeAll(uid == QLatin1String("pipemic") ? fifo_ : dir_.filePath(uid + QStringLiteral(".fifo")),
                         blocksOf(1, 0));
            } else if (verb == QLatin1String("prepare")) {
                recorder.prepare();
            } else if (verb == QLatin1String("idle")) {
                // Exactly one stream of this process, corked, on `uid`, and the recorder's buffer
                // unchanged since the last recording.
                const QList<Capture> idle{{uid, true}};
                QVERIFY2(TestEnv::waitForState([&] { return captures() == idle; }),
                         qPrintable(step + QStringLiteral(": ") + describe(captures())));
                QVERIFY(!recorder.isRecording());
                // pcm(0, max) asks for everything the recorder holds.
                QCOMPARE(recorder.pcm(0, std::numeric_limits<qsizetype>::max()), kept);
            } else if (verb == QLatin1String("record")) {
                recorder.start();
                QVERIFY2(recorder.isRecording(), where.constData());
                QCOMPARE(recorder.inputDevice(), uid);
                const QList<Capture> running{{uid, false}};
                QVERIFY2(TestEnv::waitForState([&] { return captures() == running; }),
                         qPrintable(step + QStringLiteral(": ") + describe(captures())));
                // stopRaw hands the capture back; the buffer that pcm() then reads is what the
                // next idle step compares against.
                recorder.stopRaw();
                kept = recorder.pcm(0, std::numeric_limits<qsizetype>::max());
                // The stream is already corked on return from stopRaw, with no wait.
                QCOMPARE(captures(), (QList<Capture>{{uid, true}}));
            } else {
                // An unknown verb fails the row and names the step.
                QFAIL(where.constData());
            }
        }
    }

    // Without a microphone nothing records, least of all a monitor of what the
    // computer plays.
    void withoutAMicrophone_data()
    {
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QString>("chosen");
        // The uid the recording should use; empty means no microphone is left.
        QTest::addColumn<QString>("expected"); // empty: no microphone
        const QStringList both{QStringLiteral("vmic"), QStringLiteral("pipemic")};
        QTest::newRow("no microphone") << both << QString() << QString();
        QTest::newRow("no microphone, a monitor chosen") << both << QStringLiteral("vsink.monitor") << QString();
        QTest::newRow("the default gone, another microphone left")
            << QStringList{QStringLiteral("vmic")} << QString() << QStringLiteral("pipemic");
    }

    void withoutAMicrophone()
    {
        QFETCH(QStringList, gone);
        QFETCH(QString, chosen);
        QFETCH(QString, expected);
        TestEnv::settings()->setMicrophoneUID(chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen));
        AudioRecorder recorder(pulse_, TestEnv::settings());
        // Prepared before the unloads, so that a stream exists on the microphone that then
        // disappears.
        recorder.prepare();
        for (const QString &uid : gone)
            QVERIFY(unload(uid));
        // The microphone permission is reported as present exactly when a microphone resolves.
        QCOMPARE(Permissions::microphone(pulse_), !expected.isEmpty());
        QCOMPARE(Microphones::resolve(pulse_, chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen)),
                 expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));

        // Preparing again with nothing to resolve must not open a stream on a monitor.
        recorder.prepare();
        if (expected.isEmpty()) {
            // The stream prepared on the microphone ended with it; none replaces it.
            QVERIFY2(TestEnv::waitForState([] { return captures().isEmpty(); }), qPrintable(describe(captures())));
            // Start without a microphone throws AudioError rather than recording.
            QVERIFY_THROWS_EXCEPTION(AudioError, recorder.start());
            QVERIFY(!recorder.isRecording());
            QCOMPARE(captures(), QList<Capture>());
            return;
        }
        recorder.start();
        QCOMPARE(recorder.inputDevice(), expected);
        QCOMPARE(captures(), (QList<Capture>{{expected, false}}));
        recorder.stopRaw();
    }

    // The application started on a computer without a microphone says so at
    // start-up and at the key press, and never opens a capture.
    void applicationWithoutAMicrophone_data()
    {
        QTest::addColumn<QStringList>("keys");
        // Arguments for the xkeys helper: a press of Right Control, a wait, and the release; the
        // two rows differ only in the wait.
        QTest::newRow("held") << QStringList{QStringLiteral("+Control_R"), QStringLiteral("@800"), QStringLiteral("-Control_R")};
        QTest::newRow("tapped") << QStringList{QStringLiteral("+Control_R"), QStringLiteral("@100"), QStringLiteral("-Control_R")};
    }

    void applicationWithoutAMicrophone()
    {
        QFETCH(QStringList, keys);
        QVERIFY(unload(QStringLiteral("vmic")));
        QVERIFY(unload(QStringLiteral("pipemic")));
        // The application's log is read under this home.
        ScopedHome home;
        const QString log = home.path() + QStringLiteral("/.local/share/Ombry Voice/journal.log");
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OMBRY_TEST_ACCEPT_XTEST"), QStringLiteral("1"));
        // A key, so that the microphone is what the press fails on.
        env.insert(QStringLiteral("OPENROUTER_API_KEY"), QStringLiteral("sk-test"));
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(OMBRY_BINARY), {});
        QVERIFY(app.waitForStarted(TestEnv::kStateBoundMs));
        // On any exit from the test the application gets SIGTERM, and is killed if it has not
        // ended within 10 s.
        auto stopApp = qScopeGuard([&app] {
            ::kill(pid_t(app.processId()), SIGTERM);
            if (!app.waitForFinished(10000))
                app.kill();
        });
        // Each wait reads the log again until the line appears; the first failure message shows
        // the whole log.
        QVERIFY2(TestEnv::waitForState([&] { return TestEnv::readFile(log).contains("hotkey: event tap actif"); }),
                 TestEnv::readFile(log).constData());
        QVERIFY(TestEnv::waitForState([&] { return TestEnv::readFile(log).contains("ordinateur: "); }));
        // The start-up line must report that no microphone is present.
        QVERIFY2(TestEnv::readFile(log).contains(" démarrage: micro=false "), TestEnv::readFile(log).constData());

        QProcess press;
        press.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/xkeys"), keys);
        QVERIFY(press.waitForFinished(TestEnv::kStateBoundMs));
        QCOMPARE(press.exitCode(), 0);
        // The key press must end in the microphone error.
        QVERIFY2(TestEnv::waitForState([&] { return TestEnv::readFile(log).contains(" erreur: Micro indisponible\n"); }),
                 TestEnv::readFile(log).constData());
        // The application's own process, not the test's, must hold no record stream.
        QCOMPARE(captures(app.processId()), QList<Capture>());
        QVERIFY(!TestEnv::readFile(log).contains("enregistrement: "));
    }

    // Once prepared, the stream waits corked: what the microphone delivers while
    // nobody records is not kept, and a recording holds what came after start().
    void idleAudioIsNotKept_data()
    {
        // Blocks of 7000 written while prepared; none of them may reach the recording.
        QTest::addColumn<int>("idleBlocks");  // written while prepared
        // Blocks of 3000 written after start(); a count of 0 checks an empty recording.
        QTest::addColumn<int>("blocks");      // written while recording
        QTest::newRow("a short stretch") << 5 << 25;
        QTest::newRow("a long stretch") << 100 << 50;
        QTest::newRow("nothing said") << 20 << 0;
    }

    void idleAudioIsNotKept()
    {
        QFETCH(int, idleBlocks);
        QFETCH(int, blocks);
        TestEnv::settings()->setMicrophoneUID(QStringLiteral("pipemic"));
        AudioRecorder recorder(pulse_, TestEnv::settings());
        Seen seen;
        seen.attach(recorder);
        recorder.prepare();
        // The corked source leaves these blocks unread in the FIFO or drops them; the recorder
        // must keep none.
        writeAll(fifo_, blocksOf(idleBlocks, 7000));
        QVERIFY2(TestEnv::waitForState([] { return captures() == QList<Capture>{{QStringLiteral("pipemic"), true}}; }),
                 qPrintable(describe(captures())));
        // The FIFO itself holds what the corked source left unread: not ours.
        drain(fifo_);
        QCOMPARE(recorder.pcm(0, std::numeric_limits<qsizetype>::max()), QByteArray());
        QCOMPARE(seen.pauseList(), QList<qsizetype>());

        recorder.start();
        // A second start while recording is a no-op: the buffer is not reset and no second stream
        // opens.
        recorder.start(); // already recording: nothing changes
        QVERIFY(recorder.isRecording());
        const QByteArray spoken = blocksOf(blocks, 3000);
        // On its own thread because the write can block until the source has read enough.
        std::thread writer(writeAll, fifo_, spoken);
        const bool arrived = TestEnv::waitFor([&] {
            return recorder.pcm(0, std::numeric_limits<qsizetype>::max()).size() >= spoken.size();
        });
        writer.join();
        QVERIFY(arrived);
        const AudioRecorder::Result result = recorder.stop();
        QVERIFY(!recorder.isRecording());
        // Exactly the spoken blocks: no sample of 7000 before them and nothing after.
        QCOMPARE(recorder.lastPCM(), spoken);
        // Each block is 0.02 s, so 25 blocks give 0.5 s and 50 give 1 s.
        QCOMPARE(result.duration, blocks * 0.02);
        QCOMPARE(recorder.lastPeak(), blocks ? 3000 : 0);
        if (!blocks)
            QCOMPARE(result.wav, expectedHeader(0));
        // After stop the stream stays open and corked on pipemic.
        QCOMPARE(captures(), (QList<Capture>{{QStringLiteral("pipemic"), true}}));
    }

    // Byte-exact capture through the FIFO microphone, fed as fast as it reads.
    void capturesThePipeMicrophoneExactly()
    {
        TestEnv::settings()->setMicrophoneUID(QStringLiteral("pipemic"));
        AudioRecorder recorder(pulse_, TestEnv::settings());
        Seen seen;
        seen.attach(recorder);
        recorder.start();
        QCOMPARE(recorder.inputDevice(), QStringLiteral("pipemic"));

        std::thread writer(writeAll, fifo_, fixture_.pcm);
        const qsizetype total = fixture_.pcm.size();
        // Another test may have left bytes in the FIFO: find the fixture in what came.
        qsizetype offset = -1;
        // Waits until at least the fixture's size has arrived and the fixture appears in it whole,
        // wherever it begins.
        const bool arrived = TestEnv::waitFor([&] {
            const QByteArray got = recorder.pcm(0, std::numeric_limits<qsizetype>::max());
            if (got.size() < total)
                return false;
            offset = got.indexOf(fixture_.pcm);
            return offset >= 0;
        });
        writer.join();
        QVERIFY2(arrived, qPrintable(QStringLiteral("%1 of %2 bytes")
                                         .arg(recorder.pcm(0, total * 2).size()).arg(total)));
        // The offset must be even so that the fixture starts on a sample boundary.
        QCOMPARE(offset % 2, 0);
        // A start beyond the end gives an empty result.
        QCOMPARE(recorder.pcm(100, 50), QByteArray());
        // The range runs past the end of what was captured and is clipped there, so only the
        // fixture's last 10 bytes come back.
        QCOMPARE(recorder.pcm(offset + total - 10, offset + total * 4), fixture_.pcm.right(10));

        const AudioRecorder::Result result = recorder.stop();
        const QByteArray raw = recorder.lastPCM();
        QCOMPARE(raw.mid(offset, total), fixture_.pcm);
        // The reported peak is that of the whole raw capture, leftovers included.
        QCOMPARE(recorder.lastPeak(), AudioRecorder::peakMagnitude(raw));
        // 32000 bytes per second, so 64000 raw bytes would give 2.0 s.
        QCOMPARE(result.duration, raw.size() / 32000.0);
        QCOMPARE(result.wav.left(44), expectedHeader(quint32(result.wav.size() - 44)));
        checkTrim(result.wav, raw);

        // Two pauses in the fixture, each 0.6 s into a gap after speech.
        const qsizetype base = offset / 2;
        QList<qsizetype> pauses;
        for (qsizetype pause : seen.pauseList()) {
            // Pauses are reported as byte counts at block boundaries.
            QCOMPARE(pause % (AudioRecorder::kBlockSamples * 2), 0);
            // Pauses at or before the fixture's start, caused by leftover bytes, are ignored.
            if (pause / 2 > base)
                pauses << pause / 2 - base;
        }
        QCOMPARE(pauses.size(), 2);
        // A pause comes 0.6 s (9600 samples) of quiet after speech; the last loud sample can lie
        // anywhere in its 320-sample block, hence the one-block margin. The 1 s gap lets the pause
        // land before phrase two.
        QVERIFY(pauses[0] > fixture_.one.last + 9600 - 320 && pauses[0] < fixture_.two.first);
        // The trailing second of silence gives the second pause, inside the fixture.
        QVERIFY(pauses[1] > fixture_.two.last + 9600 - 320 && pauses[1] <= total / 2);

        // At least one level per 640-byte block.
        QVERIFY(TestEnv::waitForState([&] { return seen.levels.load() >= int(total / 640); }));
        QCOMPARE(seen.levelsOffMain.load(), 0);
        QVERIFY(seen.maxLevel > 0.9);
        QCOMPARE(seen.bufferThreads, QSet<QString>{QStringLiteral("ombry.audio")});
        // Exactly two pauses in all, both from the audio thread.
        QCOMPARE(seen.pauseThreads, QStringList(2, QStringLiteral("ombry.audio")));
        // Every buffer callback carries exactly one block.
        QCOMPARE(seen.bufferSizes, QSet<qsizetype>{AudioRecorder::kBlockSamples * 2});
    }

    // Pauses and levels from blocks of known samples through the FIFO microphone.
    void pauseRules_data()
    {
        QTest::addColumn<Blocks>("blocks"); // (count, value of every sample)
        QTest::addColumn<QList<qsizetype>>("pauses");          // in blocks
        // Level is the block's value over 12000, capped at 1.0; 20000 gives 1.0.
        QTest::addColumn<double>("maxLevel");
        using B = Blocks;
        // 901 is speech; -20000 neither counts as speech nor raises the level, so the 30 blocks of
        // it end in a pause at block 31.
        QTest::newRow("negative samples are quiet") << B{{1, 901}, {30, -20000}} << QList<qsizetype>{31}
                                                    << 901 / 12000.0;
        // A value of 900 is not speech, so no pause follows.
        QTest::newRow("900 is quiet") << B{{1, 900}, {40, 0}} << QList<qsizetype>{} << 900 / 12000.0;
        // 29 quiet blocks are 0.58 s, short of the 0.6 s that 30 blocks make.
        QTest::newRow("just short of 0.6 s") << B{{1, 5000}, {29, 0}} << QList<qsizetype>{} << 5000 / 12000.0;
        QTest::newRow("0.6 s after speech") << B{{1, 5000}, {30, 0}} << QList<qsizetype>{31} << 5000 / 12000.0;
        // After a pause a long silence gives no second pause until speech returns.
        QTest::newRow("one pause per silence") << B{{1, 20000}, {90, 0}} << QList<qsizetype>{31} << 1.0;
        // Pause after 2 + 30 = 32 blocks; speech again at block 32, then 30 more quiet blocks give
        // 33 + 30 = 63.
        QTest::newRow("speech again, pause again") << B{{2, 3000}, {30, 0}, {1, 3000}, {35, 0}}
                                                   << QList<qsizetype>{32, 63} << 0.25;
    }

    void pauseRules()
    {
        QFETCH(Blocks, blocks);
        QFETCH(QList<qsizetype>, pauses);
        QFETCH(double, maxLevel);
        QByteArray pcm;
        // Each (count, value) run becomes `count` blocks in which every sample is `value`.
        for (const auto &[count, value] : blocks) {
            QByteArray block(AudioRecorder::kBlockSamples * 2, Qt::Uninitialized);
            for (int i = 0; i < AudioRecorder::kBlockSamples; ++i)
                qToLittleEndian(value, block.data() + 2 * i);
            for (int n = 0; n < count; ++n)
                pcm += block;
        }
        TestEnv::settings()->setMicrophoneUID(QStringLiteral("pipemic"));
        AudioRecorder recorder(pulse_, TestEnv::settings());
        Seen seen;
        seen.attach(recorder);
        recorder.start();
        std::thread writer(writeAll, fifo_, pcm);
        const bool arrived = TestEnv::waitFor([&] {
            return recorder.pcm(0, std::numeric_limits<qsizetype>::max()).size() >= pcm.size();
        });
        writer.join();
        QVERIFY(arrived);
        // stopRaw returns exactly what was written, and leaves neither the buffer nor lastPCM
        // holding it.
        QCOMPARE(recorder.stopRaw(), pcm);
        // Handed over, not kept: the recorder holds nothing of it any more.
        QCOMPARE(recorder.pcm(0, std::numeric_limits<qsizetype>::max()), QByteArray());
        QVERIFY(recorder.lastPCM().isEmpty());
        QList<qsizetype> inBlocks;
        for (qsizetype bytes : seen.pauseList())
            inBlocks << bytes / (AudioRecorder::kBlockSamples * 2);
        QCOMPARE(inBlocks, pauses);
        const int expectedLevels = int(pcm.size() / (AudioRecorder::kBlockSamples * 2));
        // Exactly one level per block: {1, 5000}, {30, 0} gives 31.
        QVERIFY(TestEnv::waitForState([&] { return seen.levels.load() == expectedLevels; }));
        QCOMPARE(seen.maxLevel, maxLevel);
    }

    // Real-time capture of speech played into the null sink.
    void recordsSpeechPlayedIntoTheSink()
    {
        // paplay needs a WAV, so the fixture is wrapped with the recorder's own header.
        QVERIFY(TestEnv::writeFile(dir_.filePath(QStringLiteral("fixture.wav")), AudioRecorder::wav(fixture_.pcm)));

        // No choice set, so the recording takes the default source, vmic.
        AudioRecorder recorder(pulse_, TestEnv::settings());
        Seen seen;
        seen.attach(recorder);
        recorder.start();
        QCOMPARE(recorder.inputDevice(), QStringLiteral("vmic"));

        QProcess player;
        player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("vsink"),
                                                dir_.filePath(QStringLiteral("fixture.wav"))});
        QVERIFY(player.waitForStarted());
        QVERIFY(TestEnv::waitForState([&] { return player.state() == QProcess::NotRunning; }));
        QCOMPARE(player.exitCode(), 0);
        // Stop after a further 0.8 s of captured audio, counted in samples.
        const qsizetype played = recorder.pcm(0, std::numeric_limits<qsizetype>::max()).size();
        QVERIFY(TestEnv::waitForState([&] {
            return recorder.pcm(0, std::numeric_limits<qsizetype>::max()).size() >= played + 25600;
        }));

        const AudioRecorder::Result result = recorder.stop();
        const QByteArray raw = recorder.lastPCM();
        QCOMPARE(result.duration, raw.size() / 32000.0);
        QCOMPARE(result.wav.left(44), expectedHeader(quint32(result.wav.size() - 44)));
        checkTrim(result.wav, raw);

        // The two phrases as heard: loud stretches apart by more than 0.8 s.
        QList<Span> phrases;
        for (qsizetype i = 0; i < raw.size() / 2; ++i) {
            // Above 3000 counts as loud here; the resampling makes sample values differ from the
            // fixture.
            if (std::abs(int(sampleAt(raw, i))) <= 3000)
                continue;
            // A gap over 12800 samples (0.8 s) starts a new phrase, so the 1 s gaps split them and
            // the shorter silences inside a phrase do not.
            if (phrases.isEmpty() || i - phrases.last().last > 12800)
                phrases.append({i, i});
            phrases.last().last = i;
        }
        QCOMPARE(phrases.size(), 2);
        // Exactly two pauses, one in each gap after a phrase.
        const QList<qsizetype> pauses = seen.pauseList();
        QCOMPARE(pauses.size(), 2);
        // Pauses are bytes; halved, they are compared with sample indices.
        QVERIFY(pauses[0] / 2 > phrases[0].last && pauses[0] / 2 < phrases[1].first);
        QVERIFY(pauses[1] / 2 > phrases[1].last && pauses[1] <= raw.size());
        // The level must pass 0.5 even after both resamplings.
        QVERIFY(seen.maxLevel > 0.5);
    }

    // A meeting's capture on the sound server tells when its microphone goes away
    // (a headset unplugged), and no longer once it was stopped.
    void meetingCaptureTellsALostMicrophone_data()
    {
        QTest::addColumn<bool>("stoppedFirst");
        QTest::newRow("unplugged while recording") << false;
        QTest::newRow("unplugged after the stop") << true;
    }
    void meetingCaptureTellsALostMicrophone()
    {
        QFETCH(bool, stoppedFirst);
        QVERIFY(plug(QStringLiteral("casque")));
        TestEnv::settings()->setMicrophoneUID(QStringLiteral("casque"));
        // Builds the meeting services with no third dependency and the shared connection.
        MeetingServices services = Wiring::meetings({TestEnv::settings(), TestEnv::keys(), nullptr}, pulse_);
        std::unique_ptr<MeetingCapture> capture = services.makeCapture();
        std::atomic<int> lost{0};
        capture->onLost = [&lost] { ++lost; };
        // The audio sink discards everything; only the loss notice is under test.
        capture->start([](QByteArrayView) {});
        QCOMPARE(captures(), (QList<Capture>{{QStringLiteral("casque"), false}}));
        // In the second row the capture is stopped before its microphone goes away.
        if (stoppedFirst)
            capture->stop();
        QVERIFY(unload(QStringLiteral("casque")));
        if (!stoppedFirst) {
            // The loss is told while the capture runs.
            QVERIFY(TestEnv::waitForState([&] { return lost.load() > 0; }));
            capture->stop();
        } else {
            // Once stopped, the stream disappears with its source and no loss is told.
            QVERIFY(TestEnv::waitForState([] { return captures().isEmpty(); }));
        }
        QCOMPARE(lost.load(), stoppedFirst ? 0 : 1);
    }

    // Each start names the device's own format in the log.
    void logsTheInputFormat()
    {
        // Waits until pending log lines reach the file, so that lines from earlier tests are
        // there.
        Log::waitUntilWritten();
        const QString log = QString::fromUtf8(TestEnv::readFile(Log::path()));
        // QTest runs the slots in declaration order, so the earlier recordings have logged their
        // inputs: 16 kHz mono like the FIFO microphones, and 48 kHz stereo.
        QVERIFY2(log.contains(QStringLiteral(" audio: entrée 16000 Hz, 1 canaux\n")), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral(" audio: entrée 48000 Hz, 2 canaux\n")));
    }
};

// Expands to the test's main function for this class.
OMBRY_TEST_GUI_MAIN(TestRecorder)
#include "tst_recorder.moc"
