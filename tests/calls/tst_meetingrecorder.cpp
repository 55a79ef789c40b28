/*
 * Tests a meeting recorder end to end, using a fake microphone, a local fake chat-completions
 * server and a store in a temporary folder, plus its static text and WAV helpers. init rebuilds
 * the whole fixture before each test. The server's handler answers audio requests with the text of
 * the tone it hears and text-only requests with summaryReply_. The recorder's injected services
 * log sounds and microphone requests, report a settable permission and read a settable clock.
 * record() and stopAndWait() drive one meeting through toggles, while a stateChanged handler
 * collects each distinct progress text or state name for the checks.
 */
#include "app/Wiring.h"
#include "audio/AudioRecorder.h"
#include "calls/MeetingRecorder.h"
#include "core/PrivateFiles.h"
#include "audio/MeetingSpool.h"
#include "fakes/FakeHttpService.h"
#include "fakes/MeetingTones.h"
#include "fakes/FakeMeetingMic.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "core/Log.h"
#include "model/Store.h"
#include "platform/PulseContext.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <csignal>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// Endpoint the recorder posts to on the fake server; unreadableSummary uses it to pick out the
// summary request among those recorded.
const QString kChatPath = QStringLiteral("/api/v1/chat/completions");
using namespace MeetingTones;

// One stretch of fake microphone input: a tone frequency and a length in samples at kRate. A
// frequency of 0 is used as silence in the tables.
struct Piece
{
    int hz;
    qint64 samples;
};
using Pieces = QList<Piece>;

// Reads the whole log file back and drops the first space-separated field of each line, so tests
// can compare only the message text. Empty lines, such as the one after the final newline, are
// skipped.
QStringList logLines()
{
    // Log writes may still be pending, so the file is read only once they have landed; otherwise
    // the last lines could be missing.
    Log::waitUntilWritten();
    QStringList out;
    const QStringList lines = QString::fromUtf8(TestEnv::readFile(Log::path())).split(QLatin1Char('\n'));
    for (const QString &line : lines)
        if (!line.isEmpty())
            out << line.section(QLatin1Char(' '), 1);
    return out;
}

} // namespace

// Needed so QTest::addColumn<Pieces> and QFETCH can carry the list through QVariant.
Q_DECLARE_METATYPE(Pieces)

class TestMeetingRecorder : public QObject
{
    Q_OBJECT

    PulseContext pulse_;
    // Owned through the QObject parent, but deleted by hand in cleanup so each test gets a fresh
    // server and handler.
    FakeHttpService *cloud_ = nullptr;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<Store> store_;
    std::shared_ptr<FakeMeetingMic> mic_;
    std::unique_ptr<MeetingRecorder> recorder_;
    QStringList sounds_;
    QStringList states_;
    QList<qsizetype> wavSizes_;
    // Filled by the server handler at the moment each audio request arrives. recording() uses it
    // to prove chunks are sent one after another and never overlap.
    QStringList order_; // the progress shown when each transcription arrived
    QString summaryReply_;
    bool microphone_ = true;
    int requests_ = 0;
    // Monotonic time handed to the recorder through s.clock. Tests advance it by hand to check the
    // elapsed counter without sleeping.
    qint64 clockMs_ = 0;

    // Builds a recorder from the app's normal wiring, then swaps in the test doubles. It is called
    // again after recorder_.reset() to mimic a restart over the same store and folder.
    void makeRecorder()
    {
        MeetingServices s = Wiring::meetings({TestEnv::settings(), TestEnv::keys(), store_.get()}, pulse_);
        s.microphoneAllowed = [this] { return microphone_; };
        s.requestMicrophone = [this] { ++requests_; };
        // The recorder opens captures through this maker, so every capture it starts is backed by
        // the same shared mic_. This lets tests count mic_->starts and feed or lose it.
        s.makeCapture = FakeMeetingMic::maker(mic_);
        s.playSound = [this](const QString &name) { sounds_ << name; };
        s.language = [] { return Language::Fr; };
        s.clock = [this] { return clockMs_; };
        recorder_ = std::make_unique<MeetingRecorder>(std::move(s));
        connect(recorder_.get(), &MeetingRecorder::stateChanged, this, [this] {
            // The visible label is the progress text when there is one ("Transcription 2/3…"),
            // else the enum key of the state, such as "Recording" or "Idle".
            const QString now = recorder_->progress().isEmpty()
                ? QString::fromLatin1(QMetaEnum::fromType<MeetingRecorder::State>().valueToKey(int(recorder_->state())))
                : recorder_->progress();
            // The signal can fire repeatedly with the same label, so only changes are stored. This
            // keeps the expected sequences in the tables short and exact.
            if (states_.isEmpty() || states_.last() != now)
                states_ << now;
        });
    }

    // Starts a meeting and feeds the pieces in order. An empty list just leaves the recorder in
    // Recording, which elapsedWhileRecording relies on.
    void record(const Pieces &pieces)
    {
        recorder_->toggle();
        // Feeding before Recording is reached could be refused, so the test waits for the state
        // first.
        QVERIFY(TestEnv::waitForState([&] { return recorder_->state() == MeetingRecorder::State::Recording; }));
        for (const Piece &p : pieces) {
            // In slices, as a sound server delivers it.
            for (qint64 at = 0; at < p.samples; at += kRate * 10)
                QVERIFY(mic_->feed(tone(p.hz, std::min<qint64>(kRate * 10, p.samples - at))));
        }
    }

