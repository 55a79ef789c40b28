/*
 * Turns global key events into the controller's dictation hooks (onPress, onRelease, onCancel,
 * onCorrect, onSpeak, onPasteLast, the copy-series hooks) by one of four routes: the X11 input
 * hub, an evdev keyboard reader, desktop portal shortcuts, or compositor bindings that run
 * `--action`. Raw keys enter through keyDown() and modifierChange(); decide() chooses which keys
 * are swallowed, handle() keeps only the dictation key, and edge() passes its presses and releases
 * through KeyEdges::arrive. Hooks never run inside the event callback: queue() defers each one
 * with a single-shot timer on this object and counts it in pending_. setRecording() and
 * setDictating() change which shortcuts are grabbed from the hub.
 */
#include "dictation/HotkeyMonitor.h"

#include "model/AppSettings.h"
#include "model/Defaults.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "platform/CompositorEscape.h"
#include "platform/EvdevKeys.h"
#include "platform/KeyTable.h"
#include "platform/SelectionOwners.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

namespace {

// Last modifier flags seen, stored before the change is queued so liveFlags() already reflects it
// while the hooks are still pending.
quint64 gLiveFlags = 0;
// Event time of the first Copy press of the current copy series, set in decide() when the count
// restarts at 1.
quint64 gCopySeriesStart = 0;

// The device-dependent bit set while the dictation key itself is down.
quint64 flagBit(DictationKey key)
{
    switch (key) {
    case DictationKey::RightAlt:
        return KeyTable::RightAltBit;
    case DictationKey::RightSuper:
        return KeyTable::RightSuperBit;
    case DictationKey::RightControl:
        return KeyTable::RightControlBit;
    case DictationKey::Fn:
        return KeyTable::Fn;
    }
    // An unlisted key value yields no bit, so handle() then reads the key as released.
    return 0;
}

// Copy presses less than 500 ms apart form one series: presses at 0, 300 and 700 ms count 1, 2, 3
// because each gap is under 500.
constexpr qint64 kCopySeriesMs = 500;
// The double-copy hook waits this long for a possible third press before firing.
constexpr int kDoubleCopyDecisionMs = 400;
// Another key counts as a chord with the dictation key only if it comes within this time of the
// press.
constexpr qint64 kChordWindowMs = 600;

} // namespace

// Events posted by another program get the pid PostedByAnotherProgram and real keyboard events get
// 0; the device is passed on as the state that is logged.
HotkeyMonitor::HotkeyMonitor(AppSettings *settings, QObject *parent) : QObject(parent), settings_(settings)
{
    clock = Clock::monotonicMs;
    hub_.onModifierChange = [this](quint16 key, quint64 flags, X11InputHub::Source source) {
        modifierChange(key, flags, source.posted ? PostedByAnotherProgram : 0, source.device);
    };
    hub_.onKeyDown = [this](quint16 key, quint64 flags, bool autorepeat, X11InputHub::Source source) {
        keyDown(key, flags, autorepeat, source.posted ? PostedByAnotherProgram : 0, source.time);
        if (!autorepeat)
            queue([this, key] { Q_EMIT keyObserved(key); });
    };
    hub_.onButtonPress = [this](int button, X11InputHub::Source) {
        queue([this, button] { Q_EMIT pointerPressed(button); });
    };
    // Any change to the correction shortcut settings recomputes the grabs, so the hub never keeps
    // an outdated shortcut.
    connect(&hub_, &X11InputHub::refusedChanged, this, &HotkeyMonitor::refusedChanged);
    connect(settings_, &AppSettings::correctionShortcutChanged, this, &HotkeyMonitor::updateGrabs);
    connect(settings_, &AppSettings::correctionDoubleCopyChanged, this, &HotkeyMonitor::updateGrabs);
    connect(settings_, &AppSettings::correctionKeyCodeChanged, this, &HotkeyMonitor::updateGrabs);
    connect(settings_, &AppSettings::correctionModifiersChanged, this, &HotkeyMonitor::updateGrabs);
}

