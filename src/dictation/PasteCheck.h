#pragma once

#include <QList>
#include <QString>

#include <optional>

// Whether the focused field kept the whole of a paste: a field that takes fewer
// characters (a length limit) keeps a part and drops the rest without a word.
// Told by the field's character count, read before the paste and again after
// it until it settles.
namespace PasteCheck {

// The focused field as one read tells it.
struct Read
{
    QString element; // which element (empty when unknown)
    std::optional<int> characters;
};

enum class Step { ReadAgain, Unknown, Whole, Part };
struct Verdict
{
    Step step = Step::Unknown;
    int kept = 0;
    int sent = 0;
};

// `before` the paste of `sent` characters, `after` the reads since, oldest
// first. The count settles when two reads in a row agree; a field that lost
// the focus, shrank, or whose count never moved tells nothing (an office
// suite's cell editor may tell its count before the paste long after it).
Verdict judge(const Read &before, int sent, const QList<Read> &after);

// The journal line of a verdict; empty when there is nothing to say.
QString line(const Verdict &verdict);

// Reads after the paste, and the time between two.
constexpr int kReads = 8;
constexpr int kReadIntervalMs = 150;

} // namespace PasteCheck
