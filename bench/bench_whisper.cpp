// The on-device recogniser (whisper.cpp) with the offered models' real shapes.
//   bench_whisper [small|large-v3-turbo-q5_0 ...]   (default: both)
// Real weights cannot be fetched here: each model is written with random
// weights of the real dimensions, so the speed is a real model's but the text
// is gibberish (and its length, which the decoding time follows, is bounded by
// the recogniser's own limits, not by what was said).

#include "audio/AudioRecorder.h"
#include "audio/LivePreview.h"
#include "audio/LocalRecogniser.h"
#include "audio/SpeechModels.h"
#include "BenchTiming.h"
#include "engines/EngineTestUtil.h"
#include "engines/LocalSpeech.h"
#include "model/AppSettings.h"
#include "model/Store.h"
#include "support/TestEnv.h"
#include "support/WhisperModelFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <random>

using namespace Qt::StringLiterals;

namespace {

QByteArray noise(double seconds)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> sample(-12000, 12000);
    QByteArray pcm(qsizetype(seconds * 16000) * 2, Qt::Uninitialized);
    auto *out = reinterpret_cast<int16_t *>(pcm.data());
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        out[i] = int16_t(sample(rng));
    return pcm;
}

double residentMiB()
{
    const QByteArray status = TestEnv::readFile(u"/proc/self/status"_s);
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Release → text: the whole on-device road of a finished recording.
double releaseToTextMs(const QByteArray &wav)
{
    QElapsedTimer timer;
    timer.start();
    const auto out = await(LocalSpeech::transcribe(wav, u"fr"_s, {u"Dupont"_s}), 600000);
    if (!out.value)
        std::printf("  échec: %s\n", qPrintable(out.error));
    return timer.nsecsElapsed() / 1e6;
}

// Speech fed in real time, 20 ms at a time: when the first words show, the
// longest wait between two updates, and how late the 20 ms ticks ran.
void benchPreview(double seconds)
{
    LivePreview preview;
    QElapsedTimer clock;
    QList<double> shown;
    preview.onText = [&](const QString &) { shown << clock.nsecsElapsed() / 1e6; };
    const QByteArray speech = noise(seconds);
    qsizetype at = 0;
    double lateMax = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (at >= speech.size())
            return;
        const double due = double(at / 640) * 20.0;
        lateMax = qMax(lateMax, clock.nsecsElapsed() / 1e6 - due - 20.0);
        preview.feed(QByteArrayView(speech.constData() + at, qMin<qsizetype>(640, speech.size() - at)));
        at += 640;
    });
    preview.start(u"fr"_s, false, false);
    clock.start();
    tick.start();
    TestEnv::waitFor([&] { return at >= speech.size(); }, int(seconds * 1000) + 5000);
    tick.stop();
    preview.stop();
    double gap = 0;
    for (int i = 1; i < shown.size(); ++i)
        gap = qMax(gap, shown[i] - shown[i - 1]);
    std::printf("  aperçu en direct (%.0f s de parole): premiers mots %.0f ms, %lld mises à jour, "
                "plus long intervalle %.0f ms (objectifs ≤ 1500 et ≤ 1500), retard max du tic de 20 ms %.1f ms\n",
                seconds, shown.isEmpty() ? -1.0 : shown.first(), qlonglong(shown.size()), gap, lateMax);
}

void benchModel(const QString &id, const QString &dataFolder)
{
    const SpeechModels::Model &model = SpeechModels::find(id);
    const QString path = SpeechModels::filePath(dataFolder, model);
    QDir().mkpath(QFileInfo(path).path());
    QElapsedTimer writing;
    writing.start();
    if (!WhisperModelFile::write(path, WhisperModelFile::named(id))) {
        std::printf("%s: écriture du modèle impossible\n", qPrintable(id));
        return;
    }
    std::printf("%s (forme réelle, poids aléatoires: vitesse réelle, texte sans valeur), %.0f Mio, écrit en %.1f s\n",
                qPrintable(id), QFileInfo(path).size() / 1048576.0, writing.elapsed() / 1000.0);
    TestEnv::settings()->setLocalSpeechModel(id);

    LocalRecogniser *recogniser = LocalRecogniser::shared();
    recogniser->setIdleTimeout(5 * 60 * 1000);
    const double rest = residentMiB();
    QElapsedTimer loading;
    loading.start();
    recogniser->preload();
    TestEnv::waitFor([&] { return recogniser->isLoaded(); }, 600000);
    TestEnv::waitFor([&] { return recogniser->pending() == 0; }, 600000);
    std::printf("  chargement en arrière-plan: %.0f ms\n", double(loading.elapsed()));
    const double loaded = residentMiB();

    for (double seconds : {5.0, 30.0}) {
        const QByteArray wav = AudioRecorder::wav(noise(seconds));
        QList<double> times;
        for (int run = 0; run < 3; ++run)
            times << releaseToTextMs(wav);
        std::printf("  relâche → texte, dictée de %.0f s: médiane %.0f ms sur 3 (objectif %s)\n", seconds,
                    BenchTiming::median(times), seconds < 10 ? "≤ 1500 ms" : "≤ 4000 ms");
    }
    benchPreview(8.0);

    const double busy = residentMiB();
    QSignalSpy unloaded(recogniser, &LocalRecogniser::unloaded);
    recogniser->setIdleTimeout(200);
    unloaded.wait(60000);
    std::printf("  mémoire résidente: %.0f Mio au repos, %.0f Mio modèle chargé (%.0f après usage), %.0f Mio une fois "
                "le modèle laissé\n",
                rest, loaded, busy, residentMiB());
    QFile::remove(path);
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnv::isolate();
    QCoreApplication app(argc, argv);
    StandardData data;
    QStringList models;
    for (int i = 1; i < argc; ++i)
        models << QString::fromLocal8Bit(argv[i]);
    if (models.isEmpty())
        models = {u"small"_s, u"large-v3-turbo-q5_0"_s};
    std::printf("reconnaissance locale: %d cœurs\n", QThread::idealThreadCount());
    for (const QString &id : models)
        benchModel(id, TestEnv::store()->dataFolder());
    return 0;
}
