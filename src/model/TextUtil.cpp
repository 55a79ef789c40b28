/*
 * Text helpers for trimming, counting and French wording. White space is tested one UTF-16 unit at
 * a time against a fixed Unicode White_Space list, and user-perceived characters are counted with
 * Qt's grapheme boundary finder. The count helpers pick a singular or plural noun and join it to a
 * plain or French-grouped number.
 */
#include "model/TextUtil.h"

#include <QLocale>
#include <QStringView>
#include <QTextBoundaryFinder>

namespace TextUtil {

bool isWhiteSpace(char32_t c)
{
    // U+2000 to U+200A, the typographic spaces, are caught by the range in the default branch
    // rather than listed.
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isLineBreak(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

namespace {

// Skips from both ends while strip holds, then copies the middle once; an all-stripped text ends
// with begin equal to end and gives an empty string.
template<typename Pred>
QString trimmedBy(const QString &text, Pred strip)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // All characters trimmed here are in the BMP, so UTF-16 units suffice.
    while (begin < end && strip(char32_t(text.at(begin).unicode())))
        ++begin;
    while (end > begin && strip(char32_t(text.at(end - 1).unicode())))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString trimmed(const QString &text)
{
    return trimmedBy(text, isWhiteSpace);
}

QString trimmedSpaces(const QString &text)
{
    return trimmedBy(text, [](char32_t c) { return c == ' ' || c == '\t'; });
}

QString trimmedBlanks(const QString &text)
{
    return trimmedBy(text, [](char32_t c) { return isWhiteSpace(c) && !isLineBreak(c); });
}

qsizetype wordCount(const QString &text)
{
    qsizetype count = 0;
    bool inWord = false;
    // A word starts at each non-space unit that follows a space or the start, so "  un  deux "
    // counts 2. Surrogate halves are never spaces, so they stay inside words.
    for (const QChar ch : text) {
        const bool space = isWhiteSpace(ch.unicode());
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

QString firstCharacters(const QString &text, qsizetype n)
{
    if (n <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    // Each boundary passed is one more cluster. Running out before n means the text is shorter, so
    // all of it is returned: for "ab" and n = 3 the third call gives -1.
    while (taken < n) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        ++taken;
    }
    return text.left(finder.position());
}

qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString agreeing(qint64 count, const QString &singular, const QString &plural)
{
    // Singular for -1, 0 and 1 and plural beyond, so "0 faute" and "-1 faute" but "2 fautes".
    return count > -2 && count < 2 ? singular : plural;
}

QString counted(qint64 count, const QString &singular, const QString &plural)
{
    return QString::number(count) + QLatin1Char(' ') + agreeing(count, singular, plural);
}

QString grouped(qint64 n)
{
    static const QLocale french(QLocale::French, QLocale::France);
    const QString text = french.toString(n);
    // Falls back to the plain digits if the locale gives nothing.
    return text.isEmpty() ? QString::number(n) : text;
}

QString shownCount(qint64 count, const QString &singular, const QString &plural)
{
    return grouped(count) + QLatin1Char(' ') + agreeing(count, singular, plural);
}

QString characters(const QString &text)
{
    return counted(characterCount(text), QStringLiteral("caractère"), QStringLiteral("caractères"));
}

QString spaced(const QStringList &parts)
{
    // Empty parts are dropped so no double space appears: {"a", "", "b"} gives "a b".
    QStringList kept;
    for (const QString &part : parts)
        if (!part.isEmpty())
            kept << part;
    return kept.join(QLatin1Char(' '));
}

bool sameText(const QString &a, const QString &b)
{
    // The plain comparison first spares the normalisation when the strings are already identical.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace TextUtil
