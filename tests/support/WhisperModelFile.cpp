/*
 * Writes a synthetic whisper.cpp model file. write() lays down the magic, the Shape's
 * hyper-parameters, triangular mel filters, a made-up vocabulary and then the encoder and decoder
 * tensors. Writer streams those bytes in chunks, remembers the first failed write and draws
 * weights from a generator seeded by the caller, so the same seed gives the same file. tiny,
 * small, largeV3TurboQ5 and named choose a Shape, noise makes input audio, and chosenModel puts a
 * tiny model where the test settings look for one.
 */
#include "support/WhisperModelFile.h"

#include "audio/SpeechModels.h"
#include "model/AppSettings.h"
#include "model/Store.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>

#include <QFile>
#include <QtGlobal>
#include <qfloat16.h>

#include <random>
#include <vector>

namespace WhisperModelFile {

namespace {

// ggml's type numbers.
constexpr int32_t kF32 = 0;
constexpr int32_t kF16 = 1;
constexpr int32_t kQ5_0 = 6;

class Writer
{
public:
    // file_ is a reference, so the QFile must outlive the Writer.
    Writer(QFile &file, uint32_t seed) : file_(file), rng_(seed) {}

    void i32(int32_t v) { raw(&v, sizeof v); }
    // Once one write comes up short, every later call is skipped and ok() stays false.
    void raw(const void *data, qint64 size)
    {
        if (ok_ && file_.write(static_cast<const char *>(data), size) != size)
            ok_ = false;
    }
    bool ok() const { return ok_; }

