/*
 * Coordinates dictation. The hotkey monitor's callbacks reach press, release, chord, cancel,
 * re-paste and the selection actions through a guarded pointer. The recorder's work is posted to a
 * dedicated high-priority audio thread. Its buffers feed the live preview and the meeting spool;
 * microphone loss and pauses are handed back to the application's thread, where a pause cuts the
 * chunker while recording. Observable properties notify only on change, and setState also ends
 * hands-free mode and recomputes who owns Escape. start() launches the hotkey, preloads sounds and
 * polls accessibility trust every kTrustPollMs.
 */
#include "dictation/DictationController.h"

#include "dictation/DictationController_p.h"

#include "audio/AudioRecorder.h"
#include "audio/LivePreview.h"
#include "audio/LocalRecogniser.h"
#include "audio/MeetingSpool.h"
#include "dictation/Chunker.h"
#include "dictation/Paster.h"
#include "dictation/ProcessingRoad.h"
#include "dictation/SelectionActions.h"
#include "engines/EngineError.h"
#include "engines/Net.h"
#include "engines/Tone.h"
#include "model/AppSettings.h"
#include "core/Clock.h"
#include "model/KeyStore.h"
#include "core/Log.h"
#include "model/TextUtil.h"
#include "platform/DesktopAnswers.h"
#include "platform/KeyPoster.h"
#include "platform/KeyTable.h"
#include "platform/Permissions.h"
#include "platform/Sounds.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <QTimer>