HotkeyMonitor::~HotkeyMonitor() = default;

// The names perform() accepts, as compositor bindings pass them after `--action`.
const QStringList &HotkeyMonitor::actionNames()
{
    static const QStringList names = {
        QStringLiteral("dictee-debut"), QStringLiteral("dictee-fin"), QStringLiteral("dictee-basculer"),
        QStringLiteral("annuler"),      QStringLiteral("corriger"),   QStringLiteral("traduire"),
        QStringLiteral("lire"),         QStringLiteral("recoller"),
    };
    return names;
}

// Returns false, without logging, for a name it does not know; moment defaults to now.
bool HotkeyMonitor::perform(const QString &action, std::optional<qint64> moment)
{
    const qint64 at = moment.value_or(clock());
    // The hook is copied when the action arrives and is checked for null only when the queued call
    // runs.
    const auto call = [this](const std::function<void()> &hook) {
        queue([hook] {
            if (hook)
                hook();
        });
    };
    // Only dictee-basculer marks the user's binding as toggling; dictee-debut and dictee-fin mark
    // it as hold.
    if (action.startsWith(QLatin1String("dictee-")))
        noteToggle(action == QLatin1String("dictee-basculer"));
    if (action == QLatin1String("dictee-debut")) {
        edge(true, at, false);
    } else if (action == QLatin1String("dictee-fin")) {
        edge(false, at, false);
    } else if (action == QLatin1String("dictee-basculer")) {
        // A tap of the key: its press, then its release at once.
        edge(true, at, false);
        // Both edges carry the same moment.
        edge(false, at, false);
    } else if (action == QLatin1String("annuler")) {
        // Escape's rule: it cancels only a dictation the controller handed it for
        // (a recording, an on-device transcription).
        if (dictating_)
            call(onCancel);
    } else if (action == QLatin1String("corriger")) {
        call(onCorrect);
    } else if (action == QLatin1String("traduire")) {
        call(onTranslate);
    } else if (action == QLatin1String("lire")) {
        call(onSpeak);
    } else if (action == QLatin1String("recoller")) {
        call(onPasteLast);
    } else {
        return false;
    }
    Log::write(QStringLiteral("touche: action %1").arg(action));
    return true;
}

// An override route_ wins over the session's current key route.
SessionRoutes::Keys HotkeyMonitor::route() const
{
    return route_ ? *route_ : SessionRoutes::current().keys;
}

// The correction shortcut is offered only as a single chord (not double copy) with a key code in
// 0..0xFFFF, so it fits quint16; otherwise its trigger is empty and the user chooses it.
QList<PortalShortcuts::Shortcut> HotkeyMonitor::portalShortcuts() const
{
    const AppSettings *s = settings_;
    QString correct;
    if (s->correctionShortcut() && !s->correctionDoubleCopy() && s->correctionKeyCode() >= 0
        && s->correctionKeyCode() <= 0xFFFF)
        correct = PortalShortcuts::trigger(quint16(s->correctionKeyCode()), s->correctionModifiers());
    // Escape is not asked for: the desktop would take it from every application
    // all the time, not only while we record. Nor is the dictation key, a lone
    // modifier that desktops don't bind apart (Plasma 5.27 takes Right Ctrl for
    // either Ctrl, so each Ctrl+V we type would start a dictation): the user
    // gives the dictation its key in the desktop's dialog or settings.
    return {
        {QStringLiteral("dictee"), QStringLiteral("Dicter (maintenir la touche)"), QString()},
        {QStringLiteral("annuler"), QStringLiteral("Annuler la dictée en cours"), QString()},
        {QStringLiteral("corriger"), QStringLiteral("Corriger la sélection"), correct},
        {QStringLiteral("traduire"), QStringLiteral("Traduire la sélection"), QString()},
        {QStringLiteral("lire"), QStringLiteral("Lire la sélection à voix haute"),
         PortalShortcuts::trigger(KeyTable::R, KeyTable::Control | KeyTable::Alt)},
        {QStringLiteral("recoller"), QStringLiteral("Recoller la dernière dictée"),
         PortalShortcuts::trigger(KeyTable::V, KeyTable::Control | KeyTable::Alt)},
    };
}

