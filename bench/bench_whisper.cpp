// The on-device recogniser (whisper.cpp) with the offered models' real shapes.
//   bench_whisper [--pieces] [--long] [--full] [--trace] [--threads N] [small|large-v3-turbo-q5_0 ...]   (default: both)
// Real weights cannot be fetched here: each model is written with random
// weights of the real dimensions, so the speed is a real model's but the text
// is gibberish, and its length, which the decoding time follows, is the
// recogniser's bound rather than what was said: the figures measured are the
// worst case. Beside them, the path of real speech (a few tokens a second) is
// estimated from the same runs' encoder time and time per token.
// The machine's load is printed beside each figure.
// With --pieces only the path of a dictation transcribed piece by piece while it
// is spoken runs (fed in real time, with the live preview beside it).

#include "BenchTiming.h"
#include "audio/AudioRecorder.h"
#include "audio/LivePreview.h"
#include "audio/LocalRecogniser.h"
#include "audio/SpeechModels.h"
#include "audio/SpeechPieces.h"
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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

QByteArray noise(double seconds)
{
    return WhisperModelFile::noise(seconds, 3);
}

// Noise in phrases of 2.6 s, each followed by 0.4 s of near silence, as a
// speaker breathes.
QByteArray phrases(double seconds)
{
    QByteArray pcm = noise(seconds);
    auto *out = reinterpret_cast<int16_t *>(pcm.data());
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        if (i % 48000 >= 41600)
            out[i] = int16_t(out[i] / 100);
    return pcm;
}

// Speech-like noise: syllables of 250 ms whose level dips between them, with
// no pause; every 3 s, unless `pauses` is false, 0.4 s of near silence.
QByteArray syllables(double seconds, bool pauses)
{
    QByteArray pcm = noise(seconds);
    auto *out = reinterpret_cast<int16_t *>(pcm.data());
    for (qsizetype i = 0; i < pcm.size() / 2; ++i) {
        const double envelope = 0.1 + 0.9 * std::abs(std::sin(M_PI * double(i) / 4000.0));
        const bool pause = pauses && i % 48000 >= 41600;
        out[i] = int16_t(out[i] * (pause ? 0.01 : envelope));
    }
    return pcm;
}

QString load()
{
    const QByteArray avg = TestEnv::readFile(u"/proc/loadavg"_s);
    return u"charge "_s + QString::fromLatin1(avg.split(' ').value(0));
}
double residentMiB()
{
    const QByteArray status = TestEnv::readFile(u"/proc/self/status"_s);
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// --trace: each update of the preview and each piece's text as they come.
bool gTrace = false;
// --threads N: the piece path with N threads instead of the product's choice.
int gThreads = 0;
// --long: the piece path's 30 s dictations only.
bool gLong = false;
// The model and thread count at work, for a line read out of its place.
QString gWhere;
// --full: every thread count to compare on both dictations, three passes each,
// and the preview with 4 threads too.
bool gFull = false;

// Real speech holds about this many tokens a second (French, dictated).
constexpr double kSpeechTokensPerSecond = 3.0;

struct Release
{
    double ms = 0;
    SpeechModels::Run run;
    bool ended = true;
};

// Release → text: the whole on-device road of a finished recording. A pass
// still running after `boundMs` is stopped, or the next one would queue
// behind it and measure the wait.
Release releaseToText(const QByteArray &wav, double seconds, int boundMs)
{
    const QUuid owner = QUuid::createUuid();
    QElapsedTimer timer;
    timer.start();
    const auto out = capture(LocalSpeech::transcribe(wav, u"fr"_s, {u"Dupont"_s}, owner));
    TestEnv::waitFor([&] { return out->done; }, boundMs);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!out->done) {
        LocalRecogniser::shared()->cancelTranscriptions(owner);
        TestEnv::waitFor([&] { return out->done; }, 600000);
        std::printf("      dictée de %.0f s (%s): pas de fin en %d s, passe arrêtée — %s\n", seconds,
                    qPrintable(gWhere), boundMs / 1000, qPrintable(load()));
        return {ms, {}, false};
    }
    if (!out->value)
        std::printf("  échec: %s\n", qPrintable(out->error));
    return {ms, SpeechModels::lastRun().value_or(SpeechModels::Run{})};
}

