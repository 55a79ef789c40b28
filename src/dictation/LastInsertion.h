#pragma once

#include <QString>

#include <optional>

// What was last put before the caret, in the one window where something was
// last put: the end of the program's own insertion, or the user's last key
// there when it typed a letter, a space or a line break. Where the character
// before the caret cannot be read (a word processor, a terminal, a browser
// that shows no accessibility tree), it stands for it, until a key whose
// effect is not known (an arrow, a deletion, a shortcut) is pressed in that
// window: the caret may then be anywhere.
class LastInsertion
{
public:
    // `window` names the window that received `text`; empty when unknown, and
    // then nothing is remembered.
    void inserted(const QString &window, const QString &text);
    // The user pressed a key in `window` that typed `character`, or one whose
    // effect is not known (none). An empty `window` forgets every window.
    void typed(const QString &window, const std::optional<QString> &character = std::nullopt);
    void forget();

    // The last character put into `window`, when no key of unknown effect
    // came after it there.
    std::optional<QString> lastCharacter(const QString &window) const;
    bool empty() const { return window_.isEmpty(); }

    // What a key (the program's key vocabulary, with its modifier flags) types
    // before the caret, in the terms of the character before it: a letter
    // ("a"), a space or a line break; none for any other key.
    static std::optional<QString> typedBy(quint16 key, quint64 flags);
    // Whether a key leaves no selection behind the caret: it types, deletes,
    // cuts, pastes or moves the caret. Selecting or copying keys do not.
    static bool leavesNoSelection(quint16 key, quint64 flags);

private:
    QString window_;
    QString last_;
};
