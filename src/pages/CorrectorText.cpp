/*
 * Turns a correction analysis into display text with highlighted spans, puts back the original
 * words of the fixes the user ignored, and supplies the corrector's score, French count labels and
 * a table of frequent mistakes. render() first checks every fix's range against the corrected text
 * with rangesHold(). When all ranges hold, renderByRange() rebuilds the text piece by piece;
 * otherwise renderBySearch() works from string searches alone. A side written as ∅ has no words:
 * an insertion has ∅ as its original, and a removal has ∅ as its correction.
 */
#include "pages/CorrectorText.h"

#include "model/TextUtil.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace CorrectorText {

namespace {

// Marks the absent side of a fix and is compared by value against both original and correction.
const QString kEmpty = QStringLiteral("∅");

bool isBlank(QChar c)
{
    return TextUtil::isWhiteSpace(c.unicode());
}

// The words of `text` joined by one space, as the comparison writes a fix's side.
QString joinedWords(QStringView text)
{
    QString out;
    qsizetype start = -1;
    // The loop runs one step past the end so that a word reaching the end is closed too: "  a\tb "
    // gives "a b", and an all-blank text gives an empty string.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isBlank(text.at(i))) {
            if (start >= 0) {
                if (!out.isEmpty())
                    out.append(QLatin1Char(' '));
                out.append(text.mid(start, i - start));
            }
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return out;
}

// Every fix placed, in text order, each range holding its correction.
bool rangesHold(const Analysis &analysis)
{
    // Each fix must start at or after the previous one's end, so the fixes come sorted and apart,
    // and each must lie inside the text. A removal must have length 0; any other fix needs a
    // non-empty range whose words, with blanks collapsed, equal its correction. In "le chat", a
    // fix at 3 of length 4 holds for "chat", but length 3 gives "cha" and fails.
    const QString &s = analysis.corrected;
    qsizetype end = 0;
    for (const Fix &fix : analysis.fixes) {
        if (fix.at < end || fix.length < 0 || fix.at + fix.length > s.size())
            return false;
        if (fix.correction == kEmpty) {
            if (fix.length != 0)
                return false;
        } else if (fix.length == 0 || joinedWords(QStringView(s).mid(fix.at, fix.length)) != fix.correction) {
            return false;
        }
        end = fix.at + fix.length;
    }
    return true;
}

// Decides which side of restored words gets the space: true when any non-blank character comes
// before `at`.
bool hasTextBefore(const QString &s, qsizetype at)
{
    for (qsizetype i = 0; i < at; ++i)
        if (!isBlank(s.at(i)))
            return true;
    return false;
}

// Walks the fixes in text order, with `cursor` marking the end of the corrected text already
// copied. An applied fix copies up to its range's end and highlights that range unless it is a
// removal; an ignored fix puts its original words back. A fix with ∅ on both sides counts as
// applied even when ignored.
Rendered renderByRange(const Analysis &analysis, const QSet<QUuid> &ignored)
{
    const QString &s = analysis.corrected;
    Rendered out;
    out.text.reserve(s.size() + 64);
    qsizetype cursor = 0;
    for (const Fix &fix : analysis.fixes) {
        const bool inserted = fix.original == kEmpty;
        const bool removed = fix.correction == kEmpty;
        if (!ignored.contains(fix.id) || (inserted && removed)) {
            out.text.append(QStringView(s).mid(cursor, fix.at + fix.length - cursor));
            if (!removed)
                out.highlights.append({out.text.size() - fix.length, fix.length});
            cursor = fix.at + fix.length;
            continue;
        }
        if (inserted) {
            // The added words go with the blanks before them (or after, at the start).
            qsizetype from = fix.at;
            qsizetype to = fix.at + fix.length;
            // With s = "le gros chat" and inserted "gros" at 3, length 4, `from` backs up to 2.
            // The output takes "le", `cursor` moves to 7, and " chat" follows, giving "le chat".
            // For "gros chat" with "gros" at 0, `from` stays at 0 and `to` moves past the blank to
            // 5.
            while (from > cursor && isBlank(s.at(from - 1)))
                --from;
            if (from == fix.at)
                while (to < s.size() && isBlank(s.at(to)))
                    ++to;
            out.text.append(QStringView(s).mid(cursor, from - cursor));
            cursor = to;
        } else if (removed) {
            out.text.append(QStringView(s).mid(cursor, fix.at - cursor));
            // With s = "le chat" and "gros" removed at 2, the output copies "le", then " gros",
            // then " chat" from the cursor, giving "le gros chat". At position 0 the words come
            // first, followed by a space only if text follows.
            if (hasTextBefore(s, fix.at))
                out.text.append(QLatin1Char(' ') + fix.original);
            else
                out.text.append(fix.original + (fix.at < s.size() ? QStringLiteral(" ") : QString()));
            cursor = fix.at;
        } else {
            out.text.append(QStringView(s).mid(cursor, fix.at - cursor));
            out.text.append(fix.original);
            cursor = fix.at + fix.length;
        }
    }
    out.text.append(QStringView(s).mid(cursor));
    return out;
}

// Works on `corrected` without ranges. The first pass swaps the first occurrence of each ignored
// replacement's correction back to its original; ignored insertions and removals stay as they are.
// The second pass highlights each applied correction at its next occurrence after the previous
// highlight, or else at its first occurrence, and skips corrections it cannot find.
Rendered renderBySearch(const Analysis &analysis, const QSet<QUuid> &ignored)
{
    Rendered out;
    out.text = analysis.corrected;
    for (const Fix &fix : analysis.fixes) {
        if (!ignored.contains(fix.id) || fix.correction == kEmpty || fix.original == kEmpty)
            continue;
        const qsizetype at = out.text.indexOf(fix.correction);
        if (at >= 0)
            out.text.replace(at, fix.correction.size(), fix.original);
    }
    qsizetype cursor = 0;
    for (const Fix &fix : analysis.fixes) {
        // An empty correction is skipped because indexOf would find it at the cursor with length
        // 0.
        if (ignored.contains(fix.id) || fix.correction == kEmpty || fix.correction.isEmpty())
            continue;
        qsizetype at = out.text.indexOf(fix.correction, cursor);
        if (at < 0)
            at = out.text.indexOf(fix.correction);
        if (at < 0)
            continue;
        out.highlights.append({at, fix.correction.size()});
        cursor = at + fix.correction.size();
    }
    return out;
}

} // namespace

