/*
 * Runs the speech engines end to end against local fake HTTP servers and checks both the requests
 * they send and how they turn replies into text or errors. initTestCase starts three fakes and
 * points the engines at them through environment variables. Before each test, init clears the
 * fakes and restores the default own-key route, so each test scripts its replies with enqueue or
 * on and then reads back the recorded requests. The Gemini tests cover prompt building, reply
 * cleaning, JSON field extraction and the slicing of long audio on the hosted route. The Deepgram
 * tests cover query building, headers and error text, and the local tests use a per-test fake and
 * then reset the local URL to a closed loopback port.
 */
#include "engines/EngineTestUtil.h"

#include "engines/LocalSpeech.h"
#include "audio/AudioRecorder.h"
#include "engines/Deepgram.h"
#include "engines/GeminiSpeech.h"
#include "fakes/FakeHttpService.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Path the own-key route posts chat completions to on the OpenRouter fake; kHostedPath is where
// the hosted route posts instead.
const QString kChatPath = QStringLiteral("/api/v1/chat/completions");
const QString kHostedPath = QStringLiteral("/api/voice");

// Copies the whole key map, changes one entry and stores the map back; an empty key removes the
// entry rather than storing an empty string, which is how the Deepgram tests get "no key".
void setKey(APIService service, const QString &key)
{
    KeyStore::Keys keys = TestEnv::keys()->keys();
    if (key.isEmpty())
        keys.remove(service);
    else
        keys.insert(service, key);
    TestEnv::keys()->setKeys(keys);
}

// Seconds of silence (plus extra samples) as a WAV.
QByteArray wavOf(double seconds, int extraSamples = 0)
{
    // Builds 16000 samples per second of two zero bytes each, then wraps them in a WAV; for
    // example 71 s gives 1 136 000 samples, 2 272 000 bytes, and with the 44-byte header the 2 272
    // 044 that hostedSlices expects.
    return AudioRecorder::wav(QByteArray((qsizetype(seconds * 16000) + extraSamples) * 2, '\0'));
}

// Returns the chat "messages" array; index 0 is the system prompt and index 1 the user turn that
// carries the audio.
QJsonArray messages(const RecordedRequest &request)
{
    return request.json().value(QStringLiteral("messages")).toArray();
}

QString systemPrompt(const RecordedRequest &request)
{
    return messages(request).at(0).toObject().value(QStringLiteral("content")).toString();
}

} // namespace

class TestCloudSpeech : public QObject
{
    Q_OBJECT

private:
    // One fake per remote route. They live for the whole test case and are only cleared between
    // tests, so the URLs put in the environment once stay valid.
    FakeHttpService openRouter_;
    FakeHttpService hosted_;
    FakeHttpService deepgram_;

    // Read fresh on each call, so it returns whatever the current test last stored with setKey, or
    // no value after the key was removed.
    static std::optional<QString> deepgramKey() { return TestEnv::keys()->key(APIService::Deepgram); }

    // Own-key mode with an OpenRouter key sends Gemini requests straight to the OpenRouter fake at
    // kChatPath.
    void ownKeyRoute()
    {
        setKey(APIService::OpenRouter, QStringLiteral("sk-or-test"));
        TestEnv::settings()->setOwnKeyMode(true);
    }
    // With no OpenRouter key and own-key mode off, Gemini requests go to the hosted fake at
    // kHostedPath; hostedSlices checks that the other fake then receives nothing.
    void hostedRoute()
    {
        setKey(APIService::OpenRouter, QString());
        TestEnv::settings()->setOwnKeyMode(false);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(openRouter_.start());
        QVERIFY(hosted_.start());
        QVERIFY(deepgram_.start());
        // The engines find their servers through these variables, so every later request lands on
        // a fake.
        qputenv("OMBRY_OPENROUTER_URL", openRouter_.url().toUtf8());
        qputenv("OMBRY_HOSTED_URL", hosted_.url().toUtf8());
        qputenv("OMBRY_DEEPGRAM_URL", deepgram_.url().toUtf8());
    }

