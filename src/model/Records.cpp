/*
 * Encodes and decodes the stored records — dictations, corrections and their fixes, snippets, cost
 * entries, meetings and plain strings — as JSON arrays, with ObjectWriter for output and the
 * strict Reader for input. decodeArray accepts a document only when every element reads.
 * salvageArray keeps each element that reads on its own and reports through whole whether anything
 * was lost. Each readRecord skips unknown keys and fails on a wrong type or a missing required
 * field. Dates are written by plain arithmetic and read back strictly, and the hashes use the NFC
 * form of text and treat -0.0 as 0.0.
 */
#include "model/Records.h"

#include "model/JsonStream.h"

#include "model/TextUtil.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace Records {

// True for a single path component: "a.m4a" passes, while "../a", "a/b", "." and "" do not.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool hasText(const Dictation &dictation)
{
    return !TextUtil::trimmed(dictation.finalText).isEmpty();
}

// Returns the first element, in list order, whose final text is not blank after trimming.
std::optional<Dictation> newestWithText(const QList<Dictation> &history)
{
    for (const Dictation &d : history)
        if (hasText(d))
            return d;
    return std::nullopt;
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (any year).
qint64 daysFromCivil(qint64 y, int m, int d)
{
    // Years are counted from March so the leap day ends a year, and 400-year eras of 146097 days
    // keep the arithmetic exact for negative years. For 1970-01-01: y becomes 1969, era 4, yoe
    // 369, doy 306, doe 135080, and 4 × 146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(qint64 z, qint64 &y, int &m, int &d)
{
    // The inverse of daysFromCivil: day 0 gives year 1970, month 1, day 1. The era division rounds
    // toward minus infinity for days before the epoch.
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

qint64 floorDiv(qint64 a, qint64 b)
{
    // Rounds toward minus infinity: floorDiv(-1, 1000) is -1, where -1 / 1000 is 0. An instant
    // just before the epoch therefore falls in the second before it.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// 23:59 is the widest offset parseDate accepts, so whatever is written here can be read back.
constexpr int kWidestOffsetMinutes = 23 * 60 + 59;

} // namespace

// Plain arithmetic, no calendar or time zone of Qt's: it also runs while the
// process ends (an exit with the display gone), after Qt's globals are torn down.
QString dateText(const QDateTime &date)
{
    if (!date.isValid())
        return QStringLiteral("1970-01-01T00:00:00Z");
    const qint64 secs = floorDiv(date.toMSecsSinceEpoch(), 1000);
    static const qint64 first = daysFromCivil(1, 1, 1) * 86400;
    static const qint64 last = daysFromCivil(9999, 12, 31) * 86400 + 86399;
    // Past the four-digit years in UTC, the same instant with the offset that
    // brings it back within them (as it was read: "9999-12-31T23:59:59-12:00").
    int offsetMinutes = 0;
    // One second past last gives offsetMinutes -1. local is then 59 seconds before last, so the
    // time of day is written as 23:59:00 with the zone -00:01. Instants beyond the widest offset
    // are clamped to first or last.
    if (secs > last)
        offsetMinutes = -int(std::min<qint64>(floorDiv(secs - last + 59, 60), kWidestOffsetMinutes));
    else if (secs < first)
        offsetMinutes = int(std::min<qint64>(floorDiv(first - secs + 59, 60), kWidestOffsetMinutes));
    const qint64 local = std::clamp(secs + qint64(offsetMinutes) * 60, first, last);
    qint64 year = 0;
    int month = 0, day = 0;
    civilFromDays(floorDiv(local, 86400), year, month, day);
    const qint64 inDay = local - floorDiv(local, 86400) * 86400;
    // zone holds either "Z" or "±hh:mm": six characters and the terminator.
    char zone[8] = "Z";
    if (offsetMinutes)
        std::snprintf(zone, sizeof zone, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', std::abs(offsetMinutes) / 60,
                      std::abs(offsetMinutes) % 60);
    char text[40];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%s", int(year), month, day,
                                int(inDay / 3600), int(inDay / 60 % 60), int(inDay % 60), zone);
    return QString::fromLatin1(text, n);
}

std::optional<QDateTime> parseDate(const QString &text)
{
    // yyyy-MM-ddTHH:mm:ss followed by Z or ±hh:mm; nothing else.
    const auto digits = [&](qsizetype from, qsizetype count) {
        for (qsizetype i = from; i < from + count; ++i)
            if (i >= text.size() || text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
                return false;
        return true;
    };
    const auto at = [&](qsizetype i, char c) { return i < text.size() && text.at(i) == QLatin1Char(c); };
    if (!(digits(0, 4) && at(4, '-') && digits(5, 2) && at(7, '-') && digits(8, 2)
          && (at(10, 'T') || at(10, 't')) && digits(11, 2) && at(13, ':') && digits(14, 2) && at(16, ':')
          && digits(17, 2)))
        return std::nullopt;
    int offsetSeconds = 0;
    // Only two lengths pass: 20 with Z, and 25 with an offset. Fractional seconds or any extra
    // character fail.
    if (text.size() == 20 && (at(19, 'Z') || at(19, 'z'))) {
        offsetSeconds = 0;
    } else if (text.size() == 25 && (at(19, '+') || at(19, '-')) && digits(20, 2) && at(22, ':') && digits(23, 2)) {
        const int hours = text.mid(20, 2).toInt();
        const int minutes = text.mid(23, 2).toInt();
        // Offset hours above 23 or minutes above 59 fail, so the accepted range is the one
        // dateText writes.
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (at(19, '-') ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const QDate day(text.mid(0, 4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
    const QTime time(text.mid(11, 2).toInt(), text.mid(14, 2).toInt(), text.mid(17, 2).toInt());
    // QDate and QTime reject impossible values such as month 13, a 30th of February or hour 24.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime local(day, time, Qt::OffsetFromUTC, offsetSeconds);
    if (!local.isValid())
        return std::nullopt;
    // Returned in UTC, so two texts for the same instant with different offsets give equal dates.
    return local.toUTC();
}

// An empty list gives "[]".
QByteArray encodeArray(const QStringList &list)
{
    QByteArray out;
    out.append('[');
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i)
            out.append(',');
        Json::appendString(out, list.at(i));
    }
    out.append(']');
    return out;
}

namespace {

// Field readers for one object: each returns false (failing the reader) on a wrong type.
struct Fields
{
    Json::Reader &r;
    // Holds one bit per required field, set when its key is met; done compares it with the mask of
    // required bits. optionalString sets no bit, so those keys may be absent.
    quint32 seen = 0;

    bool string(QString &out, quint32 bit)
    {
        // The bit is set before the type is checked. A wrong type fails the reader, so done is
        // false anyway.
        seen |= bit;
        return r.peek() == '"' ? r.string(out) : r.fail();
    }
    bool optionalString(std::optional<QString> &out)
    {
        if (r.null()) {
            out.reset();
            return true;
        }
        QString s;
        if (r.peek() != '"' || !r.string(s))
            return r.fail();
        out = std::move(s);
        return true;
    }
    bool uuid(QUuid &out, quint32 bit)
    {
        QString text;
        if (!string(text, bit))
            return false;
        out = QUuid::fromString(text);
        // Only the 36-character form without braces is accepted, and a uuid for which isNull is
        // true fails.
        return (text.size() == 36 && !out.isNull()) || r.fail();
    }
    bool date(QDateTime &out, quint32 bit)
    {
        QString text;
        if (!string(text, bit))
            return false;
        const auto parsed = parseDate(text);
        if (!parsed)
            return r.fail();
        out = *parsed;
        return true;
    }
    bool number(double &out, quint32 bit)
    {
        seen |= bit;
        const char c = r.peek();
        // The first byte is checked first, so a string or literal in a number field fails as a
        // type error.
        return (c == '-' || (c >= '0' && c <= '9')) ? r.number(out) : r.fail();
    }
    bool strings(QStringList &out, quint32 bit)
    {
        seen |= bit;
        out.clear();
        return r.array([&] {
            QString s;
            if (r.peek() != '"' || !r.string(s))
                return false;
            out.append(std::move(s));
            return true;
        });
    }
    bool done(quint32 required) const { return r.ok() && (seen & required) == required; }
};

bool readRecord(Json::Reader &r, Fix &f)
{
    Fields in{r};
    const bool ok = r.object([&](const std::string &key) {
        if (key == "id") return in.uuid(f.id, 1);
        if (key == "original") return in.string(f.original, 2);
        if (key == "correction") return in.string(f.correction, 4);
        if (key == "kind") return in.string(f.kind, 8);
        if (key == "explanation") return in.string(f.explanation, 16);
        return r.skipValue();
    });
    return ok && in.done(31);
}

bool readRecord(Json::Reader &r, Dictation &d)
{
    Fields in{r};
    const bool ok = r.object([&](const std::string &key) {
        // Required are id, date, appName, finalText, rawText and duration, with bits 1 to 32, so
        // done needs 63. bundleID and audioFile may be absent or null.
        if (key == "id") return in.uuid(d.id, 1);
        if (key == "date") return in.date(d.date, 2);
        if (key == "appName") return in.string(d.appName, 4);
        if (key == "bundleID") return in.optionalString(d.bundleID);
        if (key == "finalText") return in.string(d.finalText, 8);
        if (key == "rawText") return in.string(d.rawText, 16);
        if (key == "duration") return in.number(d.duration, 32);
        if (key == "audioFile") return in.optionalString(d.audioFile);
        return r.skipValue();
    });
    // A recording name that leads out of the audio folder names no recording of ours.
    if (d.audioFile && !Records::isPlainFileName(*d.audioFile))
        d.audioFile.reset();
    // The audio name is dropped before this check, so a bad one loses only the link to the
    // recording, not the record.
    return ok && in.done(63);
}

bool readRecord(Json::Reader &r, Correction &c)
{
    Fields in{r};
    const bool ok = r.object([&](const std::string &key) {
        if (key == "id") return in.uuid(c.id, 1);
        if (key == "heard") return in.string(c.heard, 2);
        if (key == "written") return in.string(c.written, 4);
        return r.skipValue();
    });
    return ok && in.done(7);
}

bool readRecord(Json::Reader &r, CorrectionRecord &c)
{
    Fields in{r};
    const bool ok = r.object([&](const std::string &key) {
        if (key == "id") return in.uuid(c.id, 1);
        if (key == "date") return in.date(c.date, 2);
        if (key == "appName") return in.string(c.appName, 4);
        if (key == "bundleID") return in.optionalString(c.bundleID);
        if (key == "action") return in.string(c.action, 8);
        if (key == "original") return in.string(c.original, 16);
        if (key == "result") return in.string(c.result, 32);
        if (key == "fixes") {
            // Each fix must read in full with its own five required fields, so one bad fix fails
            // the whole correction record.
            in.seen |= 64;
            c.fixes.clear();
            return r.array([&] {
                Fix fix;
                if (!readRecord(r, fix))
                    return false;
                c.fixes.append(std::move(fix));
                return true;
            });
        }
        return r.skipValue();
    });
    // Seven required bits, 1 to 64, make 127, so a record without a fixes key fails even though an
    // empty array would pass.
    return ok && in.done(127);
}

bool readRecord(Json::Reader &r, Snippet &s)
{
    Fields in{r};
    const bool ok = r.object([&](const std::string &key) {
        if (key == "id") return in.uuid(s.id, 1);
        if (key == "trigger") return in.string(s.trigger, 2);
        if (key == "text") return in.string(s.text, 4);
        return r.skipValue();
    });
    return ok && in.done(7);
}

// Has no id: a cost entry is just a date and an amount, both required.
bool readRecord(Json::Reader &r, CostEntry &c)
{
    Fields in{r};
    const bool ok = r.object([&](const std::string &key) {
        if (key == "date") return in.date(c.date, 1);
        if (key == "amount") return in.number(c.amount, 2);
        return r.skipValue();
    });
    return ok && in.done(3);
}

bool readRecord(Json::Reader &r, Meeting &m)
{
    Fields in{r};
    const bool ok = r.object([&](const std::string &key) {
        if (key == "id") return in.uuid(m.id, 1);
        if (key == "date") return in.date(m.date, 2);
        if (key == "duration") return in.number(m.duration, 4);
        if (key == "title") return in.string(m.title, 8);
        if (key == "transcript") return in.string(m.transcript, 16);
        if (key == "summary") return in.string(m.summary, 32);
        // Every task must be a string; one that is not fails the meeting.
        if (key == "tasks") return in.strings(m.tasks, 64);
        return r.skipValue();
    });
    return ok && in.done(127);
}

bool readRecord(Json::Reader &r, QString &s)
{
    // For plain string arrays, each element must itself be a string.
    return r.peek() == '"' ? r.string(s) : r.fail();
}

template<typename T>
std::optional<QList<T>> readArray(const char *begin, const char *end)
{
    // The whole input must be one array with only whitespace after it. The first bad element or
    // stray trailing byte gives nullopt, never a partial list.
    Json::Reader r(begin, end);
    QList<T> out;
    const bool ok = r.array([&] {
        T record;
        if (!readRecord(r, record))
            return false;
        out.append(std::move(record));
        return true;
    });
    if (!ok || !r.ok() || !r.atEnd())
        return std::nullopt;
    return out;
}

// Every element that reads on its own; elements after a break in the syntax
// are lost with it.
template<typename T>
Salvaged<T> salvageArray(const char *begin, const char *end)
{
    Json::Reader r(begin, end);
    Salvaged<T> out;
    if (!r.consume('[')) {
        out.whole = false;
        return out;
    }
    if (r.consume(']')) {
        out.whole = r.atEnd();
        return out;
    }
    // The outer reader only skips each element to find its bytes. A fresh reader then reads those
    // bytes as a record, so a wrong type or a missing field drops that element and clears whole
    // while the next one is still tried. [good, {"id":5}, good] yields two records with whole
    // false.
    do {
        const char *start = r.position();
        if (!r.skipValue()) {
            out.whole = false;
            return out;
        }
        Json::Reader element(start, r.position());
        T record;
        // element.atEnd makes sure the record used the element's whole span.
        if (readRecord(element, record) && element.atEnd())
            out.records.append(std::move(record));
        else
            out.whole = false;
    } while (r.consume(','));
    if (!r.consume(']') || !r.atEnd())
        out.whole = false;
    return out;
}

// One element given as a JSON value (for callers that already hold a document).
template<typename T>
std::optional<T> readValue(const QJsonValue &value)
{
    // The value is turned back into compact bytes and read by the same readRecord, so a record
    // from a QJsonValue meets the same rules as one from a file. A non-object gives nullopt.
    if (!value.isObject())
        return std::nullopt;
    const QByteArray json = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    Json::Reader r(json.constData(), json.constData() + json.size());
    T record;
    if (!readRecord(r, record) || !r.atEnd())
        return std::nullopt;
    return record;
}

// A fix is written on its own here because CorrectionRecord embeds its fixes through raw.
QByteArray fixJson(const Fix &fix)
{
    Json::ObjectWriter w;
    w.string("id", uuidText(fix.id));
    w.string("original", fix.original);
    w.string("correction", fix.correction);
    w.string("kind", fix.kind);
    w.string("explanation", fix.explanation);
    return w.finish();
}

size_t hashText(const QString &text, size_t seed)
{
    // Hashes the NFC form, so texts that differ only in how accented letters are composed hash
    // alike.
    return qHash(text.normalized(QString::NormalizationForm_C), seed);
}

size_t hashDouble(double value, size_t seed)
{
    if (value == 0)
        value = 0; // -0.0 hashes as 0.0
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return qHash(bits, seed);
}

size_t hashDate(const QDateTime &date, size_t seed)
{
    // An invalid date hashes as the lowest qint64, so all invalid dates hash alike, just as
    // sameDate finds them equal.
    return qHash(date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), seed);
}

size_t hashOptional(const std::optional<QString> &value, size_t seed)
{
    // The presence flag is mixed in first, so nullopt and an empty string hash differently, as
    // sameOptional tells them apart.
    seed = qHash(value ? 1 : 0, seed);
    return value ? hashText(*value, seed) : seed;
}

bool sameOptional(const std::optional<QString> &a, const std::optional<QString> &b)
{
    return a.has_value() == b.has_value() && (!a || TextUtil::sameText(*a, *b));
}

bool sameDate(const QDateTime &a, const QDateTime &b)
{
    return a == b; // by instant; two invalid dates are equal
}

} // namespace

template<typename T>
std::optional<QList<T>> decodeArray(const QByteArray &data)
{
    return readArray<T>(data.constData(), data.constData() + data.size());
}

template<typename T>
Salvaged<T> salvageArray(const QByteArray &data)
{
    return salvageArray<T>(data.constData(), data.constData() + data.size());
}

// These explicit instantiations are the record types for which callers can use salvageArray and
// decodeArray.
template Salvaged<Dictation> salvageArray<Dictation>(const QByteArray &);
template Salvaged<Correction> salvageArray<Correction>(const QByteArray &);
template Salvaged<CorrectionRecord> salvageArray<CorrectionRecord>(const QByteArray &);
template Salvaged<Snippet> salvageArray<Snippet>(const QByteArray &);
template Salvaged<CostEntry> salvageArray<CostEntry>(const QByteArray &);
template Salvaged<Meeting> salvageArray<Meeting>(const QByteArray &);
template Salvaged<QString> salvageArray<QString>(const QByteArray &);

template std::optional<QList<Dictation>> decodeArray<Dictation>(const QByteArray &);
template std::optional<QList<Correction>> decodeArray<Correction>(const QByteArray &);
template std::optional<QList<CorrectionRecord>> decodeArray<CorrectionRecord>(const QByteArray &);
template std::optional<QList<Snippet>> decodeArray<Snippet>(const QByteArray &);
template std::optional<QList<CostEntry>> decodeArray<CostEntry>(const QByteArray &);
template std::optional<QList<Meeting>> decodeArray<Meeting>(const QByteArray &);

// The QString case is a full specialization rather than an instantiation, with the same body.
template<>
std::optional<QList<QString>> decodeArray<QString>(const QByteArray &data)
{
    return readArray<QString>(data.constData(), data.constData() + data.size());
}

} // namespace Records

using namespace Records;

// --- Dictation

qint64 Dictation::wordsPerMinute() const
{
    // A zero, negative or NaN duration gives 0. For example, 30 words in 12 s give 30 / 0.2 = 150.
    // A rate too large for qint64 is capped at its maximum.
    if (!(duration > 0))
        return 0;
    const double wpm = double(TextUtil::wordCount(finalText)) / (duration / 60.0);
    if (!std::isfinite(wpm) || wpm >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    return std::llround(wpm);
}

bool Dictation::operator==(const Dictation &o) const
{
    // Dates compare by instant, texts through sameText, and durations with plain ==.
    return id == o.id && sameDate(date, o.date) && TextUtil::sameText(appName, o.appName)
           && sameOptional(bundleID, o.bundleID) && TextUtil::sameText(finalText, o.finalText)
           && TextUtil::sameText(rawText, o.rawText) && duration == o.duration && sameOptional(audioFile, o.audioFile);
}

QByteArray Dictation::toJson() const
{
    Json::ObjectWriter w;
    w.string("id", uuidText(id));
    w.string("date", dateText(date));
    w.string("appName", appName);
    w.optionalString("bundleID", bundleID);
    w.string("finalText", finalText);
    w.string("rawText", rawText);
    w.number("duration", duration);
    w.optionalString("audioFile", audioFile);
    return w.finish();
}

std::optional<Dictation> Dictation::fromJson(const QJsonValue &value)
{
    return readValue<Dictation>(value);
}

size_t qHash(const Dictation &r, size_t seed)
{
    // Mixes the same fields that operator== compares, in the same order.
    seed = qHash(r.id, seed);
    seed = hashDate(r.date, seed);
    seed = hashText(r.appName, seed);
    seed = hashOptional(r.bundleID, seed);
    seed = hashText(r.finalText, seed);
    seed = hashText(r.rawText, seed);
    seed = hashDouble(r.duration, seed);
    return hashOptional(r.audioFile, seed);
}

// --- Correction

bool Correction::operator==(const Correction &o) const
{
    return id == o.id && TextUtil::sameText(heard, o.heard) && TextUtil::sameText(written, o.written);
}

QByteArray Correction::toJson() const
{
    Json::ObjectWriter w;
    w.string("id", uuidText(id));
    w.string("heard", heard);
    w.string("written", written);
    return w.finish();
}

std::optional<Correction> Correction::fromJson(const QJsonValue &value)
{
    return readValue<Correction>(value);
}

size_t qHash(const Correction &r, size_t seed)
{
    seed = qHash(r.id, seed);
    seed = hashText(r.heard, seed);
    return hashText(r.written, seed);
}

// --- CorrectionRecord

bool CorrectionRecord::operator==(const CorrectionRecord &o) const
{
    return id == o.id && sameDate(date, o.date) && TextUtil::sameText(appName, o.appName)
           && sameOptional(bundleID, o.bundleID) && TextUtil::sameText(action, o.action)
           && TextUtil::sameText(original, o.original) && TextUtil::sameText(result, o.result) && fixes == o.fixes;
}

QByteArray CorrectionRecord::toJson() const
{
    Json::ObjectWriter w;
    w.string("id", uuidText(id));
    w.string("date", dateText(date));
    w.string("appName", appName);
    w.optionalString("bundleID", bundleID);
    w.string("action", action);
    w.string("original", original);
    w.string("result", result);
    // The fixes are joined into an array with fixJson and inserted raw, so an empty list writes
    // "fixes":[].
    QByteArray list("[");
    for (qsizetype i = 0; i < fixes.size(); ++i) {
        if (i)
            list.append(',');
        list.append(fixJson(fixes.at(i)));
    }
    list.append(']');
    w.raw("fixes", list);
    return w.finish();
}

std::optional<CorrectionRecord> CorrectionRecord::fromJson(const QJsonValue &value)
{
    return readValue<CorrectionRecord>(value);
}

size_t qHash(const CorrectionRecord &r, size_t seed)
{
    seed = qHash(r.id, seed);
    seed = hashDate(r.date, seed);
    seed = hashText(r.appName, seed);
    seed = hashOptional(r.bundleID, seed);
    seed = hashText(r.action, seed);
    seed = hashText(r.original, seed);
    seed = hashText(r.result, seed);
    // The count is mixed in before the elements, so the hash depends on the list's length as well
    // as its contents.
    seed = qHash(qsizetype(r.fixes.size()), seed);
    for (const Fix &fix : r.fixes)
        seed = qHash(fix, seed);
    return seed;
}

// --- Snippet

bool Snippet::operator==(const Snippet &o) const
{
    return id == o.id && TextUtil::sameText(trigger, o.trigger) && TextUtil::sameText(text, o.text);
}

QByteArray Snippet::toJson() const
{
    Json::ObjectWriter w;
    w.string("id", uuidText(id));
    w.string("trigger", trigger);
    w.string("text", text);
    return w.finish();
}

std::optional<Snippet> Snippet::fromJson(const QJsonValue &value)
{
    return readValue<Snippet>(value);
}

size_t qHash(const Snippet &r, size_t seed)
{
    seed = qHash(r.id, seed);
    seed = hashText(r.trigger, seed);
    return hashText(r.text, seed);
}

// --- CostEntry

bool CostEntry::operator==(const CostEntry &o) const
{
    return sameDate(date, o.date) && amount == o.amount;
}

QByteArray CostEntry::toJson() const
{
    Json::ObjectWriter w;
    w.string("date", dateText(date));
    w.number("amount", amount);
    return w.finish();
}

std::optional<CostEntry> CostEntry::fromJson(const QJsonValue &value)
{
    return readValue<CostEntry>(value);
}

size_t qHash(const CostEntry &r, size_t seed)
{
    seed = hashDate(r.date, seed);
    return hashDouble(r.amount, seed);
}

// --- Meeting

bool Meeting::operator==(const Meeting &o) const
{
    // Tasks are compared pairwise, in order, only after the sizes match.
    if (!(id == o.id && sameDate(date, o.date) && duration == o.duration && TextUtil::sameText(title, o.title)
          && TextUtil::sameText(transcript, o.transcript) && TextUtil::sameText(summary, o.summary)
          && tasks.size() == o.tasks.size()))
        return false;
    for (qsizetype i = 0; i < tasks.size(); ++i)
        if (!TextUtil::sameText(tasks.at(i), o.tasks.at(i)))
            return false;
    return true;
}

QByteArray Meeting::toJson() const
{
    Json::ObjectWriter w;
    w.string("id", uuidText(id));
    w.string("date", dateText(date));
    w.number("duration", duration);
    w.string("title", title);
    w.string("transcript", transcript);
    w.string("summary", summary);
    // Tasks are written as a JSON array of strings through encodeArray.
    w.raw("tasks", encodeArray(tasks));
    return w.finish();
}

std::optional<Meeting> Meeting::fromJson(const QJsonValue &value)
{
    return readValue<Meeting>(value);
}

size_t qHash(const Meeting &r, size_t seed)
{
    seed = qHash(r.id, seed);
    seed = hashDate(r.date, seed);
    seed = hashDouble(r.duration, seed);
    seed = hashText(r.title, seed);
    seed = hashText(r.transcript, seed);
    seed = hashText(r.summary, seed);
    seed = qHash(qsizetype(r.tasks.size()), seed);
    for (const QString &task : r.tasks)
        seed = hashText(task, seed);
    return seed;
}