// For the Actions route: sets up the compositor-held Escape once, then asks sway or hyprland
// whether a `--action dictee-` binding is already configured.
void HotkeyMonitor::startActions()
{
    const QString compositor = SessionRoutes::offered().compositor;
    const QString program = actionProgram_.isEmpty() ? QCoreApplication::applicationFilePath() : actionProgram_;
    const bool sway = compositor == QLatin1String("sway");
    // Escape cancels a dictation as on X11, taken from the applications only
    // while the controller holds it; what the user binds is asked each time.
    if (!escape_) {
        // The command factory reads the current bindings each time, so Escape follows what the
        // user has bound.
        escape_ = std::make_unique<CompositorEscape>(
            CompositorAdvice::escapeProbe(compositor), [compositor, program](const QByteArray &probed) {
                const QString bound = CompositorAdvice::escapeBound(compositor, probed, CompositorAdvice::diskFiles());
                return CompositorAdvice::escapeCommands(compositor, program, bound);
            });
        // Starts bound or unbound to match a dictation already in progress.
        escape_->setBound(dictating_);
    }
    // Bindings written in the configuration count before they first run.
    QStringList ask;
    if (sway)
        ask = {QStringLiteral("swaymsg"), QStringLiteral("-t"), QStringLiteral("get_config"), QStringLiteral("-r")};
    else if (compositor == QLatin1String("hyprland"))
        ask = {QStringLiteral("hyprctl"), QStringLiteral("binds")};
    // Other compositors have nothing to ask, and a binding already seen needs no further proof.
    if (ask.isEmpty() || bindingSeen_)
        return;
    auto *process = new QProcess(this);
    connect(process, &QProcess::finished, this, [this, process, sway, compositor] {
        process->deleteLater();
        const QByteArray said = process->readAllStandardOutput();
        // For hyprland the raw `binds` output is searched as text.
        if (!sway) {
            if (said.contains("--action dictee-"))
                noteBinding();
            return;
        }
        // For sway the configuration is expanded with the files on disk before its bindings are
        // inspected.
        const QString config = CompositorAdvice::escapeBound(compositor, said, CompositorAdvice::diskFiles());
        for (const CompositorAdvice::SwayBinding &b : CompositorAdvice::swayBindings(config))
            if (b.command.contains(QLatin1String("--action dictee-")))
                noteBinding();
    });
    // A process that failed to start never emits finished, so it is deleted here; other errors
    // still end in finished.
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->start(ask.first(), ask.mid(1));
}

namespace {

// The desktop on which a toggling shortcut of the user's ran last.
const QString kToggleDesktop = QStringLiteral("shortcutToggleDesktop");

} // namespace

// Stores the compositor on which a toggling binding last ran and clears it when a hold binding
// runs. For example, the first dictee-basculer changes toggles_ from false to true without
// emitting here, because no binding has been seen yet; noteBinding() then emits once.
void HotkeyMonitor::noteToggle(bool toggle)
{
    const QString compositor = SessionRoutes::offered().compositor;
    if (toggle != toggles_ && !compositor.isEmpty())
        Defaults::standard().set(kToggleDesktop, toggle ? compositor : QString());
    const bool changed = toggle != toggles_;
    toggles_ = toggle;
    if (changed && bindingSeen_)
        Q_EMIT keyWatchChanged();
    noteBinding();
}

// At start, a toggle stored for the current compositor is trusted without waiting for its binding
// to run again.
void HotkeyMonitor::recallToggle()
{
    const QString compositor = SessionRoutes::offered().compositor;
    if (compositor.isEmpty() || Defaults::standard().string(kToggleDesktop).value_or(QString()) != compositor)
        return;
    // Its binding ran before: it is still there.
    toggles_ = true;
    noteBinding();
}

