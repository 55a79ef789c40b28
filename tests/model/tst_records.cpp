/*
 * Tests how Records encodes and decodes the program's record types as JSON arrays: dictations,
 * correction records, corrections, snippets, cost entries, meetings and plain word lists. Small
 * helpers build dates and fixes, recover key order from the raw text, and send one record through
 * encodeArray and decodeArray. The tests pin the written key order and round trips, and the strict
 * rejection of malformed JSON, numbers, dates and UUIDs. They also cover salvaging the readable
 * elements of a damaged file, the check on recording names, equality and hashing, words per
 * minute, and the search for the newest dictation with text.
 */
#include "model/JsonStream.h"
#include "model/Records.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Parses a fixed ISO 8601 text. An unparsable text gives an invalid QDateTime rather than an
// error.
QDateTime at(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// Builds a Fix with the given words and a fixed kind and explanation. The equality test expects
// two calls with the same words to give unequal fixes, so each Fix gets an id of its own.
Fix fix(const char *original, const char *correction)
{
    Fix f;
    f.original = QString::fromUtf8(original);
    f.correction = QString::fromUtf8(correction);
    f.kind = QStringLiteral("accord");
    f.explanation = QStringLiteral("Le participe s'accorde.");
    return f;
}

// Keys of one encoded object, in the order written.
QStringList keysInOrder(const QByteArray &json)
{
    // Our encoder writes compact JSON; walk the top-level keys.
    QStringList keys;
    // QJsonObject::keys() returns the keys sorted alphabetically, so the written order has to be
    // rebuilt from the raw text.
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    for (const QString &k : object.keys())
        keys.append(k);
    // Sorts by the first byte position of "key": in the text. A top-level key is written before
    // any nested object that repeats its name, such as id inside fixes.
    std::sort(keys.begin(), keys.end(), [&](const QString &a, const QString &b) {
        return json.indexOf(QByteArray("\"" + a.toUtf8() + "\":")) < json.indexOf(QByteArray("\"" + b.toUtf8() + "\":"));
    });
    return keys;
}

// Encodes a list of one record and decodes it back. A failed decode or a count other than one
// returns a default T, so the comparison with the original fails instead of reading an empty
// optional.
template<typename T>
T roundTrip(const T &record)
{
    const auto back = Records::decodeArray<T>(Records::encodeArray(QList<T>{record}));
    if (!back || back->size() != 1)
        return {};
    return back->first();
}

} // namespace

using namespace Qt::StringLiterals;

class TestRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row lists the keys in the order they must be written.
    void dictationKeysAndRoundTrip_data()
    {
        QTest::addColumn<bool>("withOptionals");
        QTest::addColumn<QStringList>("keys");
        // bundleID and audioFile are optional: when unset they are left out of the object rather
        // than written as null.
        QTest::newRow("all fields") << true
                                    << QStringList{"id", "date", "appName", "bundleID", "finalText", "rawText",
                                                   "duration", "audioFile"};
        QTest::newRow("optionals absent")
            << false << QStringList{"id", "date", "appName", "finalText", "rawText", "duration"};
    }
    void dictationKeysAndRoundTrip()
    {
        QFETCH(bool, withOptionals);
        QFETCH(QStringList, keys);
        Dictation d;
        d.date = at("2026-03-29T01:30:07Z");
        d.appName = QStringLiteral("Notes");
        // Guillemets, quotes, a backslash, a tab and U+0001 must all be escaped and read back
        // unchanged.
        d.finalText = QStringLiteral("Bonjour « toi »\n\"guillemets\" \\ fin\t\x01");
        // An emoji outside the Basic Multilingual Plane exercises surrogate pairs.
        d.rawText = QStringLiteral("bonjour toi 😀");
        d.duration = 12.75;
        if (withOptionals) {
            d.bundleID = QStringLiteral("org.gnome.TextEditor");
            d.audioFile = uuidText(d.id) + QStringLiteral(".wav");
        }
        const QByteArray json = d.toJson();
        QCOMPARE(keysInOrder(json), keys);
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        QCOMPARE(object.value("id").toString(), uuidText(d.id));
        // The id is written in upper case.
        QVERIFY(object.value("id").toString() == object.value("id").toString().toUpper());
        // The date is written in UTC with whole seconds and a Z.
        QCOMPARE(object.value("date").toString(), QStringLiteral("2026-03-29T01:30:07Z"));
        QCOMPARE(object.value("duration").toDouble(), 12.75);
        // roundTrip must give back a Dictation equal to d, so every field survives.
        QCOMPARE(roundTrip(d), d);
    }

    void everyRecordRoundTripsWithItsKeys()
    {
        CorrectionRecord record;
        record.date = at("2026-10-25T00:59:59Z");
        record.appName = QStringLiteral("Ombry Voice");
        record.action = QStringLiteral("Commande : plus formel");
        record.original = QStringLiteral("il sont");
        record.result = QStringLiteral("ils sont");
        record.fixes = {fix("sont", "sont"), fix("∅", "ils")};
        QCOMPARE(keysInOrder(record.toJson()),
                 (QStringList{"id", "date", "appName", "action", "original", "result", "fixes"}));
        const QJsonArray fixes = QJsonDocument::fromJson(record.toJson()).object().value("fixes").toArray();
        QCOMPARE(fixes.size(), 2);
        // Each fix carries five keys: the four of the "fix without explanation" row below, plus
        // explanation.
        QCOMPARE(keysInOrder(QJsonDocument(fixes.at(0).toObject()).toJson(QJsonDocument::Compact)).size(), 5);
        QCOMPARE(roundTrip(record), record);
        record.fixes.clear();
        record.bundleID = QStringLiteral("firefox");
        // An empty fixes list is still written, as an empty array. The decoder requires the key.
        QCOMPARE(QJsonDocument::fromJson(record.toJson()).object().value("fixes").toArray().size(), 0);
        QCOMPARE(roundTrip(record), record);

        // Backreference and dollar sequences in the written text are kept as plain characters
        // through the round trip.
        const Correction correction{QUuid::createUuid(), QStringLiteral("chat jipiti"), QStringLiteral("ChatGPT \\1 $1")};
        QCOMPARE(keysInOrder(correction.toJson()), (QStringList{"id", "heard", "written"}));
        QCOMPARE(roundTrip(correction), correction);

        const Snippet snippet{QUuid::createUuid(), QStringLiteral("Ma signature !"), QStringLiteral("Jean\nParis")};
        QCOMPARE(keysInOrder(snippet.toJson()), (QStringList{"id", "trigger", "text"}));
        QCOMPARE(roundTrip(snippet), snippet);

        const CostEntry cost{at("2026-12-01T00:00:00Z"), 0.000125};
        QCOMPARE(keysInOrder(cost.toJson()), (QStringList{"date", "amount"}));
        QCOMPARE(roundTrip(cost), cost);
        // 0.000125 comes back exactly, so the amount is written with enough digits for a double.
        QCOMPARE(roundTrip(cost).amount, 0.000125);

        Meeting meeting;
        meeting.date = at("2026-06-01T09:00:00Z");
        meeting.duration = 3600;
        meeting.title = QStringLiteral("Point hebdo");
        meeting.transcript = QStringLiteral("…");
        meeting.summary = QStringLiteral("Résumé");
        QCOMPARE(keysInOrder(meeting.toJson()),
                 (QStringList{"id", "date", "duration", "title", "transcript", "summary", "tasks"}));
        // An empty task list is written as [] rather than left out.
        QVERIFY(meeting.toJson().contains("\"tasks\":[]"));
        QCOMPARE(roundTrip(meeting), meeting);
        meeting.tasks = {QStringLiteral("Envoyer le devis"), QStringLiteral("Rappeler Paul")};
        QCOMPARE(roundTrip(meeting), meeting);
    }

    void decodingIsStrict_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        // A 36-character UUID shared by the rows. base holds every required key except date.
        const QByteArray id = "\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\"";
        const QByteArray base = id + ",\"appName\":\"Notes\",\"finalText\":\"a\",\"rawText\":\"a\",\"duration\":2";
        QTest::newRow("valid") << "[{" + base + ",\"date\":\"2026-01-02T03:04:05Z\"}]" << true;
        // An offset other than Z is accepted.
        QTest::newRow("offset date") << "[{" + base + ",\"date\":\"2026-01-02T03:04:05+01:00\"}]" << true;
        QTest::newRow("lower-case uuid")
            << QByteArray("[{\"id\":\"6f9619ff-8b86-d011-b42d-00c04fc964ff\",\"appName\":\"Notes\",\"finalText\":\"a\","
               "\"rawText\":\"a\",\"duration\":2,\"date\":\"2026-01-02T03:04:05Z\"}]")
            << true;
        // A null optional key reads as absent, and unknown keys are skipped.
        QTest::newRow("null bundleID and extra key")
            << "[{" + base + ",\"date\":\"2026-01-02T03:04:05Z\",\"bundleID\":null,\"later\":1}]" << true;
        // Dates must have whole seconds. A fraction is rejected rather than rounded.
        QTest::newRow("fractional seconds") << "[{" + base + ",\"date\":\"2026-01-02T03:04:05.250Z\"}]" << false;
        // A date without a zone is rejected, since its instant would depend on the local zone.
        QTest::newRow("no zone") << "[{" + base + ",\"date\":\"2026-01-02T03:04:05\"}]" << false;
        // A day that does not exist is rejected rather than moved to another day.
        QTest::newRow("impossible day") << "[{" + base + ",\"date\":\"2026-02-30T03:04:05Z\"}]" << false;
        // A date must be text; a number is refused.
        QTest::newRow("date as number") << "[{" + base + ",\"date\":1767322000}]" << false;
        QTest::newRow("missing rawText")
            << "[{" + id + ",\"appName\":\"Notes\",\"finalText\":\"a\",\"duration\":2,\"date\":\"2026-01-02T03:04:05Z\"}]"
            << false;
        QTest::newRow("duration as string")
            << "[{" + id + ",\"appName\":\"Notes\",\"finalText\":\"a\",\"rawText\":\"a\",\"duration\":\"2\","
                           "\"date\":\"2026-01-02T03:04:05Z\"}]"
            << false;
        // One hex digit short of a UUID.
        QTest::newRow("bad uuid")
            << QByteArray("[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964F\",\"appName\":\"Notes\",\"finalText\":\"a\","
               "\"rawText\":\"a\",\"duration\":2,\"date\":\"2026-01-02T03:04:05Z\"}]")
            << false;
        QTest::newRow("bundleID as number") << "[{" + base + ",\"date\":\"2026-01-02T03:04:05Z\",\"bundleID\":3}]" << false;
        // A cut file, a top-level object and empty input are all rejected, while an empty array is
        // a valid, empty list.
        QTest::newRow("truncated") << "[{" + base << false;
        QTest::newRow("object, not array") << "{" + base + ",\"date\":\"2026-01-02T03:04:05Z\"}" << false;
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("empty array") << QByteArray("[]") << true;
    }
    // Only success or failure is checked here; decoded values are covered by the round-trip tests.
    void decodingIsStrict()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QCOMPARE(Records::decodeArray<Dictation>(json).has_value(), decodes);
    }

    // A recording is named by a plain file name inside the audio folder; any other
    // text is not taken as one (the dictation itself still loads).
    void audioFileMustBeAPlainName_data()
    {
        QTest::addColumn<QString>("audioFile");
        QTest::addColumn<bool>("kept");
        QTest::newRow("uuid wav") << "6F9619FF-8B86-D011-B42D-00C04FC964FF.wav" << true;
        QTest::newRow("three dots") << "..." << true;
        QTest::newRow("dots inside") << "a..b.wav" << true;
        QTest::newRow("parent") << ".." << false;
        QTest::newRow("current") << "." << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("climbs out") << "../../victim" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("sub-folder") << "sous/a.wav" << false;
        QTest::newRow("trailing slash") << "a.wav/" << false;
        QTest::newRow("backslash") << "..\\a.wav" << false;
        QTest::newRow("nul") << QStringLiteral("a.wav") + QChar(0) + QStringLiteral("/../x") << false;
        QTest::newRow("nul alone") << QStringLiteral("a") + QChar(0) << false;
    }
    void audioFileMustBeAPlainName()
    {
        QFETCH(QString, audioFile);
        QFETCH(bool, kept);
        // isPlainFileName is checked on its own, then through both decoders.
        QCOMPARE(Records::isPlainFileName(audioFile), kept);
        // A full dictation whose audioFile is the row's text. Json::appendString escapes it, so
        // even the NUL rows give valid JSON.
        QByteArray json = "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"date\":\"2026-01-02T03:04:05Z\","
                          "\"appName\":\"Notes\",\"finalText\":\"a\",\"rawText\":\"a\",\"duration\":2,\"audioFile\":";
        Json::appendString(json, audioFile);
        json += "}]";
        const auto list = Records::decodeArray<Dictation>(json);
        QVERIFY(list && list->size() == 1);
        // A refused name only turns audioFile into nullopt. The record itself stays, with its
        // other fields.
        QCOMPARE(list->first().audioFile, kept ? std::optional<QString>(audioFile) : std::nullopt);
        QCOMPARE(list->first().finalText, QStringLiteral("a"));
        // mid(1, size - 2) strips the enclosing [ and ] so Qt's reader yields the single object,
        // which Dictation::fromJson then decodes by the other path.
        const QJsonObject object = QJsonDocument::fromJson(json.mid(1, json.size() - 2)).object();
        const auto one = Dictation::fromJson(object);
        QVERIFY(one);
        QCOMPARE(one->audioFile, kept ? std::optional<QString>(audioFile) : std::nullopt);
    }

    void jsonSyntax_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("expected"); // empty with "fails" = fails
        QTest::addColumn<bool>("fails");
        const QStringList none;
        QTest::newRow("escapes") << QByteArray("[\"a\\u00e9\\/\\\"\\\\\\n\\t\"]") << QStringList{QString::fromUtf8("aé/\"\\\n\t")} << false;
        // An escaped surrogate pair combines into one character; either half alone fails in the
        // rows below.
        QTest::newRow("surrogate pair") << QByteArray("[\"\\ud83d\\ude00\"]") << QStringList{QString::fromUtf8("😀")} << false;
        QTest::newRow("raw utf-8") << QByteArray("[\"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\"]") << QStringList{QString::fromUtf8("été 😀")} << false;
        // A leading UTF-8 byte-order mark and whitespace around tokens are allowed.
        QTest::newRow("byte-order mark, spaces") << QByteArray("\xef\xbb\xbf [ \"a\" ,\n\"b\" ] \n") << QStringList{"a", "b"} << false;
        QTest::newRow("lone high surrogate") << QByteArray("[\"\\ud83d\"]") << none << true;
        QTest::newRow("lone low surrogate") << QByteArray("[\"\\ude00x\"]") << none << true;
        // Invalid UTF-8 is rejected rather than replaced: a stray byte, an overlong form, an
        // encoded surrogate and a cut sequence.
        QTest::newRow("invalid byte") << QByteArray("[\"\xff\"]") << none << true;
        QTest::newRow("overlong slash") << QByteArray("[\"\xc0\xaf\"]") << none << true;
        QTest::newRow("encoded surrogate") << QByteArray("[\"\xed\xa0\x80\"]") << none << true;
        QTest::newRow("cut sequence") << QByteArray("[\"\xc3\"]") << none << true;
        // Control characters inside strings must be escaped.
        QTest::newRow("raw control character") << QByteArray("[\"a\x01\"]") << none << true;
        QTest::newRow("unknown escape") << QByteArray("[\"\\x41\"]") << none << true;
        // Only whitespace may follow the array.
        QTest::newRow("trailing garbage") << QByteArray("[\"a\"] x") << none << true;
        QTest::newRow("trailing comma") << QByteArray("[\"a\",]") << none << true;
        QTest::newRow("missing comma") << QByteArray("[\"a\" \"b\"]") << none << true;
        QTest::newRow("two documents") << QByteArray("[\"a\"][\"b\"]") << none << true;
        QTest::newRow("unterminated string") << QByteArray("[\"a") << none << true;
    }
    // Word lists decode as arrays of plain strings.
    void jsonSyntax()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, expected);
        QFETCH(bool, fails);
        const auto words = Records::decodeArray<QString>(json);
        QCOMPARE(!words.has_value(), fails);
        if (words)
            QCOMPARE(*words, expected);
    }

    void numbersAndUnknownValues_data()
    {
        QTest::addColumn<QByteArray>("duration");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<double>("expected"); // NaN = fails
        // NaN can never be a decoded duration, so the column uses it to mark rows that must fail,
        // tested with isnan.
        const double fails = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("integer") << QByteArray("12") << QByteArray() << 12.0;
        // -0 reads as zero.
        QTest::newRow("negative zero") << QByteArray("-0") << QByteArray() << 0.0;
        QTest::newRow("exponent") << QByteArray("1.5E+2") << QByteArray() << 150.0;
        // Strict JSON number grammar: no leading zero, no bare or leading dot, no plus sign, no
        // NaN.
        QTest::newRow("leading zero") << QByteArray("012") << QByteArray() << fails;
        QTest::newRow("bare dot") << QByteArray("1.") << QByteArray() << fails;
        QTest::newRow("leading dot") << QByteArray(".5") << QByteArray() << fails;
        QTest::newRow("plus sign") << QByteArray("+1") << QByteArray() << fails;
        QTest::newRow("NaN") << QByteArray("NaN") << QByteArray() << fails;
        // 1e999 overflows a double and is rejected instead of becoming infinity.
        QTest::newRow("overflow") << QByteArray("1e999") << QByteArray() << fails;
        QTest::newRow("null") << QByteArray("null") << QByteArray() << fails;
        // An unknown key may hold any nested value, which is skipped whole, but the value must
        // still be valid JSON.
        QTest::newRow("nested unknown key") << QByteArray("3")
                                            << QByteArray(",\"later\":{\"a\":[1,{\"b\":null},true,false,\"x\"],\"c\":-1e-3}") << 3.0;
        QTest::newRow("broken unknown key") << QByteArray("3") << QByteArray(",\"later\":{\"a\":[1,}}") << fails;
        // 5000 nested arrays are rejected, so skipping unknown values stops at a depth below that.
        QTest::newRow("deep unknown key") << QByteArray("3") << ",\"later\":" + QByteArray(5000, '[') + QByteArray(5000, ']') << fails;
    }
    void numbersAndUnknownValues()
    {
        QFETCH(QByteArray, duration);
        QFETCH(QByteArray, extra);
        QFETCH(double, expected);
        const QByteArray json = "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"date\":\"2026-01-02T03:04:05Z\","
                                "\"appName\":\"a\",\"finalText\":\"a\",\"rawText\":\"a\",\"duration\":"
                                + duration + extra + "}]";
        const auto list = Records::decodeArray<Dictation>(json);
        QCOMPARE(list.has_value(), !std::isnan(expected));
        if (list)
            QCOMPARE(list->first().duration, expected);
    }

    void encodedTextsSurviveExactly()
    {
        // Every control character, quotes, backslashes and astral characters.
        QString text;
        // Code units 0 through 0x3F: every control character, NUL included, then the punctuation
        // and digits after them.
        for (char16_t c = 0; c < 0x40; ++c)
            text.append(QChar(c));
        // U+2028 and U+200B are added as characters that are easy to drop or alter.
        text += QString::fromUtf8("\\\"/ é 😀 \u2028 \u200b");
        // The text field doubles the trigger, so both fields carry the same characters.
        Snippet s{QUuid::createUuid(), text, text + text};
        const QByteArray json = Records::encodeArray(QList<Snippet>{s});
        QVERIFY(!QJsonDocument::fromJson(json).isNull()); // any JSON reader takes it
        QCOMPARE(roundTrip(s).text, s.text);
        QCOMPARE(roundTrip(s).trigger, s.trigger);
    }

    void otherRecordsRejectMissingKeys_data()
    {
        // type picks the record type the row is decoded as, in the switch below.
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("record without fixes")
            << 0
            << QByteArray("[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"date\":\"2026-01-02T03:04:05Z\","
                          "\"appName\":\"a\",\"action\":\"Corriger\",\"original\":\"x\",\"result\":\"y\"}]");
        QTest::newRow("fix without explanation")
            << 0
            << QByteArray("[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"date\":\"2026-01-02T03:04:05Z\","
                          "\"appName\":\"a\",\"action\":\"Corriger\",\"original\":\"x\",\"result\":\"y\",\"fixes\":"
                          "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"original\":\"x\",\"correction\":\"y\","
                          "\"kind\":\"style\"}]}]");
        QTest::newRow("meeting task not a string")
            << 1
            << QByteArray("[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"date\":\"2026-01-02T03:04:05Z\","
                          "\"duration\":1,\"title\":\"t\",\"transcript\":\"t\",\"summary\":\"s\",\"tasks\":[1]}]");
        QTest::newRow("cost without amount") << 2 << QByteArray("[{\"date\":\"2026-01-02T03:04:05Z\"}]");
        QTest::newRow("word not a string") << 3 << QByteArray("[\"a\",2]");
        QTest::newRow("snippet without text")
            << 4 << QByteArray("[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"trigger\":\"t\"}]");
    }
    void otherRecordsRejectMissingKeys()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, json);
        switch (type) {
        case 0: QVERIFY(!Records::decodeArray<CorrectionRecord>(json)); break;
        case 1: QVERIFY(!Records::decodeArray<Meeting>(json)); break;
        case 2: QVERIFY(!Records::decodeArray<CostEntry>(json)); break;
        case 3: QVERIFY(!Records::decodeArray<QString>(json)); break;
        case 4: QVERIFY(!Records::decodeArray<Snippet>(json)); break;
        }
    }

    void datesKeepWholeSeconds()
    {
        Dictation d;
        // 750 ms past a whole second.
        d.date = QDateTime::fromMSecsSinceEpoch(1767322000750, Qt::UTC);
        d.appName = QStringLiteral("x");
        const Dictation back = roundTrip(d);
        // The fraction is dropped, not rounded: 1767322000750 becomes 1767322000000.
        QCOMPARE(back.date.toMSecsSinceEpoch(), 1767322000000);
        QVERIFY(!(back == d)); // the fraction does not survive the file
        // -1500 ms rounds down to -2 s, not toward zero, giving two seconds before the epoch.
        QCOMPARE(Records::dateText(QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC)),
                 QStringLiteral("1969-12-31T23:59:58Z"));
        // A local date is written in UTC.
        const QDateTime local(QDate(2026, 7, 1), QTime(12, 0), Qt::OffsetFromUTC, 7200);
        // Noon at +02:00 (7200 s) is 10:00 in UTC.
        QCOMPARE(Records::dateText(local), QStringLiteral("2026-07-01T10:00:00Z"));
    }

    // Every date is written in a form that reads back as the same instant.
    void datesAreNeverWrittenEmpty_data()
    {
        QTest::addColumn<QString>("stored");  // as a file may hold it
        QTest::addColumn<QString>("written"); // as it is written back
        QTest::newRow("ordinary") << "2026-03-01T08:00:00Z" << "2026-03-01T08:00:00Z";
        // An offset is read and the instant is written back in UTC: 08:00 at +02:00 becomes
        // 06:00Z.
        QTest::newRow("ordinary with an offset") << "2026-03-01T08:00:00+02:00" << "2026-03-01T06:00:00Z";
        QTest::newRow("last second of year 9999 in UTC") << "9999-12-31T23:59:59Z" << "9999-12-31T23:59:59Z";
        // When converting to UTC would need a five-digit year or a year before 1, the stored
        // offset is kept in the written text, so the four-digit year still holds the same instant.
        QTest::newRow("year 10000 in UTC") << "9999-12-31T23:59:59-12:00" << "9999-12-31T23:59:59-12:00";
        QTest::newRow("one second past year 9999") << "9999-12-31T23:59:59-00:01" << "9999-12-31T23:59:59-00:01";
        QTest::newRow("widest offset past year 9999") << "9999-12-31T23:59:59-23:59" << "9999-12-31T23:59:59-23:59";
        QTest::newRow("year 0 in UTC") << "0001-01-01T00:00:00+12:00" << "0001-01-01T00:00:00+12:00";
        QTest::newRow("first second of year 1") << "0001-01-01T00:00:00Z" << "0001-01-01T00:00:00Z";
        QTest::newRow("widest offset before year 1") << "0001-01-01T00:00:00+23:59" << "0001-01-01T00:00:00+23:59";
        // -01:00 pushes the last second of a leap day into the next day in UTC.
        QTest::newRow("leap day") << "2024-02-29T23:59:59-01:00" << "2024-03-01T00:59:59Z";
    }
    void datesAreNeverWrittenEmpty()
    {
        QFETCH(QString, stored);
        QFETCH(QString, written);
        const std::optional<QDateTime> read = Records::parseDate(stored);
        QVERIFY(read);
        QCOMPARE(Records::dateText(*read), written);
        const std::optional<QDateTime> again = Records::parseDate(written);
        QVERIFY(again);
        // Reading the written text gives back the same millisecond count.
        QCOMPARE(again->toMSecsSinceEpoch(), read->toMSecsSinceEpoch());
    }

    // Instants that no four-digit date can hold are written as the nearest one that can.
    void datesBeyondAnyOffsetAreWrittenAtTheBound_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("written");
        // Beyond the latest instant any offset can write, the date is clamped to the latest
        // writable one, with offset -23:59.
        QTest::newRow("year 10001") << QDateTime(QDate(10001, 6, 1), QTime(0, 0), Qt::UTC)
                                    << "9999-12-31T23:59:59-23:59";
        // Before the earliest writable instant, it is clamped to the earliest one, with +23:59.
        QTest::newRow("year -5") << QDateTime(QDate(-5, 6, 1), QTime(0, 0), Qt::UTC) << "0001-01-01T00:00:00+23:59";
        // An invalid QDateTime is written as the epoch, never as empty text.
        QTest::newRow("invalid") << QDateTime() << "1970-01-01T00:00:00Z";
    }
    void datesBeyondAnyOffsetAreWrittenAtTheBound()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, written);
        QCOMPARE(Records::dateText(date), written);
        // Whatever is written must parse again.
        QVERIFY(Records::parseDate(written));
    }

    // A file of which some elements do not decode still gives the others, in order.
    void salvageKeepsTheRecordsThatRead_data()
    {
        // Two complete dictations that differ in id, date and text.
        const QByteArray good1 = "{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964F1\",\"date\":\"2026-01-02T03:04:05Z\","
                                 "\"appName\":\"a\",\"finalText\":\"un\",\"rawText\":\"un\",\"duration\":1}";
        const QByteArray good2 = "{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964F2\",\"date\":\"2026-01-03T03:04:05Z\","
                                 "\"appName\":\"a\",\"finalText\":\"deux\",\"rawText\":\"deux\",\"duration\":1}";
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("kept"); // final texts
        QTest::addColumn<bool>("whole");
        QTest::newRow("all good") << "[" + good1 + "," + good2 + "]" << QStringList{"un", "deux"} << true;
        // An element with an empty date is skipped, and the elements around it are kept.
        QTest::newRow("empty date between")
            << "[" + good1 + ",{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964F3\",\"date\":\"\",\"appName\":\"a\","
                             "\"finalText\":\"x\",\"rawText\":\"x\",\"duration\":1}," + good2 + "]"
            << QStringList{"un", "deux"} << false;
        QTest::newRow("missing key first") << "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964F3\"}," + good2 + "]"
                                           << QStringList{"deux"} << false;
        QTest::newRow("not an object") << "[" + good1 + ",42]" << QStringList{"un"} << false;
        // The file ends part way into the second element, so only the first is kept.
        QTest::newRow("cut after the first") << "[" + good1 + "," + good2.left(40) << QStringList{"un"} << false;
        // A top-level object gives no records.
        QTest::newRow("not an array") << QByteArray("{\"a\":1}") << QStringList{} << false;
    }
    void salvageKeepsTheRecordsThatRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, kept);
        QFETCH(bool, whole);
        // salvageArray returns the records that decoded, in file order, and whole, which is true
        // only when every element decoded.
        const Records::Salvaged<Dictation> salvaged = Records::salvageArray<Dictation>(json);
        QStringList texts;
        for (const Dictation &d : salvaged.records)
            texts.append(d.finalText);
        QCOMPARE(texts, kept);
        QCOMPARE(salvaged.whole, whole);
        // decodeArray succeeds exactly when salvage reports that the whole file was read.
        QCOMPARE(Records::decodeArray<Dictation>(json).has_value(), whole);
    }

    void nonFiniteNumbersStillEncode()
    {
        // One broken duration must not make the whole history unwritable.
        Dictation d;
        d.date = at("2026-01-01T00:00:00Z");
        d.duration = std::numeric_limits<double>::quiet_NaN();
        // Encoding must still give a document that decodes, whatever is written for the NaN.
        QVERIFY(Records::decodeArray<Dictation>(Records::encodeArray(QList<Dictation>{d})).has_value());
    }

    void equalityAndHash()
    {
        Dictation a;
        a.date = at("2026-01-01T10:00:00Z");
        a.appName = QStringLiteral("Notes");
        a.finalText = QStringLiteral("café"); // precomposed
        a.duration = 0.0;
        Dictation b = a;
        b.finalText = QStringLiteral("cafe\u0301"); // decomposed: canonically equal
        // Equality treats -0.0 as 0.0.
        b.duration = -0.0;
        b.date = a.date.toOffsetFromUtc(3600); // same instant
        // Text compares after canonical normalisation and dates compare as instants, so a and b
        // are equal and must hash alike.
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));

        Dictation c = a;
        c.rawText = QStringLiteral("autre");
        QVERIFY(!(a == c));
        // rawText takes part in both equality and the hash.
        QVERIFY(qHash(a) != qHash(c));

        Dictation d = a;
        d.bundleID = QString(); // present but empty differs from absent
        QVERIFY(!(a == d));
        QVERIFY(qHash(a) != qHash(d));

        CorrectionRecord r1;
        r1.date = a.date;
        r1.fixes = {fix("a", "b")};
        CorrectionRecord r2 = r1;
        r2.fixes = {fix("a", "b")}; // same words, new fix id
        // Fixes also compare by id, so the same words under a new id make the records differ.
        QVERIFY(!(r1 == r2));
        r2.fixes = r1.fixes;
        QVERIFY(r1 == r2);
        QCOMPARE(qHash(r1), qHash(r2));
    }

    void wordsPerMinute_data()
    {
        QTest::addColumn<int>("words");
        QTest::addColumn<double>("duration");
        QTest::addColumn<qint64>("expected");
        // Rate = words × 60 / duration: 45 × 60 / 20 = 135, and 3 × 60 / 0.5 = 360.
        QTest::newRow("45 words, 20 s") << 45 << 20.0 << qint64(135);
        QTest::newRow("3 words, 0.5 s") << 3 << 0.5 << qint64(360);
        // A duration of zero, below zero or NaN gives 0 rather than infinity or a negative rate.
        QTest::newRow("zero duration") << 10 << 0.0 << qint64(0);
        QTest::newRow("negative duration") << 10 << -3.0 << qint64(0);
        QTest::newRow("nan duration") << 10 << std::numeric_limits<double>::quiet_NaN() << qint64(0);
        // 1 × 60 / 24 = 2.5, which rounds up to 3.
        QTest::newRow("half rounds away from zero") << 1 << 24.0 << qint64(3); // 2.5
        QTest::newRow("blank text") << 0 << 30.0 << qint64(0);
    }
    void wordsPerMinute()
    {
        QFETCH(int, words);
        QFETCH(double, duration);
        QFETCH(qint64, expected);
        Dictation d;
        d.duration = duration;
        QStringList list;
        for (int i = 0; i < words; ++i)
            list << QStringLiteral("mot");
        // Words are separated by spaces and line breaks. The blank text also holds U+2028, so
        // every kind of blank must count as no word.
        d.finalText = words ? list.join(QStringLiteral(" \n ")) : QStringLiteral("  \n\u2028 ");
        QCOMPARE(d.wordsPerMinute(), expected);
    }

    // The texts of the history newest first; "" is a kept recording, "  \n" a
    // text of blanks. expected: the text taken as the last dictation's.
    void newestWithText_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("expected"); // null: none
        QTest::newRow("empty history") << QStringList{} << QString();
        QTest::newRow("newest has text") << QStringList{u"Bonjour."_s, u"Avant."_s} << u"Bonjour."_s;
        // A null QString stands for a kept recording with no text; the search moves past it to the
        // next one.
        QTest::newRow("kept recording first") << QStringList{QString(), u"Avant."_s} << u"Avant."_s;
        QTest::newRow("blanks count as no text") << QStringList{u"  \n"_s, u"Avant."_s} << u"Avant."_s;
        QTest::newRow("only kept recordings") << QStringList{QString(), QString()} << QString();
    }
    void newestWithText()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, expected);
        QList<Dictation> history;
        for (const QString &text : texts) {
            Dictation d;
            d.finalText = text;
            history << d;
        }
        // newestWithText walks the history from the front, where the newest is, and returns the
        // first dictation whose text is not blank.
        const std::optional<Dictation> found = Records::newestWithText(history);
        // A null expected means nothing is found. The second check tells an empty found text apart
        // from none.
        QCOMPARE(found ? found->finalText : QString(), expected);
        QCOMPARE(found.has_value(), !expected.isNull());
    }
};

OMBRY_TEST_MAIN(TestRecords)
#include "tst_records.moc"
