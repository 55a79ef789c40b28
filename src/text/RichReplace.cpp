#include "text/RichReplace.h"

#include "model/TextUtil.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <utility>
#include <vector>

namespace RichReplace {
namespace {

struct Segment
{
    QString raw;
    bool text = false;
};

// One character of the HTML's text: where its source lies in its segment
// (an entity spans several), or none for the break a block tag makes.
struct Char
{
    QChar c;
    int segment = -1;
    qsizetype rawStart = 0;
    qsizetype rawEnd = 0;
};

struct Word
{
    qsizetype start = 0; // in the flat characters
    qsizetype end = 0;
    QString text;
};

bool white(QChar c)
{
    return TextUtil::isWhiteSpace(c.unicode());
}

QString tagName(const QString &tag)
{
    qsizetype i = 1;
    if (i < tag.size() && tag.at(i) == QLatin1Char('/'))
        ++i;
    const qsizetype from = i;
    while (i < tag.size() && (tag.at(i).isLetterOrNumber() || tag.at(i) == QLatin1Char('-')))
        ++i;
    return tag.mid(from, i - from).toLower();
}

bool blockTag(const QString &name)
{
    static const QStringList blocks = {
        QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("br"), QStringLiteral("li"), QStringLiteral("ul"),
        QStringLiteral("ol"), QStringLiteral("h1"),  QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"),
        QStringLiteral("h5"), QStringLiteral("h6"),  QStringLiteral("tr"), QStringLiteral("td"), QStringLiteral("th"),
        QStringLiteral("table"), QStringLiteral("blockquote"), QStringLiteral("pre"), QStringLiteral("hr"),
        QStringLiteral("dt"), QStringLiteral("dd"), QStringLiteral("section"), QStringLiteral("article"),
        QStringLiteral("body"), QStringLiteral("html")};
    return blocks.contains(name);
}

// Elements that make a paragraph of their own: pasted around words taken from
// inside one line, they would break that line.
bool paragraphTag(const QString &name)
{
    static const QStringList paragraphs = {
        QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("li"), QStringLiteral("ul"), QStringLiteral("ol"),
        QStringLiteral("h1"), QStringLiteral("h2"),  QStringLiteral("h3"), QStringLiteral("h4"), QStringLiteral("h5"),
        QStringLiteral("h6"), QStringLiteral("blockquote"), QStringLiteral("pre"), QStringLiteral("dt"),
        QStringLiteral("dd"), QStringLiteral("section"), QStringLiteral("article")};
    return paragraphs.contains(name);
}

// Blanks at the start or end of `text` (spaces and tabs, no line break).
QString leadingBlanks(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
        ++i;
    return text.left(i);
}
QString trailingBlanks(const QString &text)
{
    qsizetype i = text.size();
    while (i > 0 && (text.at(i - 1) == QLatin1Char(' ') || text.at(i - 1) == QLatin1Char('\t')))
        --i;
    return text.mid(i);
}

// Elements whose content is not text of the page.
bool hiddenContent(const QString &name)
{
    return name == QLatin1String("script") || name == QLatin1String("style") || name == QLatin1String("title");
}

QList<Segment> segments(const QString &html)
{
    QList<Segment> out;
    qsizetype i = 0;
    const qsizetype n = html.size();
    const auto addText = [&out](const QString &piece) {
        if (!out.isEmpty() && out.back().text)
            out.back().raw += piece;
        else
            out.append({piece, true});
    };
    while (i < n) {
        const bool tagStart = html.at(i) == QLatin1Char('<') && i + 1 < n
                              && (html.at(i + 1).isLetter() || html.at(i + 1) == QLatin1Char('/')
                                  || html.at(i + 1) == QLatin1Char('!') || html.at(i + 1) == QLatin1Char('?'));
        if (!tagStart) {
            qsizetype end = html.indexOf(QLatin1Char('<'), i + 1);
            if (end < 0)
                end = n;
            addText(html.mid(i, end - i));
            i = end;
            continue;
        }
        qsizetype end;
        if (html.mid(i, 4) == QLatin1String("<!--")) {
            end = html.indexOf(QLatin1String("-->"), i + 4);
            end = end < 0 ? n : end + 3;
        } else {
            QChar quote;
            end = i + 1;
            while (end < n) {
                const QChar c = html.at(end);
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                    quote = c;
                } else if (c == QLatin1Char('>')) {
                    break;
                }
                ++end;
            }
            end = end < n ? end + 1 : n;
            const QString tag = html.mid(i, end - i);
            const QString name = tagName(tag);
            if (hiddenContent(name) && tag.at(1) != QLatin1Char('/')) {
                const qsizetype close = html.indexOf(QLatin1String("</") + name, end, Qt::CaseInsensitive);
                if (close >= 0) {
                    const qsizetype closeEnd = html.indexOf(QLatin1Char('>'), close);
                    end = closeEnd < 0 ? n : closeEnd + 1;
                } else {
                    end = n;
                }
            }
        }
        out.append({html.mid(i, end - i), false});
        i = end;
    }
    return out;
}

// The character an entity stands for; none when it is not one.
std::optional<char32_t> entity(const QString &name)
{
    static const QHash<QString, char32_t> named = {
        {QStringLiteral("amp"), U'&'},     {QStringLiteral("lt"), U'<'},      {QStringLiteral("gt"), U'>'},
        {QStringLiteral("quot"), U'"'},    {QStringLiteral("apos"), U'\''},   {QStringLiteral("nbsp"), U'\u00A0'},
        {QStringLiteral("laquo"), U'«'},   {QStringLiteral("raquo"), U'»'},   {QStringLiteral("rsquo"), U'\u2019'},
        {QStringLiteral("lsquo"), U'\u2018'}, {QStringLiteral("ldquo"), U'\u201C'}, {QStringLiteral("rdquo"), U'\u201D'},
        {QStringLiteral("hellip"), U'\u2026'}, {QStringLiteral("mdash"), U'\u2014'}, {QStringLiteral("ndash"), U'\u2013'},
        {QStringLiteral("eacute"), U'é'},  {QStringLiteral("egrave"), U'è'},  {QStringLiteral("agrave"), U'à'},
        {QStringLiteral("ccedil"), U'ç'},  {QStringLiteral("ecirc"), U'ê'},   {QStringLiteral("euro"), U'€'},
        {QStringLiteral("bull"), U'\u2022'}, {QStringLiteral("shy"), U'\u00AD'}, {QStringLiteral("copy"), U'©'}};
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint code = name.size() > 1 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'))
                              ? name.mid(2).toUInt(&ok, 16)
                              : name.mid(1).toUInt(&ok, 10);
        if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF))
            return char32_t(code);
        return std::nullopt;
    }
    const auto it = named.constFind(name);
    return it == named.constEnd() ? std::nullopt : std::optional<char32_t>(*it);
}

