#pragma once

#include <QObject>

// What the desktop's portals answered in this run, for the texts that say what
// works: the shortcuts' binding and the keyboard's session.
namespace DesktopAnswers {

enum class Shortcuts {
    NotAsked, // no portal for them in this session
    Pending,  // asked, not answered yet
    Bound,
    Refused,  // cancelled by the user or the portal
    Empty,    // answered without binding the dictation key (no dialog)
    Keyless,  // the dictation shortcut bound without a key
};

enum class Typing {
    NotAsked, // no portal keyboard, or not asked yet
    Pending,
    Granted,
    Refused,  // the user cancelled the dialog, or the session closed
};

struct State
{
    Shortcuts shortcuts = Shortcuts::NotAsked;
    Typing typing = Typing::NotAsked;
    // The desktop handed back a token: the next start will not ask again.
    bool typingRemembered = false;

    bool operator==(const State &) const = default;
};

State current();
void setShortcuts(Shortcuts answer);
void setTyping(Typing answer, bool remembered = false);

// Emits changed() after each set that changes something. Main thread.
class Notifier : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void changed();
};
Notifier *notifier();

} // namespace DesktopAnswers