// Emits keyWatchChanged only the first time a binding is noticed.
void HotkeyMonitor::noteBinding()
{
    if (bindingSeen_)
        return;
    bindingSeen_ = true;
    Q_EMIT keyWatchChanged();
}

// True when some means of catching the dictation key is in place; for Evdev and Portal a
// compositor binding that has been seen also counts.
bool HotkeyMonitor::keyWatched() const
{
    switch (route()) {
    case SessionRoutes::Keys::X11:
        return hub_.running();
    case SessionRoutes::Keys::Evdev:
        return (evdev_ && evdev_->running()) || bindingSeen_;
    case SessionRoutes::Keys::Portal:
        return (portal_ && portal_->bound()) || (evdev_ && evdev_->running()) || bindingSeen_;
    case SessionRoutes::Keys::Actions:
        return bindingSeen_;
    }
    return false;
}

// Only the X11 hub and the evdev reader actually see keys; the other routes report only whether
// the evdev reader is running.
bool HotkeyMonitor::keysSeen() const
{
    return route() == SessionRoutes::Keys::X11 ? hub_.running() : evdev_ && evdev_->running();
}

// Unlike keyWatched(), a seen binding does not count, and the Actions route is always active.
bool HotkeyMonitor::active() const
{
    switch (route()) {
    case SessionRoutes::Keys::X11:
        return hub_.running();
    case SessionRoutes::Keys::Evdev:
        return evdev_ && evdev_->running();
    case SessionRoutes::Keys::Portal:
        return (portal_ && portal_->bound()) || (evdev_ && evdev_->running());
    case SessionRoutes::Keys::Actions:
        return true; // the compositor's bindings run `--action`
    }
    return false;
}

quint64 HotkeyMonitor::liveFlags()
{
    return gLiveFlags;
}

quint64 HotkeyMonitor::copySeriesStart()
{
    return gCopySeriesStart;
}

// Does nothing on an unchanged value; otherwise the shortcut grabs are recomputed.
void HotkeyMonitor::setRecording(bool on)
{
    if (recording_ == on)
        return;
    recording_ = on;
    updateGrabs();
}

// Escape is grabbed from the hub and bound in the compositor only while dictating.
void HotkeyMonitor::setDictating(bool on)
{
    if (dictating_ == on)
        return;
    dictating_ = on;
    updateGrabs();
    if (escape_)
        escape_->setBound(on);
}

// Ctrl+Alt+V, Ctrl+Alt+R and the correction chord are grabbed only while not recording. The
// correction modifiers are masked here exactly as refuses() masks them.
QList<X11InputHub::Grab> HotkeyMonitor::wantedGrabs() const
{
    QList<X11InputHub::Grab> grabs;
    if (dictating_)
        grabs.append({KeyTable::Escape, 0, true});
    if (!recording_) {
        grabs.append({KeyTable::V, KeyTable::Control | KeyTable::Alt, false});
        grabs.append({KeyTable::R, KeyTable::Control | KeyTable::Alt, false});
        const AppSettings *s = settings_;
        if (s->correctionShortcut() && !s->correctionDoubleCopy() && s->correctionKeyCode() >= 0
            && s->correctionKeyCode() <= 0xFFFF)
            grabs.append({quint16(s->correctionKeyCode()), s->correctionModifiers() & KeyTable::ModifierMask, false});
    }
    return grabs;
}

// Looks up the chord with the same masking and third field that wantedGrabs() uses for shortcuts
// other than Escape.
bool HotkeyMonitor::refuses(quint16 key, quint64 modifiers) const
{
    return hub_.refused().contains(X11InputHub::Grab{key, modifiers & KeyTable::ModifierMask, false});
}

void HotkeyMonitor::updateGrabs()
{
    hub_.setGrabs(wantedGrabs());
}