void decodeSegment(const QString &raw, int index, std::vector<Char> &flat)
{
    qsizetype i = 0;
    while (i < raw.size()) {
        if (raw.at(i) == QLatin1Char('&')) {
            const qsizetype semi = raw.indexOf(QLatin1Char(';'), i + 1);
            if (semi > i + 1 && semi - i <= 12)
                if (const std::optional<char32_t> c = entity(raw.mid(i + 1, semi - i - 1))) {
                    for (const QChar unit : QString::fromUcs4(&*c, 1))
                        flat.push_back({unit, index, i, semi + 1});
                    i = semi + 1;
                    continue;
                }
        }
        flat.push_back({raw.at(i), index, i, i + 1});
        ++i;
    }
}

QList<Word> wordsOf(const std::vector<Char> &flat)
{
    QList<Word> words;
    qsizetype i = 0;
    const qsizetype n = qsizetype(flat.size());
    while (i < n) {
        while (i < n && white(flat[size_t(i)].c))
            ++i;
        if (i >= n)
            break;
        Word word;
        word.start = i;
        while (i < n && !white(flat[size_t(i)].c))
            word.text.append(flat[size_t(i++)].c);
        word.end = i;
        words.append(word);
    }
    return words;
}

QStringList wordsOf(const QString &text)
{
    QStringList words;
    QString current;
    for (const QChar c : text) {
        if (white(c)) {
            if (!current.isEmpty())
                words.append(std::exchange(current, QString()));
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        words.append(current);
    return words;
}

// The HTML's characters, a blank for each block tag.
std::vector<Char> flatten(const QList<Segment> &parts)
{
    std::vector<Char> flat;
    for (int s = 0; s < parts.size(); ++s) {
        if (parts.at(s).text)
            decodeSegment(parts.at(s).raw, s, flat);
        else if (blockTag(tagName(parts.at(s).raw)))
            flat.push_back({QLatin1Char(' '), -1, 0, 0});
    }
    return flat;
}

QStringList htmlWords(const QString &html)
{
    QStringList texts;
    for (const Word &word : wordsOf(flatten(segments(html))))
        texts << word.text;
    return texts;
}

// One run of changed words: old words [from, to) become `added`.
struct Run
{
    qsizetype from = 0;
    qsizetype to = 0;
    QStringList added;
};

} // namespace

QString decode(const QByteArray &bytes)
{
    QString text;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(QStringDecoder::Utf16);
        text = utf16(bytes);
    } else {
        text = QString::fromUtf8(bytes);
    }
    // An office suite ends its HTML with a terminating NUL, which is no text.
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

QString fromPlain(const QString &text)
{
    QString out = QStringLiteral("<meta charset=\"utf-8\">");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(' ')) {
            const bool folded = i == 0 || i + 1 == text.size() || text.at(i - 1) == QLatin1Char(' ')
                                || text.at(i - 1) == QLatin1Char('\n');
            out += folded ? QStringLiteral("&nbsp;") : QStringLiteral(" ");
        } else if (c == QLatin1Char('\n')) {
            out += QStringLiteral("<br>");
        } else if (c == QLatin1Char('\r')) {
            if (i + 1 >= text.size() || text.at(i + 1) != QLatin1Char('\n'))
                out += QStringLiteral("<br>");
        } else {
            out += QString(c).toHtmlEscaped();
        }
    }
    return out;
}