namespace {

// Milliseconds between accessibility trust checks.
constexpr int kTrustPollMs = 2000;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

DictationController::DictationController(AppSettings *settings, Services services, QObject *parent)
    : QObject(parent), settings_(settings), services_(std::move(services)), hotkey_(settings), spoolSlot_(std::make_shared<SpoolSlot>()), preview_(std::make_shared<LivePreview>())
{
    // clock and after can be replaced. By default they are the monotonic clock and a timer that
    // runs work on this controller's thread.
    clock = Clock::monotonicMs;
    // Precise: a coarse timer may fire up to 5 % early (2 s on the watchdog).
    after = [this](int ms, std::function<void()> work) {
        // The timer's context is this controller, so work still pending when it is destroyed never
        // runs.
        QTimer::singleShot(ms, Qt::PreciseTimer, this, std::move(work));
    };
    startedAt_ = QDateTime::currentDateTime();
    pressedAt_ = clock();
    // Read once here so the property holds a value before start() reads it again.
    if (services_.trusted)
        trusted_ = services_.trusted();

    audioThread_ = new QThread(this);
    audioThread_->setObjectName(QStringLiteral("ombry.audio"));
    // The context object has no parent, because Qt cannot move an object with a parent to another
    // thread. The destructor deletes it by hand.
    audioContext_ = new QObject;
    audioContext_->moveToThread(audioThread_);
    audioThread_->start(QThread::HighestPriority);

    // Without a recorder, wire() sets no recorder callbacks and warmUpAudio() does nothing.
    if (services_.makeRecorder)
        recorder_ = services_.makeRecorder();
    connect(LocalRecogniser::shared(), &LocalRecogniser::modelChanged, this,
            &DictationController::livePreviewAvailableChanged);
    connect(LocalRecogniser::shared(), &LocalRecogniser::transcriptionsChanged, this, &DictationController::takeEscape);
    // The road's own transcription on this computer is work, not a hang: the
    // watchdog waits for it. Another's (the history's) is none of its business.
    connect(LocalRecogniser::shared(), &LocalRecogniser::transcribing, this, [this](QUuid owner) {
        if (roadActive_ && owner == roadId_)
            progress();
    });
    wire();
}

// Escape is the controller's while it records and while its road runs.
void DictationController::takeEscape()
{
    // For example, Processing with no active road leaves Escape to the hotkey monitor's normal
    // handling.
    hotkey_.setDictating(state_ == State::Recording || (state_ == State::Processing && roadActive_));
}

bool DictationController::livePreviewAvailable()
{
    return !LocalRecogniser::shared()->modelPath().isEmpty();
}

DictationController::~DictationController()
{
    // The thread is stopped and joined before its context is deleted, so no queued work runs on a
    // deleted object.
    audioThread_->quit();
    audioThread_->wait();
    delete audioContext_;
}

QVariantMap DictationController::keyGap() const
{
    // X11 sessions are as they always were.
    if (!SessionRoutes::offered().wayland)
        return {};
    SessionRoutes::Routes routes = SessionRoutes::current();
    // The session's typing route is replaced by the one KeyPoster actually uses.
    routes.typing = KeyPoster::typingRoute();
    const SessionRoutes::Gap gap = SessionRoutes::gap(routes, hotkey_.keyWatched());
    const SessionRoutes::GapTexts texts =
        SessionRoutes::gapTexts(gap, Ombry::label(settings_->key()), SessionRoutes::offered().compositor);
    // An empty title means no gap worth showing, given as an empty map.
    if (texts.title.isEmpty())
        return {};
    const QString compositor = SessionRoutes::offered().compositor;
    return {{QStringLiteral("title"), texts.title}, {QStringLiteral("line"), texts.line},
            {QStringLiteral("advice"), texts.advice},
            {QStringLiteral("keys"), gap == SessionRoutes::Gap::KeyUnwatched},
            // The desktop's own shortcuts start and end a dictation with one key each time.
            {QStringLiteral("toggle"), gap == SessionRoutes::Gap::KeyUnwatched
                                           && (compositor == QLatin1String("gnome") || compositor == QLatin1String("kde"))}};
}

bool DictationController::copySeriesWorks() const
{
    // Always true on X11; on Wayland, only once the hotkey monitor has seen keys.
    return !SessionRoutes::offered().wayland || hotkey_.keysSeen();
}

QString DictationController::keyHint() const
{
    return hotkey_.togglesByShortcut() ? QStringLiteral("ton raccourci") : QString();
}

void DictationController::wire()
{
    // Each callback goes through this guarded pointer, so a call after the controller is gone does
    // nothing.
    QPointer<DictationController> self(this);
    connect(&hotkey_, &HotkeyMonitor::keyWatchChanged, this, &DictationController::keyGapChanged);
    connect(DesktopAnswers::notifier(), &DesktopAnswers::Notifier::changed, this, &DictationController::keyGapChanged);
    connect(settings_, &AppSettings::keyChanged, this, &DictationController::keyGapChanged);
    hotkey_.onPress = [self] {
        if (self)
            self->press();
    };
    hotkey_.onRelease = [self] {
        if (self)
            self->release();
    };
    hotkey_.onChord = [self] {
        if (self)
            self->chord();
    };
    // Reports false once the controller is gone.
    hotkey_.onLostRelease = [self] { return self && self->lostRelease(); };
    hotkey_.onCancel = [self] {
        if (self)
            self->cancel();
    };
    hotkey_.onPasteLast = [self] {
        if (self)
            self->pasteLast();
    };
    hotkey_.onCorrect = [self] {
        if (self)
            self->correctSelection(false, false);
    };
    hotkey_.onDoubleCopy = [self] {
        if (self)
            self->correctSelection(true, false);
    };
    hotkey_.onTripleCopy = [self] {
        if (self)
            self->correctSelection(true, true);
    };
    hotkey_.onTranslate = [self] {
        if (self)
            self->correctSelection(false, true);
    };
    hotkey_.onSpeak = [self] {
        if (self)
            self->speakSelection();
    };
    preview_->onText = [self](const QString &text) {
        // Advisory: shown while recording, never pasted.
        if (self && self->state_ == State::Recording)
            self->setLiveText(text);
    };
    if (recorder_) {
        recorder_->onLevel = [self](double level) {
            if (self)
                self->setLevel(level);
        };
        // Touches no controller member. It keeps the shared slot and preview alive by itself and
        // reads the slot's spool under its lock.
        recorder_->onBuffer = [slot = spoolSlot_, preview = preview_](QByteArrayView pcm) {
            preview->feed(pcm);
            QMutexLocker locker(&slot->lock);
            if (slot->spool)
                slot->spool->append(pcm);
        };
        recorder_->onLost = [self] {
            // Queued to the application object's thread, where the controller is checked and then
            // told.
            QMetaObject::invokeMethod(qApp, [self] {
                if (self)
                    self->microphoneLost();
            });
        };
        recorder_->onPause = [self](qint64 bytes) {
            QMetaObject::invokeMethod(qApp, [self, bytes] {
                // A pause cuts only while recording with a chunker present; pauses in any other
                // state are dropped.
                if (self && self->state_ == State::Recording && self->chunker_)
                    self->chunker_->cut(bytes);
            });
        };
    }
}

void DictationController::onAudio(std::function<void()> work)
{
    // Queued onto the audio thread through its context object.
    QMetaObject::invokeMethod(audioContext_, std::move(work));
}

void DictationController::onMain(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work));
}

void DictationController::play(const QString &name)
{
    if (services_.playSound)
        services_.playSound(name);
}

// Observed properties: a notification only when the value changes.

