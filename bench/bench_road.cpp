// The road's own cost: from the hand-over of a 10 s recording to the posted
// paste, on the rewrite road, with cloud services that answer at once. The
// services' own time is measured alone and taken off. Then the main thread's
// share of the last stage: from the final text to the posted paste.
#include "diagnostics/CommandLine.h"
#include "audio/AudioRecorder.h"
#include "text/Corrector.h"
#include "dictation/ProcessingRoad.h"
#include "engines/GeminiSpeech.h"
#include "engines/OpenRouter.h"
#include "fakes/FakeHttpService.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "model/Store.h"
#include "support/TestEnv.h"
#include "BenchRoadHost.h"
#include "BenchTiming.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <cmath>

#include <algorithm>
#include <cstdio>

namespace {

using BenchTiming::median;

using Host = BenchRoadHost;

// Bundles TestEnv's settings, store and keys. The coroutines below call it afresh instead of
// capturing a copy.
DictationData installedData()
{
    return DictationData{TestEnv::settings(), TestEnv::store(), TestEnv::keys()};
}

// Wraps content in a chat-completion reply,
// {"choices":[{"message":{"role":"assistant","content":…}}]}. Both the transcription and the
// rewrite requests are answered in this one shape.
ScriptedReply chat(const QString &content)
{
    return ScriptedReply::json(QJsonObject{{QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"),
        QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}}}}}}});
}

// Hands start a done flag, then lets the event loop run inside waitFor until the flag is set or 30
// s pass. It returns either way, with no sign of which happened.
template<typename F>
void runLoop(F &&start)
{
    bool done = false;
    start(&done);
    TestEnv::waitFor([&] { return done; }, 30000);
}

// Runs the chunk diagnostic on one file with the installed data, then sets the flag so runLoop can
// return.
QCoro::Task<> chunkRun(QString file, bool *flag)
{
    QStringList values;
    values << file;
    const DictationData data = installedData();
    co_await Diagnostics::chunkTest(values, Diagnostics::Program{data.settings, data.store, data.keys});
    *flag = true;
}