namespace {

// Whether an office suite wrote `html`: its paste drops the blanks an HTML
// text starts with, whatever their markup.
bool fromOffice(const QString &html)
{
    return html.contains(QLatin1String("content=\"LibreOffice"), Qt::CaseInsensitive)
           || html.contains(QLatin1String("content=\"OpenOffice"), Qt::CaseInsensitive);
}

} // namespace

qsizetype typedSpaces(const QString &text, const QString &html)
{
    return html.isEmpty() || !fromOffice(html) ? 0 : leadingSpaces(text);
}

qsizetype leadingSpaces(const QString &text)
{
    qsizetype n = 0;
    while (n < text.size() && text.at(n) == QLatin1Char(' '))
        ++n;
    // A space typed before a tab or a break would still leave that one to the paste.
    if (n == text.size() || text.at(n).isSpace())
        return 0;
    return n;
}

namespace {

// An item's label as an office suite's plain text writes it: indent, bullet
// or number, blank.
const QRegularExpression &labelPattern()
{
    static const QRegularExpression label(QStringLiteral(
        "^[ \\t]*(?:[\\x{2022}\\x{25E6}\\x{2023}\\x{2043}\\x{2219}\\x{25AA}\\x{25AB}\\x{25CF}\\x{25CB}\\x{25A0}\\x{25A1}"
        "\\x{2013}\\x{2014}\\x{2192}\\x{27A2}\\x{2713}\\x{2714}*+-]|\\d{1,3}[.)]|[a-zA-Z][.)]|[ivxlcdmIVXLCDM]{1,6}[.)])[ \\t]+"));
    return label;
}

// Markup that is no paragraph structure: formatting a plain paste would drop.
bool formatting(const QString &tag)
{
    static const QStringList structure = {
        QStringLiteral("p"),    QStringLiteral("br"),   QStringLiteral("ul"),    QStringLiteral("ol"),
        QStringLiteral("li"),   QStringLiteral("div"),  QStringLiteral("body"),  QStringLiteral("html"),
        QStringLiteral("head"), QStringLiteral("meta"), QStringLiteral("title"), QStringLiteral("style")};
    if (tag.startsWith(QLatin1String("<!")) || tag.startsWith(QLatin1String("<?")))
        return false;
    return !structure.contains(tagName(tag));
}

} // namespace