void DictationController::setState(State state)
{
    if (state_ == state)
        return;
    // Leaving a recording by any road ends hands-free mode, so the next press
    // starts a dictation (also after a recorder that failed to start).
    if (state_ == State::Recording)
        setHandsFree(false);
    state_ = state;
    // Runs after state_ is set, since takeEscape reads the new state.
    takeEscape();
    Q_EMIT stateChanged();
}

void DictationController::setLastError(const std::optional<QString> &message)
{
    if (lastError_ == message)
        return;
    lastError_ = message;
    Q_EMIT lastErrorChanged();
}

void DictationController::setFlash(const std::optional<QString> &text, bool error)
{
    // The text and the error flag are compared and notified separately.
    if (flash_ != text) {
        flash_ = text;
        Q_EMIT flashChanged();
    }
    if (flashIsError_ != error) {
        flashIsError_ = error;
        Q_EMIT flashIsErrorChanged();
    }
}

void DictationController::setLevel(double level)
{
    if (level_ == level)
        return;
    level_ = level;
    Q_EMIT levelChanged();
}

void DictationController::setLiveText(const QString &text)
{
    if (liveText_ == text)
        return;
    liveText_ = text;
    Q_EMIT liveTextChanged();
}

void DictationController::setCommandText(const std::optional<QString> &text)
{
    if (commandText_ == text)
        return;
    commandText_ = text;
    Q_EMIT commandTextChanged();
}

void DictationController::setTranslating(bool on)
{
    if (translating_ == on)
        return;
    translating_ = on;
    Q_EMIT translatingChanged();
}

void DictationController::setHandsFree(bool on)
{
    if (handsFree_ == on)
        return;
    handsFree_ = on;
    Q_EMIT handsFreeChanged();
}

void DictationController::setTrusted(bool on)
{
    if (trusted_ == on)
        return;
    trusted_ = on;
    Q_EMIT trustedChanged();
}

void DictationController::setTranslateThis(bool on)
{
    if (translateThis_ == on)
        return;
    translateThis_ = on;
    Q_EMIT translateThisChanged();
}

void DictationController::setTargetApp(const std::optional<RunningApp> &app)
{
    if (targetApp_ == app)
        return;
    targetApp_ = app;
    Q_EMIT targetAppChanged();
}

// Start-up.

void DictationController::start()
{
    // A missing service counts as false for the start-up log.
    const bool microphone = services_.microphoneAvailable ? services_.microphoneAvailable() : false;
    setTrusted(services_.trusted ? services_.trusted() : false);
    const bool deepgram = services_.hasDeepgramKey && services_.hasDeepgramKey();
    Log::write(QStringLiteral("démarrage: micro=%1 accessibilité=%2 deepgram=%3")
                   .arg(boolText(microphone), boolText(trusted_), boolText(deepgram)));
    hotkey_.start();
    FrontmostApp::resolveDesktopEntry({}, {}, {}); // reads the desktop files now, not at the first press
    Sounds::preload();
    // needsAttention is emitted only here at start; later changes found by polling do not emit it.
    if (!trusted_)
        Q_EMIT needsAttention();
    // The timer is created once, even if start() runs again.
    if (!trustTimer_) {
        trustTimer_ = new QTimer(this);
        trustTimer_->setInterval(kTrustPollMs);
        connect(trustTimer_, &QTimer::timeout, this, &DictationController::pollTrust);
        trustTimer_->start();
    }
}

void DictationController::pollTrust()
{
    const bool now = services_.trusted ? services_.trusted() : false;
    if (now == trusted_)
        return;
    setTrusted(now);
    Log::write(QStringLiteral("accessibilité=") + boolText(now));
    // The hotkey monitor restarts whenever trust changes, in either direction.
    hotkey_.restart();
}

void DictationController::warmUpAudio()
{
    DictationRecorder *recorder = recorder_.get();
    if (recorder)
        onAudio([recorder] { recorder->warmUp(); });
}

// The selection and re-paste entries.

void DictationController::pasteLast()
{
    if (services_.pasteLast)
        services_.pasteLast(this);
}

void DictationController::correctSelection(bool alreadyCopied, bool translate)
{
    // The capsule shows the application whose selection is acted on, not the
    // one of the last dictation.
    if (state_ == State::Idle)
        setTargetApp(services_.frontmostApp ? services_.frontmostApp() : std::nullopt);
    if (services_.correctSelection)
        services_.correctSelection(this, alreadyCopied, translate);
}

void DictationController::speakSelection()
{
    if (services_.speakSelection)
        services_.speakSelection(this);
}
