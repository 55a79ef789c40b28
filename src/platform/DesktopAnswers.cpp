/*
 * Keeps this run's portal answers in one function-local State. Each setter copies it, changes one
 * part and hands it to change(), which emits the notifier's changed() only when the state really
 * differs.
 */
#include "platform/DesktopAnswers.h"

namespace DesktopAnswers {
namespace {

State &state()
{
    static State s;
    return s;
}

void change(const State &next)
{
    // Comparing whole states keeps a repeated answer from emitting changed() again.
    if (state() == next)
        return;
    state() = next;
    Q_EMIT notifier()->changed();
}

} // namespace

State current()
{
    return state();
}

void setShortcuts(Shortcuts answer)
{
    State next = state();
    next.shortcuts = answer;
    change(next);
}

void setTyping(Typing answer, bool remembered)
{
    State next = state();
    next.typing = answer;
    next.typingRemembered = remembered;
    change(next);
}

Notifier *notifier()
{
    static Notifier n;
    return &n;
}

} // namespace DesktopAnswers