    // Toggles the meeting off and waits until it settles. A recording short enough to be dropped
    // reaches Idle without ever showing "Transcription…" and never emits processed, so either
    // condition ends the wait.
    void stopAndWait()
    {
        // The spy is created before the toggle so a processed signal emitted during the stop is
        // not missed.
        QSignalSpy processed(recorder_.get(), &MeetingRecorder::processed);
        recorder_->toggle();
        QVERIFY(TestEnv::waitForState([&] {
            return recorder_->state() == MeetingRecorder::State::Idle
                && (!processed.isEmpty() || !states_.contains(QStringLiteral("Transcription…")));
        }));
    }

private Q_SLOTS:
    // Each test starts from an empty log, a new fake server, own-key mode with a test key, a fresh
    // store folder and microphone, default flags, and the standard summary reply.
    void init()
    {
        Log::waitUntilWritten();
        QFile::remove(Log::path());
        cloud_ = new FakeHttpService(this);
        QVERIFY(cloud_->start());
        // Points the recorder's OpenRouter calls at the fake server and clears any hosted URL from
        // the environment, so only this address is configured.
        qputenv("OMBRY_OPENROUTER_URL", cloud_->url().toUtf8());
        qunsetenv("OMBRY_HOSTED_URL");
        TestEnv::settings()->setOwnKeyMode(true);
        TestEnv::keys()->setKeys({{APIService::OpenRouter, QStringLiteral("sk-test")}});
        cloud_->setHandler([this](const RecordedRequest &r) {
            const QByteArray wav = r.chatAudio();
            // A request without audio is the summary call; it gets whatever summaryReply_ holds at
            // that moment.
            if (wav.isEmpty())
                return ScriptedReply::json(chatCompletion(summaryReply_));
            wavSizes_ << wav.size();
            // The recorder's progress is read while the request is in flight, so it shows which
            // chunk the recorder believed it was sending.
            order_ << recorder_->progress();
            const int hz = toneOf(wav);
            // A 1200 Hz chunk stands for an upstream failure. The "failing chunk" row uses it to
            // make its second chunk fail with 502 while the others succeed.
            if (hz == 1200)
                return ScriptedReply::text("upstream down", 502);
            return ScriptedReply::json(chatCompletion(textOfTone(hz)));
        });
        folder_ = std::make_unique<QTemporaryDir>();
        store_ = std::make_unique<Store>(folder_->path());
        mic_ = std::make_shared<FakeMeetingMic>();
        sounds_.clear();
        states_.clear();
        wavSizes_.clear();
        order_.clear();
        microphone_ = true;
        requests_ = 0;
        // Non-zero start for the fake monotonic clock, so elapsed time comes from differences
        // rather than absolute values.
        clockMs_ = 1'000'000;
        summaryReply_ = QStringLiteral(R"({"title":"Point projet","summary":"Résumé.","tasks":["Envoyer le devis"]})");
        makeRecorder();
    }

    // The recorder goes first because it uses the store; the store goes before the temporary
    // folder holding its files; the server is freed last.
    void cleanup()
    {
        recorder_.reset();
        store_.reset();
        folder_.reset();
        delete cloud_;
        cloud_ = nullptr;
    }

    // The whole road of one recording: chunks, requests, states, record, log.
    void recording_data()
    {
        // Columns: input pieces, whether a key is set, the expected distinct states, the WAV sizes
        // the server received, the saved title (empty means nothing saved), transcript, whether
        // the audio was kept, and log patterns where * matches anything.
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QList<qsizetype>>("wavs");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QStringList>("logs");

        const QString t1 = textOfTone(300), t2 = textOfTone(600), t3 = textOfTone(900);
        const QString sep = QStringLiteral("\n\n");
        // Seven minutes split into chunks of 180 s each. A 180 s chunk is 180*kRate 16-bit samples
        // plus a 44-byte header, giving 5,760,044 bytes; the last 60 s chunk gives 1,920,044. The
        // 52 characters are three 16-character texts joined by two 2-character separators.
        QTest::newRow("seven minutes, three chunks")
            << Pieces{{300, 180 * kRate}, {600, 180 * kRate}, {900, 60 * kRate}} << true
            << QStringList{"Recording", "Transcription…", "Transcription 1/3…", "Transcription 2/3…",
                           "Transcription 3/3…", "Résumé…", "Idle"}
            << QList<qsizetype>{5'760'044, 5'760'044, 1'920'044} << "Point projet" << (t1 + sep + t2 + sep + t3)
            << false
            << QStringList{"réunion: début", "réunion: fin, 420 s", "réunion: enregistrée (52 caractères, 1 tâche)"};
        // Exactly 3 s counts as too short. Nothing is sent or saved, and the state goes straight
        // from Recording to Idle.
        QTest::newRow("three seconds are dropped")
            << Pieces{{300, 3 * kRate}} << true << QStringList{"Recording", "Idle"} << QList<qsizetype>{}
            << QString() << QString() << false << QStringList{"réunion: début", "réunion: fin, 3 s"};
        // Just over the 3 s threshold. The single WAV is (3*kRate + kRate/10)*2 + 44 bytes, and
        // the log's duration is cut down to whole seconds, 3 s.
        QTest::newRow("3.1 s is one chunk")
            << Pieces{{300, 3 * kRate + kRate / 10}} << true
            << QStringList{"Recording", "Transcription…", "Transcription 1/1…", "Résumé…", "Idle"}
            << QList<qsizetype>{3 * kRate * 2 + kRate / 5 + 44} << "Point projet" << t1 << false
            << QStringList{"réunion: début", "réunion: fin, 3 s", "réunion: enregistrée (16 caractères, 1 tâche)"};
        // A single extra sample opens a second chunk of 46 bytes: one 2-byte sample plus the
        // header. That tiny chunk adds nothing to the transcript, and the logged duration still
        // reads 180 s.
        QTest::newRow("one sample past 180 s is a second chunk")
            << Pieces{{300, 180 * kRate}, {900, 1}} << true
            << QStringList{"Recording", "Transcription…", "Transcription 1/2…", "Transcription 2/2…", "Résumé…",
                           "Idle"}
            << QList<qsizetype>{5'760'044, 46} << "Point projet" << t1 << false
            << QStringList{"réunion: début", "réunion: fin, 180 s", "réunion: enregistrée (16 caractères, 1 tâche)"};
        // The 1200 Hz middle chunk gets a 502. Its text is left out, giving 16 + 2 + 16 = 34
        // characters, the log names the failing chunk, and the audio file is kept because of the
        // failure.
        QTest::newRow("a failing chunk leaves the others, the recording is kept")
            << Pieces{{300, 180 * kRate}, {1200, 180 * kRate}, {900, 60 * kRate}} << true
            << QStringList{"Recording", "Transcription…", "Transcription 1/3…", "Transcription 2/3…",
                           "Transcription 3/3…", "Résumé…", "Idle"}
            << QList<qsizetype>{5'760'044, 5'760'044, 1'920'044} << "Point projet" << (t1 + sep + t3) << true
            << QStringList{"réunion: début", "réunion: fin, 420 s",
                           "réunion: morceau 2 Gemini : erreur 502",
                           "réunion: enregistrée (34 caractères, 1 tâche)"};
        // 30 s of silence followed by 10 s of tone. The chunk sent keeps the tone plus 4000
        // samples of margin, (10*kRate + 4000)*2 + 44 bytes, yet the saved duration covers all 40
        // s.
        QTest::newRow("silence is trimmed from the chunk, counted in the duration")
            << Pieces{{0, 30 * kRate}, {300, 10 * kRate}} << true
            << QStringList{"Recording", "Transcription…", "Transcription 1/1…", "Résumé…", "Idle"}
            << QList<qsizetype>{(10 * kRate + 4000) * 2 + 44} << "Point projet" << t1 << false
            << QStringList{"réunion: début", "réunion: fin, 40 s", "réunion: enregistrée (16 caractères, 1 tâche)"};
        // The table expects a 1500 Hz input to be sent in full but to yield no meeting at all,
        // with no summary request and no "enregistrée" log line.
        QTest::newRow("only silence saves nothing")
            << Pieces{{1500, 20 * kRate}} << true
            << QStringList{"Recording", "Transcription…", "Transcription 1/1…", "Idle"}
            << QList<qsizetype>{20 * kRate * 2 + 44} << QString() << QString() << false
            << QStringList{"réunion: début", "réunion: fin, 20 s"};
        // With no key the chunk fails without reaching the server, so no WAV sizes are recorded.
        // The meeting is saved with the untranscribed title and its audio kept, and the * patterns
        // accept any error text.
        QTest::newRow("no key: kept and saved untranscribed")
            << Pieces{{300, 10 * kRate}} << false
            << QStringList{"Recording", "Transcription…", "Transcription 1/1…", "Idle"} << QList<qsizetype>{}
            << "Réunion non transcrite" << QString() << true
            << QStringList{"réunion: début", "réunion: fin, 10 s", "réunion: morceau 1 *",
                           "réunion: non transcrite, enregistrement conservé (*)"};
    }

