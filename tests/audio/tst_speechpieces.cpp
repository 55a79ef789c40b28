/*
 * Checks SpeechPieces, which cuts a capture into pieces at pauses while it is still being recorded
 * and transcribes each piece with the shared LocalRecogniser. At the release it reuses the text of
 * those pieces and transcribes only what follows them. The test audio is built from stretches of
 * seeded noise at chosen levels, and recorded() passes a capture through the same steps the
 * recorder uses. A tiny model file is written once, and the recogniser finds its model through a
 * locator that returns located_, so a test can swap or break the model between steps.
 */
#include "support/TestEnv.h"
#include "support/WhisperModelFile.h"
#include "engines/EngineTestUtil.h"

#include "audio/AudioRecorder.h"
#include "audio/LocalRecogniser.h"
#include "audio/SpeechModels.h"
#include "audio/SpeechPieces.h"

#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace {

// One second of capture is 32000 bytes: 16000 samples of 2 bytes each.
constexpr qsizetype kSecond = 32000;

// Stretches of loud noise (level 1) and quieter ones, one after the other.
struct Stretch
{
    double seconds;
    double level;
};

// Each stretch gets the next seed (3, 4, 5 and so on), so a call with another starting seed gives
// different samples with the same shape.
QByteArray audio(const QList<Stretch> &stretches, uint32_t seed = 3)
{
    QByteArray pcm;
    for (const Stretch &s : stretches) {
        QByteArray part = WhisperModelFile::noise(s.seconds, seed++);
        // The samples are read as 16-bit; multiplying each by the level and truncating it lowers
        // the loudness, and level 0.01 gives near silence.
        auto *v = reinterpret_cast<int16_t *>(part.data());
        for (qsizetype i = 0; i < part.size() / 2; ++i)
            v[i] = int16_t(v[i] * s.level);
        pcm += part;
    }
    return pcm;
}

// The recording the recorder makes of a capture.
QByteArray recorded(const QByteArray &pcm)
{
    // The peak comes from the untrimmed capture, and silence is trimmed before the audio is
    // normalised to that peak.
    return AudioRecorder::wav(AudioRecorder::normalize(AudioRecorder::trimSilence(pcm), AudioRecorder::peakMagnitude(pcm)));
}

} // namespace