// The reader is created once and can be started again later. Its events carry pid 0 and state 0,
// like keyboard events from the hub.
bool HotkeyMonitor::startEvdev()
{
    if (!evdev_) {
        evdev_ = std::make_unique<EvdevKeys::Reader>();
        evdev_->onModifierChange = [this](quint16 key, quint64 flags) { modifierChange(key, flags, 0, 0); };
        evdev_->onKeyDown = [this](quint16 key, quint64 flags, bool autorepeat) {
            keyDown(key, flags, autorepeat, 0);
            if (!autorepeat)
                queue([this, key] { Q_EMIT keyObserved(key); });
        };
    }
    QString why;
    // Failure is logged and left to the caller; compositor actions remain the only path for keys.
    if (!evdev_->start(&why)) {
        Log::write(QStringLiteral("hotkey: claviers non lus (%1), touches globales par les actions seulement").arg(why));
        return false;
    }
    Log::write(QStringLiteral("hotkey: claviers lus (evdev)"));
    return true;
}

void HotkeyMonitor::startPortal()
{
    // The portal object is kept across restarts; only the evdev fallback is retried.
    if (portal_) {
        // Bound once per session: binding again would ask the user again.
        if (evdev_)
            startEvdev(); // the portal failed earlier
        return;
    }
    portal_ = std::make_unique<PortalShortcuts>(QDBusConnection::sessionBus());
    connect(portal_.get(), &PortalShortcuts::activated, this, [this](const QString &id) {
        // The portal's "dictee" shortcut maps to a press on activation and a release on
        // deactivation; other ids are already action names.
        perform(id == QLatin1String("dictee") ? QStringLiteral("dictee-debut") : id);
    });
    connect(portal_.get(), &PortalShortcuts::deactivated, this, [this](const QString &id) {
        if (id == QLatin1String("dictee"))
            perform(QStringLiteral("dictee-fin"));
    });
    // Refused or dismissed: the keyboards themselves, where they may be read.
    connect(portal_.get(), &PortalShortcuts::failed, this, [this] {
        recallToggle();
        startEvdev();
        Q_EMIT keyWatchChanged();
    });
    connect(portal_.get(), &PortalShortcuts::ready, this, &HotkeyMonitor::keyWatchChanged);
    portal_->start(portalShortcuts());
}

void HotkeyMonitor::start()
{
    // The X11 route falls through to start the hub; every other route returns from the switch.
    switch (route()) {
    case SessionRoutes::Keys::X11:
        break;
    case SessionRoutes::Keys::Evdev:
        startEvdev();
        Q_EMIT keyWatchChanged();
        return;
    case SessionRoutes::Keys::Portal:
        startPortal();
        return;
    case SessionRoutes::Keys::Actions:
        Log::write(QStringLiteral("hotkey: touches par les raccourcis du compositeur (ombry-voice --action)"));
        recallToggle();
        startActions();
        return;
    }
    QString why;
    if (!hub_.start(&why)) {
        Log::write(QStringLiteral("hotkey: event tap refusé (%1), touches globales indisponibles").arg(why));
        return;
    }
    // Clipboard owner changes are followed from the start: the first copy series
    // after launch is judged by them.
    SelectionOwners::watch();
    updateGrabs();
    Log::write(QStringLiteral("hotkey: event tap actif"));
    Q_EMIT keyWatchChanged();
}

// Unlike restart(), also drops the portal, so a later start binds and asks the user again.
void HotkeyMonitor::stop()
{
    hub_.stop();
    if (evdev_)
        evdev_->stop();
    portal_.reset();
    // Clearing the edge state forgets a key held across the stop.
    edges_ = {};
}

void HotkeyMonitor::restart()
{
    hub_.stop();
    if (evdev_)
        evdev_->stop();
    edges_ = {};
    start();
}

// pending_ counts actions queued but not yet run; each runs on this object's event loop after
// delayMs.
void HotkeyMonitor::queue(std::function<void()> action, int delayMs)
{
    ++pending_;
    QTimer::singleShot(delayMs, this, [this, action = std::move(action)] {
        --pending_;
        if (action)
            action();
    });
}

