/*
 * Rebuilds readable text from accessible trees in which each embedded element stands as one object
 * character. resolveIn walks a range and replaces each object character with what element() gives:
 * the child's selected ranges, or its whole text, one level deeper. Block children are set apart
 * by line breaks. A Walk budget shared by the whole call and a depth cap stop the walk on
 * oversized trees, and any child that cannot be found makes the whole result none. characterBefore
 * follows the caret down through the elements to tell what a paste would see.
 */
#include "platform/EmbeddedText.h"

namespace EmbeddedText {
namespace {

// Depth past 24 levels makes resolveIn give none.
constexpr int kMaxDepth = 24;

struct Walk
{
    // Shared by all the recursion of one resolve() call; each resolveIn spends one, so a walk past
    // 2000 elements gives none.
    int budget = 2000; // elements visited at most
};

void appendBlock(QString &out, const QString &block)
{
    // A line break is added before the block unless the output is empty or already ends with one,
    // so breaks are never doubled.
    if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    out += block;
}

std::optional<QString> resolveIn(Node &node, Range range, int depth, Walk &walk);

// What the element behind one object character contributes.
std::optional<QString> element(Node &child, int depth, Walk &walk)
{
    const QList<Range> selected = child.selections();
    // An element that reports selections contributes only those, concatenated in order; with none,
    // its whole text from 0 to its count.
    QList<Range> ranges = selected;
    if (ranges.isEmpty())
        ranges.append(Range{0, child.characterCount()});
    QString out;
    for (const Range &range : ranges) {
        const std::optional<QString> part = resolveIn(child, range, depth + 1, walk);
        if (!part)
            return std::nullopt;
        out += *part;
    }
    return out;
}

std::optional<QString> resolveIn(Node &node, Range range, int depth, Walk &walk)
{
    if (depth > kMaxDepth || --walk.budget < 0)
        return std::nullopt;
    const std::optional<QString> raw = node.text(range.start, range.end);
    if (!raw)
        return QString(); // an element without text (an image) shows no text either
    // Without object characters the node's text is returned as it came.
    if (!raw->contains(kObject))
        return raw;
    QString out;
    bool breakBefore = false; // the previous piece was a block
    int offset = range.start;
    // Offsets count characters (code points), the string UTF-16 units.
    for (qsizetype i = 0; i < raw->size(); ++i, ++offset) {
        const QChar c = raw->at(i);
        if (c != QChar(kObject)) {
            // A plain character after a block gets a line break first, unless it is one itself.
            // For example, a block "Titre" followed by "x" gives "Titre\nx".
            if (breakBefore && !out.isEmpty() && !out.endsWith(QLatin1Char('\n')) && c != QLatin1Char('\n'))
                out += QLatin1Char('\n');
            breakBefore = false;
            out += c;
            // A surrogate pair counts as one character in offset but takes two QChars, so the low
            // half is copied here to keep offset in step.
            if (c.isHighSurrogate() && i + 1 < raw->size() && raw->at(i + 1).isLowSurrogate())
                out += raw->at(++i);
            continue;
        }
        // offset is the object character's position in the node, which is what embedded() expects.
        std::unique_ptr<Node> child = node.embedded(offset);
        if (!child)
            return std::nullopt;
        const std::optional<QString> text = element(*child, depth, walk);
        if (!text)
            return std::nullopt;
        // An element with no text is dropped and leaves breakBefore as it was.
        if (text->isEmpty())
            continue;
        if (child->isBlock()) {
            appendBlock(out, *text);
            breakBefore = true;
        } else {
            // Inline text that follows a block also starts on a new line.
            if (breakBefore && !out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
                out += QLatin1Char('\n');
            breakBefore = false;
            out += *text;
        }
    }
    return out;
}

} // namespace

std::optional<QString> resolve(Node &node, Range range)
{
    Walk walk;
    std::optional<QString> text = resolveIn(node, range, 0, walk);
    // Whatever still stands for an element was not read.
    if (text && text->contains(kObject))
        return std::nullopt;
    return text;
}

std::optional<QString> selectedText(Node &node)
{
    QString joined;
    // Each selection is resolved on its own and joined with nothing between. One unreadable range
    // makes the whole result none; no selection gives an empty string.
    for (const Range &range : node.selections()) {
        const std::optional<QString> part = resolve(node, range);
        if (!part)
            return std::nullopt;
        joined += *part;
    }
    return joined;
}

namespace {

// The text right after an inline element, in its parent. It is empty at the end of the text and a
// line break when the next element is a block; otherwise it is the next character, an inline
// element's object character included.
std::optional<QString> following(Node &node, int offset)
{
    if (offset >= node.characterCount())
        return QString();
    const std::optional<QString> next = node.text(offset, offset + 1);
    if (!next || *next != QChar(kObject))
        return next;
    const std::unique_ptr<Node> element = node.embedded(offset);
    if (!element)
        return std::nullopt;
    return element->isBlock() ? QStringLiteral("\n") : *next;
}

} // namespace

Before characterBefore(Node &node, int offset)
{
    Before seen;
    std::unique_ptr<Node> inner;
    Node *at = &node;
    // A link inside an emphasis inside a list item: a few levels at most.
    for (int depth = 0; depth < 8; ++depth) {
        // The caret inside the element that starts here: a paragraph of the
        // editable page, a link (at its start, the caret is as much before it).
        const std::optional<QString> next = at->text(offset, offset + 1);
        if (next && *next == QChar(kObject)) {
            std::unique_ptr<Node> holder = at->embedded(offset);
            const std::optional<int> within = holder ? holder->caret() : std::nullopt;
            // The code descends into the element starting at the caret only when the caret sits
            // past that element's start, or when the element is a block. An inline element holding
            // its caret at 0 is read as the caret standing before it.
            if (within && (*within > 0 || holder->isBlock())) {
                const bool atEnd = !holder->isBlock() && *within >= holder->characterCount();
                if (!atEnd)
                    seen.afterInline.reset();
                else if (!seen.endOfInline)
                    seen.afterInline = following(*at, offset + 1);
                seen.endOfInline = atEnd;
                inner = std::move(holder);
                at = inner.get();
                offset = *within;
                continue;
            }
        }
        // Caret at the start of the innermost node: the character is empty, not none.
        if (offset <= 0) {
            seen.character = QString();
            return seen;
        }
        const std::optional<QString> before = at->text(offset - 1, offset);
        if (!before || before->isEmpty())
            return Before{};
        if (*before != QChar(kObject)) {
            seen.character = before;
            return seen;
        }
        inner = at->embedded(offset - 1);
        if (!inner)
            return Before{};
        // Past a block the character is a line break, and any inline end recorded higher up is
        // cleared.
        if (inner->isBlock()) {
            seen.character = QStringLiteral("\n");
            seen.endOfInline = false;
            seen.afterInline.reset();
            return seen;
        }
        // Past an inline element, the loop descends to its end and reads its last character on the
        // next turn.
        if (!seen.endOfInline)
            seen.afterInline = following(*at, offset);
        at = inner.get();
        offset = at->characterCount();
        seen.endOfInline = true;
    }
    // More than 8 levels deep: nothing is known.
    return Before{};
}

} // namespace EmbeddedText
