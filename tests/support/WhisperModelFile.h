#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Writes a whisper.cpp model file (the "ggml" format that whisper.cpp reads:
// hyper-parameters, mel filters, vocabulary, tensors) with random weights, so
// that tests and benchmarks run whisper's real loading and inference code. What
// it says is gibberish; its speed is that of a real model of the same shape.
namespace WhisperModelFile {

enum class Weights { F32 = 0, F16 = 1, Q5_0 = 8 };

struct Shape
{
    int32_t vocab = 51865; // 51865 multilingual, 51866 for the large-v3 family
    int32_t audioCtx = 1500;
    int32_t audioState = 64;
    int32_t audioHeads = 2;
    int32_t audioLayers = 1;
    int32_t textCtx = 448;
    int32_t textState = 64;
    int32_t textHeads = 2;
    int32_t textLayers = 1;
    int32_t mels = 80;
    Weights weights = Weights::F16;
};

// A few megabytes, loaded and run in a fraction of a second.
Shape tiny();
// The shapes of the offered models ("small", "large-v3-turbo-q5_0").
Shape small();
Shape largeV3TurboQ5();
// tiny(), small() or largeV3TurboQ5() by name; tiny() for any other.
Shape named(const QString &name);

// Writes the file; false when it cannot be written.
bool write(const QString &path, const Shape &shape, uint32_t seed = 1);

// Where the test store keeps the settings' chosen model: tiny() written there
// afresh when `onDisk`, the file removed otherwise. Empty when it cannot be written.
QString chosenModel(bool onDisk = true);

// Loud noise as 16 kHz mono 16-bit PCM: a random model hears "words" in it.
QByteArray noise(double seconds, uint32_t seed = 7);

} // namespace WhisperModelFile
