#pragma once

#include <QString>

#include <optional>

// The program's own latest insertion into a window. Where the character before
// the caret cannot be read (a word processor, a terminal), the end of that
// insertion stands for it, until the user presses a key in that window: the
// caret may then be anywhere.
class LastInsertion
{
public:
    // `window` names the window that received `text`; empty when unknown, and
    // then nothing is remembered.
    void inserted(const QString &window, const QString &text);
    // The user pressed a key in `window` (empty when unknown: forgets too).
    void typed(const QString &window);
    void forget();

    // The last character of the latest insertion into `window`, when no key of
    // the user's came after it there.
    std::optional<QString> lastCharacter(const QString &window) const;
    bool empty() const { return window_.isEmpty(); }

private:
    QString window_;
    QString last_;
};
