#pragma once

#include "dictation/KeyEdges.h"
#include "platform/PortalShortcuts.h"
#include "platform/SessionRoutes.h"
#include "platform/X11InputHub.h"

class AppSettings;
class CompositorEscape;
namespace EvdevKeys {
class Reader;
}

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// The keyboard of the whole session for the dictation pipeline: the dictation
// key's press and release (one of each, however many modifier events arrive),
// the fixed shortcuts (Ctrl+Alt+V, Ctrl+Alt+R, Escape during a dictation, the
// user's correction shortcut, Ctrl+C pressed two or three times) and the flags
// of the last modifier change. Owned by the dictation controller.
class HotkeyMonitor final : public QObject
{
    Q_OBJECT

public:
    // Process id given for a key that another program posted through XTEST;
    // X11 does not say which program that was.
    static constexpr qint64 PostedByAnotherProgram = -1;

    // Follows the shortcuts chosen in `settings`.
    explicit HotkeyMonitor(AppSettings *settings, QObject *parent = nullptr);
    ~HotkeyMonitor() override;

    std::function<void()> onPress;      // the dictation key went down
    std::function<void()> onRelease;    // the dictation key went up
    std::function<void()> onCorrect;    // the user's correction shortcut
    std::function<void()> onDoubleCopy; // Ctrl+C twice
    std::function<void()> onTripleCopy; // Ctrl+C three times
    std::function<void()> onSpeak;      // Ctrl+Alt+R
    std::function<void()> onTranslate;  // the action "traduire"
    std::function<void()> onCancel;     // Escape while the controller holds it
    std::function<void()> onPasteLast;  // Ctrl+Alt+V
    // Another key went down while the dictation key was held, within 0.6 s of
    // its press: the key was part of a chord, not a dictation.
    std::function<void()> onChord;
    // The dictation key went down again while held: its release never came.
    // True when the hook dealt with the press (a recording dropped).
    std::function<bool()> onLostRelease;
    // Pointer buttons are watched only while someone needs them.
    void setWatchPointer(bool on) { hub_.setWatchButtons(on); }

    // Copy series.
    std::optional<qint64> lastCopy; // monotonic ms of the last counted Ctrl+C
    int copyCount = 0;
    // Server time of the first copy key of the latest series (0 when unknown):
    // the clipboard counts as the user's copy only if it changed hands since.
    static quint64 copySeriesStart();

    // True while the settings' shortcut recorder listens: the fixed shortcuts
    // and the correction shortcut are then let through.
    bool recording() const { return recording_; }
    void setRecording(bool on);

    // Set by the controller while Escape can cancel its dictation (recording,
    // on-device transcription): Escape is then swallowed.
    bool dictating() const { return dictating_; }
    void setDictating(bool on);

    // The program's actions, as the desktop's shortcuts and `--action` name them.
    static const QStringList &actionNames();
    // Drives the dictation as the keys do ("dictee-debut" is the dictation
    // key's press…); false for an unknown name. `moment` is when the key event
    // happened, on clock(); now when not given.
    bool perform(const QString &action, std::optional<qint64> moment = std::nullopt);
    // When the edge being reported to onPress or onRelease happened, on clock().
    qint64 edgeAt() const { return edgeAt_; }
    // Forgets the held key: after a cancel the next press starts afresh.
    void forgetKey();

    // The program the compositor's bindings run (`--action`); this one's own
    // path unless set before start().
    void setActionProgram(const QString &path) { actionProgram_ = path; }

    // Where the keys come from; the session's route unless set before start().
    void setRoute(SessionRoutes::Keys route) { route_ = route; }
    SessionRoutes::Keys route() const;
    // What the portal is asked to bind, with the triggers we would like.
    QList<PortalShortcuts::Shortcut> portalShortcuts() const;

    // Starts listening (grabs included); logs whether global keys are available.
    void start();
    // Stops, forgets the held key, starts again.
    void restart();
    // Releases the grabs and stops listening (quitting).
    void stop();
    bool active() const;
    // Whether something hands us the dictation key: on the compositor's
    // bindings route, once a binding of ours is seen in its configuration or
    // has run.
    bool keyWatched() const;
    // Whether the dictation comes from a desktop shortcut of the user's that
    // toggles it (`--action dictee-basculer`), seen in this run or an earlier
    // one on this desktop: the dictation key itself does nothing then.
    bool togglesByShortcut() const { return toggles_; }
    // Whether the keys themselves are seen (X11, the keyboards read directly),
    // so that Ctrl+C pressed twice or held keys can be told.
    bool keysSeen() const;

    // The flags of the last modifier change (KeyTable vocabulary).
    static quint64 liveFlags();

    // Actions queued and not yet run, those a decision holds back included
    // (two copies wait for a third): none means every key seen was acted on.
    int pendingActions() const { return pending_; }

    // The key combinations swallowed now.
    QList<X11InputHub::Grab> wantedGrabs() const;
    // Whether the server refused to give us this exact combination (another
    // program holds it): the shortcut cannot fire.
    bool refuses(quint16 key, quint64 modifiers) const;

    // The keyboard front end, called with each event (public for tests).
    // A modifier change: stores the flags and queues handle().
    void modifierChange(quint16 key, quint64 flags, qint64 pid, qint64 state);
    // A key down: decides at once whether it is swallowed, queues the action.
    // `time` is the server's time of the key.
    bool keyDown(quint16 key, quint64 flags, bool autorepeat, qint64 pid, quint64 time = 0);
    // The dictation key's edges.
    void handle(quint16 keyCode, quint64 raw, qint64 pid, qint64 state);

    // Monotonic milliseconds (tests may replace it).
    std::function<qint64()> clock;

Q_SIGNALS:
    // What refuses() answers may have changed.
    void refusedChanged();
    // Observed only, never swallowed, queued to the main loop: any key going
    // down (not repeats), and any pointer button going down while watched.
    void keyObserved(quint16 key);
    // The user pressed a key that went to the window in front (not one of our
    // shortcuts, not a repeat, not posted by a program), with its flags and
    // the X server's time of it (0 when not known).
    void typed(quint16 key, quint64 flags, quint64 time);
    void pointerPressed(int button);
    // What keyWatched() answers may have changed.
    void keyWatchChanged();

private:
    bool decide(quint16 key, quint64 flags, bool autorepeat, qint64 pid, quint64 time);
    void updateGrabs();
    void queue(std::function<void()> action, int delayMs = 0);
    void noteOtherKey();
    QString sourceLabel(qint64 pid) const;
    // The dictation key went down or up, once per change.
    // `ordered`: from a source whose edges come in the order they happened.
    void edge(bool down, qint64 moment, bool ordered = true);
    bool startEvdev();
    void startPortal();
    void startActions();
    void noteBinding();
    void noteToggle(bool toggle);
    void recallToggle();

    AppSettings *settings_;
    X11InputHub hub_;
    std::optional<SessionRoutes::Keys> route_;
    std::unique_ptr<EvdevKeys::Reader> evdev_;
    std::unique_ptr<PortalShortcuts> portal_;
    std::unique_ptr<CompositorEscape> escape_;
    bool bindingSeen_ = false;
    bool toggles_ = false;
    QString actionProgram_;
    bool recording_ = false;
    bool dictating_ = false;
    KeyEdges::State edges_;
    qint64 edgeAt_ = 0;
    bool chordReported_ = false;
    int pending_ = 0; // actions queued and not yet run
};
