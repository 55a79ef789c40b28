/*
 * Checks WavFile::recorderPcm, which turns a WAV of any common encoding into the recorder's own
 * PCM (16 kHz, mono, 16-bit) and refuses input it cannot read. toneWav writes a file with the
 * plain 44-byte header holding one second of a 440 Hz tone in the requested encoding. The
 * conversion test measures the sample count, the peak and the zero crossings of the result. The
 * refusal tests change single bytes of a good file's header.
 */
#include "audio/WavFile.h"
#include "support/TestEnv.h"

#include <QtEndian>

#include <cmath>

namespace {

// One second of a 440 Hz tone: `left` on the first channel, `right` on the
// others, written as the format says.
QByteArray toneWav(quint32 rate, int channels, int tag, int bits, double left, double right)
{
    QByteArray data;
    const int width = bits / 8;
    for (quint32 i = 0; i < rate; ++i) {
        const double s = std::sin(2 * M_PI * 440.0 * i / rate);
        for (int c = 0; c < channels; ++c) {
            const double v = s * (c == 0 ? left : right);
            // Eight bytes hold the widest sample, a double; only the first `width` bytes are
            // appended.
            char b[8] = {};
            // Tag 3 is IEEE float at 32 or 64 bits; every other branch writes integer PCM.
            if (tag == 3 && bits == 32)
                qToLittleEndian<float>(float(v), b);
            else if (tag == 3)
                qToLittleEndian<double>(v, b);
            else if (bits == 8)
                b[0] = char(quint8(std::lround(v * 127.0) + 128));
            else if (bits == 16)
                qToLittleEndian<qint16>(qint16(std::lround(v * 32767.0)), b);
            else if (bits == 24) {
                // 24-bit samples are written by hand as three little-endian bytes, the low byte
                // first.
                const qint32 x = qint32(std::lround(v * 8388607.0));
                b[0] = char(x & 0xff), b[1] = char((x >> 8) & 0xff), b[2] = char((x >> 16) & 0xff);
            } else
                qToLittleEndian<qint32>(qint32(std::lround(v * 2147483647.0)), b);
            data.append(b, width);
        }
    }
    QByteArray wav("RIFF");
    char b[4];
    // The RIFF size counts everything after its own field: 4 bytes for "WAVE", 24 for the fmt
    // chunk and 8 for the data chunk header, 36 in all, plus the samples.
    qToLittleEndian<quint32>(quint32(36 + data.size()), b);
    wav.append(b, 4).append("WAVEfmt ");
    const auto put16 = [&](quint16 v) { char x[2]; qToLittleEndian<quint16>(v, x); wav.append(x, 2); };
    const auto put32 = [&](quint32 v) { char x[4]; qToLittleEndian<quint32>(v, x); wav.append(x, 4); };
    put32(16);
    put16(quint16(tag));
    put16(quint16(channels));
    put32(rate);
    // Byte rate and block align: for 44100 Hz stereo 16-bit that is 176400 bytes a second and 4
    // bytes a frame.
    put32(rate * quint32(channels * width));
    put16(quint16(channels * width));
    put16(quint16(bits));
    wav.append("data");
    put32(quint32(data.size()));
    return wav + data;
}

} // namespace

// WAV files of any common kind come out as the microphone would have given
// them: 16 kHz, mono, 16-bit, the same tone at the same loudness.
class TestWavFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertsAsTheRecorder_data()
    {
        QTest::addColumn<quint32>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("bits");
        QTest::newRow("espeak-ng: 22050 Hz mono") << quint32(22050) << 1 << 1 << 16;
        QTest::newRow("CD: 44100 Hz stereo") << quint32(44100) << 2 << 1 << 16;
        QTest::newRow("48000 Hz float stereo") << quint32(48000) << 2 << 3 << 32;
        QTest::newRow("8000 Hz 8-bit") << quint32(8000) << 1 << 1 << 8;
        QTest::newRow("96000 Hz 24-bit, six channels") << quint32(96000) << 6 << 1 << 24;
        QTest::newRow("16000 Hz 32-bit") << quint32(16000) << 1 << 1 << 32;
        QTest::newRow("32000 Hz double") << quint32(32000) << 1 << 3 << 64;
        QTest::newRow("the recorder's own") << quint32(16000) << 1 << 1 << 16;
    }

    void convertsAsTheRecorder()
    {
        QFETCH(quint32, rate);
        QFETCH(int, channels);
        QFETCH(int, tag);
        QFETCH(int, bits);
        // Channels are averaged: 0.6 and 0.2 give 0.4 (one channel: 0.4 itself).
        const double left = channels == 1 ? 0.4 : 0.6;
        const double right = channels == 1 ? 0.4 : (0.4 * channels - 0.6) / (channels - 1);
        const std::optional<QByteArray> pcm = WavFile::recorderPcm(toneWav(rate, channels, tag, bits, left, right));
        QVERIFY(pcm);
        const qsizetype samples = pcm->size() / 2;
        // One second at 16 kHz, allowing one sample either way for resampling.
        QVERIFY2(std::abs(samples - 16000) <= 1, qPrintable(QString::number(samples)));
        int peak = 0, crossings = 0;
        qint16 previous = 0;
        // The filter's first milliseconds aside.
        for (qsizetype i = 160; i < samples; ++i) {
            const qint16 v = qFromLittleEndian<qint16>(pcm->constData() + i * 2);
            peak = std::max(peak, std::abs(int(v)));
            // The check i > 160 keeps the first sample from being compared with the starting value
            // 0 of previous.
            if ((previous < 0) != (v < 0) && i > 160)
                ++crossings;
            previous = v;
        }
        // 0.4 × 32767 ≈ 13106, and 6 % of that is about 786.
        QVERIFY2(std::abs(peak - int(0.4 * 32767)) < int(0.4 * 32767 * 0.06), qPrintable(QString::number(peak)));
        // 440 Hz: 880 sign changes a second (99 % of it measured).
        QVERIFY2(std::abs(crossings - 871) <= 6, qPrintable(QString::number(crossings)));
    }

    void theRecordersOwnIsKeptAsItIs()
    {
        const QByteArray wav = toneWav(16000, 1, 1, 16, 0.4, 0.4);
        // The input is already in the recorder's format, so the samples after the 44-byte header
        // come back byte for byte.
        QCOMPARE(WavFile::recorderPcm(wav), std::optional<QByteArray>(wav.mid(44)));
    }

    void refusesWhatItCannotRead_data()
    {
        QTest::addColumn<QByteArray>("wav");
        const QByteArray good = toneWav(22050, 1, 1, 16, 0.4, 0.4);
        QByteArray adpcm = good;
        // Byte 20 is the format tag, the first field after the size of the fmt chunk.
        adpcm[20] = 2; // MS ADPCM
        QTest::newRow("compressed") << adpcm;
        // The first 36 bytes end with the fmt chunk, so no data chunk follows.
        QTest::newRow("no data chunk") << good.left(36);
        QTest::newRow("not a WAV") << QByteArray("ID3\x03 des octets d'un mp3");
        QByteArray twelveBits = good;
        // Byte 34 is the bits-per-sample field.
        twelveBits[34] = 12;
        QTest::newRow("12-bit samples") << twelveBits;
    }

    void refusesWhatItCannotRead()
    {
        QFETCH(QByteArray, wav);
        // Each damaged input must give nullopt rather than samples.
        QCOMPARE(WavFile::recorderPcm(wav), std::nullopt);
    }
};

OMBRY_TEST_MAIN(TestWavFile)
#include "tst_wavfile.moc"
