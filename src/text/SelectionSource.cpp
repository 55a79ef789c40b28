#include "text/SelectionSource.h"

#include "model/TextUtil.h"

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

} // namespace

bool needsPrimary(const std::optional<QString> &accessible, bool terminal)
{
    return terminal || !accessible || (!blank(accessible) && decorations(*accessible) > 0);
}

Choice choose(const std::optional<QString> &accessible, const std::optional<QString> &primary, bool terminal)
{
    if (!blank(accessible)) {
        if (!blank(primary) && decorations(*accessible) > decorations(*primary)
            && letters(*accessible) == letters(*primary))
            return {From::Primary, *primary};
        return {From::Accessibility, *accessible};
    }
    if ((terminal || !accessible) && !blank(primary))
        return {From::Primary, *primary};
    return {};
}

} // namespace SelectionSource