bool labelled(const QString &plain)
{
    const QStringList lines = plain.split(QLatin1Char('\n'));
    return std::any_of(lines.cbegin(), lines.cend(),
                       [](const QString &line) { return labelPattern().match(line).hasMatch(); });
}

QString withoutLabels(const QString &plain, const QString &html)
{
    if (!fromOffice(html) || !html.contains(QLatin1String("<li"), Qt::CaseInsensitive))
        return plain;
    QStringList lines = plain.split(QLatin1Char('\n'));
    bool labelled = false;
    for (QString &line : lines) {
        const QRegularExpressionMatch label = labelPattern().match(line);
        if (label.hasMatch()) {
            line.remove(0, label.capturedLength());
            labelled = true;
        }
    }
    const QString bare = lines.join(QLatin1Char('\n'));
    // Only what the copy's HTML shows as no text is a label: a bullet the
    // user typed stays.
    return labelled && htmlWords(html) == wordsOf(bare) ? bare : plain;
}

std::optional<QString> obstacle(const QString &html, const QString &before)
{
    if (before.contains(QChar(0xFFFC)))
        return QStringLiteral("un objet");
    if (html.isEmpty())
        return std::nullopt;
    if (html.contains(QLatin1String("sdfootnoteanc"), Qt::CaseInsensitive))
        return QStringLiteral("une note de bas de page");
    if (html.contains(QLatin1String("sdendnoteanc"), Qt::CaseInsensitive))
        return QStringLiteral("une note de fin");
    if (html.contains(QLatin1String("<sdfield"), Qt::CaseInsensitive))
        return QStringLiteral("un champ");
    if (!fromOffice(html))
        return std::nullopt;
    // What the office suite left out of its HTML (a field, an object) or
    // wrote there beside the words is not the selection's plain text.
    if (htmlWords(html) != wordsOf(before))
        return QStringLiteral("un champ ou un objet");
    if (before.contains(QLatin1Char('\n')) || before.contains(QLatin1Char('\r')))
        for (const Segment &part : segments(html))
            if (!part.text && formatting(part.raw))
                return QStringLiteral("de la mise en forme sur plusieurs paragraphes");
    return std::nullopt;
}

