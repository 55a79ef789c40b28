/*
 * Assembles the bundles of callbacks that connect the dictation controller, pasting, the portal
 * token, calls and meetings to the engines, audio, desktop and storage code. Each function fills a
 * struct of lambdas. They capture the dictation data or access by value, the `PulseContext` by
 * reference (so it must outlive them), and `QPointer`s for Qt objects that may be destroyed first.
 * Adapter classes in the anonymous namespace turn the controller, the chunker and the recorder
 * into the host and capture interfaces that processing roads, selection actions and meetings call
 * back into. A processing road runs as a coroutine whose host lets it act on the controller only
 * while it is still the current road.
 */
#include "app/Wiring.h"

#include "audio/AudioRecorder.h"
#include "audio/MicrophoneList.h"
#include "calls/CallApps.h"
#include "dictation/Chunker.h"
#include "dictation/DictationSpool.h"
#include "dictation/ProcessingRoad.h"
#include "dictation/SelectionActions.h"
#include "engines/CloudFirst.h"
#include "engines/EngineReadiness.h"
#include "engines/GeminiSpeech.h"
#include "engines/Net.h"
#include "engines/OpenRouter.h"
#include "engines/Services.h"
#include "engines/Tone.h"
#include "model/AppSettings.h"
#include "model/Defaults.h"
#include "model/KeyStore.h"
#include "model/Store.h"
#include "platform/Accessibility.h"
#include "platform/FrontmostApp.h"
#include "platform/SessionRoutes.h"
#include "platform/KeyPoster.h"
#include "platform/Permissions.h"
#include "platform/PulseAppCapture.h"
#include "platform/PulseContext.h"
#include "platform/RunningApps.h"
#include "platform/Sounds.h"
#include "text/Translator.h"

#include <QPointer>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <map>

using namespace Qt::StringLiterals;

