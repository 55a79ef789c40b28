/*
 * Records meetings end to end through the real capture path. A tone built from a row's pieces is
 * written into the sound server's FIFO microphone, while a wrapped capture counts the bytes that
 * reach the spool. The recorder is then stopped, and its chunked transcription requests, state
 * texts, sounds, saved meeting, kept WAV file and log lines are compared with the row. The fake
 * cloud answers each request by its content, and every counter in the test object is reset at the
 * start of a row. cleanup stops any recording left running, and the last test ends the application
 * mid-recording and checks that a fresh one recovers the spool.
 */
#include "app/Application.h"
#include "calls/MeetingRecorder.h"
#include "audio/MeetingSpool.h"
#include "fakes/FakeHttpService.h"
#include "fakes/MeetingTones.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "core/Log.h"
#include "model/Store.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using namespace MeetingTones;

// Empties what earlier writers left in the FIFO while nobody recorded.
void drain(const QString &fifo)
{
    // Opening non-blocking succeeds even with no writer attached. A read then returns 0 at end of
    // file or -1 once the pipe is empty, and either ends the loop below.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return;
    char buffer[65536];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
}

// Writes `data` into the FIFO no further ahead of what the recorder has taken
// (`taken`) than a few seconds: the sound server reads the FIFO at once and drops
// what a record stream lagging under load has not read, which a microphone
// speaking in real time never makes it do. Gives up after 30 s without progress.
void feed(const QString &fifo, const QByteArray &data, const std::atomic<qint64> *taken)
{
    constexpr qint64 kSlice = 32000;     // one second
    // The check comes before each write, so the pipe can run one slice past this lead. With taken
    // at 0, slices go in until at reaches 160000, because 128000 is not greater than kAhead.
    constexpr qint64 kAhead = 4 * kSlice;
    QFile f(fifo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    // Measures the time since `taken` last moved. Any progress by the recorder restarts it, so the
    // 30 s limit counts only a recorder that has stopped consuming.
    QElapsedTimer stalled;
    stalled.start();
    qint64 lastTaken = -1;
    // Writes in one-second slices, so the lead over the recorder grows in steps the check above
    // can bound.
    for (qint64 at = 0; at < data.size();) {
        const qint64 now = taken->load();
        if (now != lastTaken) {
            lastTaken = now;
            stalled.restart();
        } else if (stalled.elapsed() > 30000) {
            return;
        }
        // Too far ahead: poll every 2 ms until the recorder catches up, instead of writing.
        if (at - now > kAhead) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const qint64 n = std::min(kSlice, data.size() - at);
        // A short or failed write ends feeding, and the caller then sees fewer captured bytes than
        // the tone holds.
        if (f.write(data.constData() + at, n) != n)
            return;
        at += n;
    }
}

// The program's own microphone capture, counting what it hands to the spool.
class CountingCapture final : public MeetingCapture
{
public:
    CountingCapture(std::unique_ptr<MeetingCapture> inner, std::shared_ptr<std::atomic<qint64>> bytes)
        : inner_(std::move(inner)), bytes_(std::move(bytes))
    {
    }
    void start(std::function<void(QByteArrayView)> sink) override
    {
        // The downstream sink runs before the count grows, so once the count reaches a total,
        // every one of those bytes has already been handed on. The test stops the recording on
        // that count. The lambda holds its own share of the counter.
        inner_->start([sink = std::move(sink), bytes = bytes_](QByteArrayView pcm) {
            sink(pcm);
            *bytes += pcm.size();
        });
    }
    void stop() override { inner_->stop(); }

private:
    std::unique_ptr<MeetingCapture> inner_;
    std::shared_ptr<std::atomic<qint64>> bytes_;
};

// One stretch of the test signal: a tone frequency in hertz and its length in samples, handed to
// tone() in row order.
struct Piece
{
    int hz;
    qint64 samples;
};
using Pieces = QList<Piece>;

// Waits for the log to be written, then keeps only meeting and summary lines. Each line loses its
// first space-separated field, so only the rest is compared.
QStringList logLines()
{
    Log::waitUntilWritten();
    QStringList out;
    const QStringList lines = QString::fromUtf8(TestEnv::readFile(Log::path())).split(u'\n');
    for (const QString &line : lines)
        if (line.contains(u"réunion: "_s) || line.contains(u"résumé: "_s))
            out << line.section(u' ', 1);
    return out;
}

} // namespace