std::optional<QString> replace(const QString &html, const QString &before, const QString &after)
{
    if (TextUtil::trimmed(before).count(QLatin1Char('\n')) != TextUtil::trimmed(after).count(QLatin1Char('\n')))
        return std::nullopt;
    // Pasted as HTML, an office suite's paragraphs take the style its import
    // gives them, and the last one ends in a paragraph break: the plain text
    // keeps the document's own paragraphs (obstacle() tells what it would lose).
    if (fromOffice(html) && (before.contains(QLatin1Char('\n')) || before.contains(QLatin1Char('\r'))))
        return std::nullopt;
    const QList<Segment> parts = segments(html);
    const std::vector<Char> flat = flatten(parts);
    const QList<Word> words = wordsOf(flat);
    // An office suite's copy leaves the selection's outer blanks out of its
    // HTML, and its paste drops the blanks that HTML starts with: leading
    // spaces are typed before the paste, a tab cannot be (the plain text goes
    // alone then); a trailing blank is put back below.
    if (fromOffice(html) && leadingBlanks(after).contains(QLatin1Char('\t')))
        return std::nullopt;
    const QStringList a = wordsOf(before);
    const QStringList b = wordsOf(after);
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    if (n == 0 || words.size() != n || n * m >= 4'000'000)
        return std::nullopt;
    for (qsizetype i = 0; i < n; ++i)
        if (words.at(i).text != a.at(i))
            return std::nullopt;

    // Longest common word sequence of the suffixes.
    std::vector<int> table(size_t((n + 1) * (m + 1)), 0);
    const auto at = [&table, m](qsizetype i, qsizetype j) -> int & { return table[size_t(i * (m + 1) + j)]; };
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            at(i, j) = a.at(i) == b.at(j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    if (at(0, 0) == 0)
        return std::nullopt;
    QList<Run> runs;
    Run pending;
    bool open = false;
    qsizetype i = 0, j = 0;
    const auto flush = [&] {
        if (open)
            runs.append(pending);
        open = false;
    };
    while (i < n || j < m) {
        if (i < n && j < m && a.at(i) == b.at(j)) {
            flush();
            ++i;
            ++j;
            continue;
        }
        if (!open) {
            pending = Run{i, i, {}};
            open = true;
        }
        if (j < m && (i == n || at(i, j + 1) >= at(i + 1, j))) {
            pending.added.append(b.at(j++));
        } else {
            ++i;
            pending.to = i;
        }
    }
    flush();

    const size_t size = flat.size();
    std::vector<bool> deleted(size, false);
    std::vector<QString> insertBefore(size), insertAfter(size);
    const QString tail = trailingBlanks(after);
    if (!tail.isEmpty()) {
        qsizetype last = qsizetype(size) - 1;
        while (last >= 0 && (flat[size_t(last)].segment < 0 || white(flat[size_t(last)].c)))
            --last;
        // No blank after the last word in its own line: the copy left them out.
        bool bare = true;
        for (qsizetype k = last + 1; k < qsizetype(size) && flat[size_t(k)].segment >= 0; ++k)
            if (white(flat[size_t(k)].c)) {
                bare = false;
                break;
            }
        if (bare && last >= 0)
            insertAfter[size_t(last)] += tail.toHtmlEscaped();
    }
    const auto erase = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k)
            if (flat[size_t(k)].segment >= 0)
                deleted[size_t(k)] = true;
    };
    for (const Run &run : std::as_const(runs)) {
        const QString added = run.added.join(QLatin1Char(' ')).toHtmlEscaped();
        if (run.from < run.to) {
            const qsizetype first = words.at(run.from).start;
            erase(first, words.at(run.to - 1).end);
            if (!run.added.isEmpty())
                insertBefore[size_t(first)] += added;
            else if (run.from > 0)
                erase(words.at(run.from - 1).end, first);
            else if (run.to < n)
                erase(words.at(run.to - 1).end, words.at(run.to).start);
        } else if (run.from < n) {
            // Added words go with the word they come before.
            insertBefore[size_t(words.at(run.from).start)] += added + QLatin1Char(' ');
        } else {
            insertAfter[size_t(words.at(n - 1).end - 1)] += QLatin1Char(' ') + added;
        }
    }

    // Words from inside one line go back inside that line.
    const bool inline_ = !before.contains(QLatin1Char('\n')) && !before.contains(QLatin1Char('\r'));
    const auto dropped = [&](int s) {
        return inline_ && s >= 0 && s < parts.size() && !parts.at(s).text && paragraphTag(tagName(parts.at(s).raw));
    };
    // The source's line breaks around the words: without their paragraph,
    // an office suite's paste shows them as blanks.
    const int firstSegment = flat[size_t(words.first().start)].segment;
    const int lastSegment = flat[size_t(words.last().end - 1)].segment;
    const auto layout = [&](int s) {
        const QString &raw = parts.at(s).raw;
        return inline_ && (s < firstSegment || s > lastSegment) && raw.contains(QLatin1Char('\n'))
               && TextUtil::trimmed(raw).isEmpty();
    };
    QString out;
    out.reserve(html.size() + after.size());
    size_t k = 0;
    for (int s = 0; s < parts.size(); ++s) {
        const Segment &part = parts.at(s);
        if (!part.text) {
            if (!dropped(s))
                out += part.raw;
            if (k < size && flat[k].segment < 0 && blockTag(tagName(part.raw)))
                ++k;
            continue;
        }
        qsizetype emitted = -1;
        const bool skipped = layout(s);
        for (; k < size && flat[k].segment == s; ++k) {
            out += insertBefore[k];
            if (!deleted[k] && !skipped && flat[k].rawStart != emitted)
                out += part.raw.mid(flat[k].rawStart, flat[k].rawEnd - flat[k].rawStart);
            emitted = flat[k].rawStart;
            out += insertAfter[k];
        }
    }
    return out;
}

} // namespace RichReplace
