/*
 * Runs the application binary with --chunktest on a generated three-phrase recording and checks
 * what it prints, while a fake hosted service answers both transcription and rewrite requests.
 * initTestCase builds the recording once with espeak-ng and sox and stores each phrase's peak. The
 * fake maps each audio piece back to its phrase by the nearest peak, so its answer does not depend
 * on the order in which pieces arrive. Each chunkTest row starts its own fake and process, then
 * checks the piece-count line and either the joined text or the failure line when the second
 * phrase's piece is refused.
 */
#include "fakes/FakeHttpService.h"
#include "support/TestEnv.h"
#include "tools/test_editor_client.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>

namespace {

// Content of the last chat message, or empty when there are no messages. The rewrite fake echoes
// this text back.
QString lastUserText(const RecordedRequest &r)
{
    const QJsonArray messages = r.json().value(QStringLiteral("messages")).toArray();
    return messages.isEmpty() ? QString() : messages.last().toObject().value(QStringLiteral("content")).toString();
}

// The loudest sample of a WAV's 16-bit PCM.
int peakOf(const QByteArray &wav)
{
    int peak = 0;
    // Skips the 44-byte header of a plain WAV and reads little-endian 16-bit samples. The bound
    // stops before a lone trailing byte, and a sample of -20000 counts as 20000.
    for (qsizetype i = 44; i + 1 < wav.size(); i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(wav.constData() + i))));
    return peak;
}

} // namespace

