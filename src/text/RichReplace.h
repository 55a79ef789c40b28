#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A replacement of a formatted selection that keeps the formatting of the
// words it leaves unchanged: the copy's HTML with only the changed words
// replaced, each run of changed words inside the formatting of the first word
// it replaces.
namespace RichReplace {

// The text of an HTML clipboard entry (UTF-8, or UTF-16 behind its byte order mark).
QString decode(const QByteArray &bytes);

// `html` (the copy of a selection whose plain text is `before`) with `before`'s
// words changed into `after`'s. None when the HTML's words are not
// `before`'s, when no word is left unchanged (a rewrite owes nothing to the
// old formatting), when the line breaks differ, or for an office suite's
// paragraphs, which keep their styles only through plain text: the plain text
// goes alone then.
// An office suite's HTML leaves `after`'s leading spaces out (see typedSpaces()).
std::optional<QString> replace(const QString &html, const QString &before, const QString &after);

// `plain` (an office suite's copy of a selection in a list) without the item
// labels it writes at the start of its lines ("    • ", "1. "), when the
// copy's `html` shows them as no text; otherwise `plain` as it is.
QString withoutLabels(const QString &plain, const QString &html);
// Whether a line of `plain` starts the way such a label does.
bool labelled(const QString &plain);

// What a paste over the selection (`before`, copied as `html`) would destroy,
// named for the user ("une note de bas de page"); none when nothing. The
// document is then left as it is.
std::optional<QString> obstacle(const QString &html, const QString &before);

// How many of `text`'s first characters, all spaces, go as typed keys before
// the paste of the rest with `html`: those an office suite's HTML leaves out.
// 0 for any other HTML, or when the spaces lead to another blank or to nothing.
qsizetype typedSpaces(const QString &text, const QString &html);
// `text`'s leading spaces, 0 when they lead to another blank or to nothing.
qsizetype leadingSpaces(const QString &text);

// Plain `text` as HTML that shows the same: characters escaped, line breaks as
// breaks, spaces that HTML would fold away (at the ends, in runs) kept as
// non-breaking ones. A browser pastes it after a link, not into it.
QString fromPlain(const QString &text);

} // namespace RichReplace