    void init()
    {
        // Drops the requests recorded and the replies queued by the previous test, so counts start
        // at zero.
        openRouter_.clear();
        hosted_.clear();
        deepgram_.clear();
        // Each test starts with no Deepgram key and on the own-key route; tests that need
        // something else set it themselves.
        setKey(APIService::Deepgram, QString());
        ownKeyRoute();
    }

    void transcribeBody()
    {
        const QByteArray wav = wavOf(0.5);
        // The reply has surrounding blanks and a trailing newline, and the expected text shows
        // that the engine trims them.
        openRouter_.enqueue("POST", kChatPath, ScriptedReply::chat(QStringLiteral("  Bonjour Dupont.\n")));
        // Blank entries are dropped, but the others are not trimmed: they are joined with ", " and
        // end with a period, giving "Dupont,  Kubernetes ." in the prompt below.
        const QStringList words{QStringLiteral("  "), QStringLiteral("Dupont"), QStringLiteral(" Kubernetes ")};
        const auto out = await(GeminiSpeech::transcribe(installedAccess(), wav, QStringLiteral("français"), words));
        QCOMPARE(out.error, QString());
        QCOMPARE(*out.value, QStringLiteral("Bonjour Dupont."));

        QCOMPARE(openRouter_.count(kChatPath), 1);
        const RecordedRequest request = openRouter_.requests(kChatPath).first();
        const QJsonObject body = request.json();
        QCOMPARE(body.value(QStringLiteral("model")).toString(), QStringLiteral("google/gemini-2.5-flash-lite"));
        // The temperature must be a JSON number equal to 0 and must also be serialized literally
        // as "temperature":0, so both the parsed value and the raw body are checked.
        QVERIFY(body.value(QStringLiteral("temperature")).isDouble());
        QCOMPARE(body.value(QStringLiteral("temperature")).toInt(-1), 0);
        QVERIFY(request.body.contains("\"temperature\":0"));
        // Plain transcription asks for free text; only transcribeAndClean requests a JSON object.
        QVERIFY(!body.contains(QStringLiteral("response_format")));
        QCOMPARE(systemPrompt(request),
                 QStringLiteral("Transcris exactement cet enregistrement en français, mot pour mot, avec la "
                                "ponctuation.\nN'invente rien ; si l'audio est vide ou inaudible, renvoie une "
                                "chaîne vide. Renvoie uniquement la transcription.\nMots à reconnaître et à écrire "
                                "ainsi : Dupont,  Kubernetes ."));
        const QJsonObject user = messages(request).at(1).toObject();
        QCOMPARE(user.value(QStringLiteral("role")).toString(), QStringLiteral("user"));
        const QJsonArray content = user.value(QStringLiteral("content")).toArray();
        QCOMPARE(content.size(), 1);
        QCOMPARE(content.at(0).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("input_audio"));
        QCOMPARE(content.at(0).toObject().value(QStringLiteral("input_audio")).toObject().value(QStringLiteral("format")).toString(),
                 QStringLiteral("wav"));
        // The audio decoded from the input_audio part must equal the WAV passed in, byte for byte.
        QCOMPARE(request.chatAudio(), wav);
    }