// The median of `count` runs; beside it what the same road takes when it
// decodes no more tokens than real speech holds, estimated from that run's own
// encoder time and time per decoded token.
void benchRelease(double seconds, int count, int boundMs)
{
    const QByteArray wav = AudioRecorder::wav(noise(seconds));
    QList<Release> runs;
    for (int i = 0; i < count; ++i)
        runs << releaseToText(wav, seconds, boundMs);
    std::sort(runs.begin(), runs.end(), [](const Release &a, const Release &b) { return a.ms < b.ms; });
    const Release &median = runs.at(runs.size() / 2);
    // A stopped pass has no encoder time or tokens to estimate from.
    if (!median.ended) {
        std::printf("    %s, dictée de %2.0f s, %d essai%s: pas de fin en %d s pour la médiane, aucune mesure — %s\n",
                    qPrintable(gWhere), seconds, count, count > 1 ? "s" : "", boundMs / 1000, qPrintable(load()));
        return;
    }
    const double encodeMs = median.run.encodeSeconds * 1000.0;
    const int tokens = qMax(1, median.run.tokens);
    const double perToken = (median.ms - encodeMs) / tokens;
    const int speechTokens = qMin(tokens, int(seconds * kSpeechTokensPerSecond) + 4);
    const double speechMs = median.ms - (tokens - speechTokens) * perToken;
    const double goal = seconds < 10 ? 1500 : 4000;
    std::printf("    %s, dictée de %2.0f s, %d essai%s: pire cas (poids aléatoires, décodés jusqu'à la borne) médiane %5.0f ms, "
                "max %5.0f ms [encodeur %4.0f ms, %3d jetons à %4.1f ms]; parole réelle (~%d jetons, estimé) "
                "%5.0f ms (objectif ≤ %.0f)%s — %s\n",
                qPrintable(gWhere), seconds, count, count > 1 ? "s" : "", median.ms, runs.last().ms, encodeMs, tokens, perToken,
                speechTokens, speechMs, goal, BenchTiming::overGoal(speechMs > goal), qPrintable(load()));
}

// Speaks `speech` in real time from `clock`'s start, 20 ms at a time. As a
// capture does, each tick hands over all the audio heard by then: a late tick
// delays the words, it does not slow the clock of the speech. Returns how late
// the latest tick ran.
double speak(const QByteArray &speech, QElapsedTimer &clock, const std::function<void(QByteArrayView)> &heard)
{
    qsizetype at = 0;
    double lastTick = 0;
    double stall = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        stall = qMax(stall, now - lastTick - 20.0);
        lastTick = now;
        const qsizetype due = qMin<qsizetype>(speech.size(), qsizetype(now * 32.0) / 640 * 640);
        for (; at < due; at += 640)
            heard(QByteArrayView(speech.constData() + at, qMin<qsizetype>(640, speech.size() - at)));
    });
    clock.start();
    tick.start();
    TestEnv::waitFor([&] { return at >= speech.size(); }, int(speech.size() / 32) + 5000);
    tick.stop();
    return stall;
}

// Speech fed in real time, 20 ms at a time: when the first words show, the
// longest wait between two updates, and how late the 20 ms ticks ran.
void benchPreview(double seconds, bool withPauses)
{
    LivePreview preview;
    QElapsedTimer clock;
    QList<double> shown;
    preview.onText = [&](const QString &) { shown << clock.nsecsElapsed() / 1e6; };
    const QByteArray speech = withPauses ? phrases(seconds) : noise(seconds);
    preview.start(u"fr"_s, false, false);
    const double stall = speak(speech, clock, [&](QByteArrayView block) { preview.feed(block); });
    preview.stop();
    double gap = 0;
    for (int i = 1; i < shown.size(); ++i)
        gap = qMax(gap, shown[i] - shown[i - 1]);
    std::printf("    %.0f s %s; poids aléatoires: chaque passe décodée jusqu'à sa borne, pire cas: "
                "premiers mots %.0f ms, %lld mises à jour, plus long intervalle %.0f ms (objectifs ≤ 1500 et ≤ 1500)%s, "
                "plus long retard d'un tic de 20 ms sur le précédent %.1f ms — %s\n",
                seconds, withPauses ? "de phrases de 2,6 s séparées de pauses" : "de parole sans pause",
                shown.isEmpty() ? -1.0 : shown.first(), qlonglong(shown.size()), gap,
                BenchTiming::overGoal(shown.isEmpty() || shown.first() > 1500 || gap > 1500), stall, qPrintable(load()));
}