// Registers the row type, so addColumn and QFETCH can carry a list of pieces.
Q_DECLARE_METATYPE(Pieces)

// Meetings recorded from the FIFO microphone "pipemic" of the private sound
// server through the program's own capture, spool and chunks, transcribed and
// summarised by a fake cloud on 127.0.0.1.
class TestMeetingMicrophone : public QObject
{
    Q_OBJECT

    FakeHttpService cloud_;
    // Recreated by the recovery test, so the lambdas reach it through this rather than holding the
    // pointer.
    std::unique_ptr<Application> root_;
    QString fifo_;
    // Shared with every CountingCapture the services make. It is reset per row and compared with
    // the tone's byte count.
    std::shared_ptr<std::atomic<qint64>> captured_ = std::make_shared<std::atomic<qint64>>(0);
    QStringList sounds_;
    // State or progress texts in order of change, with consecutive repeats collapsed.
    QStringList states_;
    // Filled by the cloud handler for each transcription request: the WAV size sent and the
    // recorder's progress text at that moment.
    QList<qsizetype> wavSizes_;
    QStringList progressAtRequest_;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        // The FIFO the feed writes to, given by the session script; without it no row can run.
        fifo_ = qEnvironmentVariable("OMBRY_TEST_MIC_FIFO");
        QVERIFY2(!fifo_.isEmpty(), "run under scripts/session");
        QVERIFY(cloud_.start());
        // Points the program's OpenRouter calls at the fake cloud. The hosted URL variable is
        // cleared so it cannot come from the environment.
        qputenv("OMBRY_OPENROUTER_URL", cloud_.url().toUtf8());
        qunsetenv("OMBRY_HOSTED_URL");
        // The production services, the microphone among them; only the sounds
        // are also noted.
        Application::Options options;
        options.meetings = [this](MeetingServices &s) {
            auto make = s.makeCapture;
            // Each capture made is wrapped so that it counts into the one shared counter.
            s.makeCapture = [make, bytes = captured_] { return std::make_unique<CountingCapture>(make(), bytes); };
            auto play = s.playSound;
            s.playSound = [this, play](const QString &name) {
                sounds_ << name;
                play(name);
            };
        };
        root_ = std::make_unique<Application>(options);
        // Selects the FIFO microphone by its UID, French texts, which the expected state and log
        // strings are written in, and the user's own key.
        root_->settings()->setMicrophoneUID(u"pipemic"_s);
        root_->settings()->setLanguage(Language::Fr);
        root_->settings()->setOwnKeyMode(true);

        cloud_.setHandler([this](const RecordedRequest &r) {
            const QByteArray wav = r.chatAudio();
            if (wav.isEmpty())
                return ScriptedReply::chat(uR"({"title":"Point projet","summary":"Résumé.","tasks":["Envoyer le devis"]})"_s);
            wavSizes_ << wav.size();
            // Read while the request is in flight, so it shows which chunk the recorder was
            // displaying when it sent this one.
            progressAtRequest_ << root_->meetingRecorder()->progress();
            const int hz = toneOf(wav);
            if (hz == 1200)
                return ScriptedReply::text("upstream down", 502);
            // Slow enough that a second request sent early would arrive while
            // this one's chunk is still shown.
            return ScriptedReply::chat(textOfTone(hz), 150);
        });

