#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The focused element of the desktop through AT-SPI. Every query runs on one
// worker thread with its own GLib context and is waited for at most `timeoutMs`,
// so a hung application costs the caller that long and no more. Without an
// accessibility bus every query answers none. Password fields are never read,
// and this process's own windows are never queried (they answer on the very
// thread that would be waiting).
namespace Accessibility {

// Starts the worker, connects to the accessibility bus and walks the desktop once,
// in the background, so that the first real query finds everything warm.
void warmUp();

// True once the bus answered; false while unknown or when there is none.
bool available();

// The selected text of the focused element; may be empty. None when there is no
// focused element, it holds no text, it is a password field, or time ran out.
std::optional<QString> selectedText(int timeoutMs = 400);

// The same as selectedText(), without waiting: `done` runs once on the main
// thread, with the answer or, `timeoutMs` after the call at the latest, none.
// Called on the main thread.
void readSelectedText(int timeoutMs, std::function<void(std::optional<QString>)> done);

// Whether the focused element takes text; none when it cannot tell.
std::optional<bool> focusedIsEditable(int timeoutMs = 400);

// What one walk found: the answers of selectedText() and focusedIsEditable().
struct FocusRead
{
    std::optional<QString> selected;
    std::optional<bool> editable;
    // The character just before the caret; none when unknown or at the start.
    std::optional<QString> beforeCaret;
    // The caret right at the end of a link or other inline element, and what
    // follows that element (EmbeddedText::Before::afterInline).
    bool endOfInline = false;
    std::optional<QString> afterInline;
    // Which element answered (its bus and path; empty when none), and how
    // many characters its text holds: a paste's effect is read by them.
    QString element;
    std::optional<int> characters;
};

// selectedText() and focusedIsEditable() at once, without blocking the caller:
// the task ends on the main thread with the answer or, `timeoutMs` after the
// call at the latest, with none. Main thread.
QCoro::Task<FocusRead> readFocus(int timeoutMs = 400);

// The same without a task: `done` runs once on the main thread, with the
// answer or, `timeoutMs` after the call at the latest, with none. Main thread.
void readFocus(int timeoutMs, std::function<void(FocusRead)> done);

// The application whose window is active, as the accessibility bus last told:
// for desktops that tell no one else which window is in front.
struct ActiveApplication
{
    qint64 pid = 0;
    QString name;   // the application's accessible name
};
// What the bus says of a window, as much as tells whether it may stand for
// the application in front.
struct WindowSeen
{
    qint64 pid = 0;   // its application's process; 0 when unknown
    bool active = false;
    bool defunct = false;
};
// Whether it may: active, still there, of a known process, and not one of the
// compositor's own windows. A desktop shell's window is marked active while a
// window the bus cannot see (a terminal) has the keyboard: taken, the paste
// would go to an unknown window as if it were known.
bool mayBeFront(const WindowSeen &window, std::optional<qint64> compositorPid);

// Starts following window activations (once, in the background); until then,
// and without a bus, there is none.
void followActiveWindow();
// Waits at most `waitMs` for the first look at the desktop's windows when it is
// not done yet (the program follows them from start-up, so rarely). The window
// is asked whether it is still there and active, for `kActiveCheckMs` at most:
// none when it is gone or does not answer.
inline constexpr int kActiveCheckMs = 1000;
std::optional<ActiveApplication> activeApplication(int waitMs = 0);

// Queries asked and not yet answered, blocking or not. Tests tell by it whether
// the main thread still runs while a query waits.
int waiting();

} // namespace Accessibility