namespace {

// How long a dictation's hand-over may wait for the selection of the focused
// element (a hung application answers never).
constexpr int kSelectionTimeoutMs = 400;

// The chunker of a long dictation, cutting from the recorder's PCM.
class RecordingChunker final : public DictationChunker
{
public:
    // `slice` returns the recorder's PCM between two offsets; the tone and `Chunker::work(data)`
    // set how each chunk is processed.
    RecordingChunker(DictationData data, QString tone, std::function<QByteArray(qint64, qint64)> slice)
        : chunker_(std::move(tone), Chunker::work(data)), slice_(std::move(slice))
    {
    }
    void cut(qint64 at) override
    {
        // The chunker decides which ranges it needs up to `at`; `slice_` supplies their bytes.
        chunker_.cut(at, [this](qsizetype from, qsizetype to) { return slice_(from, to); });
    }
    void cancel() override { chunker_.cancel(); }
    int taskCount() const override { return chunker_.taskCount(); }
    void onProgress(std::function<void()> moved) override { chunker_.requests()->moved = std::move(moved); }
    // A null `Result` becomes `nullopt`, so the caller gets no chunk texts at all instead of
    // partial ones.
    QCoro::Task<std::optional<ChunkTexts>> finish(QByteArray pcm) override
    {
        QCoro::Task<Chunker::Result> joining = chunker_.finish(std::move(pcm));
        const Chunker::Result joined = co_await std::move(joining);
        if (!joined)
            co_return std::nullopt;
        co_return ChunkTexts{joined->raw, joined->clean};
    }

private:
    Chunker chunker_;
    std::function<QByteArray(qint64, qint64)> slice_;
};

// What one processing road may do to the controller: only while it is still the
// road the controller waits for.
class ControllerRoadHost final : public RoadHost
{
public:
    // Holding the controller in a `QPointer` turns every call into a no-op once the controller is
    // destroyed.
    ControllerRoadHost(DictationController *controller, quint64 seq) : controller_(controller), seq_(seq) {}
    bool owns(quint64 serial) const override
    {
        // Ownership needs all four conditions: a live controller, a matching serial, the
        // controller still treating `seq_` as its current road, and the Processing state. A road
        // whose dictation was cancelled or replaced loses it.
        return controller_ && serial == seq_ && controller_->isCurrentRoad(seq_)
               && controller_->state() == DictationController::State::Processing;
    }
    // `fail`, `show`, `warn` and `setLastError` check only that the controller is alive.
    // `clearCommandText` and `progress` also require that this road is still current.
    void fail(const QString &message) override
    {
        if (controller_)
            controller_->fail(message);
    }
    void show(const QString &message) override
    {
        if (controller_)
            controller_->show(message, false);
    }
    void warn(const QString &message) override
    {
        if (controller_)
            controller_->show(DictationController::capsuleText(message), true);
    }
    void setLastError(const QString &message) override
    {
        if (controller_)
            controller_->setLastError(message);
    }
    void clearCommandText() override
    {
        if (controller_ && controller_->isCurrentRoad(seq_))
            controller_->setCommandText(std::nullopt);
    }
    // Hands `seq_` to `finishRoad` even when the road is no longer current.
    void finish() override
    {
        if (controller_)
            controller_->finishRoad(seq_);
    }
    void progress() override
    {
        if (controller_ && controller_->isCurrentRoad(seq_))
            controller_->progress();
    }

private:
    QPointer<DictationController> controller_;
    quint64 seq_;
};

QCoro::Task<> processingRoad(DictationController *controller, DictationController::RoadRun run, DictationData data,
                             Paster *paster)
{
    // The host lives in this coroutine's frame, so it stays valid for the whole awaited run, which
    // holds only its address.
    ControllerRoadHost host(controller, run.seq);
    // Escape stops the road's requests; their progress is what its watchdog counts.
    data.stop = run.requests;
    ProcessingRoad::Request request;
    request.serial = run.seq;
    request.id = run.id;
    request.wav = std::move(run.wav);
    request.duration = run.duration;
    request.app = std::move(run.app);
    if (run.pre)
        request.pre = ChunkText{run.pre->raw, run.pre->clean};
    // These values are read once from the controller before the road runs; later changes on the
    // controller do not reach this request.
    request.commandText = controller->commandText();
    request.focus = controller->targetFocus();
    request.translate = controller->translateThis();
    request.startedAt = controller->startedAt();
    request.releasedMs = run.releasedMs;
    QCoro::Task<> road = ProcessingRoad::run(&host, data, std::move(request), RoadDesktop::system(paster));
    co_await std::move(road);
}

// What the selection actions may do to the controller.
class ControllerSelectionHost final : public SelectionHost
{
public:
    // `data` and `outputs` are held as copies; only the controller is watched for destruction.
    ControllerSelectionHost(DictationController *controller, DictationData data, Wiring::DictationOutputs outputs)
        : controller_(controller), data_(data), outputs_(outputs)
    {
    }
    bool isIdle() const override { return controller_ && controller_->state() == DictationController::State::Idle; }
    bool isCorrecting() const override
    {
        return controller_ && controller_->state() == DictationController::State::Correcting;
    }
    // The translate flag is set first, so it is already in place when the state becomes
    // Correcting.
    void beginCorrecting(bool translate) override
    {
        if (!controller_)
            return;
        controller_->setTranslating(translate);
        controller_->setState(DictationController::State::Correcting);
    }
    void setIdle() override
    {
        if (controller_)
            controller_->setState(DictationController::State::Idle);
    }
    void fail(const QString &message) override
    {
        if (controller_)
            controller_->fail(message);
    }
    void show(const QString &message) override
    {
        if (controller_)
            controller_->show(message, false);
    }
    // Asks for the accessibility permission on every call instead of caching the answer.
    bool trusted() const override { return Permissions::accessibility(); }
    Paster *paster() const override { return outputs_.paster; }
    DictationData data() const override { return data_; }
    Reader *reader() const override { return outputs_.reader; }
    BubbleController *bubble() const override { return outputs_.bubble; }

private:
    QPointer<DictationController> controller_;
    DictationData data_;
    Wiring::DictationOutputs outputs_;
};

// The microphone through the program's own recorder, keeping nothing in memory:
// every block goes to the sink.
class MicrophoneCapture final : public MeetingCapture
{
public:
    // With samples not kept, memory stays flat however long the meeting runs.
    MicrophoneCapture(PulseContext &pulse, AppSettings *settings) : recorder_(pulse, settings)
    {
        recorder_.setKeepSamples(false);
    }
    // The callbacks are cleared before the recorder member is destroyed, so its teardown calls
    // neither one.
    ~MicrophoneCapture() override
    {
        recorder_.onLost = nullptr;
        recorder_.onBuffer = nullptr;
    }