    void recording()
    {
        QFETCH(Pieces, pieces);
        QFETCH(bool, hasKey);
        QFETCH(QStringList, states);
        QFETCH(QList<qsizetype>, wavs);
        QFETCH(QString, title);
        QFETCH(QString, transcript);
        QFETCH(bool, kept);
        QFETCH(QStringList, logs);
        // init always sets a key, so rows without one clear it here, before the recorder starts.
        if (!hasKey)
            TestEnv::keys()->setKeys({});

        // One second of slack, in case the stored meeting date is cut to whole seconds and falls
        // just before the moment taken here.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        record(pieces);
        stopAndWait();

        QCOMPARE(states_, states);
        QCOMPARE(wavSizes_, wavs);
        // Never two at once: each request came while its own chunk was shown.
        for (int i = 0; i < order_.size(); ++i)
            QCOMPARE(order_.at(i), MeetingRecorder::chunkProgress(i + 1, int(wavs.size())));
        // One start sound and one end sound in every row, including the 3 s one that saves
        // nothing.
        QCOMPARE(sounds_, (QStringList{"Tink", "Pop"}));

        // The saved duration is all samples fed, silence included, divided by kRate, as the
        // silence row shows.
        qint64 samples = 0;
        for (const Piece &p : pieces)
            samples += p.samples;
        const QList<Meeting> meetings = store_->meetings();
        if (title.isEmpty()) {
            QVERIFY(meetings.isEmpty());
        } else {
            QCOMPARE(meetings.size(), 1);
            const Meeting &m = meetings.first();
            QCOMPARE(m.title, title);
            QCOMPARE(m.transcript, transcript);
            QCOMPARE(m.duration, double(samples) / kRate);
            QVERIFY(m.date >= before && m.date <= QDateTime::currentDateTime());
            // Forces the store to write meetings.json now, so the file on disk can be checked
            // rather than only the store's memory.
            store_->flush();
            const QJsonArray saved = QJsonDocument::fromJson(
                TestEnv::readFile(QDir(folder_->path()).filePath(QStringLiteral("meetings.json")))).array();
            QCOMPARE(saved.size(), 1);
            QCOMPARE(saved.at(0).toObject().value(QStringLiteral("title")).toString(), title);
            QCOMPARE(saved.at(0).toObject().value(QStringLiteral("duration")).toDouble(), double(samples) / kRate);
            QCOMPARE(saved.at(0).toObject().value(QStringLiteral("transcript")).toString(), transcript);
            const QString keptFile = QDir(store_->audioDir()).filePath(MeetingRecorder::keptName(m.id));
            QCOMPARE(QFile::exists(keptFile), kept);
            if (kept) {
                QVERIFY2(m.summary.contains(MeetingRecorder::keptName(m.id)), qPrintable(m.summary));
                // It names the error that the log gave for the chunk.
                const QStringList failures = logLines().filter(QRegularExpression(QStringLiteral("^réunion: morceau \\d+ ")));
                QVERIFY(!failures.isEmpty());
                const QString error = failures.last().section(QLatin1Char(' '), 3);
                QVERIFY2(!error.isEmpty() && m.summary.contains(error), qPrintable(m.summary));
                // The kept file holds every sample fed, at 2 bytes each, whether or not its chunk
                // was transcribed.
                QCOMPARE(MeetingSpool::pcmSize(keptFile), samples * 2);
                // The kept recording is a readable WAV with its real sizes.
                QFile f(keptFile);
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QByteArray header = f.read(44);
                // Offset 40 of a 44-byte WAV header is the data-chunk size. It must hold the real
                // byte count, not a placeholder.
                QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 40), quint32(samples * 2));
                f.close();
                // Deleting the card takes the recording with it.
                QVERIFY(store_->removeMeeting(m.id));
                QVERIFY(!QFile::exists(keptFile));
            }
        }
        // The spool never outlives its processing.
        QVERIFY(!QFile::exists(recorder_->spoolPath()));

        const QStringList got = logLines();
        // The count is compared first so extra or missing lines fail clearly, before the patterns
        // are matched line by line.
        QCOMPARE(got.size(), logs.size());
        for (int i = 0; i < logs.size(); ++i) {
            const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                logs.at(i), QRegularExpression::UnanchoredWildcardConversion));
            // The wildcard pattern is converted unanchored and then anchored, so * can stand
            // inside a line while the whole line still has to match.
            QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(re.pattern())).match(got.at(i)).hasMatch(),
                     qPrintable(got.at(i)));
        }
    }

    // The spool holds the user's words: owner-only, even over an older file.
    void spoolIsPrivate_data()
    {
        QTest::addColumn<bool>("older");
        QTest::newRow("new file") << false;
        QTest::newRow("older file readable by all") << true;
    }
    void spoolIsPrivate()
    {
        QFETCH(bool, older);
        // The file name is only chosen for this test; MeetingSpool is opened directly on it,
        // without a recorder.
        const QString path = QDir(folder_->path()).filePath(QStringLiteral("spool.wav"));
        if (older) {
            QVERIFY(TestEnv::writeFile(path, "ancien"));
            // In the "older" row the existing file is left world-readable, so open() must tighten
            // the mode of a file that already exists, not only set it on creation.
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        MeetingSpool spool;
        QVERIFY(spool.open(path));
        // Masking with 0x0FFF drops Qt's owner bits, which duplicate the user bits for the current
        // process, and leaves only the user, group and other bits.
        QCOMPARE(QFileInfo(path).permissions() & 0x0FFF,
                 QFileDevice::ReadUser | QFileDevice::WriteUser); // 0600, nothing for group or others
    }

    // A disk that refuses the spool (here a file size limit) stops the meeting
    // with a visible error; what was written is transcribed, nothing is lost
    // from the file's header.
    void writeFailureStopsTheMeeting()
    {
        // A 200 KiB file-size limit, well below the 10 s fed at 343.
        constexpr rlim_t kLimit = 200 * 1024;
        struct rlimit saved {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        // Going past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignoring it
        // makes the write fail and return an error instead. The guard restores both the limit and
        // the handler, even if a check fails early.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const auto restore = qScopeGuard([saved, oldHandler] {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);
        });
        struct rlimit small = saved;
        small.rlim_cur = kLimit;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);

        QSignalSpy processed(recorder_.get(), &MeetingRecorder::processed);
        record({{440, 10 * kRate}}); // 320,000 bytes: more than the disk takes
        // Waits for processed rather than calling stopAndWait: the write failure has to end the
        // meeting by itself, without a toggle.
        QVERIFY(TestEnv::waitForState([&] { return !processed.isEmpty(); }));
        ::setrlimit(RLIMIT_FSIZE, &saved);

        QCOMPARE(recorder_->error(), MeetingRecorder::writeFailedText());
        QCOMPARE(sounds_, (QStringList{"Tink", "Basso", "Pop"}));
        QCOMPARE(recorder_->state(), MeetingRecorder::State::Idle);
        // The header takes 44 bytes, and the rest is rounded down to a whole 2-byte sample:
        // 204,800 − 44 = 204,756 bytes, or 102,378 samples.
        const qint64 written = (qint64(kLimit) - 44) & ~qint64(1);
        QCOMPARE(store_->meetings().size(), 1);
        QCOMPARE(store_->meetings().first().duration, double(written / 2) / kRate);
        // The log gives whole seconds, by integer division of the samples written by kRate.
        QVERIFY(logLines().contains(QStringLiteral("réunion: écriture impossible, enregistrement arrêté à %1 s")
                                        .arg(written / 2 / kRate)));
        // The next meeting starts clean.
        record({{440, kRate}});
        QVERIFY(recorder_->error().isEmpty());
    }

    // Erasing everything takes the meeting under way with it: its spool goes
    // and nothing is saved into the emptied store.
    void eraseDropsTheMeeting_data()
    {
        QTest::addColumn<bool>("whileRecording");
        QTest::newRow("while recording") << true;
        QTest::newRow("while transcribing") << false;
    }
    void eraseDropsTheMeeting()
    {
        QFETCH(bool, whileRecording);
        QSignalSpy processed(recorder_.get(), &MeetingRecorder::processed);
        // A short meeting of 5 s is enough; the point is only that a spool exists to be erased.
        record({{440, 5 * kRate}});
        QVERIFY(QFile::exists(recorder_->spoolPath()));
        if (whileRecording) {
            store_->eraseEverything();
            QVERIFY(TestEnv::waitForState([&] { return recorder_->state() == MeetingRecorder::State::Idle; }));
            // feed returns false once the recorder has closed its capture, so this proves the
            // microphone was released.
            QVERIFY(!mic_->feed(tone(440, kRate))); // the microphone is released
        } else {
            // Erased as soon as the transcription is asked for.
            cloud_->setHandler([this](const RecordedRequest &) {
                store_->eraseEverything();
                return ScriptedReply::json(chatCompletion(textOfTone(440)));
            });
            recorder_->toggle();
            QVERIFY(TestEnv::waitForState([&] { return !processed.isEmpty(); }));
        }
        QCOMPARE(recorder_->state(), MeetingRecorder::State::Idle);
        QVERIFY(store_->meetings().isEmpty());
        store_->flush();
        QVERIFY(!QFile::exists(recorder_->spoolPath()));
        // Checked after flush, so a store save that slipped in after the erase would show up as a
        // new file.
        QVERIFY(!QFile::exists(QDir(folder_->path()).filePath(QStringLiteral("meetings.json"))));
        QVERIFY(logLines().contains(QStringLiteral("réunion: abandonnée, données effacées")));
    }

    // A chunk read through a mapping of the spool is the chunk read and trimmed.
    void chunkWav_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        QTest::newRow("first second") << qint64(0) << qint64(32000);
        // An odd byte offset and a length running across the tone, to show the mapped read handles
        // ranges not aligned to 16-bit samples the same way as a plain read.
        QTest::newRow("across the speech, unaligned") << qint64(30002) << qint64(100000);
        QTest::newRow("silence only") << qint64(0) << qint64(20000);
        // Starts inside the PCM and runs past its end. The next row starts beyond the file, so
        // both paths must agree on short and empty reads.
        QTest::newRow("past the end") << qint64(200000) << qint64(100000);
        QTest::newRow("beyond") << qint64(400000) << qint64(10);
    }

    void chunkWav()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, length);
        // Silence, a tone, silence: trimming has edges to find.
        const QByteArray pcm = QByteArray(40000, 0) + tone(300, kRate * 4) + QByteArray(60000, 0);
        const QString path = QDir(folder_->path()).filePath(QStringLiteral("spool.wav"));
        {
            MeetingSpool spool;
            QVERIFY(spool.open(path));
            spool.append(pcm);
            // finish() returns the number of PCM bytes written, without the header.
            QCOMPARE(spool.finish(), qint64(pcm.size()));
        }
        // The reference path: a plain read, then trimSilence, then a WAV header. chunkWav must
        // return exactly the same bytes.
        const QByteArray expected = AudioRecorder::wav(AudioRecorder::trimSilence(MeetingSpool::read(path, offset, length)));
        QCOMPARE(MeetingSpool::chunkWav(path, offset, length), expected);
    }

    // The model's summary, however it answers.
    void summary_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("tasks");

        // Columns: the model's reply, whether it parses, and the title, summary and tasks expected
        // when it does.
        QTest::newRow("plain") << R"({"title":"Point projet","summary":"Résumé.","tasks":["Envoyer le devis"]})" << true
                               << "Point projet" << "Résumé." << QStringList{"Envoyer le devis"};
        // JSON wrapped in prose is still found between the first '{' and the last '}'. The row
        // with "} puis {" shows the braces must come in that order.
        QTest::newRow("prose around") << "Voici :\n{\"title\":\"T\",\"summary\":\"S\",\"tasks\":[]}\nBonne journée."
                                      << true << "T" << "S" << QStringList{};
        QTest::newRow("tasks null") << R"({"title":"T","summary":"S","tasks":null})" << true << "T" << "S"
                                    << QStringList{};
        // A missing title falls back to "Réunion", while an empty title given explicitly is kept
        // as it is.
        QTest::newRow("no title") << R"({"summary":"S"})" << true << "Réunion" << "S" << QStringList{};
        QTest::newRow("empty title stays") << R"({"title":""})" << true << "" << "" << QStringList{};
        // A task that is not a string, or a title that is a number, makes the whole reply
        // unreadable rather than being skipped.
        QTest::newRow("tasks of objects") << R"({"title":"T","tasks":[{"a":1}]})" << false << "" << ""
                                          << QStringList{};
        QTest::newRow("number title") << R"({"title":3})" << false << "" << "" << QStringList{};
        QTest::newRow("brace order reversed") << "} puis {" << false << "" << "" << QStringList{};
        QTest::newRow("a list") << R"(["a"])" << false << "" << "" << QStringList{};
    }

    void summary()
    {
        QFETCH(QString, reply);
        QFETCH(bool, read);
        QFETCH(QString, title);
        QFETCH(QString, summary);
        QFETCH(QStringList, tasks);
        QString error;
        const auto got = MeetingRecorder::readSummary(reply, &error);
        QCOMPARE(got.has_value(), read);
        // An error text is filled in exactly when parsing fails, and left empty on success.
        QCOMPARE(error.isEmpty(), read);
        if (read)
            QCOMPARE(*got, (MeetingRecorder::Summary{title, summary, tasks}));
    }

    // An unreadable summary still saves the meeting, as "Réunion".
    void unreadableSummary()
    {
        // The same reply as the "tasks of objects" row of summary_data, which is unreadable.
        summaryReply_ = QStringLiteral(R"({"title":"T","tasks":[{"a":1}]})");
        record({{300, 5 * kRate}});
        stopAndWait();
        QCOMPARE(store_->meetings().size(), 1);
        const Meeting m = store_->meetings().first();
        QCOMPARE(m.title, QStringLiteral("Réunion"));
        QVERIFY(m.summary.isEmpty());
        QVERIFY(m.tasks.isEmpty());
        // The failure is logged exactly once, even though the meeting is still saved.
        QVERIFY(logLines().filter(QStringLiteral("résumé: réponse illisible")).size() == 1);
        const QJsonObject body = cloud_->requests(kChatPath).last().json();
        const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
        // The recorder's language service returns Language::Fr, so the system prompt is built for
        // "français" and the transcript is sent as the second message.
        QCOMPARE(messages.at(0).toObject().value(QStringLiteral("content")).toString(),
                 MeetingRecorder::summaryPrompt(QStringLiteral("français")));
        QCOMPARE(messages.at(1).toObject().value(QStringLiteral("content")).toString(), textOfTone(300));
        QCOMPARE(body.value(QStringLiteral("model")).toString(), MeetingRecorder::kModel);
    }

    void elapsed_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "0:00";
        QTest::newRow("65 s") << 65 << "1:05";
        QTest::newRow("10 min") << 600 << "10:00";
        // Minutes keep counting past 59 instead of rolling over into hours.
        QTest::newRow("75 min 3 s, not wrapped") << 4503 << "75:03";
    }

    void elapsed()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(MeetingRecorder::elapsedText(seconds), text);
    }

    // The time shown while recording, from the monotonic clock.
    void elapsedWhileRecording_data()
    {
        QTest::addColumn<qint64>("afterMs");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("at once") << qint64(0) << 0 << "0:00";
        // Elapsed time is cut down to whole seconds: 999 ms shows 0 and 600,400 ms shows 600.
        QTest::newRow("just short of a second") << qint64(999) << 0 << "0:00";
        QTest::newRow("65 s") << qint64(65'000) << 65 << "1:05";
        QTest::newRow("10 min") << qint64(600'400) << 600 << "10:00";
        QTest::newRow("75 min 3 s") << qint64(4'503'000) << 4503 << "75:03";
    }

    void elapsedWhileRecording()
    {
        QFETCH(qint64, afterMs);
        QFETCH(int, seconds);
        QFETCH(QString, text);
        // Before any meeting starts the counter reads 0.
        QCOMPARE(recorder_->elapsedSeconds(), 0);
        record({});
        const QDateTime started = recorder_->startedAt();
        // Only the injected monotonic clock moves; the wall-clock start must stay the same, as
        // checked at 525.
        clockMs_ += afterMs;
        QCOMPARE(recorder_->elapsedSeconds(), seconds);
        QCOMPARE(MeetingRecorder::elapsedText(recorder_->elapsedSeconds()), text);
        // The record's date stays the wall-clock start.
        QCOMPARE(recorder_->startedAt(), started);
        stopAndWait();
        // Stopping resets the counter.
        QCOMPARE(recorder_->elapsedSeconds(), 0);
    }

    void cardLine_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("text");
        const QDateTime tuesday(QDate(2025, 12, 9), QTime(14, 5));
        // Duration is cut down to whole minutes, so 59 s shows "0 min" and 3660 s shows "61 min".
        // The date part is formatted in French with weekday, day, abbreviated month and 24-hour
        // time.
        QTest::newRow("59 s is 0 min") << tuesday << 59.0 << "mardi 9 déc. 14:05 · 0 min";
        QTest::newRow("3660 s is 61 min") << tuesday << 3660.0 << "mardi 9 déc. 14:05 · 61 min";
        QTest::newRow("morning") << QDateTime(QDate(2026, 2, 1), QTime(9, 7)) << 600.0
                                 << "dimanche 1 févr. 09:07 · 10 min";
    }

    void cardLine()
    {
        QFETCH(QDateTime, date);
        QFETCH(double, duration);
        QFETCH(QString, text);
        QCOMPARE(MeetingRecorder::cardLine(date, duration), text);
    }

    void copyText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("tasks");
        QTest::addColumn<QString>("text");
        QTest::newRow("full") << "Point projet" << "Résumé." << QStringList{"Envoyer le devis"}
                              << "Point projet\n\nRésumé.\n\n- Envoyer le devis";
        // Empty parts are not skipped: the blank-line separators stay, so "Réunion" is followed by
        // four newlines.
        QTest::newRow("nothing skipped") << "Réunion" << "" << QStringList{} << "Réunion\n\n\n\n";
        QTest::newRow("two tasks") << "T" << "S" << QStringList{"a", "b"} << "T\n\nS\n\n- a\n- b";
    }

    void copyText()
    {
        QFETCH(QString, title);
        QFETCH(QString, summary);
        QFETCH(QStringList, tasks);
        QFETCH(QString, text);
        QCOMPARE(MeetingRecorder::copyText(title, summary, tasks), text);
    }

    // Toggles that must not start anything.
    void refusedStarts_data()
    {
        // Columns: whether the microphone is permitted, whether opening the capture fails, an
        // errno to inject into private-file writes, how many permission requests are expected, the
        // log lines, and the error shown.
        QTest::addColumn<bool>("permission");
        QTest::addColumn<bool>("captureFails");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<QString>("error");
        // Without permission, the start asks for the microphone once and stays idle silently, with
        // no error, notice or log.
        QTest::newRow("no permission asks") << false << false << 0 << 1 << QStringList{} << QString();
        QTest::newRow("capture fails") << true << true << 0 << 0 << QStringList{"réunion: micro indisponible"}
                                       << u"Micro indisponible"_s;
        // EROFS and ENOSPC injected through PrivateFiles give separate user-facing messages, and
        // the log quotes each one.
        QTest::newRow("read-only folder")
            << true << false << EROFS << 0
            << QStringList{"réunion: écriture impossible (Impossible d'enregistrer : dossier en lecture seule)"}
            << u"Impossible d'enregistrer : dossier en lecture seule"_s;
        QTest::newRow("disk full") << true << false << ENOSPC << 0
                                   << QStringList{"réunion: écriture impossible (Impossible d'enregistrer : disque plein)"}
                                   << u"Impossible d'enregistrer : disque plein"_s;
    }

    // The microphone goes away mid-meeting: the page and the capsule are told, the
    // counter stops, the recording resumes in the same spool when the source is
    // back, the meeting lasts what was recorded, and a short one is not dropped.
    void microphoneLost_data()
    {
        // before and after are seconds of tone fed on each side of the loss; returns says whether
        // the capture can be reopened.
        QTest::addColumn<qint64>("before");
        QTest::addColumn<bool>("returns");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("stopWhileReturning"); // stopped while the microphone starts again
        QTest::addColumn<bool>("lateWord"); // the lost capture reports its loss again once replaced
        // "late word" is the same as "comes back", except that the first capture's loss callback
        // fires again after the new capture is running.
        QTest::newRow("comes back") << qint64(4) << true << qint64(5) << textOfTone(300) << false << false;
        QTest::newRow("short, stopped while lost") << qint64(2) << false << qint64(0) << textOfTone(300) << false << false;
        QTest::newRow("stopped while it comes back") << qint64(4) << true << qint64(0) << textOfTone(300) << true << false;
        QTest::newRow("late word of the lost capture") << qint64(4) << true << qint64(5) << textOfTone(300) << false << true;
    }
    void microphoneLost()
    {
        QFETCH(qint64, before);
        QFETCH(bool, returns);
        QFETCH(qint64, after);
        QFETCH(QString, transcript);
        QFETCH(bool, stopWhileReturning);
        QFETCH(bool, lateWord);
        QSignalSpy notices(recorder_.get(), &MeetingRecorder::notice);
        // Lets the fake microphone's second start be paused. The guard releases it generously when
        // the test ends, so a paused start cannot hang teardown whatever the outcome.
        QSemaphore hold;
        const auto release = qScopeGuard([&hold] { hold.release(8); });
        record({{300, before * kRate}});
        // Moves the clock to the moment of loss, so the elapsed time can be shown to stop at
        // `before`.
        clockMs_ += before * 1000;
        // With fails set, every later attempt to reopen the capture fails, like a headset that
        // stays unplugged.
        mic_->fails = !returns; // a headset that stays unplugged
        std::function<void()> lostCapture;
        {
            // The loss callback of the current capture is copied under the microphone's lock
            // before lose() runs, so the lateWord row can fire it again after a new capture has
            // replaced it.
            QMutexLocker locker(&mic_->lock);
            lostCapture = mic_->lost;
        }
        mic_->lose();
        QVERIFY(TestEnv::waitForState([&] { return recorder_->microphoneLost(); }));
        QCOMPARE(recorder_->error(), MeetingRecorder::lostText());
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.first().first().toString(), u"Micro perdu"_s);
        QCOMPARE(sounds_, (QStringList{"Tink", "Basso"}));
        QVERIFY(!mic_->feed(tone(300, kRate))); // nothing is captured while it is gone
        clockMs_ += 7000;
        // Seven more seconds have passed on the clock, yet the counter stays at the recorded time
        // while the microphone is lost.
        QCOMPARE(recorder_->elapsedSeconds(), int(before));
        if (stopWhileReturning) {
            // The new capture starts, and the stop comes before the recorder hears of it.
            mic_->hold = &hold;
            QVERIFY(TestEnv::waitForState([&] { return mic_->starts == 2; }));
            hold.release();
            // Polls for up to about 5 s, in 10 ms steps, for the new capture to be running, then
            // gives it 50 ms more before stopping.
            for (int i = 0; i < 500 && !mic_->capturing(); ++i)
                QTest::qSleep(10);
            QVERIFY(mic_->capturing());
            QTest::qSleep(50);
            stopAndWait();
            QVERIFY(TestEnv::waitForState([&] { return !mic_->capturing(); })); // the microphone is not left open
        } else if (returns) {
            QVERIFY(TestEnv::waitForState([&] { return !recorder_->microphoneLost(); }));
            QCOMPARE(mic_->starts, 2);
            QVERIFY(recorder_->error().isEmpty());
            if (lateWord) {
                // The stale callback reaches the recorder through this thread's event queue.
                // drainQueued makes sure it has been handled before checking that it changed
                // nothing.
                lostCapture(); // its word comes queued to this thread
                QVERIFY(TestEnv::drainQueued());
                QVERIFY(!recorder_->microphoneLost());
                QCOMPARE(notices.count(), 1);
            }
            // Each feed is one second of tone, so the duration checked below is before + after.
            for (qint64 i = 0; i < after; ++i)
                QVERIFY(mic_->feed(tone(300, kRate)));
        }
        if (!stopWhileReturning)
            stopAndWait();
        QVERIFY(!recorder_->microphoneLost());
        const QList<Meeting> meetings = store_->meetings();
        QCOMPARE(meetings.size(), 1);
        QCOMPARE(meetings.first().duration, double(before + after));
        QCOMPARE(meetings.first().transcript, transcript);
        const QStringList lines = logLines();
        // The loss is logged exactly once, even when a stale callback fires again.
        QCOMPARE(lines.count(u"réunion: micro perdu après "_s + QString::number(before) + u" s enregistrées"_s), 1);
        // The resume line appears only if the microphone really came back and the meeting had not
        // already been stopped.
        QCOMPARE(lines.contains(u"réunion: micro retrouvé, enregistrement repris"_s), returns && !stopWhileReturning);
    }

    // A start that cannot record stays idle, without a sound, and says why.
    void refusedStarts()
    {
        QFETCH(bool, permission);
        QFETCH(bool, captureFails);
        QFETCH(int, fault);
        QFETCH(int, asked);
        QFETCH(QStringList, logs);
        QFETCH(QString, error);
        microphone_ = permission;
        mic_->fails = captureFails;
        PrivateFiles::setWriteFault(fault);
        // Resets the injected fault even on failure, so it cannot leak into the next test.
        const auto clear = qScopeGuard([] { PrivateFiles::setWriteFault(0); });
        QSignalSpy notices(recorder_.get(), &MeetingRecorder::notice);
        recorder_->toggle();
        // The start ends asking for the microphone, refused with its reason, or
        // (wrongly) recording; what it queued after that has run too.
        QVERIFY(TestEnv::waitForState([&] {
            return requests_ > 0 || !recorder_->error().isEmpty() || recorder_->state() != MeetingRecorder::State::Idle;
        }));
        // Lets anything the start queued run first, so a late change of state or a stray sound
        // would still be caught.
        QVERIFY(TestEnv::drainQueued());
        QCOMPARE(recorder_->state(), MeetingRecorder::State::Idle);
        QCOMPARE(requests_, asked);
        QVERIFY(sounds_.isEmpty());
        QCOMPARE(logLines(), logs);
        QCOMPARE(recorder_->error(), error);
        QCOMPARE(notices.count(), error.isEmpty() ? 0 : 1);
        // A refused start leaves no spool file behind, including when the refusal came from the
        // write itself.
        QVERIFY(!QFile::exists(recorder_->spoolPath()));
    }

    // A toggle while processing changes nothing.
    void toggleWhileProcessing()
    {
        cloud_->setHandler([](const RecordedRequest &) {
            ScriptedReply r = ScriptedReply::json(chatCompletion(QStringLiteral("x")));
            // The 300 ms delay keeps the recorder in Processing long enough for the second toggle
            // to land there.
            r.delayMs = 300;
            return r;
        });
        record({{300, 5 * kRate}});
        recorder_->toggle();
        QVERIFY(TestEnv::waitForState([&] { return recorder_->state() == MeetingRecorder::State::Processing; }));
        recorder_->toggle();
        QCOMPARE(recorder_->state(), MeetingRecorder::State::Processing);
        // The toggle during processing opened no new capture.
        QCOMPARE(mic_->starts, 1);
        QVERIFY(TestEnv::waitForState([&] { return recorder_->state() == MeetingRecorder::State::Idle; }));
        QCOMPARE(store_->meetings().size(), 1);
    }

    // A recording cut short is processed at the next start: after a quit (its
    // header fixed on the way out) or a crash (the header still a placeholder).
    void interruptedRecordingIsRecovered_data()
    {
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<QString>("title");
        QTest::newRow("quit while recording") << false << true << "Point projet";
        QTest::newRow("crash while recording") << true << true << "Point projet";
        QTest::newRow("crash, no key: kept in Audio") << true << false << "Réunion non transcrite";
    }

    void interruptedRecordingIsRecovered()
    {
        QFETCH(bool, crashed);
        QFETCH(bool, hasKey);
        QFETCH(QString, title);
        if (!hasKey)
            TestEnv::keys()->setKeys({});
        // The fixed spool name in the store folder, which recoverSpool looks for at start.
        const QString spool = QDir(folder_->path()).filePath(QStringLiteral("reunion-en-cours.wav"));
        const QByteArray pcm = tone(300, 30 * kRate);
        if (crashed) {
            // What a killed recorder leaves: the opening header, the samples, half a sample.
            recorder_.reset();
            // wav(QByteArray()) gives a header that claims no data; the extra 0x7f byte is half a
            // sample. Recovery has to take the real size from the file and drop the odd byte, so
            // the chunk is exactly pcm.size() + 44 bytes.
            QVERIFY(TestEnv::writeFile(spool, AudioRecorder::wav(QByteArray()) + pcm + QByteArray(1, '\x7f')));
        } else {
            record({{300, 30 * kRate}});
            // Destroying the recorder mid-recording stands for a normal quit, which must leave the
            // spool with a correct header.
            recorder_.reset(); // the program ends while recording
        }
        QVERIFY(QFile::exists(spool));
        makeRecorder();
        QSignalSpy processed(recorder_.get(), &MeetingRecorder::processed);
        QVERIFY(recorder_->recoverSpool());
        // Without a key the one chunk fails at once.
        QVERIFY(!processed.isEmpty() || processed.wait(TestEnv::kStateBoundMs));
        QCOMPARE(recorder_->state(), MeetingRecorder::State::Idle);
        QCOMPARE(store_->meetings().size(), 1);
        const Meeting m = store_->meetings().first();
        QCOMPARE(m.title, title);
        QCOMPARE(m.duration, 30.0);
        QCOMPARE(m.transcript, hasKey ? textOfTone(300) : QString());
        // The real start time is unknown after a crash, so only a valid past date is required.
        QVERIFY(m.date.isValid() && m.date <= QDateTime::currentDateTime());
        // The one chunk went out whole, with a true header.
        if (hasKey) {
            QCOMPARE(wavSizes_, QList<qsizetype>{qsizetype(pcm.size()) + 44});
        }
        QVERIFY(!QFile::exists(spool));
        const QString kept = QDir(store_->audioDir()).filePath(MeetingRecorder::keptName(m.id));
        QCOMPARE(QFile::exists(kept), !hasKey);
        if (!hasKey) {
            const QByteArray file = TestEnv::readFile(kept);
            QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 40), quint32(pcm.size()));
            // Offset 4 is the RIFF size, which is the data size plus the other 36 header bytes.
            QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 4), quint32(pcm.size() + 36));
            QVERIFY(file.mid(44, pcm.size()) == pcm);
        }
        // The logged 30 s comes from the 30 * kRate samples, with the half sample left out.
        QVERIFY(logLines().contains(QStringLiteral("réunion: enregistrement interrompu retrouvé, 30 s")));
        // Nothing left to recover.
        QVERIFY(!recorder_->recoverSpool());
    }

    // A spool of 3 s or less left behind is dropped, not processed.
    void shortInterruptedRecordingIsDropped()
    {
        recorder_.reset();
        const QString spool = QDir(folder_->path()).filePath(QStringLiteral("reunion-en-cours.wav"));
        // Exactly 3 s, which is at the threshold, the same as the live "three seconds are dropped"
        // row.
        QVERIFY(TestEnv::writeFile(spool, AudioRecorder::wav(QByteArray()) + tone(300, 3 * kRate)));
        makeRecorder();
        QVERIFY(!recorder_->recoverSpool());
        QCOMPARE(recorder_->state(), MeetingRecorder::State::Idle);
        QVERIFY(!QFile::exists(spool));
        QVERIFY(store_->meetings().isEmpty());
    }

    // The summary's instruction, as sent.
    void summaryPrompt_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("prompt");
        // The JSON instruction shared by every language. Only the language phrase placed between
        // head and tail changes.
        const QString tail = QStringLiteral(
            ".\nRéponds uniquement en JSON : {\"title\": \"titre court\", \"summary\": \"résumé clair en quelques "
            "phrases ou points\",\n\"tasks\": [\"tâche à faire (qui, quoi, quand si connu)\", ...]}. Liste vide s'il "
            "n'y a pas de tâche.");
        const QString head = QStringLiteral("Tu reçois la transcription d'une réunion ou d'une discussion. Écris en ");
        QTest::newRow("fr") << "français" << head + u"français"_s + tail;
        QTest::newRow("auto")
            << "la langue parlée (français, anglais ou autre, sans jamais traduire)"
            << head + u"la langue parlée (français, anglais ou autre, sans jamais traduire)"_s + tail;
    }

    void summaryPrompt()
    {
        QFETCH(QString, language);
        QFETCH(QString, prompt);
        QCOMPARE(MeetingRecorder::summaryPrompt(language), prompt);
        // The prompt as built has no trailing newline, even though the text contains line breaks.
        QVERIFY(!prompt.endsWith(u'\n'));
    }
};

OMBRY_TEST_MAIN(TestMeetingRecorder)
#include "tst_meetingrecorder.moc"