        MeetingRecorder *recorder = root_->meetingRecorder();
        connect(recorder, &MeetingRecorder::stateChanged, this, [this, recorder] {
            // Takes the progress text while there is one, else the enum key name such as Recording
            // or Idle. Only a change from the last entry is appended.
            const QString now = recorder->progress().isEmpty()
                ? QString::fromLatin1(QMetaEnum::fromType<MeetingRecorder::State>().valueToKey(int(recorder->state())))
                : recorder->progress();
            if (states_.isEmpty() || states_.last() != now)
                states_ << now;
        });
    }

    void cleanupTestCase() { root_.reset(); }

    // A row that failed half-way leaves no recording running for the next one.
    void cleanup()
    {
        MeetingRecorder *recorder = root_->meetingRecorder();
        // toggle() on a recording stops it, and processing then runs on to Idle before the next
        // row.
        if (recorder->state() == MeetingRecorder::State::Recording)
            recorder->toggle();
        QVERIFY(TestEnv::waitForState([&] { return recorder->state() == MeetingRecorder::State::Idle; }));
    }

    void meeting_data()
    {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QList<qsizetype>>("wavs");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QStringList>("logs");

        const QString t1 = textOfTone(300), t2 = textOfTone(600), t3 = textOfTone(900);
        const QString sep = u"\n\n"_s;
        // The plain "Transcription…" comes first, then one counted text per chunk, then the
        // summary step.
        const QStringList three{u"Recording"_s, u"Transcription…"_s, u"Transcription 1/3…"_s, u"Transcription 2/3…"_s,
                                u"Transcription 3/3…"_s, u"Résumé…"_s, u"Idle"_s};
        // 180 + 180 + 60 s of tone is 420 s. Each expected WAV size is that chunk's seconds at
        // 32000 bytes plus the 44-byte header, e.g. 180 × 32000 + 44 = 5,760,044, so three
        // requests are expected.
        QTest::newRow("three tones, seven minutes")
            << Pieces{{300, 180 * kRate}, {600, 180 * kRate}, {900, 60 * kRate}} << true << three
            << QList<qsizetype>{5'760'044, 5'760'044, 1'920'044} << u"Point projet"_s << (t1 + sep + t2 + sep + t3)
            << false
            << QStringList{u"réunion: début"_s, u"réunion: fin, 420 s"_s,
                           u"réunion: enregistrée (52 caractères, 1 tâche)"_s};
        // The second chunk is the 1200 Hz tone the handler fails with 502. Its text is missing
        // from the transcript, the other two are joined, and the audio file is kept.
        QTest::newRow("chunk 2 fails: the others stay, the recording is kept")
            << Pieces{{300, 180 * kRate}, {1200, 180 * kRate}, {900, 60 * kRate}} << true << three
            << QList<qsizetype>{5'760'044, 5'760'044, 1'920'044} << u"Point projet"_s << (t1 + sep + t3) << true
            << QStringList{u"réunion: début"_s, u"réunion: fin, 420 s"_s,
                           u"réunion: morceau 2 Gemini : erreur 502"_s,
                           u"réunion: enregistrée (34 caractères, 1 tâche)"_s};
        // Without a key no request is made, so there are no WAV sizes, yet the meeting is saved
        // under a fallback title with an empty transcript. The stars in the log patterns match any
        // text.
        QTest::newRow("no key: kept and saved untranscribed")
            << Pieces{{300, 10 * kRate}} << false
            << QStringList{u"Recording"_s, u"Transcription…"_s, u"Transcription 1/1…"_s, u"Idle"_s}
            << QList<qsizetype>{} << u"Réunion non transcrite"_s << QString() << true
            << QStringList{u"réunion: début"_s, u"réunion: fin, 10 s"_s, u"réunion: morceau 1 *"_s,
                           u"réunion: non transcrite, enregistrement conservé (*)"_s};
        // A 3 s recording goes straight back to Idle with nothing sent, saved or kept.
        QTest::newRow("three seconds are dropped")
            << Pieces{{300, 3 * kRate}} << true << QStringList{u"Recording"_s, u"Idle"_s} << QList<qsizetype>{}
            << QString() << QString() << false << QStringList{u"réunion: début"_s, u"réunion: fin, 3 s"_s};
    }

    void meeting()
    {
        QFETCH(Pieces, pieces);
        QFETCH(bool, hasKey);
        QFETCH(QStringList, states);
        QFETCH(QList<qsizetype>, wavs);
        QFETCH(QString, title);
        QFETCH(QString, transcript);
        QFETCH(bool, kept);
        QFETCH(QStringList, logs);

        Store *store = root_->store();
        MeetingRecorder *recorder = root_->meetingRecorder();
        // Each row sets its own key state and empties the stored meetings and the log, so only
        // this row's events are compared.
        root_->keys()->setKeys(hasKey ? KeyStore::Keys{{APIService::OpenRouter, u"sk-test"_s}}
                                      : KeyStore::Keys{});
        store->setMeetings({});
        store->flush();
        Log::waitUntilWritten();
        QFile::remove(Log::path());
        sounds_.clear();
        states_.clear();
        wavSizes_.clear();
        progressAtRequest_.clear();
        *captured_ = 0;
        // Drops leftovers in the pipe, so the captured bytes are this row's tone only.
        drain(fifo_);

        QByteArray pcm;
        for (const Piece &p : pieces)
            pcm += tone(p.hz, p.samples);

        // One second of slack before the start, for the check on the saved date.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        recorder->toggle();
        QVERIFY(TestEnv::waitForState([&] { return recorder->state() == MeetingRecorder::State::Recording; }));
        // Written as fast as the sound server reads it; stopped once every byte
        // has reached the recorder, never after a delay.
        std::thread writer(feed, fifo_, pcm, captured_.get());
        // Allows up to 120 s for the seven-minute row, which is fed no faster than the recorder
        // takes it.
        const bool arrived = TestEnv::waitFor([&] { return captured_->load() >= pcm.size(); }, 120000);
        writer.join();
        QVERIFY2(arrived, qPrintable(u"%1 of %2 bytes"_s.arg(captured_->load()).arg(pcm.size())));
        QVERIFY(QFile::exists(recorder->spoolPath()));

        // Spied before stopping, so a processed signal emitted during the stop is not missed.
        QSignalSpy processed(recorder, &MeetingRecorder::processed);
        recorder->toggle();
        // Rows that neither send audio nor save a title never emit processed, so for them Idle
        // alone ends the wait.
        QVERIFY(TestEnv::waitForState([&] {
            return recorder->state() == MeetingRecorder::State::Idle && (!processed.isEmpty() || (wavs.isEmpty() && title.isEmpty()));
        }));
        // Exactly the tone reached the spool, with no bytes from before the row or after the stop.
        QCOMPARE(captured_->load(), qint64(pcm.size()));

        QCOMPARE(states_, states);
        QCOMPARE(wavSizes_, wavs);
        // One request at a time: each came while its own chunk was shown.
        QCOMPARE(progressAtRequest_.size(), wavs.size());
        // E.g. with three chunks, the second request must have come while the progress read
        // chunkProgress(2, 3).
        for (int i = 0; i < progressAtRequest_.size(); ++i)
            QCOMPARE(progressAtRequest_.at(i), MeetingRecorder::chunkProgress(i + 1, int(wavs.size())));
        // One sound at the start and one at the stop, in that order.
        QCOMPARE(sounds_, (QStringList{u"Tink"_s, u"Pop"_s}));

        store->flush();
        const QJsonArray saved = QJsonDocument::fromJson(
            TestEnv::readFile(QDir(store->dataFolder()).filePath(u"meetings.json"_s))).array();
        if (title.isEmpty()) {
            QVERIFY(saved.isEmpty());
            QVERIFY(store->meetings().isEmpty());
        } else {
            QCOMPARE(saved.size(), 1);
            const QJsonObject m = saved.at(0).toObject();
            QCOMPARE(m.value(u"title"_s).toString(), title);
            // Duration is the byte count over two bytes per sample over the sample rate: 420 s for
            // the first row.
            QCOMPARE(m.value(u"duration"_s).toDouble(), double(pcm.size() / 2) / kRate);
            QCOMPARE(m.value(u"transcript"_s).toString(), transcript);
            const QDateTime date = QDateTime::fromString(m.value(u"date"_s).toString(), Qt::ISODate);
            // The saved date must lie between a second before the start and now, compared in UTC.
            QVERIFY2(date >= before.toUTC().addSecs(-1) && date <= QDateTime::currentDateTimeUtc(),
                     qPrintable(m.value(u"date"_s).toString()));
            // Only a recording that is not kept is compared with the cloud's summary. A kept one
            // must instead name its file.
            if (!kept) {
                QCOMPARE(m.value(u"summary"_s).toString(), u"Résumé."_s);
                QCOMPARE(m.value(u"tasks"_s).toArray(), QJsonArray{u"Envoyer le devis"_s});
            }
            const QUuid id = QUuid::fromString(m.value(u"id"_s).toString());
            const QString keptFile = QDir(store->audioDir()).filePath(MeetingRecorder::keptName(id));
            QCOMPARE(QFile::exists(keptFile), kept);
            if (kept) {
                // The summary names the file kept; the file is the whole
                // recording, its header fixed.
                QVERIFY2(m.value(u"summary"_s).toString().contains(MeetingRecorder::keptName(id)),
                         qPrintable(m.value(u"summary"_s).toString()));
                const QByteArray file = TestEnv::readFile(keptFile);
                QCOMPARE(file.size(), pcm.size() + 44);
                // Offsets 4 and 40 of a WAV header hold the RIFF size (data plus 36) and the data
                // size. Both must match the length of the whole tone.
                QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 4), quint32(pcm.size() + 36));
                QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 40), quint32(pcm.size()));
                QVERIFY(file.mid(44) == pcm);
                // Deleting the card takes the recording with it.
                recorder->remove(id.toString());
                QVERIFY(!QFile::exists(keptFile));
                QVERIFY(store->meetings().isEmpty());
            }
        }
        // The spool never outlives its processing.
        QVERIFY(!QFile::exists(recorder->spoolPath()));

        const QStringList got = logLines();
        QCOMPARE(got.size(), logs.size());
        for (int i = 0; i < logs.size(); ++i) {
            // Each expected line is a wildcard pattern, anchored so that it must match the whole
            // log line.
            const QRegularExpression re(QRegularExpression::anchoredPattern(
                QRegularExpression::wildcardToRegularExpression(logs.at(i), QRegularExpression::UnanchoredWildcardConversion)));
            QVERIFY2(re.match(got.at(i)).hasMatch(), qPrintable(got.at(i)));
        }
    }

    // A quit while recording leaves the spool; the next start processes it.
    void quitWhileRecordingIsRecovered()
    {
        root_->keys()->setKeys({{APIService::OpenRouter, u"sk-test"_s}});
        Store *store = root_->store();
        store->setMeetings({});
        MeetingRecorder *recorder = root_->meetingRecorder();
        *captured_ = 0;
        drain(fifo_);
        recorder->toggle();
        QVERIFY(TestEnv::waitForState([&] { return recorder->state() == MeetingRecorder::State::Recording; }));
        const QByteArray pcm = tone(600, 20 * kRate);
        std::thread writer(feed, fifo_, pcm, captured_.get());
        // Twenty seconds of tone, so the default state bound is enough here.
        const bool arrived = TestEnv::waitForState([&] { return captured_->load() >= pcm.size(); });
        writer.join();
        QVERIFY(arrived);
        const QString spool = recorder->spoolPath();
        store->flush();

        // The program ends while recording.
        root_.reset();
        // The spool survives the application's destruction mid-recording and holds every byte
        // written.
        QVERIFY(QFile::exists(spool));
        QCOMPARE(MeetingSpool::pcmSize(spool), qint64(pcm.size()));

        // Built without the test's service wrappers, so neither sounds nor captures are counted
        // from here on. The cloud handler reads root_ at call time and so sees the new recorder.
        root_ = std::make_unique<Application>();
        root_->keys()->setKeys({{APIService::OpenRouter, u"sk-test"_s}});
        recorder = root_->meetingRecorder();
        QSignalSpy processed(recorder, &MeetingRecorder::processed);
        // processed may already have been emitted during recovery, so the spy is checked before
        // waiting.
        QVERIFY(recorder->recoverSpool());
        QVERIFY(!processed.isEmpty() || processed.wait(TestEnv::kStateBoundMs));
        QCOMPARE(root_->store()->meetings().size(), 1);
        const Meeting m = root_->store()->meetings().first();
        // 20 s of tone gives a duration of exactly 20.0.
        QCOMPARE(m.duration, 20.0);
        QCOMPARE(m.transcript, textOfTone(600));
        QCOMPARE(m.title, u"Point projet"_s);
        QVERIFY(!QFile::exists(spool));
    }
};

OMBRY_TEST_APP_MAIN(TestMeetingMicrophone)
#include "tst_meeting_microphone.moc"