void HotkeyMonitor::noteOtherKey()
{
    // Reports at most one chord per press. With a press at 1000 ms, another key at 1500 ms is a
    // chord (500 < 600), but one at 1700 ms is not.
    if (edges_.down && !chordReported_ && clock() - edges_.downAt < kChordWindowMs) {
        chordReported_ = true;
        if (onChord)
            onChord();
    }
}

void HotkeyMonitor::modifierChange(quint16 key, quint64 flags, qint64 pid, qint64 state)
{
    // Stored at once, before queuing, so liveFlags() is current even while hooks are still
    // pending.
    gLiveFlags = flags;
    queue([this, key, flags, pid, state] {
        const DictationKey dictationKey = settings_->key();
        // Another modifier from the keyboard whose own flags are all set is a press, not a
        // release, and so may make a chord.
        if (key != keyCode(dictationKey) && pid == 0) {
            const KeyTable::ModifierKey *m = KeyTable::modifierKey(key);
            if (m && (flags & m->flags) == m->flags)
                noteOtherKey();
        }
        handle(key, flags, pid, state);
    });
}

bool HotkeyMonitor::keyDown(quint16 key, quint64 flags, bool autorepeat, qint64 pid, quint64 time)
{
    // Returns whether the key is swallowed rather than passed on to the focused application.
    const bool swallowed = decide(key, flags, autorepeat, pid, time);
    // Another key pressed while the dictation key is held makes the dictation
    // key part of a chord, also when one of our shortcuts swallows it (right
    // Control held for a Control shortcut); Escape cancelling a dictation does not.
    if (!(swallowed && key == KeyTable::Escape) && pid == 0 && !autorepeat)
        queue([this] { noteOtherKey(); });
    // Only keyboard keys that are not swallowed and not autorepeats are reported as typed.
    if (!swallowed && pid == 0 && !autorepeat)
        queue([this, key, flags, time] { Q_EMIT typed(key, flags, time); });
    return swallowed;
}

bool HotkeyMonitor::decide(quint16 key, quint64 flags, bool autorepeat, qint64 pid, quint64 time)
{
    // Order matters: Escape during dictation wins first, then the two fixed Ctrl+Alt shortcuts;
    // while recording nothing else is taken.
    const quint64 m = flags & KeyTable::ModifierMask;

    if (key == KeyTable::Escape && dictating_) {
        queue([this] {
            if (onCancel)
                onCancel();
        });
        return true;
    }
    if (key == KeyTable::V && !recording_ && m == (KeyTable::Control | KeyTable::Alt)) {
        // An autorepeat is still swallowed but does not fire the hook again.
        if (!autorepeat)
            queue([this] {
                if (onPasteLast)
                    onPasteLast();
            });
        return true;
    }
    if (key == KeyTable::R && !recording_ && m == (KeyTable::Control | KeyTable::Alt)) {
        if (!autorepeat)
            queue([this] {
                if (onSpeak)
                    onSpeak();
            });
        return true;
    }
    if (recording_)
        return false;

    const AppSettings *s = settings_;
    // Ctrl+Shift+C is the terminals' copy: both keys, mixed, make one series.
    const bool copyKey = m == KeyTable::ClipboardModifier || m == (KeyTable::ClipboardModifier | KeyTable::Shift);
    // Only real, non-autorepeated keyboard presses count toward the copy series.
    if (s->correctionShortcut() && key == KeyTable::C && s->correctionDoubleCopy() && copyKey && !autorepeat
        && pid == 0) {
        const qint64 now = clock();
        // Presses at 0, 300 and 600 ms give counts 1, 2, 3; a gap of 500 ms or more restarts the
        // series at 1.
        copyCount = (lastCopy && now - *lastCopy < kCopySeriesMs) ? copyCount + 1 : 1;
        lastCopy = now;
        if (copyCount == 1)
            gCopySeriesStart = time;
        // The third copy fires at once and resets the count, so the pending double-copy check then
        // finds 0 and does nothing.
        if (copyCount == 3) {
            copyCount = 0;
            lastCopy.reset();
            queue([this] {
                if (onTripleCopy)
                    onTripleCopy();
            });
        } else if (copyCount == 2) {
            queue(
                [this] {
                    // A third press, or a new series, within the 400 ms wait leaves copyCount
                    // other than 2 and cancels the double copy.
                    if (copyCount != 2)
                        return;
                    copyCount = 0;
                    lastCopy.reset();
                    if (onDoubleCopy)
                        onDoubleCopy();
                },
                kDoubleCopyDecisionMs);
        }
        return false; // the application still copies
    }
    // The single-chord correction shortcut is swallowed; autorepeats fire nothing.
    if (s->correctionShortcut() && !s->correctionDoubleCopy() && key == s->correctionKeyCode()
        && m == (s->correctionModifiers() & KeyTable::ModifierMask)) {
        if (!autorepeat)
            queue([this] {
                if (onCorrect)
                    onCorrect();
            });
        return true;
    }
    return false;
}

