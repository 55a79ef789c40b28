#include "dictation/LastInsertion.h"

#include "platform/KeyTable.h"

#include <QTextBoundaryFinder>

#include <X11/keysym.h>

void LastInsertion::inserted(const QString &window, const QString &text)
{
    if (window.isEmpty() || text.isEmpty()) {
        forget();
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype end = text.size();
    const qsizetype start = finder.toPreviousBoundary();
    window_ = window;
    last_ = text.mid(start < 0 ? end - 1 : start);
}

void LastInsertion::typed(const QString &window, const std::optional<QString> &character)
{
    if (!window.isEmpty() && character) {
        window_ = window;
        last_ = *character;
    } else if (window.isEmpty() || window == window_) {
        forget();
    }
}

void LastInsertion::forget()
{
    window_.clear();
    last_.clear();
}

std::optional<QString> LastInsertion::lastCharacter(const QString &window) const
{
    if (window.isEmpty() || window != window_)
        return std::nullopt;
    return last_;
}

std::optional<QString> LastInsertion::typedBy(quint16 key, quint64 flags)
{
    // A shortcut types nothing, or something of its own.
    if (flags & (KeyTable::Control | KeyTable::Alt | KeyTable::Super))
        return std::nullopt;
    const unsigned long keysym = KeyTable::keysymFor(key);
    // Letters are letters on every layout's keys; a digit or sign key gives
    // another sign with Shift or on another layout.
    if (keysym >= XK_a && keysym <= XK_z)
        return QStringLiteral("a");
    if (keysym == XK_space)
        return QStringLiteral(" ");
    if (keysym == XK_Return || keysym == XK_KP_Enter)
        return QStringLiteral("\n");
    return std::nullopt;
}

bool LastInsertion::leavesNoSelection(quint16 key, quint64 flags)
{
    if (typedBy(key, flags))
        return true;
    if (flags & (KeyTable::Alt | KeyTable::Super))
        return false;
    const bool control = flags & KeyTable::Control;
    const bool shift = flags & KeyTable::Shift;
    const unsigned long keysym = KeyTable::keysymFor(key);
    // Alone, by word or as a cut (Shift+Delete); Ctrl+Shift+Delete is a
    // browser's own dialog.
    if (keysym == XK_BackSpace || keysym == XK_Delete)
        return !(control && shift);
    if (keysym == XK_Insert)
        return shift && !control;
    // Moving the caret, alone or by word, drops a field's selection; with
    // Shift it extends it.
    if (keysym == XK_Left || keysym == XK_Right || keysym == XK_Up || keysym == XK_Down || keysym == XK_Home
        || keysym == XK_End || keysym == XK_Page_Up || keysym == XK_Page_Down)
        return !shift;
    // Cut, and paste with or without its formatting.
    return control && ((keysym == XK_x && !shift) || keysym == XK_v);
}
