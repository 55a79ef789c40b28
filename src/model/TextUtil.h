#pragma once

#include <QString>
#include <QStringList>

// Small text helpers shared by every module.
namespace TextUtil {

// Trims white space and line breaks (every Unicode White_Space character).
QString trimmed(const QString &text);
// Trims spaces and tabs only.
QString trimmedSpaces(const QString &text);
// Trims blanks (horizontal white space) but not line breaks.
QString trimmedBlanks(const QString &text);

// Number of pieces of `text` split at every white-space or line-break character,
// empty pieces dropped.
qsizetype wordCount(const QString &text);

// The first `n` user-perceived characters (grapheme clusters) of `text`.
QString firstCharacters(const QString &text, qsizetype n);
// Number of grapheme clusters.
qsizetype characterCount(const QString &text);

// The French noun that agrees with `count`: singular below two ("0 faute",
// "1 mot"), plural from two on.
QString agreeing(qint64 count, const QString &singular, const QString &plural);
// `count` written plainly, a blank and the agreeing noun: "1 mot", "3 mots"
// (the journal's form).
QString counted(qint64 count, const QString &singular, const QString &plural);
// `n` as shown to the user, thousands grouped in French: "168 000".
QString grouped(qint64 n);
// counted() as shown to the user: "168 000 mots".
QString shownCount(qint64 count, const QString &singular, const QString &plural);
// The length of `text` in user-perceived characters: "1 caractère", "12 caractères".
QString characters(const QString &text);
// The non-empty `parts`, a space between each.
QString spaced(const QStringList &parts);

// Equality after NFC normalisation.
bool sameText(const QString &a, const QString &b);

// Whether `c` is a Unicode White_Space character (line breaks included).
bool isWhiteSpace(char32_t c);
// Whether `c` is a line break (LF, VT, FF, CR, NEL, LS, PS).
bool isLineBreak(char32_t c);

} // namespace TextUtil
