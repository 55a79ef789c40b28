/*
 * Drives LocalRecogniser, LivePreview, LocalSpeech and ModelDownload against a tiny whisper model
 * that initTestCase writes into a temporary directory before any test runs. Some tests build their
 * own LocalRecogniser, while others use LocalRecogniser::shared(), which outlives each test. Tests
 * on the shared one wait for pending() to fall to zero and delete the model file they got from
 * WhisperModelFile::chosenModel, so the next test starts clean. Results come either from await,
 * which blocks for the outcome, or from capture, whose done flag is polled through
 * TestEnv::waitForState. The environment variables OMBRY_LOCAL_ASR_URL and
 * OMBRY_WHISPER_MODELS_URL steer where LocalSpeech and ModelDownload look for a server.
 */
#include "support/TestEnv.h"
#include "support/WhisperModelFile.h"
#include "engines/EngineTestUtil.h"

#include "audio/AudioRecorder.h"
#include "audio/LivePreview.h"
#include "audio/LocalRecogniser.h"
#include "audio/SpeechModels.h"
#include "engines/LocalSpeech.h"
#include "engines/ModelDownload.h"
#include "fakes/FakeFileServer.h"
#include "model/AppSettings.h"

#include <QCryptographicHash>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>


using namespace Qt::StringLiterals;

namespace {

using WhisperModelFile::noise;

// Every test request is French with Dupont as its one listed word; only the abort flag varies, and
// requests that no test cancels keep the default one.
LocalRecogniser::Request request(LocalRecogniser::Abort abort = {})
{
    LocalRecogniser::Request r;
    r.language = QStringLiteral("fr");
    r.words = {QStringLiteral("Dupont")};
    r.abort = std::move(abort);
    return r;
}

} // namespace