    // A tensor of `ne` (innermost first) of type `type`: layer norms' weights are
    // ones, biases zeros, everything else small random numbers.
    void tensor(const QByteArray &name, std::vector<int32_t> ne, int32_t type, float constant = -1)
    {
        // Header order: dimension count, name length, type, each dimension, then the name bytes,
        // then the data; count ends as the product of the dimensions.
        i32(int32_t(ne.size()));
        i32(int32_t(name.size()));
        i32(type);
        qint64 count = 1;
        for (int32_t n : ne) {
            i32(n);
            count *= n;
        }
        raw(name.constData(), name.size());
        std::normal_distribution<float> normal(0.0f, 0.02f);
        // A constant of 0 or more fills the tensor with that value; the default -1 draws from a
        // normal distribution with standard deviation 0.02.
        auto value = [&] { return constant >= 0 ? constant : normal(rng_); };
        constexpr qint64 kChunk = 1 << 16;
        if (type == kQ5_0) {
            // Blocks of 32 values: an f16 scale, 32 high bits, 16 bytes of low nibbles.
            const qint64 blocks = count / 32;
            // blocks is count / 32 truncated, so values short of a whole block are not written.
            // For {1280, 1280}: 1,638,400 values make 51,200 blocks, or 1,126,400 bytes. The
            // constant is not used for this type.
            std::vector<char> buffer;
            std::uniform_int_distribution<int> byte(0, 255);
            const qfloat16 scale(0.02f / 8);
            for (qint64 b = 0; b < blocks; ++b) {
                char block[22];
                memcpy(block, &scale, 2);
                for (int i = 2; i < 22; ++i)
                    block[i] = char(byte(rng_));
                buffer.insert(buffer.end(), block, block + 22);
                // Writes after every 65,536 blocks and at the last block; with zero blocks nothing
                // is written.
                if (qint64(buffer.size()) >= kChunk * 22 || b + 1 == blocks) {
                    raw(buffer.data(), qint64(buffer.size()));
                    buffer.clear();
                }
            }
        } else if (type == kF16) {
            std::vector<qfloat16> buffer;
            for (qint64 i = 0; i < count; ++i) {
                buffer.push_back(qfloat16(value()));
                if (qint64(buffer.size()) == kChunk || i + 1 == count) {
                    raw(buffer.data(), qint64(buffer.size() * sizeof(qfloat16)));
                    buffer.clear();
                }
            }
        } else {
            // Any type other than Q5_0 and F16 is written as 32-bit floats.
            std::vector<float> buffer;
            for (qint64 i = 0; i < count; ++i) {
                buffer.push_back(value());
                if (qint64(buffer.size()) == kChunk || i + 1 == count) {
                    raw(buffer.data(), qint64(buffer.size() * sizeof(float)));
                    buffer.clear();
                }
            }
        }
    }

private:
    QFile &file_;
    std::mt19937 rng_;
    bool ok_ = true;
};

// The 256 bytes first, as in the real vocabulary (any text can be tokenised),
// then a pronounceable token for every other id, so that gibberish is still text.
QByteArray token(int i)
{
    // Example, i = 300: it is divisible by 3, so the token starts with a blank; its base-16 digits
    // from the low end are 12, 2 and 1, giving " zorilo". Every id from 256 up gets its own
    // spelling of at least two letters.
    if (i < 256)
        return QByteArray(1, char(i));
    static const char *syllables[] = {"ma", "lo", "ri", "te", "su", "na", "vi", "ce", "po", "du", "ke", "ja", "zo", "bi", "fe", "gu"};
    QByteArray t = (i % 3 == 0) ? " " : "";
    int n = i;
    do {
        t += syllables[n % 16];
        n /= 16;
    } while (n > 0);
    return t;
}

} // namespace

Shape tiny() { return Shape{}; }

Shape small()
{
    Shape s;
    s.audioState = s.textState = 768;
    s.audioHeads = s.textHeads = 12;
    s.audioLayers = s.textLayers = 12;
    return s;
}

Shape largeV3TurboQ5()
{
    Shape s;
    s.vocab = 51866;
    s.audioState = s.textState = 1280;
    s.audioHeads = s.textHeads = 20;
    s.audioLayers = 32;
    s.textLayers = 4;
    s.mels = 128;
    s.weights = Weights::Q5_0;
    return s;
}

Shape named(const QString &name)
{
    if (name == QLatin1String("small"))
        return small();
    if (name == QLatin1String("large-v3-turbo-q5_0"))
        return largeV3TurboQ5();
    // Any unknown name falls back to tiny().
    return tiny();
}

bool write(const QString &path, const Shape &s, uint32_t seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    Writer w(file, seed);
    w.i32(0x67676d6c); // "ggml"
    // The file-type field takes the Weights enum value itself, while tensor headers use the ggml
    // type numbers above.
    for (int32_t v : {s.vocab, s.audioCtx, s.audioState, s.audioHeads, s.audioLayers, s.textCtx, s.textState,
                      s.textHeads, s.textLayers, s.mels, int32_t(s.weights)})
        w.i32(v);

    // Triangular mel filters over the 201 bins of a 400-point FFT.
    const int32_t fft = 201;
    w.i32(s.mels);
    w.i32(fft);
    std::vector<float> filters(size_t(s.mels) * fft, 0.0f);
    for (int m = 0; m < s.mels; ++m) {
        // With 80 mels, the width is 201/81, about 2.48. Filter 0 peaks at bin 2.48 and is
        // non-zero for bins 1 to 4. Each filter falls linearly to zero one width on either side of
        // its centre.
        const double centre = (m + 1) * double(fft) / (s.mels + 1);
        const double width = double(fft) / (s.mels + 1);
        for (int k = 0; k < fft; ++k)
            filters[size_t(m) * fft + k] = float(qMax(0.0, 1.0 - qAbs(k - centre) / width));
    }
    w.raw(filters.data(), qint64(filters.size() * sizeof(float)));

    // The text tokens; whisper.cpp adds the special ones itself.
    const int32_t words = 50257;
    // The count is always 50257, whatever s.vocab holds.
    w.i32(words);
    for (int i = 0; i < words; ++i) {
        const QByteArray t = token(i);
        w.i32(int32_t(t.size()));
        w.raw(t.constData(), t.size());
    }

    const int32_t wtype = s.weights == Weights::F32 ? kF32 : s.weights == Weights::F16 ? kF16 : kQ5_0;
    // Convolution kernels stay f16 for Q5_0 models; only F32 keeps them as f32.
    const int32_t conv = s.weights == Weights::F32 ? kF32 : kF16;
    auto norm = [&](const QByteArray &prefix, int32_t n) {
        w.tensor(prefix + ".weight", {n}, kF32, 1.0f);
        w.tensor(prefix + ".bias", {n}, kF32, 0.0f);
    };
    auto attention = [&](const QByteArray &prefix, int32_t n) {
        w.tensor(prefix + ".query.weight", {n, n}, wtype);
        w.tensor(prefix + ".query.bias", {n}, kF32, 0.0f);
        w.tensor(prefix + ".key.weight", {n, n}, wtype);
        w.tensor(prefix + ".value.weight", {n, n}, wtype);
        w.tensor(prefix + ".value.bias", {n}, kF32, 0.0f);
        w.tensor(prefix + ".out.weight", {n, n}, wtype);
        w.tensor(prefix + ".out.bias", {n}, kF32, 0.0f);
    };
    auto mlp = [&](const QByteArray &prefix, int32_t n) {
        norm(prefix + ".mlp_ln", n);
        w.tensor(prefix + ".mlp.0.weight", {n, 4 * n}, wtype);
        w.tensor(prefix + ".mlp.0.bias", {4 * n}, kF32, 0.0f);
        w.tensor(prefix + ".mlp.2.weight", {4 * n, n}, wtype);
        w.tensor(prefix + ".mlp.2.bias", {n}, kF32, 0.0f);
    };

    const int32_t a = s.audioState;
    w.tensor("encoder.positional_embedding", {a, s.audioCtx}, kF32);
    w.tensor("encoder.conv1.weight", {3, s.mels, a}, conv);
    w.tensor("encoder.conv1.bias", {1, a}, kF32, 0.0f);
    w.tensor("encoder.conv2.weight", {3, a, a}, conv);
    w.tensor("encoder.conv2.bias", {1, a}, kF32, 0.0f);
    norm("encoder.ln_post", a);
    for (int i = 0; i < s.audioLayers; ++i) {
        const QByteArray block = "encoder.blocks." + QByteArray::number(i);
        mlp(block, a);
        norm(block + ".attn_ln", a);
        attention(block + ".attn", a);
    }

    const int32_t t = s.textState;
    w.tensor("decoder.positional_embedding", {t, s.textCtx}, kF32);
    w.tensor("decoder.token_embedding.weight", {t, s.vocab}, wtype);
    norm("decoder.ln", t);
    for (int i = 0; i < s.textLayers; ++i) {
        const QByteArray block = "decoder.blocks." + QByteArray::number(i);
        mlp(block, t);
        norm(block + ".attn_ln", t);
        attention(block + ".attn", t);
        norm(block + ".cross_attn_ln", t);
        attention(block + ".cross_attn", t);
    }
    // Fails if any write came up short or the final flush fails; the QFile closes when it leaves
    // scope.
    return w.ok() && file.flush();
}

QByteArray noise(double seconds, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> sample(-12000, 12000);
    // For 1.5 s: 24,000 samples make 48,000 bytes, and a fractional sample is dropped. Samples are
    // stored in host byte order.
    QByteArray pcm(qsizetype(seconds * 16000) * 2, Qt::Uninitialized);
    auto *out = reinterpret_cast<int16_t *>(pcm.data());
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        out[i] = int16_t(sample(rng));
    return pcm;
}

QString chosenModel(bool onDisk)
{
    const QString path = SpeechModels::filePath(TestEnv::store()->dataFolder(),
                                                SpeechModels::find(TestEnv::settings()->localSpeechModel()));
    // The folder is created and any old file removed first, so with onDisk false the path names a
    // missing file; a failed write gives an empty string.
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    return !onDisk || write(path, tiny()) ? path : QString();
}

} // namespace WhisperModelFile