// A dictation spoken in real time through the product's piece path, the live
// preview beside it as the controller wires them; at the release the recording
// is made as the recorder makes it and its text awaited. The real-speech figure
// takes off the release's wait what the passes running then decoded beyond the
// tokens real speech holds.
void benchPieces(double seconds, bool withPauses)
{
    const QByteArray speech = syllables(seconds, withPauses);
    QByteArray captured;
    LocalRecogniser::Request request;
    request.language = u"fr"_s;
    request.words = {u"Dupont"_s};
    SpeechPieces pieces(LocalRecogniser::shared()->modelPath(), request, [&](qint64 from, qint64 to) {
        return captured.mid(from, qMin<qint64>(to, captured.size()) - from);
    });
    LivePreview preview;
    QElapsedTimer clock;
    QList<double> shown;
    preview.onText = [&](const QString &) {
        shown << clock.nsecsElapsed() / 1e6;
        if (gTrace)
            std::printf("      %6.0f ms: aperçu\n", shown.last());
    };
    pieces.onPiece = [&](qint64 end, const QString &text) {
        if (gTrace)
            std::printf("      %6.0f ms: morceau jusqu'à %.2f s\n", clock.nsecsElapsed() / 1e6, end / 32000.0);
        preview.commit(end, text);
    };
    // Each run as it is noted, with when it ended.
    struct Ended
    {
        SpeechModels::Run run;
        double at = 0;
    };
    QList<Ended> runs;
    // The last dictation's run is not this one's.
    if (const std::optional<SpeechModels::Run> before = SpeechModels::lastRun())
        runs << Ended{*before, -1e9};
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const std::optional<SpeechModels::Run> run = SpeechModels::lastRun();
        if (run && (runs.isEmpty() || runs.last().run.seconds != run->seconds
                    || runs.last().run.audioSeconds != run->audioSeconds))
        {
            runs << Ended{*run, clock.nsecsElapsed() / 1e6};
            if (gTrace)
                std::printf("      %6.0f ms: passe de %.2f s d'audio en %.0f ms, %d jetons\n", runs.last().at,
                            run->audioSeconds, run->seconds * 1000, run->tokens);
        }
    });
    preview.start(u"fr"_s, false, false);
    preview.followPieces();
    pieces.start();
    watch.start();
    const double stall = speak(speech, clock, [&](QByteArrayView block) {
        captured.append(block.data(), block.size());
        preview.feed(block);
    });
    const double released = clock.nsecsElapsed() / 1e6;
    preview.stop();
    const QByteArray wav = AudioRecorder::wav(
        AudioRecorder::normalize(AudioRecorder::trimSilence(captured), AudioRecorder::peakMagnitude(captured)));
    const int cut = pieces.count();
    const auto out = await(pieces.finish(wav, captured), 600000);
    bool whole = false;
    if (out.value && !out.value->text) {
        whole = true;
        await(LocalSpeech::transcribe(wav, u"fr"_s, {u"Dupont"_s}), 600000);
    }
    const double ms = clock.nsecsElapsed() / 1e6 - released;
    QCoreApplication::processEvents();
    watch.stop();
    double surplus = 0;
    for (const Ended &e : std::as_const(runs)) {
        if (e.at < released)
            continue;
        const int tokens = qMax(1, e.run.tokens);
        const double perToken = (e.run.seconds - e.run.encodeSeconds) * 1000.0 / tokens;
        const int real = qMin(tokens, int(e.run.audioSeconds * kSpeechTokensPerSecond) + 4);
        surplus += qMin((tokens - real) * perToken, e.at - released);
    }
    // A piece's text is shown as its pass ends: the interval before it holds
    // what that pass decoded beyond real speech.
    double gap = 0, speechGap = 0;
    for (int i = 1; i < shown.size(); ++i) {
        double extra = 0;
        for (const Ended &e : std::as_const(runs))
            if (e.at < released && std::abs(e.at - shown[i]) <= 30) {
                const int tokens = qMax(1, e.run.tokens);
                const double perToken = (e.run.seconds - e.run.encodeSeconds) * 1000.0 / tokens;
                extra = (tokens - qMin(tokens, int(e.run.audioSeconds * kSpeechTokensPerSecond) + 4)) * perToken;
            }
        gap = qMax(gap, shown[i] - shown[i - 1]);
        speechGap = qMax(speechGap, shown[i] - shown[i - 1] - qMin(extra, shown[i] - shown[i - 1]));
    }
    std::printf("    %s, dictée de %2.0f s %s, %d morceaux pendant la dictée%s: relâche → texte pire cas %5.0f ms, "
                "parole réelle (estimé) %5.0f ms (objectif %s)%s; aperçu: premiers mots %.0f ms, plus long intervalle "
                "%.0f ms, parole réelle (estimé) %.0f ms, plus long retard d'un tic de 20 ms %.1f ms — %s\n",
                qPrintable(gWhere), seconds, withPauses ? "en phrases avec pauses" : "sans pause", cut,
                whole ? (cut > 0 ? " (écartés: enregistrement entier)" : " (enregistrement entier)") : "", ms, ms - surplus,
                seconds < 10 ? "≤ 1500" : "≤ 4000", BenchTiming::overGoal(ms - surplus > (seconds < 10 ? 1500 : 4000)),
                shown.isEmpty() ? -1.0 : shown.first(), gap, speechGap, stall, qPrintable(load()));
}