    void start(std::function<void(QByteArrayView)> sink) override
    {
        recorder_.onBuffer = std::move(sink);
        // `onLost` is copied from this capture when `start` runs; setting it afterwards does not
        // reach the recorder.
        recorder_.onLost = onLost;
        recorder_.start();
    }
    // `onLost` is cleared before stopping so the stop is not reported as a loss. `onBuffer` stays
    // set during `stopRaw`, so blocks delivered then still reach the sink.
    void stop() override
    {
        recorder_.onLost = nullptr;
        recorder_.stopRaw();
        recorder_.onBuffer = nullptr;
    }

private:
    AudioRecorder recorder_;
};

// An app without a bundle id never matches, and the comparison ignores case: "org.Foo.App" matches
// "org.foo.app".
bool sameApp(const RunningApp &app, const QStringList &ids)
{
    return app.bundleId && ids.contains(*app.bundleId, Qt::CaseInsensitive);
}

} // namespace

DictationController::Services Wiring::dictation(DictationData data, EngineReadiness *readiness, PulseContext &pulse,
                                                MicrophoneList *microphones, DictationOutputs outputs)
{
    DictationController::Services services;
    QPointer<MicrophoneList> list(microphones);
    // `pulse` is captured by reference, so the caller's `PulseContext` must outlive these
    // services.
    services.microphoneAvailable = [list, &pulse] { return microphonePresent(list, pulse); };
    services.trusted = Permissions::accessibility;
    services.playSound = Sounds::play;
    QPointer<KeyStore> keyStore(data.keys);
    // False once the key store is gone.
    services.hasDeepgramKey = [keyStore] { return keyStore && keyStore->key(APIService::Deepgram).has_value(); };
    // The transport's rule (the user's key, else the hosted service), or a local
    // transcription server that answered; the next press sees a fresher probe.
    services.openRouterReachable = [access = data.access()] { return CloudFirst::dictationPossible(access); };
    // The engines chosen and the model on disk as they are now; a server as last
    // probed, asked again at once when it kept the press from recording.
    services.notReady = [access = data.access(), readiness] {
        const EngineReadiness::Situation s = EngineReadiness::situation(access);
        const QString cause = EngineReadiness::pressText(EngineReadiness::cause(s), s.speechModel);
        if (cause.isEmpty())
            readiness->refresh();
        else
            readiness->recheck();
        return cause;
    };
    Store *store = data.store;
    // The store is flushed right after keeping the recording, because nothing later is sure to
    // write it.
    services.keepRecording = [store](Dictation entry, QByteArray wav, QString cause) {
        Road::keepRecording(store, entry, wav, cause);
        store->flush(); // the process is about to end
    };
    services.spoolPath = [store](QUuid id) { return DictationSpool::path(store, id); };
    services.releaseSpool = [store](QUuid id) { DictationSpool::release(store, id); };
    services.dictionaryWords = [store] { return store->words(); };
    services.warmUpNetwork = Net::warmUp;
    // A focused application that never answers costs at most `kSelectionTimeoutMs` before `done`
    // runs.
    services.readFocus = [](std::function<void(Accessibility::FocusRead)> done) {
        Accessibility::readFocus(kSelectionTimeoutMs, std::move(done));
    };
    // The same selection as the selection actions read, without their posted
    // copy. A terminal's PRIMARY is its output, which no answer replaces.
    services.selectionIn = [paster = QPointer<Paster>(outputs.paster)](const Accessibility::FocusRead &read) {
        if (!paster || paster->targetIsTerminal())
            return read.selected;
        return paster->selectionIn(read);
    };
    // Each call builds a fresh recorder with the current settings.
    services.makeRecorder = [&pulse, settings = data.settings] { return DictationRecorder::microphone(pulse, settings); };
    // The tone is worked out once per chunker, from `adaptTone` and the bundle id given when the
    // chunker is made.
    services.makeChunker = [data](std::optional<QString> bundleId, std::function<QByteArray(qint64, qint64)> slice) {
        const QString tone = Tone::hint(data.settings->adaptTone(), bundleId);
        return std::unique_ptr<DictationChunker>(new RecordingChunker(data, tone, std::move(slice)));
    };
    // Each road gets its own copy of `data`, and `processingRoad` installs the road's stop
    // requests into that copy.
    services.road = [data, paster = outputs.paster](DictationController *controller, DictationController::RoadRun run) {
        return processingRoad(controller, std::move(run), data, paster);
    };
    // One selection host per controller, kept alive by the services that use it.
    auto hosts = std::make_shared<std::map<DictationController *, std::unique_ptr<ControllerSelectionHost>>>();
    // A controller's host is created on its first use and never removed from the map afterwards.
    auto hostFor = [hosts, data, outputs](DictationController *c) -> SelectionHost * {
        auto &slot = (*hosts)[c];
        if (!slot)
            slot = std::make_unique<ControllerSelectionHost>(c, data, outputs);
        return slot.get();
    };
    services.pasteLast = [hostFor](DictationController *c) { SelectionActions::pasteLast(hostFor(c)); };
    services.correctSelection = [hostFor](DictationController *c, bool alreadyCopied, bool translate) {
        SelectionActions::correctSelection(hostFor(c), alreadyCopied, translate);
    };
    services.speakSelection = [hostFor](DictationController *c) { SelectionActions::speakSelection(hostFor(c)); };
    return services;
}

