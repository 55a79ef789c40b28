#include "text/SelectionSource.h"

#include "model/TextUtil.h"

#include <QStringList>

#include <utility>

namespace SelectionSource {
namespace {

bool blank(const std::optional<QString> &text)
{
    return !text || TextUtil::trimmed(*text).isEmpty();
}

// Characters that accessible text puts in for what is not text: the object
// replacement character and the list markers browsers and office suites
// expose as text.
bool decoration(char16_t c)
{
    switch (c) {
    case u'\uFFFC':
    case u'\u2022': // •
    case u'\u25E6': // ◦
    case u'\u2023': // ‣
    case u'\u2043': // ⁃
    case u'\u2219': // ∙
    case u'\u25AA': // ▪
    case u'\u25AB': // ▫
    case u'\u25CF': // ●
    case u'\u25CB': // ○
    case u'\u25A0': // ■
    case u'\u25A1': // □
        return true;
    default:
        return false;
    }
}

qsizetype decorations(const QString &text)
{
    qsizetype n = 0;
    for (const QChar c : text)
        n += decoration(c.unicode()) ? 1 : 0;
    return n;
}

// The words of a text without its blanks and decorations: what two readings of
// one selection share.
QString letters(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text)
        if (!decoration(c.unicode()) && !TextUtil::isWhiteSpace(c.unicode()))
            kept.append(c);
    return kept;
}

// The lines of a reading, each as its words without decorations, empty lines
// dropped: an office suite's copy and its accessible paragraph lay out one
// list item differently, and blanks differ between readings.
QString lines(const QString &text)
{
    QStringList kept;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        QStringList words;
        QString word;
        for (const QChar c : QString(line + QLatin1Char(' '))) {
            if (TextUtil::isWhiteSpace(c.unicode())) {
                if (!word.isEmpty())
                    words << std::exchange(word, QString());
            } else if (!decoration(c.unicode())) {
                word.append(c);
            }
        }
        if (!words.isEmpty())
            kept << words.join(QLatin1Char(' '));
    }
    return kept.join(QLatin1Char('\n'));
}

// Whether `accessible` is only the first or last paragraph's part of `primary`:
// an office suite tells the selection of the focused paragraph alone.
bool partOf(const QString &accessible, const QString &primary)
{
    const QString part = lines(accessible);
    const QString whole = lines(primary);
    if (part.isEmpty() || part.size() >= whole.size())
        return false;
    return whole.endsWith(QLatin1Char('\n') + part) || whole.startsWith(part + QLatin1Char('\n'));
}

} // namespace

bool needsPrimary(const std::optional<QString> &accessible, bool terminal)
{
    // A selection told in full may still be one paragraph's part of it.
    return terminal || !accessible || !blank(accessible);
}

Choice choose(const std::optional<QString> &accessible, const std::optional<QString> &primary, bool terminal)
{
    if (!blank(accessible)) {
        if (!blank(primary) && decorations(*accessible) > decorations(*primary)
            && letters(*accessible) == letters(*primary))
            return {From::Primary, *primary};
        if (!blank(primary) && partOf(*accessible, *primary))
            return {From::Primary, *primary};
        return {From::Accessibility, *accessible};
    }
    if ((terminal || !accessible) && !blank(primary))
        return {From::Primary, *primary};
    return {};
}

bool agree(const QString &read, const QString &copied)
{
    return lines(read) == lines(copied);
}

} // namespace SelectionSource
