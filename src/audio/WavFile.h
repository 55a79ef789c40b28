#pragma once

#include <QByteArray>

#include <optional>

// WAV files from elsewhere (a sound editor, espeak-ng, a phone), brought to the
// recorder's convention as the sound server brings the microphone: channels
// averaged into one, the rate changed to 16 kHz by the same resampler (speex),
// samples as signed 16-bit little-endian.
namespace WavFile {

// The file's sound as 16 kHz mono 16-bit PCM. Integer PCM of 8, 16, 24 or 32
// bits and floats of 32 or 64 bits, at any rate and with any number of
// channels; none for anything else (compressed, truncated header, no data).
std::optional<QByteArray> recorderPcm(const QByteArray &wav);

} // namespace WavFile