Rendered render(const Analysis &analysis, const QSet<QUuid> &ignored)
{
    return rangesHold(analysis) ? renderByRange(analysis, ignored) : renderBySearch(analysis, ignored);
}

int score(qsizetype fixes, qsizetype words)
{
    // Each fix costs 2.5 points per 100 words, rounded half away from zero, and the score stops at
    // 0. For 3 fixes in 60 words, the loss is round(3 / 60 × 250) = round(12.5) = 13, giving a
    // score of 87. With 0 words the divisor is 1.
    const double lost = std::round(double(fixes) / double(std::max<qsizetype>(words, 1)) * 100.0 * 2.5);
    return int(std::max(0.0, 100.0 - lost));
}

QString capitalised(const QString &kind)
{
    // Lowercases everything, then uppercases the first character after each blank: "FAUTE de
    // FRAPPE" becomes "Faute De Frappe".
    QString out = kind.toLower();
    bool start = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (isBlank(out.at(i))) {
            start = true;
        } else if (start) {
            out[i] = out.at(i).toUpper();
            start = false;
        }
    }
    return out;
}

QString number(qsizetype n)
{
    return TextUtil::grouped(n);
}

QString wordCountText(qsizetype words)
{
    return number(words) + QLatin1Char(' ') + TextUtil::agreeing(words, QStringLiteral("mot"), QStringLiteral("mots"));
}

QString liveCountText(qsizetype count)
{
    if (count <= 0)
        return QStringLiteral("Aucune faute repérée");
    return number(count) + QLatin1Char(' ')
        + TextUtil::agreeing(count, QStringLiteral("faute repérée"), QStringLiteral("fautes repérées"));
}

QString fixesTitle(qsizetype count)
{
    if (count == 0)
        return QStringLiteral("Aucune faute");
    return number(count) + QLatin1Char(' ') + TextUtil::agreeing(count, QStringLiteral("correction"), QStringLiteral("corrections"));
}

// Counts replacements across all records. The key is the lowercased original, an arrow and the
// correction as written, so "Chat" and "chat" corrected to "chien" share one row, which shows the
// spelling seen first. Insertions, removals and originals of 30 or more characters are left out.
// Rows are sorted by count, highest first, with ties kept in first-seen order, then cut to
// maxMistakes.
QList<Mistake> frequentMistakes(const QList<CorrectionRecord> &records)
{
    QList<Mistake> table;
    QHash<QString, qsizetype> rows;
    for (const CorrectionRecord &record : records) {
        for (const Fix &fix : record.fixes) {
            if (fix.original == kEmpty || fix.correction == kEmpty)
                continue;
            // Grapheme counting only where UTF-16 length leaves it open.
            if (fix.original.size() >= 30 && TextUtil::characterCount(fix.original) >= 30)
                continue;
            const QString key = fix.original.toLower() + QStringLiteral("→") + fix.correction;
            const auto it = rows.constFind(key);
            if (it != rows.constEnd()) {
                // `rows` holds each key's index into `table`, so a repeated key only raises that
                // row's count.
                ++table[*it].count;
            } else {
                rows.insert(key, table.size());
                table.append({fix.original, fix.correction, 1});
            }
        }
    }
    std::stable_sort(table.begin(), table.end(), [](const Mistake &a, const Mistake &b) { return a.count > b.count; });
    if (table.size() > maxMistakes)
        table.resize(maxMistakes);
    return table;
}

} // namespace CorrectorText
