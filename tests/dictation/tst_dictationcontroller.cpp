#include "dictation/DictationController.h"
#include "engines/EngineError.h"
#include "engines/Net.h"
#include "model/AppSettings.h"
#include "core/Log.h"
#include "support/TestEnv.h"
#include "support/WhisperModelFile.h"
#include "audio/LocalRecogniser.h"
#include "audio/AudioRecorder.h"
#include "engines/LocalSpeech.h"
#include "audio/SpeechModels.h"
#include "model/Store.h"

#include <QCoro/QCoroSignal>

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtEndian>

#include <random>

#include <atomic>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Records what the controller asks of its microphone.
class FakeRecorder final : public DictationRecorder
{
public:
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<bool> failStart{false};
    std::atomic<bool> holdStart{false};
    QSemaphore startGate;
    std::atomic<bool> holdStop{false};
    QSemaphore stopGate;
    double duration = 1.0;
    QByteArray startPcm; // captured as soon as the recording starts
    bool recordsStartPcm = false; // stop() gives the recording the recorder makes of it
    std::atomic<int> warmUps{0};
    std::atomic<bool> ready{true}; // what warmUp() answers

    void start() override
    {
        if (holdStart)
            startGate.acquire();
        if (failStart)
            throw std::runtime_error("no device");
        if (onBuffer && !startPcm.isEmpty())
            onBuffer(startPcm);
        ++starts;
    }
    bool warmUp() override
    {
        const bool answer = ready; // read before the count a test waits on
        ++warmUps;
        return answer;
    }
    // The sound server goes away.
    void lose()
    {
        if (onLost)
            onLost();
    }
    Recording stop() override
    {
        if (holdStop)
            stopGate.acquire();
        ++stops;
        if (recordsStartPcm) {
            const int peak = AudioRecorder::peakMagnitude(startPcm);
            return {AudioRecorder::wav(AudioRecorder::normalize(AudioRecorder::trimSilence(startPcm), peak)), duration,
                    startPcm, peak};
        }
        return {QByteArray("RIFF-wav"), duration, QByteArray(32000, '\1'), 1234};
    }
    QByteArray pcm(qint64 from, qint64 to) override
    {
        return startPcm.mid(from, qMin<qint64>(to, startPcm.size()) - from);
    }
};

// Holds a chunker's last pieces until the test opens it.
class ChunkGate : public QObject
{
    Q_OBJECT
public:
    bool closed = false;
Q_SIGNALS:
    void open();
};

class FakeChunker final : public DictationChunker
{
public:
    ChunkGate *gate = nullptr;
    int tasks = 1;
    bool cancelled = false;
    int *cancels = nullptr; // outlives the chunker
    void cut(qint64) override {}
    void cancel() override
    {
        cancelled = true;
        if (cancels)
            ++*cancels;
    }
    int taskCount() const override { return tasks; }
    QCoro::Task<std::optional<ChunkTexts>> finish(QByteArray) override
    {
        ++tasks;
        if (gate && gate->closed)
            co_await qCoro(gate, &ChunkGate::open);
        co_return ChunkTexts{QStringLiteral("brut"), QStringLiteral("propre")};
    }
};

// The road that tests hand recordings to: it waits for `release` before it ends.
class RoadProbe : public QObject
{
    Q_OBJECT
public:
    struct Run
    {
        quint64 seq;
        QUuid id;
        QByteArray wav;
        double duration;
        std::optional<ChunkTexts> pre;
        std::optional<QString> command; // the controller's commandText when the road began
        qint64 releasedMs;
    };
    QList<Run> runs;
    QList<bool> exits; // what finishRoad answered for each road that ended
    // When set, the road transcribes on this computer instead of waiting for
    // release(), and pastes (here: notes) what it heard while still current.
    bool onDevice = false;
    QStringList pasted;
    // When set, the road asks this address on its own requests and ends with the answer.
    QUrl asks;
    QStringList errors;
Q_SIGNALS:
    void release();
};

// A service on 127.0.0.1 that takes each request and either never answers or
// answers its headers and then one byte every 20 ms, forever.
class TrickleService : public QObject
{
public:
    explicit TrickleService(bool answers) : answers_(answers)
    {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = server_.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                socket->readAll();
                ++requests;
                if (!answers_ || socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n");
                auto *drip = new QTimer(socket);
                connect(drip, &QTimer::timeout, socket, [this, socket] {
                    socket->write(" ");
                    ++bytes;
                });
                drip->start(20);
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort())); }
    // Ends every connection (the requests under way fail).
    void close()
    {
        for (QTcpSocket *socket : server_.findChildren<QTcpSocket *>())
            socket->abort();
        server_.close();
    }
    int requests = 0;
    int bytes = 0;

private:
    QTcpServer server_;
    bool answers_;
};

RoadProbe *gRoad = nullptr;

// Keeps the recogniser's one worker in the pass it is running, from that pass's
// first step until release(): a long transcription that lasts exactly as long
// as the test wants, whatever the processor.
class RecogniserHold
{
public:
    explicit RecogniserHold(LocalRecogniser *recogniser)
    {
        // Direct: the slot runs on the worker, inside the pass.
        connection_ = QObject::connect(
            recogniser, &LocalRecogniser::transcribing, recogniser,
            [this] {
                if (armed_.exchange(false)) {
                    entered_ = true;
                    gate_.acquire();
                }
            },
            Qt::DirectConnection);
    }
    ~RecogniserHold()
    {
        release();
        QObject::disconnect(connection_);
    }
    // The next dictation's pass to start is held.
    void arm() { armed_ = true; }
    bool holding() const { return entered_ && !released_; }
    // Once: a pass that comes later finds the gate open.
    void release()
    {
        if (!released_.exchange(true))
            gate_.release();
    }

private:
    QMetaObject::Connection connection_;
    std::atomic<bool> armed_{false};
    std::atomic<bool> entered_{false};
    std::atomic<bool> released_{false};
    QSemaphore gate_;
};

QCoro::Task<> probeRoad(DictationController *controller, DictationController::RoadRun run)
{
    gRoad->runs.append({run.seq, run.id, run.wav, run.duration, run.pre, controller->commandText(), run.releasedMs});
    if (!gRoad->asks.isEmpty()) {
        try {
            QCoro::Task<Net::Reply> asking =
                Net::send(Net::request(gRoad->asks), "POST", "{}", Net::Timeouts{0, 1000}, run.requests);
            co_await std::move(asking);
        } catch (const std::exception &error) {
            gRoad->errors << describe(error);
        }
    } else if (gRoad->onDevice) {
        std::optional<QString> heard;
        try {
            QCoro::Task<QString> transcription = LocalSpeech::transcribe(run.wav, QStringLiteral("fr"), {}, run.id);
            heard = co_await std::move(transcription);
        } catch (const std::exception &) {
        }
        if (heard && controller->isCurrentRoad(run.seq))
            gRoad->pasted << *heard;
    } else {
        co_await qCoro(gRoad, &RoadProbe::release);
    }
    gRoad->exits.append(controller->finishRoad(run.seq));
}

} // namespace

class TestDictationController : public QObject
{
    Q_OBJECT

    std::unique_ptr<DictationController> c_;
    FakeRecorder *recorder_ = nullptr;
    FakeChunker *lastChunker_ = nullptr;
    ChunkGate chunkGate_;
    int chunkerCancels_ = 0;
    std::unique_ptr<RoadProbe> road_;
    QStringList sounds_;
    int attention_ = 0;
    int keyTab_ = 0;
    QString frontName_;
    bool deepgramKey_ = true;
    bool openRouter_ = true;
    bool microphone_ = true;
    struct Kept
    {
        QUuid id;
        QByteArray wav;
        QString cause;
    };
    QList<Kept> kept_;
    std::unique_ptr<QTemporaryDir> spools_;
    QList<QUuid> released_;
    std::optional<QString> selection_;
    // When set, selection reads wait here until the test answers them.
    bool holdSelection_ = false;
    std::function<void(std::optional<QString>)> heldSelection_;
    int selectionReads_ = 0;

    // A clock and a timer queue that only the test moves.
    qint64 now_ = 100000;
    struct Due
    {
        qint64 at;
        std::function<void()> work;
    };
    QList<Due> due_;
    // Timers of two seconds or more fire on the whole second before they are
    // due, as a coarse timer may: up to a second early.
    bool coarse_ = false;

    void advance(qint64 ms)
    {
        const qint64 target = now_ + ms;
        for (;;) {
            auto next = std::min_element(due_.begin(), due_.end(), [](const Due &a, const Due &b) { return a.at < b.at; });
            if (next == due_.end() || next->at > target)
                break;
            now_ = next->at;
            auto work = std::move(next->work);
            due_.erase(next);
            work();
        }
        now_ = target;
    }

    static constexpr quint64 kDown = 0x42000;