// "--chunktest" on a recording of three spoken phrases separated by silences,
// with the cloud speech and rewrite services faked.
class TestDictationChunktest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Path of the joined recording passed to the binary.
    QString wav;
    // Each phrase is spoken at its own level, loud enough to be sent as it is:
    // the fake tells the pieces apart by their peak, whatever order they arrive in.
    QList<int> peaks;

    // Returns the phrase number, counting from 1, whose stored peak is nearest the piece's peak. A
    // tie goes to the earlier phrase, since only a strictly smaller distance moves best. For
    // example, with peaks 10000, 20000 and 30000, a piece peaking at 24000 is 4000 from the second
    // and 6000 from the third, so it gives 2.
    int phraseOf(const RecordedRequest &r) const
    {
        const int peak = peakOf(r.chatAudio());
        qsizetype best = 0;
        for (qsizetype i = 1; i < peaks.size(); ++i)
            if (std::abs(peaks[i] - peak) < std::abs(peaks[best] - peak))
                best = i;
        return int(best) + 1;
    }

    // True only when sox exits with code 0.
    bool sox(const QStringList &args)
    {
        return DesktopTools::run(QStringLiteral("sox"), args).exitCode == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QStringList phrases = {
            QStringLiteral("Bonjour, je voudrais vous parler aujourd'hui de notre nouveau projet de jardin partagé."),
            QStringLiteral("Nous avons besoin de volontaires pour arroser les plantes pendant les vacances d'été."),
            QStringLiteral("Merci de me répondre avant la fin de la semaine prochaine si vous êtes intéressés."),
        };
        QStringList parts;
        const QString silence = dir.filePath(QStringLiteral("silence.wav"));
        // 1.2 s of silence at 16 kHz, mono, 16-bit: the same format every phrase is converted to,
        // so sox can join them.
        QVERIFY(sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                     QStringLiteral("-b"), QStringLiteral("16"), silence, QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("1.2")}));
        // Normalising to -8, -4 and -1 dB gives each phrase a distinct peak for phraseOf.
        const QStringList levels = {QStringLiteral("-8"), QStringLiteral("-4"), QStringLiteral("-1")};
        for (int i = 0; i < phrases.size(); ++i) {
            const QString raw = dir.filePath(QStringLiteral("raw%1.wav").arg(i));
            const QString resampled = dir.filePath(QStringLiteral("p%1.wav").arg(i));
            QCOMPARE(DesktopTools::run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("fr"), QStringLiteral("-w"), raw, phrases[i]}).exitCode, 0);
            QVERIFY(sox({raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), resampled,
                         QStringLiteral("norm"), levels[i]}));
            peaks << peakOf(TestEnv::readFile(resampled));
            // Above the level under which a piece is amplified before it is sent.
            QVERIFY2(peaks.last() > 12000, qPrintable(QString::number(peaks.last())));
            // Silence goes only between phrases, giving phrase, silence, phrase, silence, phrase.
            if (i > 0)
                parts << silence;
            parts << resampled;
        }
        wav = dir.filePath(QStringLiteral("trois.wav"));
        // The output path is appended last, after the inputs, as sox takes its arguments.
        QVERIFY(sox(parts << wav));
    }

    void chunkTest_data()
    {
        QTest::addColumn<bool>("failSecond");
        QTest::newRow("all pieces") << false;
        QTest::newRow("second piece fails") << true;
    }
    void chunkTest()
    {
        QFETCH(bool, failSecond);
        // A new fake for each row, so recorded requests do not carry over from the previous row.
        FakeHttpService cloud;
        QVERIFY(cloud.start());
        cloud.setHandler([&](const RecordedRequest &r) {
            // Only transcription requests carry input_audio. Every other request is a rewrite and
            // is answered with Net followed by the text it was sent.
            if (r.body.contains("input_audio")) {
                const int n = phraseOf(r);
                if (failSecond && n == 2)
                    return ScriptedReply::text("panne", 503);
                // The first phrase answers last: the join still follows the cut order.
                return ScriptedReply::chat(QStringLiteral("phrase numéro %1 dite à voix haute").arg(n), n == 1 ? 400 : 0);
            }
            return ScriptedReply::chat(QStringLiteral("Net ") + lastUserText(r));
        });

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child process inherits the full environment plus the fake's base URL.
        env.insert(QStringLiteral("OMBRY_HOSTED_URL"), cloud.url(QStringLiteral("/")));
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(OMBRY_BINARY), {QStringLiteral("--chunktest"), wav});
        QVERIFY(app.waitForStarted());
        // Waits for the process to exit on its own before its output is read.
        QVERIFY(TestEnv::waitForState([&] { return app.state() == QProcess::NotRunning; }));
        QCOMPARE(app.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(app.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Exactly two lines are expected: the piece count with the wait after the end, then the
        // text.
        QCOMPARE(lines.size(), 2);
        const QRegularExpressionMatch first = QRegularExpression(QStringLiteral("^morceaux: (\\d+), attente après la fin: \\d+\\.\\d\\d s$")).match(lines[0]);
        QVERIFY2(first.hasMatch(), qPrintable(lines[0]));
        // Three phrases separated by two pauses must give at least three pieces.
        QVERIFY2(first.captured(1).toInt() >= 3, qPrintable(lines[0]));
        if (failSecond) {
            QCOMPARE(lines[1], QStringLiteral("texte: échec"));
        } else {
            // Every piece in the order it was cut: the phrases in order, a phrase
            // cut in two showing twice in a row.
            QList<int> said;
            const QRegularExpression piece(QStringLiteral("Net phrase numéro (\\d) dite à voix haute"));
            for (const QRegularExpressionMatch &m : piece.globalMatch(lines[1]))
                said << m.captured(1).toInt();
            QVERIFY2(lines[1].startsWith(QStringLiteral("texte: Net phrase numéro 1 ")), qPrintable(lines[1]));
            // Only texts preceded by Net are matched. The number of matches therefore equals the
            // piece count only if every piece's transcript was rewritten on its own.
            QCOMPARE(said.size(), first.captured(1).toInt());
            // The order must hold even though phrase 1 answers 400 ms late, so the join follows
            // the cut order, not the arrival order.
            QVERIFY2(std::is_sorted(said.cbegin(), said.cend()), qPrintable(lines[1]));
            QCOMPARE(QSet<int>(said.cbegin(), said.cend()), (QSet<int>{1, 2, 3}));
        }
    }
};

OMBRY_TEST_GUI_MAIN(TestDictationChunktest)
#include "tst_dictation_chunktest.moc"