// Each callback queries the desktop at the moment it is called, so nothing is cached between
// pastes.
PasteDesktop Wiring::pasteDesktop()
{
    PasteDesktop desktop;
    desktop.post = [](quint16 key, quint64 modifiers) { return KeyPoster::post(key, modifiers); };
    desktop.targetClass = [] {
        const std::optional<RunningApp> app = FrontmostApp::current();
        // In a Wayland session a window that nothing names (a terminal off the
        // accessibility bus) may be anything: its kind is unknown.
        if (!app) {
            Paster::TargetClues nothing;
            nothing.wayland = true;
            // With no known frontmost app, a Wayland session gets the class for clues carrying
            // nothing but the Wayland flag; any other session gets an empty class.
            return SessionRoutes::offered().wayland ? Paster::pasteClass(nothing) : QString();
        }
        return Paster::pasteClass({app->wmInstance, app->wmClass, app->executable, app->categories, app->described,
                                   app->toplevel != 0 && app->window == 0});
    };
    desktop.modifiers = [] { return HotkeyMonitor::liveFlags(); };
    desktop.frontmostName = [] {
        const std::optional<RunningApp> app = FrontmostApp::current();
        return app ? app->name : QString();
    };
    return desktop;
}

PortalKeyboard::TokenStore Wiring::portalToken()
{
    // A missing entry reads as an empty token.
    static const QString key = QStringLiteral("remoteDesktopRestoreToken");
    return {[] { return Defaults::standard().string(key).value_or(QString()); },
            [](const QString &token) { Defaults::standard().set(key, token); }};
}