    void keyDown() { c_->hotkey().handle(62, kDown, 0, 7); }
    void keyUp() { c_->hotkey().handle(62, 0, 0, 7); }
    bool settle(const std::function<bool()> &done) { return TestEnv::waitForState(done); }
    // Everything asked of the microphone's thread so far is done, and what it
    // handed back to this thread has run: a dictation that was to start or end
    // has by now.
    bool audioDone()
    {
        const int before = recorder_->warmUps;
        c_->warmUpAudio();
        if (!settle([&] { return recorder_->warmUps > before; }))
            return false;
        QCoreApplication::sendPostedEvents();
        return true;
    }
    static QByteArray log()
    {
        Log::waitUntilWritten();
        return TestEnv::readFile(Log::path());
    }
    // The chosen on-device model, a tiny one, put where the program looks for
    // it; its path, empty when it could not be written.
private Q_SLOTS:
    void init()
    {
        AppSettings *s = TestEnv::settings();
        s->setKey(DictationKey::RightControl);
        s->setSounds(true);
        s->setTranscriptionEngine(TranscriptionEngine::Gemini);
        s->setRewriteEngine(RewriteEngine::Local);
        s->setVoiceCommands(true);
        s->setTranslateApps({});
        sounds_.clear();
        attention_ = 0;
        keyTab_ = 0;
        deepgramKey_ = true;
        openRouter_ = true;
        microphone_ = true;
        kept_.clear();
        selection_.reset();
        holdSelection_ = false;
        heldSelection_ = {};
        selectionReads_ = 0;
        due_.clear();
        lastChunker_ = nullptr;
        chunkGate_.closed = false;
        chunkerCancels_ = 0;
        road_ = std::make_unique<RoadProbe>();
        gRoad = road_.get();

        DictationController::Services services;
        services.road = probeRoad;
        services.makeRecorder = [this] {
            auto r = std::make_unique<FakeRecorder>();
            recorder_ = r.get();
            return r;
        };
        services.makeChunker = [this](std::optional<QString>, std::function<QByteArray(qint64, qint64)>) {
            auto chunker = std::make_unique<FakeChunker>();
            chunker->cancels = &chunkerCancels_;
            chunker->gate = &chunkGate_;
            lastChunker_ = chunker.get();
            return std::unique_ptr<DictationChunker>(std::move(chunker));
        };
        services.hasDeepgramKey = [this] { return deepgramKey_; };
        services.openRouterReachable = [this] { return openRouter_; };
        services.keepRecording = [this](Dictation entry, QByteArray wav, QString cause) { kept_.append({entry.id, wav, cause}); };
        services.microphoneAvailable = [this] { return microphone_; };
        spools_ = std::make_unique<QTemporaryDir>();
        released_.clear();
        services.spoolPath = [this](QUuid id) { return spools_->filePath(uuidText(id) + QStringLiteral(".wav")); };
        services.releaseSpool = [this](QUuid id) { released_ << id; };
        services.trusted = [] { return true; };
        services.readFocus = [this](std::function<void(Accessibility::FocusRead)> done) {
            ++selectionReads_;
            const auto answer = [done = std::move(done)](std::optional<QString> selection) {
                Accessibility::FocusRead read;
                read.selected = selection;
                done(read);
            };
            if (holdSelection_) {
                heldSelection_ = answer;
                return;
            }
            QMetaObject::invokeMethod(
                qApp, [answer, selection = selection_] { answer(selection); }, Qt::QueuedConnection);
        };
        frontName_ = QStringLiteral("Bloc-notes");
        services.frontmostApp = [this] {
            RunningApp app;
            app.name = frontName_;
            app.bundleId = QStringLiteral("org.example.Notes");
            return std::optional<RunningApp>(app);
        };
        services.playSound = [this](const QString &name) { sounds_ << name; };
        c_ = std::make_unique<DictationController>(TestEnv::settings(), services);
        c_->clock = [this] { return now_; };
        c_->hotkey().clock = [this] { return now_; };
        coarse_ = false;
        c_->after = [this](int ms, std::function<void()> work) {
            qint64 at = now_ + ms;
            if (coarse_ && ms >= 2000)
                at = at / 1000 * 1000;
            due_.append({at, std::move(work)});
        };
        connect(c_.get(), &DictationController::needsAttention, this, [this] { ++attention_; });
        connect(c_.get(), &DictationController::needsKey, this, [this] { ++keyTab_; });
    }

    void cleanup()
    {
        if (recorder_ && recorder_->holdStart)
            recorder_->startGate.release(10);
        if (recorder_ && recorder_->holdStop)
            recorder_->stopGate.release(10);
        c_.reset();
        recorder_ = nullptr;
    }