class TestLocalRecogniser : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    // Path of the tiny model; its file name carries small, the model name that
    // transcribesAndNotesTheRun expects back in the noted run.
    QString model_;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        model_ = dir_.filePath(QStringLiteral("ggml-small.bin"));
        // Every test that passes model_ directly reads this one file; if it cannot be written, the
        // whole case stops here.
        QVERIFY(WhisperModelFile::write(model_, WhisperModelFile::tiny()));
        // One thread: the tests' machine is shared with other builds.
        LocalRecogniser::shared()->setThreads(1);
    }

    // A dictation's run is noted and tells it is at work as it goes (the
    // dictation's watchdog hears that as progress); a preview pass does neither.
    void transcribesAndNotesTheRun_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::newRow("dictation") << false;
        QTest::newRow("preview") << true;
    }

    void transcribesAndNotesTheRun()
    {
        QFETCH(bool, preview);
        LocalRecogniser recogniser;
        recogniser.setThreads(1);
        int beats = 0;
        // Counts transcribing signals: the row expects some for a dictation and none for a
        // preview.
        connect(&recogniser, &LocalRecogniser::transcribing, this, [&] { ++beats; });
        // A fresh recogniser holds no model until its first request; the load happens as part of
        // transcribe.
        QVERIFY(!recogniser.isLoaded());
        LocalRecogniser::Request r = request();
        r.preview = preview;
        // The lengths differ so that the audioSeconds check tells the two rows apart. The
        // dictation row runs first and notes 2.0. The preview row's 1.5 s pass must leave that 2.0
        // in place, since lastRun is kept beyond this recogniser.
        const double audio = preview ? 1.5 : 2.0;
        const auto out = await(recogniser.transcribe(model_, noise(audio), r));
        QVERIFY2(out.value, qPrintable(out.error));
        QVERIFY(recogniser.isLoaded());
        // Lets any transcribing signal still waiting in the event queue reach the lambda before
        // beats is read.
        QCoreApplication::processEvents();
        QCOMPARE(beats > 0, !preview);
        const std::optional<SpeechModels::Run> run = SpeechModels::lastRun();
        QVERIFY(run);
        QCOMPARE(run->model, QStringLiteral("small"));
        // A preview's pass leaves the last dictation's figures as they were.
        QCOMPARE(run->audioSeconds, 2.0);
        QVERIFY(run->seconds > 0);
    }

    // Requests run one at a time in their order; a raised abort stops its own
    // request only, whether it is queued or running. A dictation's request
    // drops a preview's pass before it, never one after it.
    void serialisesAndCancels_data()
    {
        QTest::addColumn<bool>("abortFirst");
        QTest::addColumn<bool>("abortBeforeSubmission");
        QTest::addColumn<bool>("firstPreview");
        QTest::addColumn<bool>("secondPreview");
        QTest::newRow("none") << false << false << false << false;
        QTest::newRow("first, running") << true << false << false << false;
        QTest::newRow("first, before it starts") << true << true << false << false;
        QTest::newRow("preview, then a dictation") << false << false << true << false;
        QTest::newRow("dictation, then a preview") << false << false << false << true;
        QTest::newRow("two previews") << false << false << true << true;
    }

    void serialisesAndCancels()
    {
        QFETCH(bool, abortFirst);
        QFETCH(bool, abortBeforeSubmission);
        QFETCH(bool, firstPreview);
        QFETCH(bool, secondPreview);
        LocalRecogniser recogniser;
        recogniser.setThreads(1);
        // Shared between the request and the test, so raising it here reaches the work under way;
        // the before-it-starts row creates it already raised.
        auto abort = std::make_shared<std::atomic_bool>(abortBeforeSubmission);
        QList<int> finished;
        LocalRecogniser::Request one = request(abort);
        one.preview = firstPreview;
        LocalRecogniser::Request two = request();
        two.preview = secondPreview;
        // Thirty seconds of noise keeps the first request busy long enough for the abort and the
        // second request to find it queued or running; the two seeds give the requests different
        // audio.
        auto first = capture(recogniser.transcribe(model_, noise(30.0, 1), one));
        auto second = capture(recogniser.transcribe(model_, noise(2.0, 2), two));
        // Both count as pending right after submission, before either has finished.
        QCOMPARE(recogniser.pending(), 2);
        if (abortFirst)
            abort->store(true);
        // Records the order in which the two outcomes are seen done; the check below expects the
        // first before the second in every row.
        QVERIFY(TestEnv::waitForState(
            [&] {
                if (first->done && !finished.contains(1))
                    finished << 1;
                if (second->done && !finished.contains(2))
                    finished << 2;
                return first->done && second->done;
            }));
        QCOMPARE(finished, (QList<int>{1, 2}));
        QVERIFY2(second->value, qPrintable(second->error));
        // The first ends as cancelled in the two rows that raise its abort, and in the
        // preview-then-dictation row, where the dictation drops the earlier preview pass. In the
        // dictation-then-preview and two-previews rows it completes with text.
        if (abortFirst || (firstPreview && !secondPreview)) {
            const auto *failure = first->errorAs<LocalRecogniser::Failure>();
            QVERIFY2(failure, qPrintable(first->error));
            QCOMPARE(int(failure->kind), int(LocalRecogniser::Failure::Kind::Cancelled));
        } else {
            QVERIFY2(first->value, qPrintable(first->error));
        }
        // Nothing stays queued once both outcomes are in, cancelled or not.
        QCOMPARE(recogniser.pending(), 0);
    }

    // How busy the machine is decides the threads of a pass: niced programs
    // count as busy (they still take their turns on the cores).
    void cpuJiffies_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<quint64>("busy");
        QTest::addColumn<quint64>("all");
        // Counters are read in the order user, nice, system, idle, iowait, irq, softirq, steal,
        // guest, guest_nice. For this row, busy is 100 + 50 + 30 + 0 + 5 = 185. All adds idle 800
        // and iowait 20 to that, giving 1005. The next row shows that the last two fields count in
        // neither total.
        QTest::newRow("user, nice, system, irq") << QByteArray("cpu  100 50 30 800 20 0 5 0 0 0\n") << quint64(185)
                                                 << quint64(1005);
        QTest::newRow("guest time is in user already") << QByteArray("cpu 10 0 0 90 0 0 0 0 7 7") << quint64(10)
                                                      << quint64(100);
        // A line other than the cpu line, or one with too few fields, gives zero for both.
        QTest::newRow("another line") << QByteArray("intr 1 2 3 4 5 6") << quint64(0) << quint64(0);
        QTest::newRow("cut short") << QByteArray("cpu 1 2") << quint64(0) << quint64(0);
    }

    void cpuJiffies()
    {
        QFETCH(QByteArray, line);
        QFETCH(quint64, busy);
        QFETCH(quint64, all);
        const auto [gotBusy, gotAll] = LocalRecogniser::cpuJiffies(line);
        QCOMPARE(gotBusy, busy);
        QCOMPARE(gotAll, all);
    }

    void letsTheModelGoWhenIdle()
    {
        LocalRecogniser recogniser;
        recogniser.setThreads(1);
        // A short idle timeout of 300 lets the model go soon after the request, which the unloaded
        // signal reports.
        recogniser.setIdleTimeout(300);
        QSignalSpy unloaded(&recogniser, &LocalRecogniser::unloaded);
        const auto out = await(recogniser.transcribe(model_, noise(1.0), request()));
        QVERIFY(out.value);
        QVERIFY(recogniser.isLoaded());
        // Waits, within the state bound, for the idle timer to unload the model.
        QVERIFY(unloaded.wait(TestEnv::kStateBoundMs));
        QVERIFY(!recogniser.isLoaded());
        // Loaded again for the next request.
        const auto again = await(recogniser.transcribe(model_, noise(1.0), request()));
        QVERIFY2(again.value, qPrintable(again.error));
        QVERIFY(recogniser.isLoaded());
    }

    void preloadsInTheBackground()
    {
        LocalRecogniser recogniser;
        recogniser.setThreads(1);
        // preload finds the model through the locator; without one, as with none below, nothing is
        // queued.
        recogniser.setModelLocator([this] { return model_; });
        recogniser.preload();
        // The preload counts as a pending request at once and is done once pending() falls back to
        // zero.
        QCOMPARE(recogniser.pending(), 1);
        QVERIFY(TestEnv::waitForState([&] { return recogniser.pending() == 0; }));
        QVERIFY(recogniser.isLoaded());
        LocalRecogniser none;
        none.preload();
        QCOMPARE(none.pending(), 0);
    }

    void pcmOfWav_data()
    {
        QTest::addColumn<QByteArray>("wav");
        QTest::addColumn<std::optional<QByteArray>>("expected");
        // The preview test's 640-byte, 20 ms blocks imply 32000 bytes a second. If noise follows
        // that rate, 0.1 s is 3200 bytes of data after the WAV header.
        const QByteArray pcm = noise(0.1);
        const QByteArray wav = AudioRecorder::wav(pcm);
        QTest::newRow("recorder's own") << wav << std::optional<QByteArray>(pcm);
        QByteArray stereo = wav;
        // Byte 22 of the canonical 44-byte header holds the channel count; setting it to 2 makes
        // the file stereo, which is refused.
        stereo[22] = 2;
        QTest::newRow("stereo") << stereo << std::optional<QByteArray>();
        QByteArray rate = wav;
        // Bytes 24 and 25 are the low bytes of the little-endian sample rate; 0xac44 is 44100, a
        // rate that is refused.
        rate[24] = char(0x44); // 44 100 Hz
        rate[25] = char(0xac);
        QTest::newRow("44.1 kHz") << rate << std::optional<QByteArray>();
        QTest::newRow("not a WAV") << QByteArray("ID3\x04 mp3 data") << std::optional<QByteArray>();
        // Thirty bytes end inside the 44-byte header.
        QTest::newRow("header cut") << wav.left(30) << std::optional<QByteArray>();
        // Dropping 101 bytes leaves an odd count of data bytes. The expected PCM is cut to the
        // even length below it, so only whole 16-bit samples come back: 3098 of 3099 bytes if the
        // data held 3200.
        QTest::newRow("data cut short, odd") << wav.left(wav.size() - 101)
                                             << std::optional<QByteArray>(pcm.left((pcm.size() - 101) & ~1));
    }

    void pcmOfWav()
    {
        QFETCH(QByteArray, wav);
        QFETCH(std::optional<QByteArray>, expected);
        QVERIFY(LocalRecogniser::pcmOfWav(wav) == expected);
    }

    // On-device transcription runs the chosen model once it is on disk, the
    // server only when its address is set, and says so when neither is there.
    void localSpeechOrder_data()
    {
        QTest::addColumn<bool>("modelOnDisk");
        QTest::addColumn<bool>("serverSet");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("nothing") << false << false << u"unavailable"_s;
        QTest::newRow("server address only") << false << true << u"unavailable"_s; // nothing listens there
        QTest::newRow("model only") << true << false << u"text"_s;
        QTest::newRow("model and server address") << true << true << u"text"_s;
    }

    void localSpeechOrder()
    {
        QFETCH(bool, modelOnDisk);
        QFETCH(bool, serverSet);
        QFETCH(QString, outcome);
        // A path is expected in every row; modelOnDisk decides whether the model file is put
        // there.
        const QString path = WhisperModelFile::chosenModel(modelOnDisk);
        QVERIFY(!path.isEmpty());
        // The earlier value is written back after the call, so later tests keep the setting they
        // started with.
        const QByteArray saved = qgetenv("OMBRY_LOCAL_ASR_URL");
        if (serverSet)
            qputenv("OMBRY_LOCAL_ASR_URL", "http://127.0.0.1:9/v1");
        else
            qunsetenv("OMBRY_LOCAL_ASR_URL");
        // Availability without a download asks only whether a model is on disk or an address is
        // set, not whether the server answers. The address-only row reports available and then
        // fails.
        QCOMPARE(LocalSpeech::availableWithoutDownload(), modelOnDisk || serverSet);
        const auto out = await(LocalSpeech::transcribe(AudioRecorder::wav(noise(1.0)), u"fr"_s, {}));
        qputenv("OMBRY_LOCAL_ASR_URL", saved);
        // Removed before the checks, so a failing check still leaves no model behind for later
        // tests.
        QFile::remove(path);
        if (outcome == u"text"_s) {
            QVERIFY2(out.value, qPrintable(out.error));
        } else {
            QVERIFY2(out.errorAs<LocalSpeech::Unavailable>(), qPrintable(out.error));
            // A server is named only where one is set.
            QCOMPARE(out.error.contains(u"injoignable"_s), serverSet);
        }
    }

    // The preview shows words while audio comes in, and nothing once stopped
    // or without a model on disk.
    void previewShowsWordsUntilStopped_data()
    {
        QTest::addColumn<bool>("modelOnDisk");
        QTest::newRow("model on disk") << true;
        QTest::newRow("no model") << false;
    }

    void previewShowsWordsUntilStopped()
    {
        QFETCH(bool, modelOnDisk);
        const QString path = WhisperModelFile::chosenModel(modelOnDisk);
        QVERIFY(!path.isEmpty());
        LivePreview preview;
        QStringList texts;
        preview.onText = [&texts](const QString &text) { texts << text; };
        preview.start(u"fr"_s, false, false);
        // Without the model the session ends at once: nothing can show.
        QCOMPARE(preview.waiting(), modelOnDisk);
        const QByteArray speech = noise(3.0);
        // Fed in 20 ms blocks, faster than real time.
        for (qsizetype at = 0; at < speech.size(); at += 640)
            preview.feed(QByteArrayView(speech.constData() + at, qMin<qsizetype>(640, speech.size() - at)));
        if (modelOnDisk)
            QVERIFY(TestEnv::waitForState([&] { return !texts.isEmpty(); }));
        // Lets queued texts arrive, so the no-model row is judged only after anything it might
        // show has had its chance.
        QVERIFY(TestEnv::drainQueued());
        QCOMPARE(!texts.isEmpty(), modelOnDisk);
        preview.stop();
        QVERIFY(!preview.waiting());
        // Texts seen up to the stop; feeding after it must add none.
        const qsizetype count = texts.size();
        preview.feed(QByteArrayView(speech));
        // A pass under way at the stop ends without a word.
        QVERIFY(TestEnv::waitForState([] { return LocalRecogniser::shared()->pending() == 0; }));
        QVERIFY(TestEnv::drainQueued());
        QCOMPARE(texts.size(), count);
        QFile::remove(path);
    }

    // At a cut (a call's segment sent), the next text is the next segment's
    // alone: what a fresh preview shows for that audio, nothing of before.
    void previewStartsAgainAtACut()
    {
        const QString path = WhisperModelFile::chosenModel();
        QVERIFY(!path.isEmpty());
        const QByteArray before = noise(2.0, 11);
        const QByteArray after = noise(2.0, 12);
        // Runs a fresh preview over the segments, waiting after each for one more text and then
        // cutting. If a text does not come within the bound, it returns an empty list, which fails
        // the size checks below.
        const auto heard = [](const QList<QByteArray> &segments) {
            LivePreview preview;
            QStringList texts;
            preview.onText = [&texts](const QString &text) { texts << text; };
            preview.start(u"en-GB"_s, true, false);
            for (const QByteArray &segment : segments) {
                const qsizetype shown = texts.size();
                preview.feed(QByteArrayView(segment));
                if (!TestEnv::waitForState([&] { return texts.size() > shown; }))
                    return QStringList{};
                preview.cut();
            }
            preview.stop();
            return texts;
        };
        // The same seed gives the same audio after the cut in both runs, so the last text must
        // match what a preview that heard only that audio shows.
        const QStringList alone = heard({after});
        const QStringList both = heard({before, after});
        // Removed before the comparisons, so a failing one still leaves no model behind.
        QFile::remove(path);
        QCOMPARE(alone.size(), 1);
        QCOMPARE(both.size(), 2);
        QCOMPARE(both.last(), alone.last());
    }

    // A dictation's pieces give the preview their final text: shown at once,
    // and the preview goes on after it, but never runs beside a piece's pass.
    void previewFollowsThePieces()
    {
        const QString path = WhisperModelFile::chosenModel();
        QVERIFY(!path.isEmpty());
        LocalRecogniser *recogniser = LocalRecogniser::shared();
        LivePreview preview;
        QStringList texts;
        preview.onText = [&texts](const QString &text) { texts << text; };
        preview.start(u"fr"_s, false, false);
        preview.followPieces();
        // A piece's pass at work: the preview waits.
        LocalRecogniser::Abort piece = std::make_shared<std::atomic_bool>(false);
        // A 30 s piece pass on the shared recogniser, the one pending request while the preview is
        // fed.
        const auto held = capture(recogniser->transcribe(path, noise(30.0), request(piece)));
        const QByteArray first = noise(2.0);
        preview.feed(QByteArrayView(first));
        // Its look at that audio starts no pass: it goes back to waiting.
        QVERIFY(preview.waiting());
        // Asks the preview to look at once; even so it queues nothing while the piece runs, and
        // pending() stays at the piece's one request.
        preview.lookNow();
        QVERIFY(TestEnv::drainQueued());
        QVERIFY(preview.waiting());
        QCOMPARE(recogniser->pending(), 1);
        QVERIFY(texts.isEmpty());
        // Raising the piece's abort ends the held pass, so the preview is free to run again.
        piece->store(true);
        QVERIFY(TestEnv::waitForState([&] { return held->done; }));
        // Commits the first audio, by its byte count, with the piece's text; the preview shows it
        // straight away without a pass of its own.
        preview.commit(first.size(), u"Texte final"_s);
        QCOMPARE(texts, QStringList{u"Texte final"_s});
        preview.feed(QByteArrayView(noise(1.5, 9)));
        QVERIFY(TestEnv::waitForState([&] { return texts.size() > 1; }));
        // Text for audio after the commit is added after the committed words, with a space between
        // them.
        QVERIFY(texts.last().startsWith(u"Texte final "_s));
        preview.stop();
        QVERIFY(TestEnv::waitForState([&] { return recogniser->pending() == 0; }));
        QFile::remove(path);
    }

    // A dictation's transcription stopped (Escape) ends as cancelled, whether it
    // was queued or running, and frees the recogniser for the next one.
    void cancelStopsTheTranscriptions_data()
    {
        QTest::addColumn<bool>("behindPreview");
        QTest::addColumn<bool>("started"); // cancelled once whisper runs it
        QTest::newRow("at once") << false << false;
        QTest::newRow("running") << false << true;
        QTest::newRow("queued behind a preview pass") << true << false;
    }

    void cancelStopsTheTranscriptions()
    {
        QFETCH(bool, behindPreview);
        QFETCH(bool, started);
        const QString path = WhisperModelFile::chosenModel();
        QVERIFY(!path.isEmpty());
        LocalRecogniser *recogniser = LocalRecogniser::shared();
        // Only set in the queued-behind-a-preview row: a 30 s preview pass that the dictation
        // waits behind.
        std::shared_ptr<Outcome<QString>> pass;
        if (behindPreview) {
            LocalRecogniser::Request preview = request();
            preview.preview = true;
            pass = capture(recogniser->transcribe(path, noise(30.0, 3), preview));
        }
        const QUuid owner = QUuid::createUuid();
        // The owner ties the dictation to cancelTranscriptions below; transcriptions() counts it
        // as the one dictation even when a preview pass is also queued.
        auto dictation = capture(LocalSpeech::transcribe(AudioRecorder::wav(noise(30.0, 4)), u"fr"_s, {u"Dupont"_s}, owner));
        QCOMPARE(recogniser->transcriptions(), 1);
        if (started)
            QVERIFY(TestEnv::waitForState([&] { return recogniser->isLoaded(); }));
        recogniser->cancelTranscriptions(owner);
        QVERIFY(TestEnv::waitForState([&] { return dictation->done; }));
        // Cancelling reaches the dictation's caller as a NetworkError whose reason is Cancelled,
        // not as a LocalRecogniser failure.
        const auto *error = dictation->errorAs<NetworkError>();
        QVERIFY2(error, qPrintable(dictation->error));
        QCOMPARE(int(error->reason()), int(NetworkError::Reason::Cancelled));
        QCOMPARE(recogniser->transcriptions(), 0);
        // Waits for the preview pass to end, so it does not sit ahead of the next request.
        if (pass)
            QVERIFY(TestEnv::waitForState([&] { return pass->done; }));
        // A short dictation after the cancel must still get text: the recogniser is not left
        // blocked.
        const auto next = await(LocalSpeech::transcribe(AudioRecorder::wav(noise(2.0)), u"fr"_s, {}));
        QVERIFY2(next.value, qPrintable(next.error));
        QFile::remove(path);
    }

    // A model whose download ends is loaded at once when on-device recognition
    // or the live words will want it, and only then.
    void loadsTheModelOnceDownloaded_data()
    {
        QTest::addColumn<bool>("onDevice");
        QTest::addColumn<bool>("livePreview");
        QTest::addColumn<bool>("loads");
        QTest::newRow("on-device recognition chosen") << true << false << true;
        QTest::newRow("live words on") << false << true << true;
        QTest::newRow("neither") << false << false << false;
    }

    void loadsTheModelOnceDownloaded()
    {
        QFETCH(bool, onDevice);
        QFETCH(bool, livePreview);
        QFETCH(bool, loads);
        AppSettings *settings = TestEnv::settings();
        const QString id = settings->localSpeechModel();
        // Where ModelDownload saves the chosen model; removed first, so the download has a file to
        // fetch.
        const QString path = SpeechModels::filePath(TestEnv::store()->dataFolder(), SpeechModels::find(id));
        QFile::remove(path);
        const QByteArray bytes = TestEnv::readFile(model_);
        const QString table = dir_.filePath(u"table.md"_s);
        // A one-row table in the form the model list reads: the id, the tiny model's size in bytes
        // and its SHA-1. The bytes the fake server sends then match what the table gives for this
        // id.
        QVERIFY(TestEnv::writeFile(table, "| " + id.toUtf8() + " | " + QByteArray::number(bytes.size()) + " B | `"
                                              + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex() + "` |\n"));
        SpeechModels::applyTable(TestEnv::readFile(table));
        FakeFileServer server;
        QVERIFY(server.start());
        // The tiny model is served here; with the models URL pointed at this server, the download
        // is expected to fetch it from this path.
        server.serve("/models/ggml-" + id.toUtf8() + ".bin", bytes);
        qputenv("OMBRY_WHISPER_MODELS_URL", server.url().toUtf8());
        settings->setLivePreview(livePreview);
        settings->setTranscriptionEngine(onDevice ? TranscriptionEngine::Local : TranscriptionEngine::Gemini);
        LocalRecogniser *recogniser = LocalRecogniser::shared();
        // Lets passes left by earlier tests finish on the shared recogniser.
        QVERIFY(TestEnv::waitForState([&] { return recogniser->pending() == 0; }));
        // The last test's model is let go first.
        QSignalSpy unloaded(recogniser, &LocalRecogniser::unloaded);
        const int idle = recogniser->idleTimeout();
        // An idle timeout of 1 and a preload of the tiny model load it and let it go almost at
        // once, so the test starts with nothing loaded; the earlier timeout is then put back.
        recogniser->setIdleTimeout(1);
        recogniser->preload(model_);
        QVERIFY(unloaded.wait(TestEnv::kStateBoundMs));
        recogniser->setIdleTimeout(idle);
        QVERIFY(!recogniser->isLoaded());

        ModelDownload download(TestEnv::store()->dataFolder());
        // Reports 10 GiB free for any folder, so free space never stops the download.
        download.setFreeSpace([](const QString &) { return qint64(10) << 30; });
        bool loadingAtTheEnd = false;
        connect(&download, &ModelDownload::finished, this,
                [&] { loadingAtTheEnd = recogniser->pending() > 0 || recogniser->isLoaded(); });
        QVERIFY(download.start(id));
        QVERIFY(TestEnv::waitForState([&] { return !download.running(); }));
        QVERIFY2(download.failure().isEmpty(), qPrintable(download.failure()));
        // A load must have begun by the end of the download only when on-device recognition or
        // live words are on. In those rows the model is loaded once the queue empties.
        QCOMPARE(loadingAtTheEnd, loads);
        QVERIFY(TestEnv::waitForState([&] { return recogniser->pending() == 0; }));
        QCOMPARE(recogniser->isLoaded(), loads);
        // Undoes the row's settings and removes the downloaded model before refreshModel runs on
        // the shared recogniser.
        settings->setLivePreview(false);
        settings->setTranscriptionEngine(TranscriptionEngine::Gemini);
        QFile::remove(path);
        recogniser->refreshModel();
    }

    // A pass under way when the preview stops is aborted, and its text dropped.
    void stopDropsThePassUnderWay()
    {
        const QString path = WhisperModelFile::chosenModel();
        QVERIFY(!path.isEmpty());
        LocalRecogniser *recogniser = LocalRecogniser::shared();
        // Hold the worker so that the preview's pass is queued when stop() comes
        // (with passes of another preview: the preview waits for a dictation's).
        QList<std::shared_ptr<Outcome<QString>>> holds;
        LocalRecogniser::Request hold = request();
        hold.preview = true;
        // Five 30 s preview passes keep the worker busy long enough for the preview's own pass to
        // be still queued when stop() comes.
        for (int i = 0; i < 5; ++i)
            holds << capture(recogniser->transcribe(path, noise(30.0), hold));
        LivePreview preview;
        QStringList texts;
        preview.onText = [&texts](const QString &text) { texts << text; };
        preview.start(u"fr"_s, false, false);
        preview.feed(QByteArrayView(noise(2.0)));
        // The holds, the preview's preload and its pass.
        QVERIFY(TestEnv::waitForState([&] { return recogniser->pending() == 7; }));
        preview.stop();
        QVERIFY(TestEnv::waitForState([&] { return recogniser->pending() == 0; }));
        // No text may arrive from the dropped pass.
        QVERIFY(texts.isEmpty());
        QFile::remove(path);
    }
};

OMBRY_TEST_MAIN(TestLocalRecogniser)
#include "tst_localrecogniser.moc"
