/*
 * Converts a WAV file's bytes into 16 kHz mono signed 16-bit little-endian PCM. recorderPcm()
 * walks the RIFF chunks and keeps the fmt chunk as a Format that supported() must accept. At the
 * data chunk it returns the bytes as they are when they already have that form. Otherwise it
 * decodes each frame with sampleAt(), averages the channels, changes the rate with resampled() and
 * requantises. Input that is not RIFF/WAVE, has an unsupported format, puts data before fmt, or
 * lacks a data chunk gives nothing.
 */
#include "audio/WavFile.h"

#include <QtEndian>

#include <speex/speex_resampler.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace WavFile {

namespace {

constexpr int kRate = 16000;
// The sound server's default method, "speex-float-1".
constexpr int kQuality = 1;

struct Format
{
    int tag = 0; // 1 integer PCM, 3 IEEE float
    int channels = 0;
    quint32 rate = 0;
    int bits = 0;
};

// Each sample is scaled to roughly −1 to 1. 8-bit samples are unsigned around 128; the others are
// signed. Any integer width other than 8, 16 or 24 is read as 32-bit.
double sampleAt(const char *p, const Format &f)
{
    if (f.tag == 3)
        return f.bits == 32 ? double(qFromLittleEndian<float>(p)) : qFromLittleEndian<double>(p);
    switch (f.bits) {
    case 8:
        return (double(quint8(*p)) - 128.0) / 128.0;
    case 16:
        return double(qFromLittleEndian<qint16>(p)) / 32768.0;
    case 24: {
        // The three bytes go into the top of a 32-bit word so the sign bit lands in place, then
        // the value is divided by 2^31 like a 32-bit sample.
        const qint32 v = qint32(quint32(quint8(p[0])) << 8 | quint32(quint8(p[1])) << 16 | quint32(quint8(p[2])) << 24);
        return double(v) / 2147483648.0;
    }
    default:
        return double(qFromLittleEndian<qint32>(p)) / 2147483648.0;
    }
}

bool supported(const Format &f)
{
    // This refuses zero channels, which also keeps frameBytes and the channel average from
    // dividing by zero, and rates outside 1 kHz to 384 kHz.
    if (f.channels < 1 || f.rate < 1000 || f.rate > 384000)
        return false;
    if (f.tag == 1)
        return f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32;
    return f.tag == 3 && (f.bits == 32 || f.bits == 64);
}

std::vector<float> resampled(const std::vector<float> &in, quint32 rate)
{
    // Input already at 16 kHz is returned untouched. A failed resampler setup yields an empty
    // vector, so the caller produces empty PCM rather than an error.
    if (rate == quint32(kRate) || in.empty())
        return in;
    int error = 0;
    std::unique_ptr<SpeexResamplerState, void (*)(SpeexResamplerState *)> state(
        speex_resampler_init(1, rate, kRate, kQuality, &error), speex_resampler_destroy);
    if (!state)
        return {};
    // This drops the filter's leading delay so the output starts aligned with the input.
    speex_resampler_skip_zeros(state.get());
    // This is the expected output count: 44 100 samples at 44.1 kHz give 16 000. out has 64 spare
    // slots and is then cut back to this count, dropping the extra samples produced from the
    // padding zeros.
    const size_t wanted = size_t(std::llround(double(in.size()) * kRate / double(rate)));
    // The filter holds back its latency: zeros push the last samples out.
    std::vector<float> input = in;
    input.resize(in.size() + size_t(speex_resampler_get_input_latency(state.get())) + 1, 0.0f);
    std::vector<float> out(wanted + 64);
    spx_uint32_t inLength = spx_uint32_t(input.size());
    spx_uint32_t outLength = spx_uint32_t(out.size());
    speex_resampler_process_float(state.get(), 0, input.data(), &inLength, out.data(), &outLength);
    out.resize(std::min<size_t>(outLength, wanted));
    return out;
}

} // namespace

std::optional<QByteArray> recorderPcm(const QByteArray &wav)
{
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<Format> format;
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const char *head = wav.constData() + at;
        const quint32 size = qFromLittleEndian<quint32>(head + 4);
        const qsizetype body = at + 8;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (size < 16 || body + 16 > wav.size())
                return std::nullopt;
            const char *p = wav.constData() + body;
            Format f;
            f.tag = qFromLittleEndian<quint16>(p);
            f.channels = qFromLittleEndian<quint16>(p + 2);
            f.rate = qFromLittleEndian<quint32>(p + 4);
            f.bits = qFromLittleEndian<quint16>(p + 14);
            // WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format.
            if (f.tag == 0xFFFE && size >= 40 && body + 26 <= wav.size())
                f.tag = qFromLittleEndian<quint16>(p + 24);
            if (!supported(f))
                return std::nullopt;
            format = f;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!format)
                return std::nullopt;
            const int width = format->bits / 8;
            if (format->tag == 1 && format->bits == 16 && format->channels == 1 && format->rate == quint32(kRate)) {
                // A declared size of 0, or one beyond the file, means everything after the chunk
                // header. An odd trailing byte is dropped so the result holds whole samples.
                const qsizetype length = size == 0 ? wav.size() - body : qMin<qsizetype>(size, wav.size() - body);
                return wav.mid(body, length & ~qsizetype(1));
            }
            const qsizetype frameBytes = qsizetype(width) * format->channels;
            // A header still saying 0 or more than there is: what is there.
            const qsizetype length = size == 0 ? wav.size() - body : qMin<qsizetype>(size, wav.size() - body);
            const qsizetype frames = length / frameBytes;
            std::vector<float> mono(static_cast<size_t>(frames));
            for (qsizetype i = 0; i < frames; ++i) {
                const char *frame = wav.constData() + body + i * frameBytes;
                double sum = 0;
                for (int c = 0; c < format->channels; ++c)
                    sum += sampleAt(frame + c * width, *format);
                mono[size_t(i)] = float(sum / format->channels);
            }
            const std::vector<float> out = resampled(mono, format->rate);
            QByteArray pcm(qsizetype(out.size()) * 2, Qt::Uninitialized);
            for (size_t i = 0; i < out.size(); ++i) {
                // Clamping keeps values past ±1, which the averaging and the resampler can
                // produce, from wrapping around when cast to 16 bits.
                const long v = std::lround(double(out[i]) * 32767.0);
                qToLittleEndian<qint16>(qint16(std::clamp<long>(v, -32768, 32767)), pcm.data() + qsizetype(i) * 2);
            }
            return pcm;
        }
        // Chunk bodies are padded to an even length, so an odd size skips one more byte. Chunks
        // other than fmt and data are skipped this way.
        at = body + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

} // namespace WavFile