CallServices Wiring::calls(OmbryAI::Access access, PulseContext &pulse)
{
    CallServices s;
    s.transcribe = [access](QByteArray wav, QString context) {
        return GeminiSpeech::transcribeAndTranslate(access, std::move(wav), std::move(context));
    };
    s.translate = [access](QString text) {
        // Text settings are read on each translation, so a change applies from the next call
        // onwards.
        const TextSettings settings = TextSettings::of(*access.settings);
        return Translator::translate(access, std::move(text), u"français"_s, false, settings);
    };
    s.makeCapture = [&pulse] { return std::make_unique<PulseAppCapture>(pulse); };
    s.soundAvailable = [&pulse]() -> QCoro::Task<bool> {
        // The check can block for up to 1000 ms, so it runs on the thread pool, away from the
        // event loop. `pulse` is still used by reference from that thread.
        QFuture<bool> asking = QtConcurrent::run([&pulse] { return pulse.serverAnswers(1000); });
        const bool answers = co_await asking;
        co_return answers;
    };
    // Without an id, the target carries only a null bundle id. Otherwise each alias adds itself
    // and its last dotted part, e.g. "org.example.Talk" adds "org.example.Talk" and "Talk". Each
    // matching window adds its WM class and instance and its pid when that is positive and new;
    // the first one also supplies `name`. Empty and duplicate names are dropped at the end.
    s.resolveTarget = [](std::optional<QString> id) {
        CaptureTarget target;
        target.bundleId = id;
        if (!id)
            return target;
        const QStringList ids = CallApps::aliases(*id);
        for (const QString &alias : ids) {
            target.names << alias << alias.section(QLatin1Char('.'), -1);
        }
        for (const RunningApp &app : RunningApps::windows()) {
            if (!sameApp(app, ids))
                continue;
            if (target.name.isEmpty())
                target.name = app.name;
            if (app.pid > 0 && !target.pids.contains(app.pid))
                target.pids << app.pid;
            target.names << app.wmClass << app.wmInstance;
        }
        target.names.removeAll(QString());
        target.names.removeDuplicates();
        return target;
    };
    // Returns the first matching window that has a non-empty name.
    s.runningName = [](QString id) -> std::optional<QString> {
        const QStringList ids = CallApps::aliases(id);
        for (const RunningApp &app : RunningApps::windows()) {
            if (sameApp(app, ids) && !app.name.isEmpty())
                return app.name;
        }
        return std::nullopt;
    };
    s.defaults = &Defaults::standard();
    return s;
}

MeetingServices Wiring::meetings(OmbryAI::Access access, PulseContext &pulse, MicrophoneList *microphones)
{
    MeetingServices s;
    QPointer<MicrophoneList> list(microphones);
    // Uses the same microphone presence test as dictation; asking for the microphone does nothing
    // here.
    s.microphoneAllowed = [list, &pulse] { return microphonePresent(list, pulse); };
    s.requestMicrophone = [] {};
    AppSettings *settings = access.settings;
    // Each meeting capture builds its own recorder from the shared Pulse context.
    s.makeCapture = [&pulse, settings] { return std::make_unique<MicrophoneCapture>(pulse, settings); };
    s.transcribe = [access](QByteArray wav, QString language, QStringList words) {
        return GeminiSpeech::transcribe(access, std::move(wav), std::move(language), std::move(words));
    };
    s.complete = [access](QString system, QString text, QString model) {
        return OpenRouter::complete(access, std::move(system), std::move(text), std::move(model));
    };
    s.playSound = [](const QString &name) { Sounds::play(name); };
    // Read at each call, so a language change applies to the next transcription.
    s.language = [settings] { return settings->language(); };
    s.store = access.store;
    return s;
}
