/*
 * Holds three command-line speech tests. Each reads a WAV file named by the first value, sends it
 * down one route and prints the timed result. fastTest asks the cloud for a transcript plus
 * cleaned text. callTest asks for a transcript plus translation and prints them as "en → fr".
 * onDeviceTest first converts the file to recorder PCM, then times local transcription and local
 * rewriting separately.
 */
#include "diagnostics/CommandLine.h"

#include "audio/AudioRecorder.h"
#include "audio/WavFile.h"
#include "engines/LocalSpeech.h"
#include "engines/LocalRewrite.h"
#include "engines/GeminiSpeech.h"
#include "engines/OpenRouter.h"
#include "model/AppSettings.h"
#include "model/Store.h"

#include <QElapsedTimer>

namespace {

QString elapsed(const QElapsedTimer &clock)
{
    // Nanoseconds to seconds as a double. For example, 1,500,000,000 ns gives 1.5 to seconds().
    return Diagnostics::seconds(clock.nsecsElapsed() / 1e9);
}

} // namespace

namespace Diagnostics {

QCoro::Task<> fastTest(QStringList values, Program program)
{
    // The clock starts before the file read, so the printed time covers reading plus the whole
    // request.
    QElapsedTimer clock;
    clock.start();
    // The first value is the WAV path, so values needs at least one entry.
    const QByteArray wav = readFile(values.at(0));
    const GeminiSpeech::Cleaned result = co_await GeminiSpeech::transcribeAndClean(
        program.access(), wav, QStringLiteral("français"), {}, QString(),
        OpenRouter::punctuationParagraph(program.settings->punctuation()));
    print(QStringLiteral("rapide (") + elapsed(clock) + QStringLiteral(" s): raw=[") + result.raw
          + QStringLiteral("] clean=[") + result.clean + QLatin1Char(']'));
}

QCoro::Task<> callTest(QStringList values, Program program)
{
    QElapsedTimer clock;
    clock.start();
    const QByteArray wav = readFile(values.at(0));
    const GeminiSpeech::Translated result = co_await GeminiSpeech::transcribeAndTranslate(program.access(), wav, QString());
    print(QStringLiteral("appel (") + elapsed(clock) + QStringLiteral(" s): ") + result.en + QStringLiteral(" → ")
          + result.fr);
}

QCoro::Task<> onDeviceTest(QStringList values, Program program)
{
    // Printed before any work, so the model state shows even if transcription later throws.
    print(localModelLine(program.store->dataFolder(), program.settings->localSpeechModel()));
    // Any WAV, brought to what the microphone would have given.
    const std::optional<QByteArray> pcm = WavFile::recorderPcm(readFile(values.at(0)));
    // An unreadable or compressed WAV ends the test with an exception before any recognition
    // starts.
    if (!pcm)
        throw std::runtime_error(
            QStringLiteral("« %1 » n'est pas un fichier WAV lisible (PCM ou flottant, non compressé)")
                .arg(values.at(0))
                .toStdString());
    // Re-wrapped the way the recorder wraps its own PCM, so local recognition sees the same input
    // as a live dictation.
    const QByteArray wav = AudioRecorder::wav(*pcm);
    // Started after the conversion, so only the transcription is timed.
    QElapsedTimer clock;
    clock.start();
    const QString text = co_await LocalSpeech::transcribe(wav, QStringLiteral("fr"), {});
    print(QStringLiteral("transcription (") + elapsed(clock) + QStringLiteral(" s): ") + text);
    print(speedLine());
    // The rewrite below is attempted even when this reports false.
    const bool available = co_await LocalRewrite::isAvailable();
    print(QStringLiteral("modèle local disponible: ") + (available ? QStringLiteral("true") : QStringLiteral("false")));
    // Restarted so the rewrite time excludes the transcription.
    clock.restart();
    const QString rewritten =
        co_await LocalRewrite::run(
            OpenRouter::instructions(QStringLiteral("français"), {}, program.settings->punctuation()), text);
    print(QStringLiteral("reformulation (") + elapsed(clock) + QStringLiteral(" s): ") + rewritten);
}

} // namespace Diagnostics