QString HotkeyMonitor::sourceLabel(qint64 pid) const
{
    // The posted-by-another-program value is checked before the pid < 1 keyboard case.
    if (pid == PostedByAnotherProgram)
        return QStringLiteral("XTEST");
    if (pid < 1)
        return QStringLiteral("clavier");
    if (pid == QCoreApplication::applicationPid())
        return QStringLiteral("Ombry Voice");
    return QStringLiteral("pid ") + QString::number(pid);
}

void HotkeyMonitor::handle(quint16 keyCode, quint64 raw, qint64 pid, qint64 state)
{
    const DictationKey key = settings_->key();
    if (keyCode != ::keyCode(key))
        return;
    // Whether the key is down is read from its own flag bit in the raw flags, not from the event
    // type.
    const bool down = (raw & flagBit(key)) != 0;
    Log::write(QStringLiteral("touche: %1 %2 (0x%3, source %4, état %5)")
                   .arg(rawValue(key), down ? QStringLiteral("enfoncée") : QStringLiteral("relâchée"),
                        QString::number(raw, 16), sourceLabel(pid), QString::number(state)));
    // Events posted by other programs are logged but give no edge; our own posted events pass.
    if (pid != 0 && pid != QCoreApplication::applicationPid())
        return; // posted by another program
    edge(down, clock());
}

void HotkeyMonitor::edge(bool down, qint64 moment, bool ordered)
{
    // Saved before arrive(), because the next state may no longer hold the early release.
    const std::optional<qint64> earlyRelease = edges_.earlyRelease;
    const KeyEdges::Outcome out = KeyEdges::arrive(edges_, down, moment, ordered);
    edges_ = out.next;
    const auto press = [this](qint64 at) {
        edgeAt_ = at;
        chordReported_ = false;
        if (onPress)
            onPress();
    };
    const auto release = [this](qint64 at) {
        edgeAt_ = at;
        if (onRelease)
            onRelease();
    };
    switch (out.step) {
    case KeyEdges::Step::None: break;
    case KeyEdges::Step::Press: press(moment); break;
    case KeyEdges::Step::Release: release(moment); break;
    // A release that arrived before its press: the press is applied now, and the release keeps its
    // earlier moment.
    case KeyEdges::Step::Tap:
        Log::write(QStringLiteral("touche: relâchement arrivé avant l'appui, appliqué après lui"));
        press(moment);
        release(earlyRelease.value_or(moment));
        break;
    case KeyEdges::Step::Repress:
        Log::write(QStringLiteral("touche: relâchement perdu, nouvel appui"));
        // edgeAt_ moves even when onLostRelease handles the lost release, and then no new press is
        // sent.
        edgeAt_ = moment;
        // What was recorded since the lost release is not pasted by this press.
        if (onLostRelease && onLostRelease())
            break;
        press(moment);
        break;
    }
}

// Drops any half-seen press or release, so the next edge is judged from a blank state.
void HotkeyMonitor::forgetKey()
{
    edges_ = {};
}