// The flag is set only after the road has run to its end. The request and desktop are taken by
// value and moved into the road.
QCoro::Task<> roadRun(Host *host, ProcessingRoad::Request request, RoadDesktop desktop, bool *flag)
{
    co_await ProcessingRoad::run(host, installedData(), std::move(request), std::move(desktop));
    *flag = true;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnv::isolate();
    QApplication app(argc, argv);
    StandardData data;
    FakeHttpService cloud;
    cloud.start();
    const QString transcript = QStringLiteral("alors je voulais te dire que la réunion de demain est déplacée à quinze heures "
                                              "dans la grande salle du deuxième étage avec toute l'équipe");
    const QString rewrite = QStringLiteral("Je voulais te dire que la réunion de demain est déplacée à 15 h, "
                                           "dans la grande salle du deuxième étage, avec toute l'équipe");
    // The two services are told apart by whether the body contains "input_audio": audio requests
    // get the raw transcript, all others the rewrite.
    cloud.setHandler([&](const RecordedRequest &r) { return chat(r.body.contains("input_audio") ? transcript : rewrite); });
    qputenv("OMBRY_HOSTED_URL", cloud.url(QStringLiteral("/")).toUtf8());
    TestEnv::settings()->setTranscriptionEngine(TranscriptionEngine::Gemini);
    TestEnv::settings()->setRewriteEngine(RewriteEngine::OpenRouter);

    // 10 s of 16 kHz 16-bit mono: 16000 × 2 × 10 = 320000 bytes, holding 160000 samples.
    QByteArray pcm(16000 * 2 * 10, '\0');
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < 16000 * 10; ++i)
        s[i] = qint16((i % 80) < 40 ? 8000 : -8000);
    const QByteArray wav = AudioRecorder::wav(pcm);

    Host host;
    QList<double> road, services, own;
    // 15 measured runs plus 2 warm-up runs, 17 in all.
    constexpr int kRuns = 15;
    for (int run = 0; run < kRuns + 2; ++run) {
        QElapsedTimer clock;
        double pastedAt = 0;
        RoadDesktop desktop;
        // Desktop stubs: trust is always granted, activation does nothing, and paste records the
        // milliseconds since the clock started and reports success. pastedAt stays 0 if paste is
        // never called.
        desktop.trusted = [] { return true; };
        desktop.activate = [](const RunningApp &) {};
        desktop.paste = [&](QString, bool, QString) -> QCoro::Task<PasteOutcome> {
            pastedAt = double(clock.nsecsElapsed()) / 1e6;
            co_return PasteOutcome{true, {}};
        };
        ProcessingRoad::Request request;
        request.serial = quint64(run + 1);
        request.wav = wav;
        request.duration = 10;
        request.startedAt = QDateTime::currentDateTimeUtc();
        clock.start();
        runLoop([&](bool *done) {
            // The coroutine lambda takes its arguments by value, so they live in its frame after
            // the enclosing lambda returns.
            [](Host *h, ProcessingRoad::Request r, RoadDesktop d, bool *flag) -> QCoro::Task<> {
                co_await ProcessingRoad::run(h, installedData(), std::move(r), std::move(d));
                *flag = true;
            }(&host, request, desktop, done);
        });

        // The same two requests alone: the services' time.
        QElapsedTimer alone;
        alone.start();
        runLoop([&](bool *done) {
            // Times the same transcription and rewrite calls directly, with the same access and
            // language. Any exception is swallowed so the flag is still set.
            [](QByteArray w, bool *flag) -> QCoro::Task<> {
                try {
                    const OmbryAI::Access access = installedData().access();
                    const QString heard = co_await GeminiSpeech::transcribe(access, w, QStringLiteral("français"), {});
                    const QString system = OpenRouter::instructions(QStringLiteral("français"), {},
                                                                    TestEnv::settings()->punctuation(), QString());
                    co_await OpenRouter::complete(access, system, heard, TestEnv::settings()->openRouterModel());
                } catch (...) {
                }
                *flag = true;
            }(wav, done);
        });
        if (run >= 2) { // warm-up runs dropped
            road.append(pastedAt);
            services.append(double(alone.nsecsElapsed()) / 1e6);
            // Own cost = road − services − 80 ms. For example, a paste at 230 ms with 120 ms for
            // the services alone gives 30 ms of own cost.
            own.append(road.last() - services.last() - 80.0);
        }
    }
    // The own figure printed below is the median of the per-run differences, not r − sv.
    const double r = median(road), sv = median(services);
    std::printf("route de réécriture, dictée de 10 s, %d passages (médianes)\n", kRuns);
    std::printf("  de la remise au collage : %.1f ms (dont pause de réactivation 80 ms)\n", r);
    std::printf("  services seuls          : %.1f ms\n", sv);
    std::printf("  coût propre de la route : %.1f ms (médiane des écarts, hors pause ; objectif < 30 ms)%s\n", median(own),
                BenchTiming::overGoal(median(own) >= 30));

    // The last stage on the main thread: a chunked dictation's texts need no
    // service, so the road runs on the main thread without a break from its
    // start to the reactivation pause, and again from the trust check to the
    // posted paste. The final text itself (corrections, finishing pass) is
    // timed alone and taken off.
    {
        const QString clean = QStringLiteral("Je voulais te dire que la réunion de demain est déplacée à 15 h, "
                                             "dans la grande salle du deuxième étage, avec toute l'équipe.");
        QList<double> stage, finalText;
        // 41 measured runs after 3 warm-up runs, 44 in all.
        constexpr int kStageRuns = 41;
        for (int run = 0; run < kStageRuns + 3; ++run) {
            QElapsedTimer clock;
            double activatedAt = 0, trustedAt = 0, pastedAt = 0;
            RoadDesktop desktop;
            // These stubs record when the trust check, the activation and the paste occur, so the
            // two main-thread stretches can be measured apart.
            desktop.trusted = [&] {
                trustedAt = double(clock.nsecsElapsed()) / 1e6;
                return true;
            };
            desktop.activate = [&](const RunningApp &) { activatedAt = double(clock.nsecsElapsed()) / 1e6; };
            desktop.paste = [&](QString, bool, QString) -> QCoro::Task<PasteOutcome> {
                pastedAt = double(clock.nsecsElapsed()) / 1e6;
                co_return PasteOutcome{true, {}};
            };
            ProcessingRoad::Request request;
            request.serial = quint64(1000 + run);
            request.wav = wav;
            request.duration = 10;
            request.startedAt = QDateTime::currentDateTimeUtc();
            // pre carries both the raw and the clean text, and a target app is set so that
            // activate is called.
            request.pre = ChunkText{transcript, clean};
            RunningApp target;
            target.name = QStringLiteral("Éditeur");
            target.bundleId = QStringLiteral("org.example.editor");
            request.app = target;
            bool done = false;
            clock.start();
            roadRun(&host, request, desktop, &done);
            TestEnv::waitFor([&] { return done; }, 30000);

            QElapsedTimer alone;
            alone.start();
            // Recomputes the final text outside the road, with the same corrections and scope,
            // only to time it. The result itself is unused.
            const QString made = Corrector::finish(TestEnv::store()->applyCorrections(clean), CorrectionScope(12));
            const double finalMs = double(alone.nsecsElapsed()) / 1e6;
            Q_UNUSED(made);
            // Waits for the store's pending I/O so one run's writes do not overlap the next run's
            // timing.
            TestEnv::store()->waitForIo();
            if (run >= 3) {
                finalText.append(finalMs);
                // Stage = (activatedAt − finalMs) + (pastedAt − trustedAt). For example,
                // activation at 2.0 ms with a 0.5 ms final text, then trust at 85.0 ms and paste
                // at 85.6 ms, gives 1.5 + 0.6 = 2.1 ms.
                stage.append(activatedAt - finalMs + (pastedAt - trustedAt));
            }
        }
        std::printf("\ndernière étape, dictée de 10 s (WAV de %lld Ko), %d passages (médianes)\n",
                    static_cast<long long>(wav.size() / 1024), kStageRuns);
        std::printf("  fil principal, du texte final au collage : %.2f ms (hors pause de réactivation)\n",
                    median(stage));
        std::printf("  texte final seul (retiré)                : %.2f ms\n", median(finalText));
    }

    // "--chunktest" on recordings of 20 s and 60 s (3.5 s of sound, 1 s of quiet,
    // again and again), each request answered after 150 ms: the wait after the
    // end should stay that of the tail alone, whatever the length.
    std::printf("\n--chunktest, requêtes servies en 150 ms\n");
    cloud.setHandler([&](const RecordedRequest &request) {
        ScriptedReply reply = chat(request.body.contains("input_audio") ? QStringLiteral("un deux trois quatre")
                                                                   : QStringLiteral("Un, deux, trois, quatre."));
        // Each reply is held for 150 ms before it is sent.
        reply.delayMs = 150;
        return reply;
    });
    QTemporaryDir dir;
    for (const int seconds : {20, 60}) {
        QByteArray speech(16000 * 2 * seconds, '\0');
        auto *samples = reinterpret_cast<qint16 *>(speech.data());
        for (int i = 0; i < 16000 * seconds; ++i) {
            // A cycle of 72000 samples (4.5 s): the first 56000 (3.5 s) are a 220 Hz sine of
            // amplitude 9000, the rest silence. 20 s gives four full cycles and 2 s more of sound;
            // 60 s gives thirteen cycles and 1.5 s of sound.
            const bool loud = (i % (16000 * 9 / 2)) < 16000 * 7 / 2;
            samples[i] = loud ? qint16(9000 * std::sin(2 * M_PI * 220 * i / 16000.0)) : 0;
        }
        const QString path = dir.filePath(QStringLiteral("r%1.wav").arg(seconds));
        TestEnv::writeFile(path, AudioRecorder::wav(speech));
        std::printf("  %d s : ", seconds);
        // Flushed so the "N s : " prefix appears before anything the run itself prints.
        std::fflush(stdout);
        runLoop([&](bool *done) { chunkRun(path, done); });
    }
    // Pending store writes are flushed before the process exits.
    TestEnv::store()->flush();
    return 0;
}
