/*
 * Puts a corrected text back where a selection was. fit trims the correction and, when the
 * selection is not a whole sentence, lowers a capital the selection did not start with and drops
 * end punctuation it did not end with. keepBlanks skips both checks. Both then wrap the result in
 * the selection's own leading and trailing blanks. wholeSentence looks past quotes, brackets and
 * spaces at both ends before it tests the first letter and the last mark.
 */
#include "text/SelectionFit.h"

#include "model/TextUtil.h"
#include "text/Chars.h"

namespace SelectionFit {
namespace {

// The run of blanks at the start of the text; the whole text when it is all blank.
QString leading(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && TextUtil::isWhiteSpace(text.at(i).unicode()))
        ++i;
    return text.left(i);
}

QString trailing(const QString &text)
{
    qsizetype i = text.size();
    while (i > 0 && TextUtil::isWhiteSpace(text.at(i - 1).unicode()))
        --i;
    return text.mid(i);
}

bool opening(QChar c)
{
    // Spaces and no-break spaces count as opening, so a blank after a quote is skipped along with
    // the quote.
    return c == QLatin1Char('"') || c == QChar(0x00AB) || c == QChar(0x201C) || c == QLatin1Char('(')
           || c == QLatin1Char('[') || c == QLatin1Char('\'') || c == QChar(0x2018) || c == QChar(0x00A0)
           || c == QLatin1Char(' ');
}

bool closing(QChar c)
{
    return c == QLatin1Char('"') || c == QChar(0x00BB) || c == QChar(0x201D) || c == QLatin1Char(')')
           || c == QLatin1Char(']') || c == QLatin1Char('\'') || c == QChar(0x2019) || c == QChar(0x00A0)
           || c == QLatin1Char(' ');
}

bool finalMark(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?') || c == QChar(0x2026);
}

// Marks a correction may add at the end of a fragment.
bool addedMark(QChar c)
{
    return finalMark(c) || c == QLatin1Char(';') || c == QLatin1Char(':') || c == QLatin1Char(',')
           || c == QChar(0x00A0) || c == QChar(0x202F) || c == QLatin1Char(' ');
}

} // namespace

bool wholeSentence(const QString &selection)
{
    const QString core = TextUtil::trimmed(selection);
    qsizetype start = 0;
    while (start < core.size() && opening(core.at(start)))
        ++start;
    qsizetype end = core.size();
    while (end > start && closing(core.at(end - 1)))
        --end;
    // Example: « Oui. » skips the guillemet and space on both sides, then finds a capital O and a
    // full stop, so it is a sentence. start < end rejects an empty selection or one made only of
    // quotes.
    return start < end && Chars::startsUpper(core.mid(start)) && finalMark(core.at(end - 1));
}

QString fit(const QString &selection, const QString &corrected)
{
    QString core = TextUtil::trimmed(corrected);
    const QString original = TextUtil::trimmed(selection);
    if (core.isEmpty())
        return selection;
    if (!wholeSentence(selection)) {
        // A capital the fragment did not start with.
        const char32_t was = Chars::firstCodePoint(original);
        const char32_t now = Chars::firstCodePoint(core);
        if (Chars::isLetter(was) && Chars::isLower(was) && Chars::isUpper(now)) {
            // A code point outside the BMP takes two UTF-16 units, so both are dropped before the
            // lowered letter goes in.
            const qsizetype width = QChar::requiresSurrogates(now) ? 2 : 1;
            core = QString::fromUcs4(&now, 1).toLower() + core.mid(width);
        }
        // Final punctuation it did not end with.
        if (!original.isEmpty() && !addedMark(original.back()) && !closing(original.back())) {
            qsizetype end = core.size();
            while (end > 0 && addedMark(core.at(end - 1)))
                --end;
            if (end > 0)
                core.truncate(end);
        }
    }
    return leading(selection) + core + trailing(selection);
}

QString keepBlanks(const QString &selection, const QString &result)
{
    return leading(selection) + TextUtil::trimmed(result) + trailing(selection);
}

} // namespace SelectionFit
