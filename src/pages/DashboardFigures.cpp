/*
 * Computes the dashboard's numbers and French texts from plain arguments: half-away rounding, the
 * day streak, fix counts, per-application shares, money, time and date strings, and round chart
 * marks. Most texts join a number grouped by TextUtil with a singular or plural word chosen by
 * TextUtil::agreeing. hourMinuteFormat() derives a time format from the locale, and timeText()
 * applies it in a given zone.
 */
#include "pages/DashboardFigures.h"

#include "model/TextUtil.h"

#include <QHash>
#include <QLocale>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace DashboardFigures {

namespace {

const QLocale &french()
{
    // Built once on first use and shared by both date texts, so day and month names read in French
    // whatever the system locale is.
    static const QLocale locale(QLocale::French, QLocale::France);
    return locale;
}

} // namespace

QString grouped(qint64 n)
{
    return TextUtil::grouped(n);
}

qint64 roundHalfAway(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Values beyond about ±9.2e18 would not fit a qint64, so they clamp to its limits; NaN and
    // infinities give 0.
    if (value >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return std::llround(value); // llround rounds halves away from zero
}

qint64 streak(QDate today, const WordsOn &wordsOn)
{
    // Suppose today has 0 words, yesterday 120, the day before 40 and the day before that 0.
    // Counting then starts at yesterday and gives 2.
    QDate day = today;
    if (wordsOn(day) == 0)
        day = day.addDays(-1);
    qint64 count = 0;
    while (day.isValid() && wordsOn(day) >= 1) {
        ++count;
        day = day.addDays(-1);
    }
    return count;
}

qint64 fixCount(const QList<CorrectionRecord> &records)
{
    qint64 sum = 0;
    for (const CorrectionRecord &r : records)
        sum += std::max<qint64>(r.fixes.size(), 1);
    return sum;
}

QList<Share> appShares(const QList<Dictation> &history, const QList<qint64> &words, qint64 total)
{
    QList<Share> out;
    if (total < 1)
        return out;
    QHash<QString, qsizetype> index;
    QList<qint64> counts;
    // Walks both lists together up to the shorter one. Shares are divided by `total`, not by the
    // words summed here. For example, 600 words in one application out of a total of 1000 gives
    // 0.6.
    for (qsizetype i = 0; i < history.size() && i < words.size(); ++i) {
        const Dictation &d = history.at(i);
        // A kept recording has no words: it takes no place among the applications.
        if (words.at(i) <= 0)
            continue;
        auto it = index.constFind(d.appName);
        if (it == index.constEnd()) {
            it = index.insert(d.appName, out.size());
            out.append(Share{d.appName, d.bundleIDText(), 0});
            counts.append(0);
        } else if (out[*it].bundleID.isEmpty()) {
            out[*it].bundleID = d.bundleIDText();
        }
        counts[*it] += words.at(i);
    }
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i].share = double(counts.at(i)) / double(total);
    std::stable_sort(out.begin(), out.end(), [](const Share &a, const Share &b) { return a.share > b.share; });
    return out;
}

QString wordsText(qint64 words)
{
    return grouped(words) + u' ' + TextUtil::agreeing(words, u"mot"_s, u"mots"_s);
}


QString rowText(const QString &text)
{
    // A text of at most kRowCharacters code units has at most that many characters, so it is shown
    // whole. The ellipsis is added only when the characters taken stop before the end.
    if (text.size() <= kRowCharacters)
        return text;
    // A character is at most a few code units: no need to look further.
    const QString start = TextUtil::firstCharacters(text.left(kRowCharacters * 8), kRowCharacters);
    return start.size() < text.size() ? start + u'…' : text;
}

QString streakLabel(qint64 streak)
{
    return TextUtil::agreeing(streak, u"jour de suite"_s, u"jours de suite"_s);
}

QString fixesLabel(qint64 fixes)
{
    return TextUtil::agreeing(fixes, u"faute corrigée"_s, u"fautes corrigées"_s);
}

QString spentText(double dollars)
{
    // asprintf writes the C locale's decimal point, which is then turned into a comma: 12.5 gives
    // "12,50 $".
    QString text = QString::asprintf("%.2f $", dollars);
    text.replace(u'.', u',');
    return text;
}

QString dictationsText(qint64 count)
{
    return grouped(count) + u' ' + TextUtil::agreeing(count, u"dictée"_s, u"dictées"_s);
}

QString savedText(double minutes)
{
    // For example, 65.4 rounds to 65, which gives 1 hour and "05" minutes.
    const qint64 m = roundHalfAway(minutes);
    const qint64 h = m / 60;
    return QString::number(h) + u" h "_s + QString::asprintf("%02lld", m - 60 * h) + u" min"_s;
}

std::optional<QString> deltaText(qint64 yesterday, qint64 today)
{
    if (yesterday < 1)
        return std::nullopt;
    // For example, 80 words yesterday and 100 today give 25, shown as "+25 %"; no change gives
    // "+0".
    const qint64 p = roundHalfAway(double(today - yesterday) / double(yesterday) * 100.0);
    return (p >= 0 ? u"+"_s : QString()) + QString::number(p) + u" % par rapport à hier"_s;
}

QString headerDate(QDate day)
{
    return french().toString(day, u"dddd d MMMM"_s);
}

QString axisLabel(QDate day)
{
    return french().toString(day, u"d MMM"_s);
}

QString shareText(double share)
{
    return QString::number(roundHalfAway(share * 100.0)) + u" %"_s;
}

QString hourMinuteFormat(const QLocale &locale)
{
    // The locale's short time format, less its seconds, milliseconds and zone (the C
    // locale's is "HH:mm:ss"), each with the separator before it; quoted text stays.
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    QString out;
    // Traced on "h:mm:ss AP": "h:mm:" is copied, the colon is chopped when "ss" comes, "ss" is
    // skipped, then " AP" follows, giving "h:mm AP". An unclosed quote copies to the end.
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            const qsizetype end = format.indexOf(u'\'', i + 1);
            const qsizetype stop = end < 0 ? format.size() : end + 1;
            out += format.mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c == u's' || c == u'z' || c == u't') {
            while (!out.isEmpty() && !out.back().isLetter() && out.back() != u'\'')
                out.chop(1);
            while (i < format.size() && format.at(i) == c)
                ++i;
            continue;
        }
        out += c;
        ++i;
    }
    return out.trimmed().isEmpty() ? u"HH:mm"_s : out.trimmed();
}

QString timeText(const QDateTime &date, const QTimeZone &zone, const QLocale &locale)
{
    return locale.toString(date.toTimeZone(zone).time(), hourMinuteFormat(locale));
}

QList<qint64> niceTicks(qint64 max, int wanted)
{
    if (max <= 0)
        return {0, 1};
    wanted = std::max(wanted, 1);
    // For max 1234 and wanted 4: raw is 308.5 and power is 100. Steps of 100 and 200 fall short,
    // 500 does not, so the marks are 0, 500, 1000, 1500. The loop stops at the first mark at or
    // above `max`.
    const double raw = double(max) / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    qint64 step = 1;
    for (const double f : {1.0, 2.0, 5.0, 10.0}) {
        // When power is below 1 the product can truncate to 0, hence the floor of 1: max 3 with
        // wanted 4 gives step 1 and marks 0 to 3.
        step = std::max<qint64>(1, qint64(f * power));
        if (f * power >= raw)
            break;
    }
    QList<qint64> ticks;
    for (qint64 v = 0;; v += step) {
        ticks.append(v);
        if (v >= max)
            break;
    }
    return ticks;
}

} // namespace DashboardFigures