    // A selection action shows the application in front, not the last
    // dictation's; one refused because a dictation is under way changes nothing.
    void selectionActionShowsTheApplicationInFront_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("shown");
        QTest::newRow("idle") << false << "XTerm";
        QTest::newRow("while recording") << true << "Bloc-notes";
    }
    void selectionActionShowsTheApplicationInFront()
    {
        QFETCH(bool, recording);
        QFETCH(QString, shown);
        if (recording)
            keyDown();
        frontName_ = QStringLiteral("XTerm");
        c_->correctSelection(true, false);
        QCOMPARE(c_->targetAppName(), shown);
    }

    // The recording is on disk while the key is held (a kill then loses
    // nothing) and its spool is let go only once the dictation is settled.
    void spoolFollowsTheDictation_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("processed") << "processed";
        QTest::newRow("too short") << "short";
        QTest::newRow("cancelled") << "cancelled";
    }
    void spoolFollowsTheDictation()
    {
        QFETCH(QString, ending);
        recorder_->startPcm = QByteArray(6400, '\x11');
        if (ending == QLatin1String("short"))
            recorder_->duration = 0.2;
        keyDown();
        QVERIFY(settle([&] { return recorder_->starts == 1; }));
        const QStringList files = QDir(spools_->path()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString spool = spools_->filePath(files.first());
        const QUuid id = QUuid::fromString(files.first().chopped(4));
        QCOMPARE(TestEnv::readFile(spool).mid(44), recorder_->startPcm);

        if (ending == QLatin1String("cancelled")) {
            c_->cancel();
            QVERIFY(settle([&] { return c_->state() == DictationController::State::Idle; }));
            QVERIFY(!QFile::exists(spool)); // the user threw it away
            return;
        }
        advance(1000);
        keyUp();
        if (ending == QLatin1String("short")) {
            QVERIFY(settle([&] { return c_->state() == DictationController::State::Idle; }));
            QCOMPARE(released_, QList<QUuid>{id});
            return;
        }
        QVERIFY(settle([&] { return road_->runs.size() == 1; }));
        QCOMPARE(road_->runs[0].id, id);
        // Its header now has the real sizes; it stays while the road works.
        const QByteArray file = TestEnv::readFile(spool);
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 40), quint32(recorder_->startPcm.size()));
        QVERIFY(released_.isEmpty());
        Q_EMIT road_->release();
        QVERIFY(settle([&] { return !released_.isEmpty(); }));
        QCOMPARE(released_, QList<QUuid>{id});
    }

    // The sound server goes away mid-dictation: "Micro perdu", what was said
    // goes through the road, and the microphone is sought again until found.
    void microphoneLostKeepsWhatWasSaid()
    {
        recorder_->ready = false;
        keyDown();
        QVERIFY(settle([&] { return recorder_->starts == 1; }));
        advance(2500);
        recorder_->lose();
        QVERIFY(settle([&] { return road_->runs.size() == 1; }));
        QCOMPARE(c_->flashText(), QStringLiteral("Micro perdu"));
        QVERIFY(c_->flashIsError());
        QCOMPARE(recorder_->stops.load(), 1);
        QCOMPARE(road_->runs[0].duration, 1.0);
        QVERIFY(log().contains("micro perdu pendant l'enregistrement"));

        const int before = recorder_->warmUps;
        advance(1000);
        QVERIFY(settle([&] { return recorder_->warmUps == before + 1; }));
        recorder_->ready = true;
        // The failed attempt schedules the next one a second later, when the
        // "Micro perdu" flash also ends.
        QVERIFY(settle([&] { return std::count_if(due_.cbegin(), due_.cend(), [&](const Due &d) { return d.at == now_ + 1000; }) == 2; }));
        advance(1000);
        QVERIFY(settle([&] { return recorder_->warmUps == before + 2; }));
        QVERIFY(settle([&] { return log().contains("micro retrouvé"); }));
        // Found: no more attempts.
        QVERIFY(std::none_of(due_.cbegin(), due_.cend(), [&](const Due &d) { return d.at == now_ + 1000; }));
        Q_EMIT road_->release();
    }

    void holdingTheKeyRecordsAndHandsOver()
    {
        keyDown();
        QCOMPARE(c_->state(), DictationController::State::Recording);
        QCOMPARE(sounds_, QStringList{QStringLiteral("Tink")});
        QCOMPARE(c_->targetAppName(), QStringLiteral("Bloc-notes"));
        QVERIFY(settle([&] { return recorder_->starts == 1; }));
        advance(1000);
        keyUp();
        QCOMPARE(c_->state(), DictationController::State::Processing);
        QCOMPARE(sounds_, (QStringList{QStringLiteral("Tink"), QStringLiteral("Pop")}));
        QVERIFY(settle([&] { return road_->runs.size() == 1; }));
        QCOMPARE(road_->runs[0].wav, QByteArray("RIFF-wav"));
        QCOMPARE(road_->runs[0].duration, 1.0);
        QVERIFY(!road_->runs[0].pre);
        const QByteArray text = log();
        QVERIFY(text.contains("enregistrement: début (appli Bloc-notes)"));
        QVERIFY(text.contains("enregistrement: fin, 1.00 s, niveau max 1234"));
        QVERIFY(text.contains("touche: rightControl enfoncée (0x42000, source clavier, état 7)"));
        QVERIFY(text.contains("touche: rightControl relâchée (0x0, source clavier, état 7)"));

        // A press while the road works starts nothing.
        keyDown();
        QCOMPARE(c_->flash(), std::optional<QString>(QStringLiteral("Un instant, je termine…")));
        QVERIFY(!c_->flashIsError());
        keyUp();
        Q_EMIT road_->release();
        QVERIFY(settle([&] { return road_->exits.size() == 1; }));
        QCOMPARE(road_->exits[0], true);
        QCOMPARE(c_->state(), DictationController::State::Idle);
        QCOMPARE(recorder_->starts, 1);
    }

    void handsFree_data()
    {
        QTest::addColumn<int>("secondPressAfter");
        QTest::addColumn<bool>("ends");
        QTest::newRow("0.5 s after the first press: ignored") << 500 << false;
        QTest::newRow("0.8 s after: ends") << 800 << true;
    }

    void handsFree()
    {
        QFETCH(int, secondPressAfter);
        QFETCH(bool, ends);
        keyDown();
        advance(200);
        keyUp();
        QVERIFY(c_->handsFree());
        QCOMPARE(c_->state(), DictationController::State::Recording);
        advance(secondPressAfter - 200);
        keyDown();
        QCOMPARE(c_->state(), ends ? DictationController::State::Processing : DictationController::State::Recording);
        keyUp();
        QCOMPARE(c_->handsFree(), !ends);
        if (!ends) {
            advance(400);
            keyDown();
            QCOMPARE(c_->state(), DictationController::State::Processing);
        }
        QVERIFY(settle([&] { return road_->runs.size() == 1; }));
        QVERIFY(log().contains("dictée sans les mains"));
    }

    void shortRecordingsAreDropped_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("tapMs"); // 0: held until the release; else a hands-free tap
        QTest::addColumn<int>("endMs"); // the release, or the stop press, after the first press
        QTest::addColumn<int>("roads");
        QTest::addColumn<QString>("flash");
        const QString told = QStringLiteral("Rien d'enregistré, réessaie");
        QTest::newRow("0.3 s after a 0.7 s hold: told") << 0.3 << 0 << 700 << 0 << told;
        QTest::newRow("nothing after a 2 s hold: told") << 0.0 << 0 << 2000 << 0 << told;
        QTest::newRow("0.3 s of a hands-free dictation: told") << 0.3 << 200 << 800 << 0 << told;
        QTest::newRow("0.31 s: handed over") << 0.31 << 0 << 700 << 1 << QString();
    }

    void shortRecordingsAreDropped()
    {
        QFETCH(double, duration);
        QFETCH(int, tapMs);
        QFETCH(int, endMs);
        QFETCH(int, roads);
        QFETCH(QString, flash);
        keyDown();
        recorder_->duration = duration;
        if (tapMs > 0) {
            advance(tapMs);
            keyUp();
            QVERIFY(c_->handsFree());
            advance(endMs - tapMs);
            keyDown();
        } else {
            advance(endMs);
            keyUp();
        }
        QVERIFY(settle([&] { return c_->state() != DictationController::State::Processing || !road_->runs.isEmpty(); }));
        QVERIFY(audioDone());
        QCOMPARE(road_->runs.size(), roads);
        if (flash.isEmpty()) {
            QCOMPARE(c_->flash(), std::nullopt);
            QCOMPARE(sounds_, (QStringList{QStringLiteral("Tink"), QStringLiteral("Pop")}));
            return;
        }
        QCOMPARE(c_->state(), DictationController::State::Idle);
        QCOMPARE(c_->flash(), std::optional<QString>(flash));
        QVERIFY(c_->flashIsError());
        QCOMPARE(sounds_, (QStringList{QStringLiteral("Tink"), QStringLiteral("Pop"), QStringLiteral("Basso")}));
        QCOMPARE(attention_, 0);
        QVERIFY(log().contains(QByteArray(QByteArray("erreur: ") + flash.toUtf8())));
    }

    // With the preview on and the model on disk, the words heard show while
    // recording and stop changing at the release.
    void liveTextWhileRecording_data()
    {
        QTest::addColumn<bool>("preview");
        QTest::newRow("preview on") << true;
        QTest::newRow("preview off") << false;
    }
    void liveTextWhileRecording()
    {
        QFETCH(bool, preview);
        const QString model = WhisperModelFile::chosenModel();
        QVERIFY(!model.isEmpty());
        TestEnv::settings()->setLivePreview(preview);
        LocalRecogniser::shared()->setThreads(1);
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> sample(-12000, 12000);
        QByteArray pcm(2 * 16000 * 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < pcm.size() / 2; ++i)
            reinterpret_cast<int16_t *>(pcm.data())[i] = int16_t(sample(rng));
        recorder_->startPcm = pcm;
        keyDown();
        QVERIFY(settle([&] { return recorder_->starts == 1; }));
        const bool shown = TestEnv::waitFor([&] { return !c_->liveText().isEmpty(); }, preview ? 60000 : 1500);
        QCOMPARE(shown, preview);
        QCOMPARE(c_->state(), DictationController::State::Recording);
        advance(1000);
        keyUp();
        const QString atRelease = c_->liveText();
        // The preview's last pass, if any, has ended.
        QVERIFY(settle([] { return LocalRecogniser::shared()->pending() == 0; }));
        QCOMPARE(c_->liveText(), atRelease);
        TestEnv::settings()->setLivePreview(false);
        QFile::remove(model);
    }

    // Escape during the road's on-device transcription stops it: nothing is
    // pasted, the recogniser is free at once. Elsewhere on the road (here a
    // road that waits for the cloud) Escape is the application's.
    void escapeStopsTheOnDeviceTranscription_data()
    {
        QTest::addColumn<bool>("onDevice");
        QTest::newRow("on-device transcription") << true;
        QTest::newRow("another step of the road") << false;
    }
    void escapeStopsTheOnDeviceTranscription()
    {
        QFETCH(bool, onDevice);
        const QString model = WhisperModelFile::chosenModel();
        QVERIFY(!model.isEmpty());
        LocalRecogniser *recogniser = LocalRecogniser::shared();
        recogniser->setThreads(1);
        std::mt19937 rng(9);
        std::uniform_int_distribution<int> sample(-12000, 12000);
        QByteArray pcm(30 * 16000 * 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < pcm.size() / 2; ++i)
            reinterpret_cast<int16_t *>(pcm.data())[i] = int16_t(sample(rng));
        road_->onDevice = onDevice;
        c_->setState(DictationController::State::Processing);
        c_->process(AudioRecorder::wav(pcm), 30.0, std::nullopt, std::nullopt);
        QCOMPARE(recogniser->transcriptions(), onDevice ? 1 : 0);
        QVERIFY(c_->hotkey().dictating());
        QVERIFY(c_->hotkey().keyDown(53, 0, false, 0)); // swallowed
        QVERIFY(settle([&] { return recogniser->transcriptions() == 0; }));
        QVERIFY(settle([&] { return c_->state() == DictationController::State::Idle; }));
        QCOMPARE(c_->flash(), std::optional<QString>(QStringLiteral("Dictée annulée")));
        if (onDevice) {
            QCOMPARE(c_->state(), DictationController::State::Idle);
            QCOMPARE(c_->flash(), std::optional<QString>(QStringLiteral("Dictée annulée")));
            QCOMPARE(sounds_, QStringList{QStringLiteral("Pop")});
            QVERIFY(settle([&] { return road_->exits.size() == 1; }));
            QCOMPARE(road_->exits.first(), false);
            QVERIFY(road_->pasted.isEmpty());
            QVERIFY(!c_->hotkey().dictating());
            // The next transcription runs at once.
            const QByteArray next = AudioRecorder::wav(pcm.left(2 * 16000 * 2));
            std::optional<QString> text;
            bool done = false;
            LocalSpeech::transcribe(next, QStringLiteral("fr"), {}).then([&](QString t) {
                text = t;
                done = true;
            });
            QVERIFY(TestEnv::waitForState([&] { return done; }));
            QVERIFY(text);
        } else {
            Q_EMIT road_->release();
            QVERIFY(settle([&] { return road_->exits.size() == 1; }));
            QCOMPARE(road_->exits.first(), false);
        }
        QFile::remove(model);
    }

    // A pass on this computer is the road's only when it is its dictation's:
    // another one under way (the history's "Transcrire") is neither stopped by
    // Escape nor taken for the road's progress by its watchdog.
    void onlyItsOwnPassIsTheRoads_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("escape"); // else 45 s of the watchdog's clock
        QTest::newRow("Escape: the dictation's pass") << true << true;
        QTest::newRow("Escape: another's pass") << false << true;
        QTest::newRow("watchdog: the dictation's pass") << true << false;
        QTest::newRow("watchdog: another's pass") << false << false;
    }
    void onlyItsOwnPassIsTheRoads()
    {
        QFETCH(bool, own);
        QFETCH(bool, escape);
        const QString model = WhisperModelFile::chosenModel();
        QVERIFY(!model.isEmpty());
        LocalRecogniser *recogniser = LocalRecogniser::shared();
        recogniser->setThreads(1);
        const QUuid dictation = QUuid::createUuid();
        const QUuid owner = own ? dictation : QUuid::createUuid();
        // The road waits for the cloud meanwhile.
        c_->setState(DictationController::State::Processing);
        c_->process("a", 1.0, std::nullopt, std::nullopt, dictation);
        RecogniserHold gate(recogniser);
        gate.arm();
        LocalRecogniser::Request request;
        request.owner = owner;
        // Shared: a row that fails early must not leave the pass writing into its frame.
        auto cancelled = std::make_shared<std::optional<bool>>();
        recogniser->transcribe(model, WhisperModelFile::noise(2), request)
            .then([cancelled](QString) { *cancelled = false; },
                  [cancelled](const std::exception &error) {
                      const auto *failure = dynamic_cast<const LocalRecogniser::Failure *>(&error);
                      *cancelled = failure && failure->kind == LocalRecogniser::Failure::Kind::Cancelled;
                  });
        QVERIFY(TestEnv::waitForState([&] { return gate.holding(); }));
        if (escape) {
            QVERIFY(c_->hotkey().keyDown(53, 0, false, 0));
            QVERIFY(settle([&] { return c_->state() == DictationController::State::Idle; }));
            QVERIFY(log().contains(own ? "dictée annulée pendant la transcription sur cet ordinateur"
                                       : "dictée annulée pendant le traitement"));
        } else {
            // The pass says it is at work every 5 s; the road itself never moves.
            for (int step = 0; step < 9; ++step) {
                Q_EMIT recogniser->transcribing(owner);
                QCoreApplication::sendPostedEvents();
                advance(5000);
            }
            QCOMPARE(c_->state(), own ? DictationController::State::Processing : DictationController::State::Idle);
        }
        gate.release();
        QVERIFY(TestEnv::waitForState([&] { return cancelled->has_value(); }));
        QCOMPARE(**cancelled, own && escape);
        Q_EMIT road_->release();
        QVERIFY(settle([&] { return road_->exits.size() == 1; }));
        QFile::remove(model);
    }

    // On this computer the dictation is transcribed in pieces while it is
    // spoken, and the road gets their text; Escape stops their passes at once,
    // while recording or after the release, and nothing reaches the road. A
    // cloud engine runs no pass of its own. A transcription of the test's holds
    // the recogniser until the test lets it go, so that the piece's pass waits
    // behind it.
    void piecesWhileSpeaking_data()
    {
        QTest::addColumn<TranscriptionEngine>("engine");
        QTest::addColumn<QString>("escape"); // "", "recording", "processing"
        QTest::newRow("on this computer: the road gets the pieces' text") << TranscriptionEngine::Local << QString();
        QTest::newRow("Escape while recording") << TranscriptionEngine::Local << QStringLiteral("recording");
        QTest::newRow("Escape after the release") << TranscriptionEngine::Local << QStringLiteral("processing");
        QTest::newRow("cloud engine: no pass") << TranscriptionEngine::Gemini << QString();
    }
    void piecesWhileSpeaking()
    {
        QFETCH(TranscriptionEngine, engine);
        QFETCH(QString, escape);
        const QString model = WhisperModelFile::chosenModel();
        QVERIFY(!model.isEmpty());
        LocalRecogniser *recogniser = LocalRecogniser::shared();
        recogniser->setThreads(1);
        TestEnv::settings()->setTranscriptionEngine(engine);
        TestEnv::settings()->setLivePreview(false);
        const bool local = engine == TranscriptionEngine::Local;
        // A phrase, a pause, and the start of the next: one piece, then the rest.
        QByteArray speech = WhisperModelFile::noise(7.5, 4);
        auto *v = reinterpret_cast<int16_t *>(speech.data());
        for (qsizetype i = 0; i < speech.size() / 2; ++i)
            if (i < 8000 || (i >= 80000 && i < 88000))
                v[i] = int16_t(v[i] / 100);
        recorder_->startPcm = speech;
        recorder_->recordsStartPcm = true;
        LocalRecogniser::Abort holding = std::make_shared<std::atomic_bool>(false);
        bool held = false;
        LocalRecogniser::Request hold;
        hold.abort = holding;
        RecogniserHold gate(recogniser);
        gate.arm();
        recogniser->transcribe(model, WhisperModelFile::noise(30), hold).then([&](QString) { held = true; }, [&](const std::exception &) { held = true; });
        QCOMPARE(recogniser->transcriptions(), 1);
        QVERIFY(TestEnv::waitForState([&] { return gate.holding(); }));
        SpeechModels::noteRun({QStringLiteral("none"), 0, 0, 0, 0});
        keyDown();
        QVERIFY(settle([&] { return recorder_->starts == 1; }));
        if (local) {
            QVERIFY(TestEnv::waitForState([&] { return recogniser->transcriptions() == 2; }));
        } else {
            // Once the microphone is on, nothing of the dictation's waits
            // behind the held pass, not even a model loading for its pieces.
            QVERIFY(audioDone());
            QCOMPARE(recogniser->pending(), 1);
        }
        if (escape.isEmpty() && local) {
            holding->store(true); // the piece's pass runs now
            gate.release();
        }
        if (escape == QLatin1String("recording")) {
            QVERIFY(c_->hotkey().keyDown(53, 0, false, 0));
            QVERIFY(settle([&] { return c_->state() == DictationController::State::Idle; }));
        } else {
            advance(1000);
            keyUp();
            QVERIFY(settle([&] { return c_->state() == DictationController::State::Processing; }));
        }
        if (escape == QLatin1String("processing")) {
            QVERIFY(settle([&] { return recorder_->stops == 1; }));
            QVERIFY(c_->hotkey().keyDown(53, 0, false, 0));
            // Escape leaves the test's pass alone: the test ends it, and the
            // pieces' passes queued behind it must not run.
            holding->store(true);
            gate.release();
            QVERIFY(settle([&] { return recogniser->transcriptions() == 0; }));
            QCOMPARE(c_->state(), DictationController::State::Idle);
            QCOMPARE(c_->flash(), std::optional<QString>(QStringLiteral("Dictée annulée")));
            QVERIFY(settle([&] { return kept_.size() == 1; }));
            QCOMPARE(kept_.first().wav, AudioRecorder::wav(AudioRecorder::normalize(AudioRecorder::trimSilence(speech),
                                                                                      AudioRecorder::peakMagnitude(speech))));
        }
        if (escape.isEmpty()) {
            // A pass of the dictation's would come before the road, behind the held one.
            QVERIFY(TestEnv::waitForState([&] { return road_->runs.size() == 1; }));
            if (!local)
                QCOMPARE(recogniser->transcriptions(), 1);
            QCOMPARE(road_->runs.first().pre.has_value(), local);
            if (local) {
                QVERIFY(!road_->runs.first().pre->raw.isEmpty());
                QVERIFY(road_->runs.first().pre->clean.isEmpty()); // cleaned by the road as a whole transcript
            }
            Q_EMIT road_->release();
        }
        holding->store(true);
        gate.release();
        QVERIFY(TestEnv::waitForState([&] { return recogniser->transcriptions() == 0 && held; }));
        if (!escape.isEmpty()) {
            // Every pass has ended: a road would have begun by now.
            QVERIFY(road_->runs.isEmpty());
            QCOMPARE(SpeechModels::lastRun()->model, QStringLiteral("none")); // nothing of the dictation ran
        }
        TestEnv::settings()->setTranscriptionEngine(TranscriptionEngine::Gemini);
        QFile::remove(model);
    }

    void escapeCancelsWithPopEvenWithoutSounds()
    {
        TestEnv::settings()->setSounds(false);
        keyDown();
        QVERIFY(c_->hotkey().dictating());
        QVERIFY(c_->hotkey().keyDown(53, kDown, false, 0)); // swallowed
        QVERIFY(settle([&] { return c_->state() == DictationController::State::Idle; }));
        QCOMPARE(sounds_, QStringList{QStringLiteral("Pop")});
        QCOMPARE(c_->flash(), std::optional<QString>(QStringLiteral("Dictée annulée")));
        QVERIFY(!c_->flashIsError());
        QVERIFY(!c_->hotkey().dictating());
        QVERIFY(!c_->hotkey().keyDown(53, 0, false, 0)); // Escape while idle reaches the application
        keyUp();
        QVERIFY(audioDone());
        QCOMPARE(road_->runs.size(), 0);
        QVERIFY(log().contains("dictée annulée"));
    }

    // The compositor's bindings hand each edge over in a process of its own:
    // the edges count in the order and at the moments of the key itself.
    void edgesThroughActions_data()
    {
        QTest::addColumn<QStringList>("arrivals"); // action@moment (ms before now), as they arrive
        QTest::addColumn<int>("state");             // DictationController::State
        QTest::addColumn<bool>("handsFree");
        const int recording = int(DictationController::State::Recording);
        const int processing = int(DictationController::State::Processing);
        QTest::newRow("tap in order") << QStringList{"dictee-debut@-1000", "dictee-fin@-900"} << recording << true;
        QTest::newRow("tap, release first") << QStringList{"dictee-fin@-900", "dictee-debut@-1000"} << recording << true;
        QTest::newRow("hold, release first") << QStringList{"dictee-fin@-100", "dictee-debut@-1000"} << processing << false;
        // Late to arrive, yet held 0.5 s: a tap, whatever the gap between the calls.
        QTest::newRow("tap whose press came late") << QStringList{"dictee-debut@-1000", "dictee-fin@-500"} << recording << true;
        QTest::newRow("stale release, then a hold")
            << QStringList{"dictee-fin@-1500", "dictee-debut@-1000"} << recording << false;
    }

    void edgesThroughActions()
    {
        QFETCH(QStringList, arrivals);
        QFETCH(int, state);
        QFETCH(bool, handsFree);
        for (const QString &arrival : arrivals) {
            const QStringList parts = arrival.split(u'@');
            QVERIFY(c_->hotkey().perform(parts[0], now_ + parts[1].toLongLong()));
        }
        QCOMPARE(int(c_->state()), state);
        QCOMPARE(c_->handsFree(), handsFree);
    }

    // After "annuler" the key is up again, even if its release never came.
    void aCancelLetsTheNextHoldRecord()
    {
        QVERIFY(c_->hotkey().perform(QStringLiteral("dictee-debut")));
        QCOMPARE(c_->state(), DictationController::State::Recording);
        QVERIFY(c_->hotkey().perform(QStringLiteral("annuler")));
        QVERIFY(settle([&] { return c_->state() == DictationController::State::Idle; }));
        advance(500);
        QVERIFY(c_->hotkey().perform(QStringLiteral("dictee-debut")));
        QCOMPARE(c_->state(), DictationController::State::Recording);
        advance(2500);
        QVERIFY(c_->hotkey().perform(QStringLiteral("dictee-fin")));
        QVERIFY(settle([&] { return road_->runs.size() == 1; }));
    }

    void aChordCancelsSilently()
    {
        keyDown();
        advance(150);
        c_->hotkey().keyDown(8, kDown, false, 0); // Ctrl+C with the right Control
        QVERIFY(settle([&] { return c_->state() == DictationController::State::Idle; }));
        advance(100);
        keyUp();
        QVERIFY(!c_->handsFree());
        QCOMPARE(sounds_, QStringList{QStringLiteral("Tink")}); // no "Pop", no "Basso"
        QCOMPARE(c_->flash(), std::nullopt);
        QVERIFY(audioDone());
        QCOMPARE(road_->runs.size(), 0);

        // A key after the first 0.6 s is no chord; the next press records normally.
        keyDown();
        advance(700);
        c_->hotkey().keyDown(0, kDown, false, 0);
        QVERIFY(audioDone());
        QCOMPARE(c_->state(), DictationController::State::Recording);
        keyUp();
        QVERIFY(settle([&] { return road_->runs.size() == 1; }));
    }

    void deepgramWithoutKeyFails()
    {
        TestEnv::settings()->setTranscriptionEngine(TranscriptionEngine::Deepgram);
        deepgramKey_ = false;
        keyDown();
        QCOMPARE(c_->state(), DictationController::State::Idle);
        QCOMPARE(c_->flash(), std::optional<QString>(QStringLiteral("Clé Deepgram absente")));
        QVERIFY(c_->flashIsError());
        QCOMPARE(c_->lastError(), std::optional<QString>(QStringLiteral("Clé Deepgram absente")));
        QCOMPARE(sounds_, QStringList{QStringLiteral("Basso")});
        QCOMPARE(keyTab_, 1);
        QVERIFY(audioDone());
        QCOMPARE(recorder_->starts, 0);
        QVERIFY(log().contains("erreur: Clé Deepgram absente"));
    }

    // The OpenRouter engines without a key or the hosted service are refused at
    // the press, before anything is recorded.
    void openRouterRouteIsCheckedAtThePress_data()
    {
        QTest::addColumn<TranscriptionEngine>("transcription");
        QTest::addColumn<RewriteEngine>("rewrite");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("refused");
        QTest::newRow("cloud audio model, no route") << TranscriptionEngine::Gemini << RewriteEngine::Local << false << true;
        QTest::newRow("OpenRouter rewrite, no route") << TranscriptionEngine::Local << RewriteEngine::OpenRouter << false << true;
        QTest::newRow("deepgram and OpenRouter rewrite, no route")
            << TranscriptionEngine::Deepgram << RewriteEngine::OpenRouter << false << true;
        QTest::newRow("on-device engines need none") << TranscriptionEngine::Local << RewriteEngine::Local << false << false;
        QTest::newRow("deepgram and basic clean-up need none")
            << TranscriptionEngine::Deepgram << RewriteEngine::None << false << false;
        QTest::newRow("key or hosted service") << TranscriptionEngine::Gemini << RewriteEngine::OpenRouter << true << false;
    }
    void openRouterRouteIsCheckedAtThePress()
    {
        QFETCH(TranscriptionEngine, transcription);
        QFETCH(RewriteEngine, rewrite);
        QFETCH(bool, reachable);
        QFETCH(bool, refused);
        TestEnv::settings()->setTranscriptionEngine(transcription);
        TestEnv::settings()->setRewriteEngine(rewrite);
        openRouter_ = reachable;
        keyDown();
        QCOMPARE(c_->state(), refused ? DictationController::State::Idle : DictationController::State::Recording);
        QCOMPARE(c_->flash(), refused ? std::optional<QString>(QStringLiteral("Clé OpenRouter absente")) : std::nullopt);
        QCOMPARE(keyTab_, refused ? 1 : 0);
        QCOMPARE(sounds_, QStringList{refused ? QStringLiteral("Basso") : QStringLiteral("Tink")});
        QVERIFY(audioDone());
        QCOMPARE(recorder_->starts, refused ? 0 : 1);
    }

    // What keeps the chosen engines from working is told at the press, and the
    // window opens where it is mended.
    void theChosenEnginesAreCheckedAtThePress_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("engineTab");
        QTest::addColumn<int>("keyTab");
        QTest::newRow("on-device recogniser down") << "Reconnaissance locale injoignable" << 1 << 0;
        QTest::newRow("no key") << "Clé OpenRouter absente" << 0 << 1;
        QTest::newRow("ready") << "" << 0 << 0;
    }
    void theChosenEnginesAreCheckedAtThePress()
    {
        QFETCH(QString, cause);
        QFETCH(int, engineTab);
        QFETCH(int, keyTab);
        c_->services().notReady = [cause] { return cause; };
        int engines = 0;
        connect(c_.get(), &DictationController::needsEngine, this, [&] { ++engines; });
        keyDown();
        QCOMPARE(c_->state(), cause.isEmpty() ? DictationController::State::Recording : DictationController::State::Idle);
        QCOMPARE(c_->flash(), cause.isEmpty() ? std::nullopt : std::optional<QString>(cause));
        QCOMPARE(engines, engineTab);
        QCOMPARE(keyTab_, keyTab);
        QVERIFY(audioDone());
        QCOMPARE(recorder_->starts, cause.isEmpty() ? 1 : 0);
    }

    // The quit sequence waits a bounded time for the dictation under way; what
    // is still under way then keeps its recording instead of being lost.
    void quitWaitsThenKeeps_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("roadEndsAfterMs"); // -1: never
        QTest::addColumn<double>("duration");
        QTest::addColumn<bool>("clean");
        QTest::addColumn<QString>("cause"); // of the recording kept, "" for none
        QTest::newRow("idle") << "idle" << -1 << 1.0 << true << "";
        QTest::newRow("road ends within the wait") << "processing" << 100 << 1.0 << true << "";
        QTest::newRow("road still running") << "processing" << -1 << 1.0 << false << "fermeture pendant le traitement";
        QTest::newRow("recording in progress") << "recording" << -1 << 1.0 << true << "fermeture pendant l'enregistrement";
        QTest::newRow("too short a recording in progress") << "recording" << -1 << 0.2 << true << "";
    }
    void quitWaitsThenKeeps()
    {
        QFETCH(QString, when);
        QFETCH(int, roadEndsAfterMs);
        QFETCH(double, duration);
        QFETCH(bool, clean);
        QFETCH(QString, cause);
        recorder_->duration = duration;
        if (when != QLatin1String("idle")) {
            keyDown();
            QVERIFY(settle([&] { return recorder_->starts == 1; }));
            advance(1000);
        }
        if (when == QLatin1String("processing")) {
            keyUp();
            QVERIFY(settle([&] { return road_->runs.size() == 1; }));
        }
        if (roadEndsAfterMs >= 0)
            QTimer::singleShot(roadEndsAfterMs, road_.get(), [this] { Q_EMIT road_->release(); });

        QCOMPARE(c_->prepareToQuit(1000), clean);
        QCOMPARE(c_->state(), when == QLatin1String("processing") && !clean ? DictationController::State::Processing
                                                                           : DictationController::State::Idle);
        QCOMPARE(road_->exits.size(), roadEndsAfterMs >= 0 ? 1 : 0);
        QCOMPARE(kept_.size(), cause.isEmpty() ? 0 : 1);
        if (!cause.isEmpty()) {
            QCOMPARE(kept_[0].wav, QByteArray("RIFF-wav"));
            QCOMPARE(kept_[0].cause, cause);
            QVERIFY(!kept_[0].id.isNull());
            if (when == QLatin1String("processing"))
                QCOMPARE(kept_[0].id, road_->runs[0].id); // the name the road would have saved it under
        }
        if (when == QLatin1String("recording"))
            QVERIFY(road_->runs.isEmpty());
        if (!clean)
            QVERIFY(log().contains("fermeture: attente de la dictée en cours"));

        // Quitting: no new dictation starts.
        keyUp();
        advance(2000);
        const int starts = recorder_->starts;
        keyDown();
        QVERIFY(TestEnv::drainQueued());
        QVERIFY(audioDone());
        QCOMPARE(recorder_->starts, starts);
        QVERIFY(c_->state() != DictationController::State::Recording);
    }

    void noSoundServerIsAnUnavailableMicrophone()
    {
        microphone_ = false;
        keyDown();
        QCOMPARE(c_->state(), DictationController::State::Idle);
        QCOMPARE(c_->flash(), std::optional<QString>(QStringLiteral("Micro indisponible")));
        QCOMPARE(attention_, 0);
    }

    void aFailedStartLeavesHandsFreeMode()
    {
        recorder_->holdStart = true;
        recorder_->failStart = true;
        keyDown();
        advance(200);
        keyUp(); // a tap: hands-free, while the recorder is still starting
        QVERIFY(c_->handsFree());
        recorder_->startGate.release();
        QVERIFY(settle([&] { return c_->state() == DictationController::State::Idle; }));
        QCOMPARE(c_->flash(), std::optional<QString>(QStringLiteral("Micro indisponible")));
        QCOMPARE(attention_, 0);
        QVERIFY(!c_->handsFree());

        recorder_->holdStart = false;
        recorder_->failStart = false;
        advance(300);
        keyDown(); // starts a new dictation rather than "ending" the failed one
        QCOMPARE(c_->state(), DictationController::State::Recording);
        QVERIFY(settle([&] { return recorder_->starts == 1; }));
    }

    // A key failure opens the tab where keys are entered; the other settings
    // failures the settings as they were.
    void attentionRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("attention");
        QTest::addColumn<bool>("keyTab");
        QTest::newRow("key") << "Clé Deepgram absente" << false << true;
        QTest::newRow("refused key") << "Clé OpenRouter refusée" << false << true;
        QTest::newRow("authorisation") << "Micro non autorisé" << true << false;
        QTest::newRow("accessibility") << "Accessibilité non autorisée" << true << false;
        QTest::newRow("capitals") << "CLÉ OpenRouter absente" << false << true;
        QTest::newRow("unavailable microphone") << "Micro indisponible" << false << false;
        QTest::newRow("network") << "Le réseau ne répond pas, réessaie" << false << false;
    }

    void attentionRule()
    {
        QFETCH(QString, message);
        QFETCH(bool, attention);
        QFETCH(bool, keyTab);
        c_->fail(message);
        QCOMPARE(attention_, attention ? 1 : 0);
        QCOMPARE(keyTab_, keyTab ? 1 : 0);
        QCOMPARE(sounds_, QStringList{QStringLiteral("Basso")});
    }

    // The capsule shows what fits; the last error keeps it whole, the journal
    // whole but for a service's own text.
    void capsuleTextFits_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("journal");
        QTest::newRow("short") << u"Clé OpenRouter refusée"_s << u"Clé OpenRouter refusée"_s << u"Clé OpenRouter refusée"_s;
        QTest::newRow("a missing model, whole")
            << u"Modèle Large v3 Turbo non téléchargé (547 Mo) : Réglages › Dictée › Moteur"_s
            << u"Modèle Large v3 Turbo non téléchargé (547 Mo) : Réglages › Dictée › Moteur"_s
            << u"Modèle Large v3 Turbo non téléchargé (547 Mo) : Réglages › Dictée › Moteur"_s;
        const QString words = u"Reconnaissance locale : le modèle n'a pas pu être chargé sur cet ordinateur, "
                              u"la mémoire manque ou le fichier est abîmé ; supprime-le et télécharge-le de nouveau "
                              u"depuis Réglages › Dictée › Moteur, puis réessaie"_s;
        QTest::newRow("past three lines, cut at a word")
            << words
            << u"Reconnaissance locale : le modèle n'a pas pu être chargé sur cet ordinateur, la mémoire manque ou "
               u"le fichier est abîmé ; supprime-le et télécharge-le de…"_s
            << words;
        QTest::newRow("line breaks flattened") << u"OpenRouter : erreur 500\n{}"_s << u"OpenRouter : erreur 500 {}"_s
                                               << u"OpenRouter : erreur 500"_s;
    }

    void capsuleTextFits()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QFETCH(QString, journal);
        c_->fail(message);
        QCOMPARE(c_->flash(), std::optional<QString>(shown));
        QCOMPARE(c_->lastError(), std::optional<QString>(message));
        QVERIFY(log().contains((u"erreur: "_s + journal + u'\n').toUtf8()));
    }

    void aFlashIsClearedOnlyByItsOwnTimer()
    {
        c_->show(QStringLiteral("Échec"), true);
        advance(1500);
        c_->show(QStringLiteral("Échec"), true); // the same text again
        advance(600);
        QCOMPARE(c_->flash(), std::optional<QString>(QStringLiteral("Échec")));
        advance(1400);
        QCOMPARE(c_->flash(), std::nullopt);
        QVERIFY(c_->flashIsError()); // keeps its value
    }

    void watchdogActsOnlyOnItsOwnRoad()
    {
        QSignalSpy failures(c_.get(), &DictationController::lastErrorChanged);
        // Road 1 ends after 12 s.
        c_->setState(DictationController::State::Processing);
        c_->process("a", 1.0, std::nullopt, std::nullopt);
        QCOMPARE(road_->runs.size(), 1);
        advance(12000);
        Q_EMIT road_->release();
        QVERIFY(settle([&] { return road_->exits.size() == 1; }));
        QCOMPARE(c_->state(), DictationController::State::Idle);

        // Road 2 starts at 30 s; road 1's watchdog at 40 s must leave it alone.
        advance(18000);
        c_->setState(DictationController::State::Processing);
        c_->process("b", 1.0, std::nullopt, std::nullopt);
        advance(10001);
        QCOMPARE(c_->state(), DictationController::State::Processing);
        QCOMPARE(failures.count(), 0);

        // Road 2's own watchdog gives up on it at 70 s.
        advance(30000);
        QCOMPARE(c_->state(), DictationController::State::Idle);
        QCOMPARE(c_->lastError(), std::optional<QString>(QStringLiteral("Le réseau ne répond pas, réessaie")));
        QCOMPARE(sounds_, QStringList{QStringLiteral("Basso")});

        // A new dictation records; road 2 ending late does not touch its state.
        keyDown();
        QCOMPARE(c_->state(), DictationController::State::Recording);
        Q_EMIT road_->release();
        QVERIFY(settle([&] { return road_->exits.size() == 2; }));
        QCOMPARE(road_->exits[1], false);
        QCOMPARE(c_->state(), DictationController::State::Recording);
    }

    // The watchdog gives up after 40 s without progress, to the millisecond,
    // whenever in a second the key was released and however early its timer
    // fires; a road that keeps moving is not given up.
    void watchdogCountsTimeWithoutProgress_data()
    {
        QTest::addColumn<qint64>("release"); // ms into the second
        QTest::addColumn<bool>("coarse");
        QTest::addColumn<QList<qint64>>("moves"); // ms after the release
        QTest::addColumn<qint64>("givesUp");      // ms after the release
        for (const qint64 release : {0, 1, 250, 499, 500, 501, 750, 999}) {
            for (const bool coarse : {false, true}) {
                QTest::addRow("released at %lld ms%s", release, coarse ? ", coarse timer" : "")
                    << release << coarse << QList<qint64>{} << qint64(40000);
            }
        }
        QList<qint64> every5s;
        for (qint64 t = 5000; t <= 90000; t += 5000)
            every5s << t;
        QTest::newRow("a 90 s upload that keeps moving") << qint64(300) << true << every5s << qint64(130000);
        QTest::newRow("moved just before the end") << qint64(700) << true << QList<qint64>{39999} << qint64(79999);
        QTest::newRow("moved once early") << qint64(0) << false << QList<qint64>{1} << qint64(40001);
    }
    void watchdogCountsTimeWithoutProgress()
    {
        QFETCH(qint64, release);
        QFETCH(bool, coarse);
        QFETCH(QList<qint64>, moves);
        QFETCH(qint64, givesUp);
        coarse_ = coarse;
        now_ = 100000 + release;
        const qint64 start = now_;
        std::optional<qint64> failedAt;
        connect(c_.get(), &DictationController::lastErrorChanged, this, [&] {
            if (!failedAt)
                failedAt = now_ - start;
        });
        c_->setState(DictationController::State::Processing);
        c_->process("a", 1.0, std::nullopt, std::nullopt);
        for (const qint64 at : std::as_const(moves)) {
            advance(start + at - now_);
            QCOMPARE(failedAt, std::nullopt);
            c_->progress();
        }
        advance(start + givesUp + 10000 - now_);
        QCOMPARE(failedAt, std::optional<qint64>(givesUp));
        QCOMPARE(c_->state(), DictationController::State::Idle);
        QCOMPARE(c_->lastError(), std::optional<QString>(QStringLiteral("Le réseau ne répond pas, réessaie")));
        Q_EMIT road_->release();
        QVERIFY(settle([&] { return road_->exits.size() == 1; }));
        QCOMPARE(road_->exits[0], false);
    }

    // Only the road's own progress keeps its watchdog waiting: not its answer
    // trickling in a byte at a time, nor another request of the program moving.
    // Each 5 s of the watchdog's clock passes once more bytes have come.
    void theWatchdogCountsOnlyTheRoadsOwnProgress_data()
    {
        QTest::addColumn<bool>("roadTrickles");
        QTest::newRow("its own answer trickling in") << true;
        QTest::newRow("another request moving") << false;
    }
    void theWatchdogCountsOnlyTheRoadsOwnProgress()
    {
        QFETCH(bool, roadTrickles);
        TrickleService trickle(true);
        TrickleService silent(false);
        road_->asks = roadTrickles ? trickle.url() : silent.url();
        std::optional<QString> other;
        if (!roadTrickles)
            Net::send(Net::request(trickle.url()), "GET", {}, Net::Timeouts{0, 1000}).then([&](Net::Reply) { other = QString(); }, [&](const std::exception &e) { other = describe(e); });
        c_->setState(DictationController::State::Processing);
        c_->process("a", 1.0, std::nullopt, std::nullopt);
        QVERIFY(settle([&] { return trickle.bytes > 0 && (roadTrickles || silent.requests == 1); }));
        for (int step = 0; step < 9; ++step) {
            const int before = trickle.bytes;
            advance(5000);
            QVERIFY(settle([&] { return trickle.bytes > before + 1; }));
        }
        QCOMPARE(c_->state(), DictationController::State::Idle);
        QCOMPARE(c_->lastError(), std::optional<QString>(QStringLiteral("Le réseau ne répond pas, réessaie")));
        keyDown();
        QCOMPARE(c_->state(), DictationController::State::Recording);
        trickle.close();
        silent.close();
        QVERIFY(settle([&] { return road_->exits.size() == 1 && (roadTrickles || other); }));
        QCOMPARE(road_->exits.first(), false);
    }

    // Escape while the text is being made stops the road's requests at once and
    // frees the controller; the next press records. Cancelled while its chunks
    // finish, the recording is kept and no road starts.
    void escapeStopsTheRoadAtOnce_data()
    {
        QTest::addColumn<bool>("chunks");
        QTest::newRow("its request under way") << false;
        QTest::newRow("its chunks finishing") << true;
    }
    void escapeStopsTheRoadAtOnce()
    {
        QFETCH(bool, chunks);
        TrickleService silent(false);
        road_->asks = silent.url();
        if (chunks) {
            TestEnv::settings()->setVoiceCommands(false);
            TestEnv::settings()->setRewriteEngine(RewriteEngine::OpenRouter);
            chunkGate_.closed = true;
        }
        keyDown();
        advance(2000);
        keyUp();
        QVERIFY(settle([&] { return recorder_->stops == 1; }));
        if (chunks)
            QVERIFY(settle([&] { return lastChunker_ && lastChunker_->tasks > 1; }));
        else
            QVERIFY(settle([&] { return silent.requests == 1; }));
        QCOMPARE(c_->state(), DictationController::State::Processing);
        QVERIFY(c_->hotkey().keyDown(53, 0, false, 0)); // swallowed
        QVERIFY(settle([&] { return c_->state() == DictationController::State::Idle; }));
        QCOMPARE(c_->flash(), std::optional<QString>(QStringLiteral("Dictée annulée")));
        if (chunks) {
            QCOMPARE(chunkerCancels_, 1);
            Q_EMIT chunkGate_.open();
            QVERIFY(settle([&] { return kept_.size() == 1; }));
            QCOMPARE(kept_.first().cause, QStringLiteral("Requête annulée"));
            QCOMPARE(road_->runs.size(), 0);
        } else {
            QVERIFY(settle([&] { return road_->exits.size() == 1; }));
            QCOMPARE(road_->errors, QStringList{QStringLiteral("Requête annulée")});
            QCOMPARE(road_->exits.first(), false);
        }
        keyDown();
        QCOMPARE(c_->state(), DictationController::State::Recording);
    }

    // The watchdog counts from the key's release: chunks that never come back
    // end the wait at 40 s with the retry message, and the road that follows
    // when they do is no longer the controller's.
    // The road counts its journal's timings from the key's release, however
    // long the chunks took to finish before it began.
    void roadKnowsWhenTheKeyWasReleased_data()
    {
        QTest::addColumn<bool>("chunks");
        QTest::addColumn<int>("chunksAfterMs"); // the chunks' end after the release
        QTest::newRow("whole recording") << false << 0;
        QTest::newRow("chunks ending 3 s after the release") << true << 3000;
    }
    void roadKnowsWhenTheKeyWasReleased()
    {
        QFETCH(bool, chunks);
        QFETCH(int, chunksAfterMs);
        TestEnv::settings()->setVoiceCommands(false);
        TestEnv::settings()->setRewriteEngine(chunks ? RewriteEngine::OpenRouter : RewriteEngine::None);
        chunkGate_.closed = chunks;
        keyDown();
        QCOMPARE(bool(lastChunker_), chunks);
        advance(2000);
        const qint64 releasedAt = now_;
        keyUp();
        QVERIFY(settle([&] { return recorder_->stops == 1; }));
        QVERIFY(audioDone());
        advance(chunksAfterMs);
        if (chunks)
            Q_EMIT chunkGate_.open();
        QVERIFY(settle([&] { return road_->runs.size() == 1; }));
        QCOMPARE(road_->runs[0].releasedMs, releasedAt);
        Q_EMIT road_->release();
        QVERIFY(settle([&] { return road_->exits.size() == 1; }));
    }

    void watchdogCoversTheWaitForTheChunks()
    {
        TestEnv::settings()->setVoiceCommands(false);
        TestEnv::settings()->setRewriteEngine(RewriteEngine::OpenRouter);
        chunkGate_.closed = true;
        keyDown();
        QVERIFY(lastChunker_);
        advance(2000);
        keyUp();
        QVERIFY(settle([&] { return recorder_->stops == 1; }));
        QVERIFY(audioDone());
        QCOMPARE(c_->state(), DictationController::State::Processing);
        advance(39999);
        QCOMPARE(c_->state(), DictationController::State::Processing);
        advance(1);
        QCOMPARE(c_->state(), DictationController::State::Idle);
        QCOMPARE(c_->lastError(), std::optional<QString>(QStringLiteral("Le réseau ne répond pas, réessaie")));
        Q_EMIT chunkGate_.open();
        QVERIFY(settle([&] { return road_->runs.size() == 1; }));
        keyDown(); // the user has moved on
        Q_EMIT road_->release();
        QVERIFY(settle([&] { return road_->exits.size() == 1; }));
        QCOMPARE(road_->exits[0], false);
        QCOMPARE(c_->state(), DictationController::State::Recording);
    }

    void aRoadThatForgetsItsExitStillEnds()
    {
        c_->services().road = [](DictationController *, DictationController::RoadRun) -> QCoro::Task<> { co_return; };
        c_->setState(DictationController::State::Processing);
        c_->setCommandText(QStringLiteral("texte"));
        c_->process("a", 1.0, std::nullopt, std::nullopt);
        QVERIFY(settle([&] { return c_->state() == DictationController::State::Idle; }));
        QCOMPARE(c_->commandText(), std::nullopt);
        advance(40000);
        QCOMPARE(c_->lastError(), std::nullopt);
    }

    // A road ended by an exception: idle at once and the failure told, not
    // left to the watchdog.
    void aRoadThatThrowsEnds_data()
    {
        QTest::addColumn<bool>("engine");
        QTest::addColumn<QString>("message");
        QTest::newRow("any exception: its text") << false << "panne du disque";
        QTest::newRow("engine failure: its own message") << true << EngineError::http(QStringLiteral("OpenRouter"), 502, QStringLiteral("Bad gateway")).description();
    }
    void aRoadThatThrowsEnds()
    {
        QFETCH(bool, engine);
        QFETCH(QString, message);
        c_->services().road = [engine](DictationController *, DictationController::RoadRun) -> QCoro::Task<> {
            if (engine)
                throw EngineError::http(QStringLiteral("OpenRouter"), 502, QStringLiteral("Bad gateway"));
            throw std::runtime_error("panne du disque");
            co_return;
        };
        c_->setState(DictationController::State::Processing);
        c_->process("a", 1.0, std::nullopt, std::nullopt);
        QVERIFY(settle([&] { return c_->state() == DictationController::State::Idle; }));
        QCOMPARE(c_->lastError(), std::optional<QString>(message));
        QVERIFY(c_->flashIsError());
        QCOMPARE(sounds_, QStringList{QStringLiteral("Basso")});
    }

    void selectionAndChunker_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("command");
        QTest::newRow("blank selection: chunked") << " \n " << false;
        QTest::newRow("real selection: a voice command") << "Bonjour" << true;
    }

    void selectionAndChunker()
    {
        QFETCH(QString, selection);
        QFETCH(bool, command);
        TestEnv::settings()->setRewriteEngine(RewriteEngine::OpenRouter);
        selection_ = selection;
        keyDown();
        QVERIFY(lastChunker_);
        QVERIFY(settle([&] { return selectionReads_ == 1 && c_->commandText().has_value() == command; }));
        QVERIFY(audioDone());
        QCOMPARE(c_->commandText().has_value(), command);
        // An instruction is never cut into chunks.
        QCOMPARE(chunkerCancels_, command ? 1 : 0);
        advance(1000);
        keyUp();
        QVERIFY(settle([&] { return road_->runs.size() == 1; }));
        QCOMPARE(road_->runs[0].pre.has_value(), !command);
        if (!command) {
            QCOMPARE(road_->runs[0].pre->clean, QStringLiteral("propre"));
            QVERIFY(log().contains("morceaux: 2 traités pendant la dictée"));
        } else {
            QVERIFY(log().contains("commande: 7 caractères sélectionnés"));
        }
    }

    // A voice command acts on the selection as the selection actions find it:
    // where the focused element holds no text (an office suite's stale panel),
    // the front application's PRIMARY still makes the dictation an instruction.
    void theCommandsSelectionIsFoundAsForTheActions_data()
    {
        QTest::addColumn<QString>("focused"); // null: no element with text
        QTest::addColumn<QString>("found");   // what the finder gives; null: nothing
        QTest::newRow("no text element, PRIMARY holds it") << QString() << "chat est aller ";
        QTest::newRow("nothing anywhere") << QString() << QString();
        QTest::newRow("the element's own selection") << "chat noir" << "chat noir";
    }
    void theCommandsSelectionIsFoundAsForTheActions()
    {
        QFETCH(QString, focused);
        QFETCH(QString, found);
        const auto given = [](const QString &text) { return text.isNull() ? std::nullopt : std::optional<QString>(text); };
        selection_ = given(focused);
        std::optional<std::optional<QString>> asked;
        c_->services().selectionIn = [&](const Accessibility::FocusRead &read) {
            asked = read.selected;
            return given(found);
        };
        keyDown();
        QVERIFY(settle([&] { return asked.has_value(); }));
        QCOMPARE(*asked, given(focused));
        QCOMPARE(c_->commandText(), given(found));
    }

    // The selection is read while the microphone already records; the recording
    // reaches the road only once the selection is known.
    void theSelectionIsReadWhileRecording_data()
    {
        QTest::addColumn<QString>("answered");
        QTest::addColumn<QString>("selection"); // a null string: none
        QTest::addColumn<bool>("command");
        QTest::newRow("while recording, a selection") << "recording" << "allé a la plage" << true;
        QTest::newRow("while recording, none") << "recording" << QString() << false;
        QTest::newRow("after the release, a selection") << "released" << "allé a la plage" << true;
        QTest::newRow("after the release, blank") << "released" << " " << false;
        QTest::newRow("while the recording stops, a selection") << "stopping" << "allé a la plage" << true;
        QTest::newRow("after a cancellation") << "cancelled" << "allé a la plage" << false;
        QTest::newRow("never: quit while waiting") << "quit" << QString() << false;
    }

    void theSelectionIsReadWhileRecording()
    {
        QFETCH(QString, answered);
        QFETCH(QString, selection);
        QFETCH(bool, command);
        TestEnv::settings()->setRewriteEngine(RewriteEngine::OpenRouter);
        holdSelection_ = true;
        const auto answer = [&] {
            QVERIFY(heldSelection_);
            std::exchange(heldSelection_, {})(selection.isNull() ? std::nullopt : std::optional<QString>(selection));
        };

        keyDown();
        QCOMPARE(selectionReads_, 1);
        // The microphone does not wait for the selection.
        QVERIFY(settle([&] { return recorder_->starts == 1; }));
        QCOMPARE(c_->state(), DictationController::State::Recording);
        QCOMPARE(c_->commandText(), std::nullopt);

        if (answered == QStringLiteral("recording")) {
            answer();
            QCOMPARE(c_->commandText().has_value(), command);
        } else if (answered == QStringLiteral("cancelled")) {
            c_->cancel();
            QVERIFY(settle([&] { return c_->state() == DictationController::State::Idle; }));
            answer();
            QCOMPARE(c_->commandText(), std::nullopt);
            QCOMPARE(c_->state(), DictationController::State::Idle);
            QVERIFY(road_->runs.isEmpty());
            return;
        }
        advance(1000);
        if (answered == QStringLiteral("stopping")) {
            recorder_->holdStop = true;
            keyUp();
            QCOMPARE(c_->state(), DictationController::State::Processing);
            answer();
            recorder_->stopGate.release();
        } else {
            keyUp();
        }
        QVERIFY(settle([&] { return recorder_->stops == 1; }));
        if (answered != QStringLiteral("recording") && answered != QStringLiteral("stopping")) {
            // Handed over, but held back until the selection is known.
            QVERIFY(audioDone());
            QVERIFY(road_->runs.isEmpty());
            QCOMPARE(c_->state(), DictationController::State::Processing);
            if (answered == QStringLiteral("quit")) {
                c_->prepareToQuit(100);
                QVERIFY(road_->runs.isEmpty());
                QCOMPARE(kept_.size(), 1);
                QCOMPARE(kept_[0].wav, QByteArray("RIFF-wav"));
                return;
            }
            answer();
        }
        QVERIFY(settle([&] { return road_->runs.size() == 1; }));
        QCOMPARE(road_->runs[0].command.has_value(), command);
        if (command)
            QCOMPARE(*road_->runs[0].command, selection);
        // A dictation keeps the chunks cut while it recorded; an instruction has none.
        QCOMPARE(road_->runs[0].pre.has_value(), !command);
        Q_EMIT road_->release();
        QVERIFY(settle([&] { return c_->state() == DictationController::State::Idle; }));
    }

    // A tap starts hands-free mode however long the selection takes.
    void aTapIsATapWhileTheSelectionHangs()
    {
        holdSelection_ = true;
        keyDown();
        advance(200);
        keyUp();
        QVERIFY(c_->handsFree());
        QCOMPARE(c_->state(), DictationController::State::Recording);
        QVERIFY(settle([&] { return recorder_->starts == 1; }));
    }

    void shiftOrTheTranslateListMarksTranslation()
    {
        TestEnv::settings()->setTranslateApps({QStringLiteral("org.example.Notes")});
        keyDown();
        QVERIFY(c_->translateThis());
        c_->cancel();
        QVERIFY(settle([&] { return c_->state() == DictationController::State::Idle; }));
        keyUp();

        TestEnv::settings()->setTranslateApps({});
        c_->hotkey().modifierChange(56, 0x20002, 0, 7); // left Shift held
        keyDown();
        QVERIFY(c_->translateThis());
        c_->cancel();
        QVERIFY(settle([&] { return c_->state() == DictationController::State::Idle; }));
        keyUp();
        c_->hotkey().modifierChange(56, 0, 0, 7);
        QVERIFY(audioDone());
        keyDown();
        QVERIFY(!c_->translateThis());
    }

    void withoutARoadTheFailureIsShown()
    {
        c_->services().road = nullptr;
        c_->setState(DictationController::State::Processing);
        c_->process("a", 1.0, std::nullopt, std::nullopt);
        QCOMPARE(c_->state(), DictationController::State::Idle);
        QVERIFY(c_->flashIsError());
    }
};

OMBRY_TEST_MAIN(TestDictationController)
#include "tst_dictationcontroller.moc"