// A stop (Escape, a dictation dropping a preview's pass) raised while the
// encoder works on 30 s of audio: how long until the recogniser is free.
void benchStop()
{
    LocalRecogniser *recogniser = LocalRecogniser::shared();
    LocalRecogniser::Request request;
    request.abort = std::make_shared<std::atomic_bool>(false);
    QElapsedTimer clock;
    double raised = 0;
    QTimer::singleShot(300, [&] {
        raised = clock.nsecsElapsed() / 1e6;
        request.abort->store(true);
    });
    clock.start();
    const auto out = await(recogniser->transcribe(recogniser->modelPath(), noise(30.0), request), 600000);
    std::printf("  arrêt demandé 300 ms après le début d'une passe sur 30 s: recogniseur libre %.0f ms après (%s) — %s\n",
                clock.nsecsElapsed() / 1e6 - raised, out.value ? "passe finie" : "annulée", qPrintable(load()));
}

void benchModel(const QString &id, const QString &dataFolder, bool onlyPieces)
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

    benchStop();
    recogniser->setThreads(gThreads);
    gWhere = id + u", "_s + (gThreads == 0 ? u"fils du produit"_s : QString::number(gThreads) + u" fils"_s);
    std::printf("  dictée transcrite par morceaux pendant qu'elle est dite (%s):\n",
                gThreads == 0 ? "fils du produit" : qPrintable(QString::number(gThreads) + u" fils"_s));
    for (double seconds : {5.0, 30.0})
        for (bool pauses : {true, false})
            if (!gLong || seconds > 10)
                benchPieces(seconds, pauses);
    recogniser->setThreads(0);
    if (onlyPieces) {
        QFile::remove(path);
        return;
    }

    // The product's own thread count first, then others to compare. A
    // worst-case pass runs for tens of seconds, a 30 s one up to minutes, so
    // unless --full (three passes of each): the product's 5 s dictation three
    // times and its 30 s one once, the other counts one 5 s pass each, whose
    // encoder time and time per token, printed beside it, are what they
    // compare on. Oversubscribed threads on busy cores can take many minutes:
    // a comparison pass is bounded tighter than the product's.
    for (int threads : {0, 4, 6, 8}) {
        recogniser->setThreads(threads);
        gWhere = id + u", "_s + (threads == 0 ? u"fils du produit"_s : QString::number(threads) + u" fils"_s);
        std::printf("  relâche → texte, %s:\n",
                    threads == 0 ? "fils du produit" : qPrintable(QString::number(threads) + u" fils"_s));
        for (double seconds : {5.0, 30.0})
            if (threads == 0 || gFull || seconds < 10)
                benchRelease(seconds, gFull || (threads == 0 && seconds < 10) ? 3 : 1,
                             threads == 0 || gFull ? 300000 : 60000);
    }
    for (int threads : gFull ? QList<int>{0, 4} : QList<int>{0}) {
        recogniser->setThreads(threads);
        std::printf("  aperçu, %s:\n",
                    threads == 0 ? "fils du produit" : qPrintable(QString::number(threads) + u" fils"_s));
        benchPreview(8.0, false);
        benchPreview(12.0, true);
    }
    recogniser->setThreads(0);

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
    // Each figure as soon as it is known, also when the output is a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TestEnv::isolate();
    QCoreApplication app(argc, argv);
    StandardData data;
    QStringList models;
    bool onlyPieces = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--pieces")
            onlyPieces = true;
        else if (QByteArray(argv[i]) == "--trace")
            gTrace = true;
        else if (QByteArray(argv[i]) == "--long")
            gLong = true;
        else if (QByteArray(argv[i]) == "--full")
            gFull = true;
        else if (QByteArray(argv[i]) == "--threads" && i + 1 < argc)
            gThreads = QByteArray(argv[++i]).toInt();
        else
            models << QString::fromLocal8Bit(argv[i]);
    }
    if (models.isEmpty())
        models = {u"small"_s, u"large-v3-turbo-q5_0"_s};
    std::printf("reconnaissance locale: %d cœurs\n", QThread::idealThreadCount());
    for (const QString &id : models)
        benchModel(id, TestEnv::store()->dataFolder(), onlyPieces);
    return 0;
}
