#pragma once

#include <QString>

#include <optional>

// Which of the places that hold the user's selection is believed: the focused
// element's accessible text, or PRIMARY of the application in front.
namespace SelectionSource {

enum class From { Nothing, Accessibility, Primary };

struct Choice
{
    From from = From::Nothing;
    QString text;
};

// Whether PRIMARY is worth reading for this accessible answer (none: no
// element with a text interface, or it could not be read): unless it says
// that nothing is selected, PRIMARY may hold more of the selection.
bool needsPrimary(const std::optional<QString> &accessible, bool terminal);

// `accessible` as above; `primary` is PRIMARY when the application in front
// holds it. A readable element that says nothing is selected wins over
// PRIMARY, which some applications keep after their selection went away,
// except in a terminal, whose accessible side may not tell its selection.
// When both hold the same words, PRIMARY wins over an accessible text carrying
// object or bullet characters it does not have (a list marker read along),
// and over one that is only its first or last paragraph's part (an office
// suite's paragraph in focus): a selection is acted on as far as it was read.
Choice choose(const std::optional<QString> &accessible, const std::optional<QString> &primary, bool terminal);

// Whether two readings of a selection (the one acted on, and the copy made
// to replace it) hold the same lines, blanks and list markers aside.
bool agree(const QString &read, const QString &copied);

} // namespace SelectionSource