class TestSpeechPieces : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    QString model_;
    // Value returned by the recogniser's model locator; finish() changes it between the pieces and
    // the release.
    QString located_;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        model_ = dir_.filePath(QStringLiteral("ggml-small.bin"));
        QVERIFY(WhisperModelFile::write(model_, WhisperModelFile::tiny()));
        LocalRecogniser::shared()->setThreads(1);
        LocalRecogniser::shared()->setModelLocator([this] { return located_; });
    }

    void cutPoint_data()
    {
        QTest::addColumn<QByteArray>("pcm");
        QTest::addColumn<qsizetype>("cut"); // -1: none
        // 640 bytes is 20 ms, so 7 × 640 = 4480 bytes, which is 0.14 s.
        const qsizetype pauseCut = 7 * 640; // 0.14 s into the pause
        // 2.9 s in all is too short for a cut, even though the pause in it is long.
        QTest::newRow("short audio, even with a pause") << audio({{2, 1}, {0.5, 0.01}, {0.4, 1}}) << qsizetype(-1);
        QTest::newRow("pause once a few seconds are held")
            << audio({{4.5, 1}, {0.5, 0.01}, {1, 1}}) << qsizetype(4.5 * kSecond) + pauseCut;
        // The first pause comes after only 1 s, so the cut falls in the second pause: 1 + 0.5 +
        // 3.5 = 5 s, plus 0.14 s.
        QTest::newRow("an early pause is passed over")
            << audio({{1, 1}, {0.5, 0.01}, {3.5, 1}, {0.5, 0.01}, {1, 1}}) << 5 * kSecond + pauseCut;
        // 0.2 s of quiet is too short to count as a pause.
        QTest::newRow("a breath is no pause") << audio({{2.5, 1}, {0.2, 0.01}, {1, 1}}) << qsizetype(-1);
        // A 20 ms dip to level 0.2 is not a pause, so the cut lands 320 bytes (10 ms) into that
        // dip.
        QTest::newRow("no pause past the bound: the quietest moment of the last second")
            << audio({{3.6, 1}, {0.02, 0.2}, {0.6, 1}}) << qsizetype(3.6 * kSecond) + 320;
        QTest::newRow("loud speech is never cut") << audio({{10, 1}}) << qsizetype(-1);
        QTest::newRow("silence holds no speech") << audio({{9, 0.01}}) << qsizetype(-1);
        QTest::newRow("a pause before the speech is no cut") << audio({{3.2, 0.01}, {0.7, 1}}) << qsizetype(-1);
    }
    void cutPoint()
    {
        QFETCH(QByteArray, pcm);
        QFETCH(qsizetype, cut);
        // An empty optional means no cut, and value_or(-1) turns it into the data's -1.
        const std::optional<qsizetype> at = SpeechPieces::cutPoint(pcm);
        QCOMPARE(at.value_or(-1), cut);
    }

    // At the release the pieces heard while the user spoke give the text and
    // only what follows them is transcribed; anything amiss leaves the whole
    // recording to the road.
    void finish_data()
    {
        QTest::addColumn<double>("lastLevel");
        QTest::addColumn<QString>("amiss");
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("pieces of this recording") << 0.5 << QString() << true << false;
        QTest::newRow("louder at the end: the recording's gain changed") << 0.9 << QString() << true << false;
        QTest::newRow("another recording") << 0.5 << QStringLiteral("recording") << false << false;
        QTest::newRow("a piece failed") << 0.5 << QStringLiteral("piece") << false << false;
        QTest::newRow("another model") << 0.5 << QStringLiteral("model") << false << false;
        QTest::newRow("cancelled") << 0.5 << QStringLiteral("cancel") << false << true;
    }
    void finish()
    {
        QFETCH(double, lastLevel);
        QFETCH(QString, amiss);
        QFETCH(bool, text);
        QFETCH(bool, cancelled);
        // 13.1 s in all: phrases end at 5 s and 10 s, each followed by a 0.5 s pause, then a 2 s
        // phrase at lastLevel and 0.6 s of quiet.
        const QList<Stretch> spoken{{0.5, 0.01}, {4.5, 0.5}, {0.5, 0.01}, {4.5, 0.5}, {0.5, 0.01}, {2, lastLevel}, {0.6, 0.01}};
        const QByteArray captured = audio(spoken);
        QString model = model_;
        if (amiss == QLatin1String("piece")) {
            // 4096 bytes of one letter form a model file the recogniser cannot load.
            model = dir_.filePath(QStringLiteral("ggml-broken.bin"));
            QFile broken(model);
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write(QByteArray(4096, 'x'));
        }
        located_ = model;
        LocalRecogniser::Request request;
        request.language = QStringLiteral("fr");
        request.words = {QStringLiteral("Dupont")};
        // Heard up to the second pause while the pieces are cut; the last
        // phrase comes after, and with it the recording's peak.
        qint64 visible = qint64(10.4 * kSecond);
        // The source returns bytes from..to of the capture, clipped to what is visible so far.
        SpeechPieces pieces(model, request, [&](qint64 from, qint64 to) {
            return captured.mid(from, qMin<qint64>(to, visible) - from);
        });
        QString heard;
        int told = 0;
        pieces.onPiece = [&](qint64, const QString &t) {
            heard = t;
            ++told;
        };
        pieces.start();
        // With the broken model the count stops at one piece and no text is told; otherwise two
        // pieces are told.
        const int expected = amiss == QLatin1String("piece") ? 1 : 2;
        QVERIFY(TestEnv::waitForState([&] { return pieces.count() == expected && LocalRecogniser::shared()->pending() == 0; }));
        QCOMPARE(told, expected == 2 ? 2 : 0);
        // From here on the whole capture is visible, as it is at the release.
        visible = captured.size();
        QByteArray wav = recorded(captured);
        if (amiss == QLatin1String("recording"))
            wav = recorded(audio(spoken, 11));
        if (amiss == QLatin1String("model"))
            located_ = dir_.filePath(QStringLiteral("ggml-other.bin"));
        if (amiss == QLatin1String("cancel"))
            pieces.cancel();
        // Sets the last run's model to "none"; if finish transcribes nothing, lastRun still shows
        // that value.
        SpeechModels::noteRun({QStringLiteral("none"), 0, 0, 0, 0});
        const auto out = await(pieces.finish(wav, captured));
        QVERIFY2(out.value, qPrintable(out.error));
        QCOMPARE(out.value->text.has_value(), text);
        QCOMPARE(out.value->cancelled, cancelled);
        const SpeechModels::Run run = SpeechModels::lastRun().value();
        if (text) {
            // The rest after the second piece's pause: the last phrase and the
            // quarter second that trimming keeps after it.
            QVERIFY2(run.audioSeconds > 2.2 && run.audioSeconds < 2.7, qPrintable(QString::number(run.audioSeconds)));
            QVERIFY(!heard.isEmpty());
            // The final text must begin with the last piece's text, which shows the pieces' text
            // was reused rather than transcribed again.
            QVERIFY(out.value->text->startsWith(heard));
        } else {
            QCOMPARE(run.model, QStringLiteral("none")); // nothing more was transcribed
        }
    }
};

OMBRY_TEST_MAIN(TestSpeechPieces)
#include "tst_speechpieces.moc"