    void transcribeReplies_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // An empty choices array or a null content gives empty text with no error; only a body
        // that is not a chat reply at all gives an error starting with "Gemini".
        QTest::newRow("no choice") << ScriptedReply::json({{QStringLiteral("choices"), QJsonArray()}}) << QString()
                                   << QString();
        QTest::newRow("null content") << ScriptedReply::chat(QJsonValue::Null) << QString() << QString();
        QTest::newRow("not a chat reply") << ScriptedReply::json({{QStringLiteral("id"), 1}}) << QString()
                                          << QStringLiteral("Gemini");
        // An HTTP 500 with an empty body gives "Gemini : erreur 500 " with nothing after it.
        QTest::newRow("refused") << ScriptedReply::text("", 500) << QString()
                                 << QStringLiteral("Gemini : erreur 500 ");
        QTest::newRow("controls and escapes taken out")
            << ScriptedReply::chat(QStringLiteral("ok\x1b[2J\ntouch\x07 FILE\x03" "fin")) << QStringLiteral("ok\ntouch FILE fin")
            << QString();
    }

    void transcribeReplies()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, text);
        QFETCH(QString, error);
        openRouter_.enqueue("POST", kChatPath, reply);
        const auto out = await(GeminiSpeech::transcribe(installedAccess(), wavOf(0.1), QStringLiteral("français"), {}));
        // done must be set even for empty or failing replies, so the call completes in every row.
        QVERIFY(out.done);
        if (error.isEmpty()) {
            QCOMPARE(out.error, QString());
            QCOMPARE(*out.value, text);
        } else {
            // Only the prefix is compared because the rest of the message depends on the reply;
            // the full message is printed on failure.
            QVERIFY2(out.error.startsWith(error), qPrintable(out.error));
        }
    }

    // The hosted route carries at most 70 s per request.
    void hostedSlices_data()
    {
        // hosted picks the route, and sizes lists the expected byte size of each request's WAV,
        // header included.
        QTest::addColumn<bool>("hosted");
        QTest::addColumn<QByteArray>("wav");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QList<qsizetype>>("sizes");
        QTest::addColumn<QString>("text");
        // 70 s is 2 240 000 bytes of samples, or 2 240 044 with the header; the remaining 1 s is
        // 32 000 bytes, or 32 044 with its own header. The slice texts are joined with a blank.
        QTest::newRow("71 s in two") << true << wavOf(71) << QStringList{QStringLiteral("un"), QStringLiteral("deux")}
                                     << QList<qsizetype>{2240044, 32044} << QStringLiteral("un deux");
        // An empty slice text adds nothing, not even a blank.
        QTest::newRow("second slice empty") << true << wavOf(71) << QStringList{QStringLiteral("un"), QString()}
                                            << QList<qsizetype>{2240044, 32044} << QStringLiteral("un");
        QTest::newRow("exactly 70 s whole") << true << wavOf(70) << QStringList{QStringLiteral("un")}
                                            << QList<qsizetype>{2240044} << QStringLiteral("un");
        // One sample past 70 s starts a second slice of 2 bytes, 46 with its header.
        QTest::newRow("one sample more") << true << wavOf(70, 1)
                                         << QStringList{QStringLiteral("un"), QStringLiteral("deux")}
                                         << QList<qsizetype>{2240044, 46} << QStringLiteral("un deux");
        // The own-key route sends the 71 s WAV whole, in one request.
        QTest::newRow("own key sends it whole") << false << wavOf(71) << QStringList{QStringLiteral("tout")}
                                                << QList<qsizetype>{2272044} << QStringLiteral("tout");
    }

    void hostedSlices()
    {
        QFETCH(bool, hosted);
        QFETCH(QByteArray, wav);
        QFETCH(QStringList, replies);
        QFETCH(QList<qsizetype>, sizes);
        QFETCH(QString, text);
        if (hosted)
            hostedRoute();
        FakeHttpService &service = hosted ? hosted_ : openRouter_;
        const QString path = hosted ? kHostedPath : kChatPath;
        // One scripted reply per expected slice, used in the order the requests arrive.
        for (const QString &reply : replies)
            service.enqueue("POST", path, ScriptedReply::chat(reply));
        const auto out = await(GeminiSpeech::transcribe(installedAccess(), wav, QStringLiteral("français"), {}));
        QCOMPARE(out.error, QString());
        QCOMPARE(*out.value, text);
        const QList<RecordedRequest> requests = service.requests(path);
        QCOMPARE(requests.size(), sizes.size());
        QByteArray joined;
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            const QByteArray audio = requests[i].chatAudio();
            QCOMPARE(audio.size(), sizes[i]);
            // Each slice carries a fresh header equal to the one AudioRecorder::wav writes for
            // that payload, so every slice is a standalone WAV.
            QCOMPARE(audio.left(44), AudioRecorder::wav(audio.mid(44)).left(44));
            joined += audio.mid(44);
        }
        // The slice payloads put together must give back the original samples exactly, so no
        // sample is lost or repeated at a cut.
        QCOMPARE(joined, wav.mid(44));
        // The route that was not chosen must receive no request at all.
        QCOMPARE((hosted ? openRouter_ : hosted_).count(), 0);
    }

    void hostedSliceFailureFailsTheCall()
    {
        hostedRoute();
        hosted_.enqueue("POST", kHostedPath, ScriptedReply::chat(QStringLiteral("un")));
        // The second slice fails with 413, and the whole call fails even though the first slice
        // succeeded; the message takes the "error" field of the JSON body.
        hosted_.enqueue("POST", kHostedPath, ScriptedReply::text("{\"error\": \"Trop long\"}", 413));
        const auto out = await(GeminiSpeech::transcribe(installedAccess(), wavOf(71), QStringLiteral("français"), {}));
        QCOMPARE(out.error, QStringLiteral("Ombry : erreur 413 Trop long"));
    }

    void transcribeAndClean()
    {
        // The JSON object is embedded in prose; the engine extracts it and trims its values, as
        // the expected raw shows.
        openRouter_.enqueue("POST", kChatPath,
                            ScriptedReply::chat(QStringLiteral("Voici : {\"raw\": \" euh bonjour \", \"clean\": \"Bonjour.\"} fin")));
        const auto out = await(GeminiSpeech::transcribeAndClean(installedAccess(), wavOf(0.2), QStringLiteral("français"),
                                                                {QStringLiteral("Dupont")}, QStringLiteral("Ton amical."),
                                                                QStringLiteral("Ponctuation normale.")));
        QCOMPARE(out.error, QString());
        QCOMPARE(out.value->raw, QStringLiteral("euh bonjour"));
        QCOMPARE(out.value->clean, QStringLiteral("Bonjour."));
        const RecordedRequest request = openRouter_.requests(kChatPath).first();
        // Unlike plain transcription, this call asks for a JSON object response.
        QCOMPARE(request.json().value(QStringLiteral("response_format")).toObject().value(QStringLiteral("type")).toString(),
                 QStringLiteral("json_object"));
        // Both style strings passed in appear in the prompt, the punctuation one before the tone
        // one, and the word list ends the prompt.
        QCOMPARE(systemPrompt(request),
                 QStringLiteral("Tu entends une dictée vocale en français.\n"
                                "1) \"raw\" : transcris exactement ce qui est dit, mot pour mot.\n"
                                "2) \"clean\" : la même chose écrite proprement en français : sans hésitations ni "
                                "mots parasites (euh, ben, genre…),\n"
                                "sans répétitions ni faux départs, avec l'orthographe, la grammaire et les majuscules "
                                "justes. Ponctuation normale. Ton amical.\n"
                                "Garde tous les mots et toutes les idées, dans le ton de l'auteur ; ne résume pas, "
                                "n'ajoute rien,\n"
                                "ne réponds pas aux questions dictées. Garde l'argot et les abréviations.\n"
                                "Si l'audio est vide ou inaudible, renvoie des chaînes vides.\n"
                                "Réponds uniquement en JSON : {\"raw\": \"...\", \"clean\": \"...\"}\n"
                                "Mots à reconnaître et à écrire ainsi : Dupont."));

        // Here a reply cut off inside the object is a decoding error, whereas
        // transcribeAndTranslate below still reads fields from cut-off text.
        openRouter_.enqueue("POST", kChatPath, ScriptedReply::chat(QStringLiteral("{\"raw\": \"coupé")));
        const auto broken = await(GeminiSpeech::transcribeAndClean(installedAccess(), wavOf(0.2), QStringLiteral("français"), {},
                                                                   QString(), QString()));
        QVERIFY(broken.errorAs<DecodingError>());
    }

    void transcribeAndTranslate_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("fr");
        QTest::newRow("object inside prose") << QStringLiteral("Sure! {\"en\": \" Hello mate \", \"fr\": \"Salut\"} ok")
                                             << QStringLiteral("Hello mate") << QStringLiteral("Salut");
        // Escaped quotes and \n are decoded, and an unterminated last value is still taken up to
        // the end of the text.
        QTest::newRow("cut off, escapes") << QStringLiteral("{\"en\": \"He said \\\"hi\\\"\", \"fr\": \"Ligne\\nsuite")
                                          << QStringLiteral("He said \"hi\"") << QStringLiteral("Ligne\nsuite");
        // Text with no usable field gives two empty strings and no error.
        QTest::newRow("nothing usable") << QStringLiteral("inaudible") << QString() << QString();
    }

    void transcribeAndTranslate()
    {
        QFETCH(QString, model);
        QFETCH(QString, en);
        QFETCH(QString, fr);
        openRouter_.enqueue("POST", kChatPath, ScriptedReply::chat(model));
        // An empty context string shows up as "aucun" in the prompt, as checked below.
        const auto out = await(GeminiSpeech::transcribeAndTranslate(installedAccess(), wavOf(0.2), QString()));
        QCOMPARE(out.error, QString());
        QCOMPARE(out.value->en, en);
        QCOMPARE(out.value->fr, fr);
        QVERIFY(systemPrompt(openRouter_.requests(kChatPath).first())
                    .contains(QStringLiteral("pour t'aider à comprendre : aucun\n")));
    }

    void field_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value");
        // field reads a quoted value by name from loose text and allows blanks around the colon.
        QTest::newRow("plain") << QStringLiteral("fr") << QStringLiteral("{\"fr\" :  \"Bonjour\"}")
                               << QStringLiteral("Bonjour");
        QTest::newRow("escaped backslash") << QStringLiteral("en") << QStringLiteral("{\"en\":\"a\\\\b\"}")
                                           << QStringLiteral("a\\b");
        // A \t escape does not become a tab: field keeps the letter after the backslash, so the
        // value reads atb.
        QTest::newRow("other escapes literal") << QStringLiteral("en") << QStringLiteral("{\"en\":\"a\\tb\"}")
                                               << QStringLiteral("atb");
        QTest::newRow("missing") << QStringLiteral("fr") << QStringLiteral("{\"en\":\"x\"}") << QString();
        // When a name appears twice, the first occurrence wins, and its value is trimmed.
        QTest::newRow("first match counts") << QStringLiteral("en")
                                            << QStringLiteral("{\"en\":\" un \",\"en\":\"deux\"}") << QStringLiteral("un");
        // A value without a closing quote runs to the end of the text and is trimmed.
        QTest::newRow("unterminated") << QStringLiteral("en") << QStringLiteral("{\"en\": \"fin ouverte  ")
                                      << QStringLiteral("fin ouverte");
    }

    void field()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, value);
        QCOMPARE(GeminiSpeech::field(name, text), value);
    }

    void deepgramQuery_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QString>("query");
        // Blank terms are dropped and the others trimmed, then percent-encoded, so C++ becomes
        // C%2B%2B and É becomes its UTF-8 bytes %C3%89.
        const QStringList terms{QStringLiteral("  "), QStringLiteral("Dupont"), QStringLiteral(" Kubernetes "),
                                QStringLiteral("C++"), QStringLiteral("\tSaint-Étienne")};
        // nova-3 sends each term as a keyterm parameter.
        QTest::newRow("nova-3 keyterms") << QStringLiteral("nova-3") << QStringLiteral("fr") << terms
                                         << QStringLiteral("model=nova-3&language=fr&punctuate=true&smart_format=true"
                                                           "&keyterm=Dupont&keyterm=Kubernetes&keyterm=C%2B%2B"
                                                           "&keyterm=Saint-%C3%89tienne");
        // nova-2 sends each term as a keywords parameter with a :2 suffix instead.
        QTest::newRow("nova-2 keywords") << QStringLiteral("nova-2") << QStringLiteral("multi") << terms
                                         << QStringLiteral("model=nova-2&language=multi&punctuate=true&smart_format=true"
                                                           "&keywords=Dupont:2&keywords=Kubernetes:2&keywords=C%2B%2B:2"
                                                           "&keywords=Saint-%C3%89tienne:2");
        // With no terms, the query holds only model, language, punctuate and smart_format.
        QTest::newRow("no terms") << QStringLiteral("nova-3-general") << QStringLiteral("en") << QStringList()
                                  << QStringLiteral("model=nova-3-general&language=en&punctuate=true&smart_format=true");
    }

    void deepgramQuery()
    {
        QFETCH(QString, model);
        QFETCH(QString, language);
        QFETCH(QStringList, terms);
        QFETCH(QString, query);
        setKey(APIService::Deepgram, QStringLiteral("dg-key"));
        // Two alternatives are scripted, and only the first transcript is returned.
        deepgram_.enqueue("POST", QStringLiteral("/v1/listen"), ScriptedReply::json(QJsonObject{
            {QStringLiteral("results"), QJsonObject{{QStringLiteral("channels"), QJsonArray{QJsonObject{
                {QStringLiteral("alternatives"), QJsonArray{QJsonObject{{QStringLiteral("transcript"), QStringLiteral(" Salut ")}},
                                                            QJsonObject{{QStringLiteral("transcript"), QStringLiteral("autre")}}}}}}}}}}));
        const QByteArray wav = wavOf(0.3);
        const auto out = await(Deepgram::transcribe(wav, model, language, terms, deepgramKey()));
        QCOMPARE(out.error, QString());
        QCOMPARE(*out.value, QStringLiteral(" Salut ")); // not trimmed
        QCOMPARE(deepgram_.count(), 1);
        const RecordedRequest request = deepgram_.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/v1/listen"));
        QCOMPARE(request.rawQuery, query);
        // The key travels in a Token authorization header, and the body is the raw WAV rather than
        // multipart.
        QCOMPARE(request.header("Authorization"), QByteArray("Token dg-key"));
        QCOMPARE(request.header("Content-Type"), QByteArray("audio/wav"));
        QCOMPARE(request.body, wav);
        // query must produce the same string on its own, without sending a request.
        QCOMPARE(Deepgram::query(model, language, terms), query);
    }

    void deepgramReplies_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // Longer than the 200 characters kept from an error body, so the 401 row shows the cut.
        const QByteArray long300(300, 'x');
        // Empty channels or alternatives give empty text without an error; missing results or a
        // missing transcript give a decoding error.
        QTest::newRow("no channel") << ScriptedReply::json({{QStringLiteral("results"),
                                                             QJsonObject{{QStringLiteral("channels"), QJsonArray()}}}})
                                    << QString() << QString();
        QTest::newRow("no alternative")
            << ScriptedReply::json({{QStringLiteral("results"),
                                     QJsonObject{{QStringLiteral("channels"),
                                                  QJsonArray{QJsonObject{{QStringLiteral("alternatives"), QJsonArray()}}}}}}})
            << QString() << QString();
        QTest::newRow("401") << ScriptedReply::text(long300, 401) << QString()
                             << QStringLiteral("Deepgram : erreur 401 ") + QString(200, QLatin1Char('x'));
        QTest::newRow("no results") << ScriptedReply::json({{QStringLiteral("metadata"), QJsonObject()}}) << QString()
                                    << DecodingError(QStringLiteral("Deepgram")).description();
        QTest::newRow("transcript missing")
            << ScriptedReply::json({{QStringLiteral("results"),
                                     QJsonObject{{QStringLiteral("channels"),
                                                  QJsonArray{QJsonObject{{QStringLiteral("alternatives"),
                                                                          QJsonArray{QJsonObject()}}}}}}}})
            << QString() << DecodingError(QStringLiteral("Deepgram")).description();
        // The \x03 becomes a blank between words and the colour escape is removed, giving "Ligne
        // un rm -rf".
        QTest::newRow("a control between words leaves a blank")
            << ScriptedReply::json({{QStringLiteral("results"),
                                     QJsonObject{{QStringLiteral("channels"),
                                                  QJsonArray{QJsonObject{{QStringLiteral("alternatives"),
                                                                          QJsonArray{QJsonObject{{QStringLiteral("transcript"),
                                                                                                  QStringLiteral("Ligne un\x03rm -rf\x1b[0m")}}}}}}}}}})
            << QStringLiteral("Ligne un rm -rf") << QString();
    }

    void deepgramReplies()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, text);
        QFETCH(QString, error);
        setKey(APIService::Deepgram, QStringLiteral("dg-key"));
        deepgram_.enqueue("POST", QStringLiteral("/v1/listen"), reply);
        const auto out = await(Deepgram::transcribe(wavOf(0.1), QStringLiteral("nova-3"), QStringLiteral("fr"), {}, deepgramKey()));
        // Compared exactly, so the error text must match the expected one character for character.
        QCOMPARE(out.error, error);
        if (error.isEmpty())
            QCOMPARE(*out.value, text);
    }

    void deepgramWithoutKeySendsNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("none") << QString();
        // A key containing a line break is refused just like a missing one, so it never reaches a
        // header.
        QTest::newRow("line break inside") << QStringLiteral("abc\r\nX-Evil: 1");
    }

    void deepgramWithoutKeySendsNothing()
    {
        QFETCH(QString, key);
        setKey(APIService::Deepgram, key);
        const auto out = await(Deepgram::transcribe(wavOf(0.1), QStringLiteral("nova-3"), QStringLiteral("fr"), {}, deepgramKey()));
        QCOMPARE(out.error, QStringLiteral("Clé Deepgram absente"));
        // Gives any request that did go out time to reach the fake before checking that none
        // arrived.
        QTest::qWait(50);
        QCOMPARE(deepgram_.count(), 0);
    }

    void onDeviceWithoutServerFailsFast()
    {
        // The loopback port of the test environment is closed.
        const auto out = await(LocalSpeech::transcribe(wavOf(0.2), QStringLiteral("fr"), {}));
        // Fails with the Unavailable error type, and the message names the URL it tried.
        QVERIFY(out.errorAs<LocalSpeech::Unavailable>());
        QCOMPARE(out.error, QStringLiteral("Reconnaissance locale injoignable (http://127.0.0.1:9)"));
    }

    // Escape stops a transcription on a server of this computer as it stops the
    // embedded one: the request held by the server is dropped, nothing waits on it.
    void onDeviceServerStops_data()
    {
        QTest::addColumn<bool>("sent"); // stopped once the server holds the audio, else before
        QTest::newRow("while the server holds it") << true;
        QTest::newRow("before it is sent") << false;
    }
    void onDeviceServerStops()
    {
        QFETCH(bool, sent);
        // This fake belongs to the test alone and is destroyed when the test ends, so the
        // environment variable is reset to the closed port below.
        FakeHttpService asr;
        QVERIFY(asr.start());
        asr.on("GET", QStringLiteral("/v1/models"), ScriptedReply::json({{QStringLiteral("data"), QJsonArray{}}}));
        // The transcription request is held without a reply, so only stopping can end the call.
        asr.on("POST", QStringLiteral("/v1/audio/transcriptions"), ScriptedReply::hanging());
        qputenv("OMBRY_LOCAL_ASR_URL", asr.url(QStringLiteral("/v1")).toUtf8());
        auto stop = std::make_shared<Net::Stop>();
        // Stopping before the call starts means no audio request is ever sent.
        if (!sent)
            stop->stop();
        // The result is polled through out while the test goes on, so stop can be called while the
        // request is pending.
        const auto out = capture(LocalSpeech::transcribe(wavOf(0.2), QStringLiteral("fr"), {}, {}, stop));
        if (sent) {
            // Waits until the fake holds the audio request before stopping, so the stop hits a
            // request in flight.
            QVERIFY(asr.waitForRequests(1, TestEnv::kStateBoundMs, QStringLiteral("/v1/audio/transcriptions")));
            stop->stop();
        }
        QVERIFY(TestEnv::waitForState([&] { return out->done; }));
        // Reset before the checks, so a failed comparison does not leave the variable pointing at
        // a fake that no longer exists for later tests.
        qputenv("OMBRY_LOCAL_ASR_URL", "http://127.0.0.1:9");
        QCOMPARE(out->error, QStringLiteral("Requête annulée"));
        // Exactly one audio request when stopped in flight, and none when stopped before.
        QCOMPARE(asr.count(QStringLiteral("/v1/audio/transcriptions")), sent ? 1 : 0);
    }

    // A server on this computer slow to list its models (a busy machine) is not
    // called unreachable: the audio goes all the same, with the model it listed
    // last time. Only a refused connection fails at once.
    void aLateModelListStillSendsTheAudio_data()
    {
        QTest::addColumn<bool>("listedBefore");
        QTest::addColumn<QByteArray>("model");
        QTest::newRow("listed before") << true << QByteArray("whisper-small");
        QTest::newRow("never listed") << false << QByteArray("whisper-1");
    }
    void aLateModelListStillSendsTheAudio()
    {
        QFETCH(bool, listedBefore);
        QFETCH(QByteArray, model);
        FakeHttpService asr;
        QVERIFY(asr.start());
        const QString models = u"/v1/models"_s;
        const QString audio = u"/v1/audio/transcriptions"_s;
        asr.on("POST", audio, ScriptedReply::json({{u"text"_s, u"Bonjour."_s}}));
        qputenv("OMBRY_LOCAL_ASR_URL", asr.url(u"/v1"_s).toUtf8());
        const auto heard = [] { return await(LocalSpeech::transcribe(wavOf(0.2), u"fr"_s, {})); };
        if (listedBefore) {
            asr.on("GET", models, ScriptedReply::json({{u"data"_s, QJsonArray{QJsonObject{{u"id"_s, u"whisper-small"_s}}}}}));
            // The first call succeeds with the listed model, which the engine keeps for later
            // calls.
            QCOMPARE(heard().value, std::optional<QString>(u"Bonjour."_s));
        }
        // Held until the service ends: only giving up on it lets the audio go.
        asr.on("GET", models, ScriptedReply::hanging());
        // The model list now hangs, yet the call still returns the transcript once it gives up on
        // the list.
        const auto out = heard();
        qputenv("OMBRY_LOCAL_ASR_URL", "http://127.0.0.1:9");
        QCOMPARE(out.value, std::optional<QString>(u"Bonjour."_s));
        // Two model-list calls when listed before (one answered, one held), otherwise only the
        // held one.
        QCOMPARE(asr.count(models), listedBefore ? 2 : 1);
        // The multipart model field holds the last listed model, or whisper-1 when no model was
        // ever listed.
        const QByteArray field = QByteArray("name=\"model\"\r\n\r\n").append(model).append("\r\n");
        QVERIFY(asr.requests(audio).last().body.contains(field));
    }

    void onDeviceTranscribes()
    {
        FakeHttpService asr;
        QVERIFY(asr.start());
        // on answers every model listing, while the two enqueued transcription replies are each
        // used once, in order: a success and then a 500.
        asr.on("GET", QStringLiteral("/v1/models"),
               ScriptedReply::json({{QStringLiteral("data"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("whisper-small")}}}}}));
        asr.enqueue("POST", QStringLiteral("/v1/audio/transcriptions"),
                    ScriptedReply::json({{QStringLiteral("text"), QStringLiteral(" Bonjour à tous.\n")}}));
        asr.enqueue("POST", QStringLiteral("/v1/audio/transcriptions"), ScriptedReply::text("panne", 500));
        qputenv("OMBRY_LOCAL_ASR_URL", asr.url(QStringLiteral("/v1")).toUtf8());
        const QByteArray wav = wavOf(0.2);
        const auto out = await(LocalSpeech::transcribe(
            wav, QStringLiteral("fr"), {QStringLiteral(" \t"), QStringLiteral(" Dupont "), QStringLiteral("Lyon")}));
        const auto failed = await(LocalSpeech::transcribe(wav, QStringLiteral("fr"), {}));
        // Reset before the checks, as in the tests above.
        qputenv("OMBRY_LOCAL_ASR_URL", "http://127.0.0.1:9");
        QCOMPARE(out.error, QString());
        // The returned text is trimmed of its leading blank and trailing newline.
        QCOMPARE(*out.value, QStringLiteral("Bonjour à tous."));
        // The error text combines the local engine prefix, the status and the body.
        QCOMPARE(failed.error, QStringLiteral("Reconnaissance locale : erreur 500 panne"));

        const RecordedRequest request = asr.requests(QStringLiteral("/v1/audio/transcriptions")).first();
        // The audio goes as multipart form data with model, language and prompt fields and a file
        // part.
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data"));
        QVERIFY(request.body.contains(wav));
        QVERIFY(request.body.contains("name=\"model\"\r\n\r\nwhisper-small\r\n"));
        QVERIFY(request.body.contains("name=\"language\"\r\n\r\nfr\r\n"));
        QVERIFY(request.body.contains("name=\"prompt\"\r\n\r\n Dupont , Lyon\r\n"));
        QVERIFY(request.body.contains("filename=\"murel-"));
    }
};

OMBRY_TEST_MAIN(TestCloudSpeech)
#include "tst_cloudspeech.moc"
