/*
 * Tests the "cloud, then local" routing and the engine readiness texts against two scripted HTTP
 * services: cloud_ plays OpenRouter or Deepgram and local_ plays the local chat or recognition
 * server, both reached through environment variables that CloudFirst and the engines read. Each
 * test scripts replies, runs CloudFirst::run or builds an EngineReadiness, then checks the
 * returned text or error, the lines added to the log and how many requests each server received.
 * The tests share process-wide state: environment variables, the installed key store and settings,
 * and CloudFirst's remembered probe answers and hung-cloud flag. init and cleanup reset most of it
 * around every row, and tests that change the transcription engine set it back themselves.
 */
#include "EngineTestUtil.h"

#include "engines/LocalRewrite.h"
#include "engines/CloudFirst.h"
#include "engines/Deepgram.h"
#include "engines/EngineReadiness.h"
#include "engines/LocalSpeech.h"
#include "engines/Net.h"
#include "engines/OpenRouter.h"
#include "fakes/FakeHttpService.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "core/Log.h"

#include <QFile>
#include <QJsonArray>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The cloud base URL is set without a version segment, so the OpenRouter route carries /api/v1.
// The local servers are given URLs that already end in /v1, so their chat route is kLocalChat.
const QString kChat = QStringLiteral("/api/v1/chat/completions");
const QString kLocalChat = QStringLiteral("/v1/chat/completions");

// Tests take the log's size before a call and read mid() of it afterwards, so only lines written
// during that call are checked. If the file cannot be opened this returns an empty string, and any
// expected journal line then fails to match.
QString logText()
{
    // Waits for pending log lines to reach the file, so lines from the call just awaited are
    // present when it is read.
    Log::waitUntilWritten();
    QFile file(Log::path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The one "cloud, then local" rule, with a fake OpenRouter and a fake local server.
class TestCloudFirst : public QObject
{
    Q_OBJECT

    FakeHttpService *cloud_ = nullptr;
    // Both servers are parented to the test object but are deleted in cleanup, so every row starts
    // with new servers whose request counts are zero.
    FakeHttpService *local_ = nullptr;

private Q_SLOTS:
    // Runs before every test function and every data row.
    void init()
    {
        cloud_ = new FakeHttpService(this);
        local_ = new FakeHttpService(this);
        QVERIFY(cloud_->start() && local_->start());
        // Points OpenRouter at this row's cloud server. Rows that want an unreachable cloud
        // overwrite this later.
        qputenv("OMBRY_OPENROUTER_URL", cloud_->url().toUtf8());
        qunsetenv("OMBRY_HOSTED_URL");
        // Drops the remembered local probe answers, which outlive a row. Without this, a row could
        // reuse an answer about a server deleted in the previous cleanup, and probeIsRemembered
        // would not start from no answer.
        CloudFirst::forgetLocal();
    }

    // Runs after every row, even after a failed check.
    void cleanup()
    {
        delete cloud_;
        delete local_;
        cloud_ = local_ = nullptr;
        // Every service URL is pointed back at the address the tests use for a closed port. The
        // local URLs may still name the servers just deleted, and tests that never set them must
        // not reach a leftover address.
        qputenv("OMBRY_OPENROUTER_URL", "http://127.0.0.1:9");
        qputenv("OMBRY_LOCAL_LLM_URL", "http://127.0.0.1:9");
        qputenv("OMBRY_LOCAL_ASR_URL", "http://127.0.0.1:9/v1");
        qputenv("OMBRY_DEEPGRAM_URL", "http://127.0.0.1:9");
        // Empties the key store so a key or a refusal from this row does not carry over to the
        // next.
        TestEnv::keys()->setKeys({});
    }

    // cloud: the status OpenRouter answers, 0 for a closed port.
    // result: the text returned, or the error the user sees.
    void policy_data()
    {
        // localChosen: the user chose this computer. key: an OpenRouter key is stored. localUp:
        // the local server is reachable. journal: text expected in the log; when empty, none of
        // the failure words may appear. fallback: the plan lets a local server stand in for a
        // failing cloud.
        QTest::addColumn<bool>("localChosen");
        QTest::addColumn<bool>("key");
        QTest::addColumn<int>("cloud");
        QTest::addColumn<bool>("localUp");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("journal");
        QTest::addColumn<bool>("fallback");

        QTest::newRow("cloud answers") << false << true << 200 << false << u"nuage"_s << QString() << true;
        QTest::newRow("refused key, no local server")
            << false << true << 401 << false << u"Clé OpenRouter refusée"_s
            << u"correction: OpenRouter indisponible, aucun modèle local (OpenRouter : erreur 401)"_s << true;
        QTest::newRow("unreachable cloud, no local server")
            << false << true << 0 << false << u"OpenRouter injoignable"_s
            << u"correction: OpenRouter indisponible, aucun modèle local"_s << true;
        QTest::newRow("no key, no local server")
            << false << false << 200 << false << u"Clé OpenRouter absente"_s
            << u"correction: OpenRouter indisponible, aucun modèle local (Clé OpenRouter absente)"_s << true;
        // The journal is matched with contains(), so it can stop before the closing parenthesis
        // and match whatever detail follows the status.
        QTest::newRow("refused key, local server answers")
            << false << true << 401 << true << u"local"_s
            << u"correction: OpenRouter indisponible, modèle local prend le relais (OpenRouter : erreur 401"_s << true;
        QTest::newRow("local chosen and up") << true << true << 200 << true << u"local"_s << QString() << true;
        // The user chose this computer: a local server that does not answer is
        // said so, and nothing goes to the cloud, whatever key is stored.
        QTest::newRow("local chosen but down, key stored")
            << true << true << 200 << false << u"Modèle local injoignable"_s
            << u"correction: modèle local injoignable"_s << true;
        QTest::newRow("local chosen but down, no key")
            << true << false << 200 << false << u"Modèle local injoignable"_s << u"correction: modèle local injoignable"_s
            << true;
        // Where the cloud's failure must reach the caller, a local server is not asked.
        QTest::newRow("no fallback wanted, local server answers")
            << false << true << 500 << true << u"OpenRouter : erreur 500"_s
            << u"correction: OpenRouter indisponible (OpenRouter : erreur 500"_s << false;
    }

    // Runs one row through CloudFirst::run and checks three things: the text that came back, the
    // log lines written during the call, and which servers were asked.
    void policy()
    {
        QFETCH(bool, localChosen);
        QFETCH(bool, key);
        QFETCH(int, cloud);
        QFETCH(bool, localUp);
        QFETCH(QString, result);
        QFETCH(QString, journal);
        QFETCH(bool, fallback);

        if (key)
            TestEnv::keys()->setKeys({{APIService::OpenRouter, u"sk-or-test"_s}});
        // The cloud status column picks the script: 0 moves the URL to the closed port, 200 gives
        // a normal chat reply, and any other status gives an error body with that status.
        if (cloud == 0)
            qputenv("OMBRY_OPENROUTER_URL", "http://127.0.0.1:9");
        else if (cloud == 200)
            cloud_->on("POST", kChat, ScriptedReply::chat(u"nuage"_s));
        else
            cloud_->on("POST", kChat, ScriptedReply::text("{\"error\":{\"message\":\"User not found.\"}}", cloud));
        // Only localUp decides whether the local server is reachable. Replies are scripted on it
        // in every row, so its request count shows whether CloudFirst tried to use it.
        qputenv("OMBRY_LOCAL_LLM_URL", localUp ? local_->url(u"/v1"_s).toUtf8() : QByteArray("http://127.0.0.1:9/v1"));
        // This models list is the probe CloudFirst sends to learn whether the local server
        // answers. It lists one model.
        local_->on("GET", u"/v1/models"_s,
                   ScriptedReply::json(QJsonObject{{u"data"_s, QJsonArray{QJsonObject{{u"id"_s, u"petit"_s}}}}}));
        local_->on("POST", kLocalChat, ScriptedReply::chat(u"local"_s));

        const qsizetype logBefore = logText().size();
        // The fourth and fifth fields carry this row's localChosen and fallback.
        const CloudFirst::Plan plan{u"correction"_s, u"OpenRouter"_s, CloudFirst::Local::Text, localChosen, fallback};
        // Both attempts are passed as factories, so run decides whether each one is started at
        // all. The request counts checked below depend on that.
        const auto out = await(CloudFirst::run<QString>(
            plan, installedAccess(),
            [] { return OpenRouter::complete(installedAccess(), u"système"_s, u"texte"_s, u"test/model"_s); },
            [] { return LocalRewrite::run(u"système"_s, u"texte"_s); }));
        // done is false only when the task outlived await's time bound.
        QVERIFY(out.done);
        // The user-facing result is either the returned text or the error text.
        QCOMPARE(out.value ? *out.value : out.error, result);
        const QString written = logText().mid(logBefore);
        if (journal.isEmpty())
            QVERIFY2(!written.contains(u"relais"_s) && !written.contains(u"injoignable"_s)
                         && !written.contains(u"indisponible"_s),
                     qPrintable(written));
        else
            QVERIFY2(written.contains(journal), qPrintable(written));
        // A failure the user sees never names the missing local server unless
        // the user chose it, and a local server not wanted is never asked.
        if (!localChosen && !out.value)
            QVERIFY(!out.error.contains(u"local"_s));
        // With fallback off, the local server must not even be probed, so its count covers the
        // models list as well as the chat route.
        if (!fallback)
            QCOMPARE(local_->count(), 0);
        // When the user chose this computer, the cloud gets no request, whatever key is stored.
        if (localChosen)
            QCOMPARE(cloud_->count(), 0);
    }

    // A cloud that left a request unanswered is not waited on again while a
    // local server stands in: the next request starts there.
    void aHungCloudIsPassedOver()
    {
        TestEnv::keys()->setKeys({{APIService::OpenRouter, u"sk-or-test"_s}});
        // The cloud receives the request but never answers it, so only a client-side timeout ends
        // the call.
        cloud_->on("POST", kChat, ScriptedReply::hanging());
        qputenv("OMBRY_LOCAL_LLM_URL", local_->url(u"/v1"_s).toUtf8());
        local_->on("GET", u"/v1/models"_s,
                   ScriptedReply::json(QJsonObject{{u"data"_s, QJsonArray{QJsonObject{{u"id"_s, u"petit"_s}}}}}));
        local_->on("POST", kLocalChat, ScriptedReply::chat(u"local"_s));
        // Shrinks the network timeouts so the hung request gives up quickly. The scale is restored
        // before any check, because a failed QCOMPARE returns at once and would leave the scale
        // shrunk for the tests after it.
        Net::setTimeScale(0.05);
        const CloudFirst::Plan plan{u"correction"_s, u"OpenRouter"_s, CloudFirst::Local::Text, false, true};
        const auto ask = [&] {
            return await(CloudFirst::run<QString>(
                plan, installedAccess(),
                [] { return OpenRouter::complete(installedAccess(), u"système"_s, u"texte"_s, u"test/model"_s); },
                [] { return LocalRewrite::run(u"système"_s, u"texte"_s); }));
        };
        // The first call waits out the shortened timeout and then falls back to the local server.
        // The second call goes to the local server directly.
        const auto first = ask();
        const auto second = ask();
        Net::setTimeScale(1);
        QCOMPARE(first.value, std::optional<QString>(u"local"_s));
        QCOMPARE(second.value, std::optional<QString>(u"local"_s));
        // A single cloud request across both calls shows the second call never tried the cloud.
        QCOMPARE(cloud_->count(kChat), 1);
        // The hung mark is still set after the local server has answered.
        QVERIFY(CloudFirst::cloudHung(u"OpenRouter"_s));
    }

    // A cloud call stopped on purpose (Escape) is not a cloud failure: nothing
    // takes over, and the cloud is not held to be down for the next call.
    void aStoppedCloudCallEndsThere_data()
    {
        // stopped: the test stops the call while the cloud request is in flight. Otherwise the
        // call runs to its end.
        QTest::addColumn<bool>("stopped");
        QTest::newRow("stopped") << true;
        QTest::newRow("left to run") << false;
    }
    void aStoppedCloudCallEndsThere()
    {
        QFETCH(bool, stopped);
        TestEnv::keys()->setKeys({{APIService::OpenRouter, u"sk-or-test"_s}});
        cloud_->on("POST", kChat, ScriptedReply::chat(u"nuage"_s, 200));
        qputenv("OMBRY_LOCAL_LLM_URL", local_->url(u"/v1"_s).toUtf8());
        local_->on("GET", u"/v1/models"_s,
                   ScriptedReply::json(QJsonObject{{u"data"_s, QJsonArray{QJsonObject{{u"id"_s, u"petit"_s}}}}}));
        local_->on("POST", kLocalChat, ScriptedReply::chat(u"local"_s));
        // The Stop is held through a shared_ptr. The lambda below captures access by value, but it
        // still stops when the test calls stop() on its own copy.
        OmbryAI::Access access = installedAccess();
        access.stop = std::make_shared<Net::Stop>();
        const CloudFirst::Plan plan{u"correction"_s, u"OpenRouter"_s, CloudFirst::Local::Text, false, true};
        // capture rather than await, so the test keeps control while the call runs and can stop
        // it.
        auto out = capture(CloudFirst::run<QString>(
            plan, access, [access] { return OpenRouter::complete(access, u"système"_s, u"texte"_s, u"test/model"_s); },
            [] { return LocalRewrite::run(u"système"_s, u"texte"_s); }));
        // Waiting for the cloud to receive the request makes sure the stop hits a call that is in
        // flight, not one that has not started.
        QVERIFY(cloud_->waitForRequests(1));
        if (stopped)
            access.stop->stop();
        QVERIFY(TestEnv::waitForState([&] { return out->done; }));
        // A stopped call ends with the cancellation text, and an unstopped one returns the cloud's
        // text.
        QCOMPARE(out->value ? *out->value : out->error, stopped ? u"Requête annulée"_s : u"nuage"_s);
        QCOMPARE(local_->count(kLocalChat), 0);
        // A stopped call does not mark the cloud as hung.
        QVERIFY(!CloudFirst::cloudHung(u"OpenRouter"_s));
    }

    // What keeps the chosen engines from serving a dictation, as the status
    // card names it: the chosen transcription engine first, then what could
    // stand in for it.
    void readinessCause_data()
    {
        QTest::addColumn<TranscriptionEngine>("transcription");
        QTest::addColumn<bool>("cloud");
        QTest::addColumn<bool>("deepgramKey");
        QTest::addColumn<int>("onDevice"); // -1 not probed yet; 2: down, and no server set
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("refused"); // the service refused the key of the chosen engine
        QTest::addColumn<QString>("notice");
        const auto G = TranscriptionEngine::Gemini;
        const auto L = TranscriptionEngine::Local;
        const auto D = TranscriptionEngine::Deepgram;
        // Gemini has a route, so no cause is shown, whatever the state of on-device recognition.
        QTest::newRow("audio model with a route") << G << true << false << 0 << QString() << false << QString();
        QTest::newRow("audio model, no route, on-device down") << G << false << false << 0 << u"Clé OpenRouter manquante"_s << false << QString();
        QTest::newRow("audio model, no route, not probed") << G << false << false << -1 << u"Clé OpenRouter manquante"_s << false << QString();
        QTest::newRow("audio model, no route, on-device stands in") << G << false << false << 1 << QString() << false << QString();
        QTest::newRow("on-device chosen and down, a key stored")
            << L << true << true << 0 << u"Reconnaissance locale injoignable"_s << false << QString();
        QTest::newRow("on-device chosen and down, no key") << L << false << false << 0 << u"Reconnaissance locale injoignable"_s << false << QString();
        // Without a server, what is down is the model, not downloaded.
        QTest::newRow("on-device chosen, no model, no server")
            << L << true << true << 2 << u"Modèle Small non téléchargé (466 Mo) : Réglages › Dictée › Moteur"_s << false << QString();
        QTest::newRow("on-device chosen, not probed yet") << L << false << false << -1 << QString() << false << QString();
        QTest::newRow("on-device chosen and up") << L << false << false << 1 << QString() << false << QString();
        QTest::newRow("Deepgram without its key") << D << true << false << 1 << u"Clé Deepgram manquante"_s << false << QString();
        QTest::newRow("Deepgram with its key") << D << false << true << 0 << QString() << false << QString();
        // A refused key blocks unless a recogniser known to answer stands in.
        QTest::newRow("audio model, key refused, on-device down")
            << G << true << false << 0 << u"Clé OpenRouter refusée"_s << true << QString();
        QTest::newRow("audio model, key refused, not probed")
            << G << true << false << -1 << u"Clé OpenRouter refusée"_s << true << QString();
        QTest::newRow("audio model, key refused, on-device stands in")
            << G << true << false << 1 << QString() << true << u"Clé OpenRouter refusée : transcription sur cet ordinateur"_s;
        QTest::newRow("Deepgram key refused, on-device down") << D << false << true << 0 << u"Clé Deepgram refusée"_s << true
                                                             << QString();
        QTest::newRow("Deepgram key refused, on-device stands in")
            << D << false << true << 1 << QString() << true << u"Clé Deepgram refusée : transcription sur cet ordinateur"_s;
        // No key of the user's goes out for recognition on this computer.
        QTest::newRow("on-device chosen, key refused") << L << true << true << 1 << QString() << true << QString();
    }

    void readinessCause()
    {
        QFETCH(TranscriptionEngine, transcription);
        QFETCH(bool, cloud);
        QFETCH(bool, deepgramKey);
        QFETCH(int, onDevice);
        QFETCH(QString, card);
        QFETCH(bool, refused);
        QFETCH(QString, notice);
        // The situation is built by hand, so cause() and standIn() are tested without any network.
        EngineReadiness::Situation s;
        s.transcription = transcription;
        s.cloud = cloud;
        s.deepgramKey = deepgramKey;
        // With -1 the on-device field is left at its default, which is the "not probed yet" case.
        if (onDevice >= 0)
            s.onDeviceSpeech = onDevice == 1;
        // Only code 2 leaves no recognition server set. That case turns the cause into a model
        // that has not been downloaded.
        s.speechServer = onDevice != 2;
        s.speechModel = u"small"_s;
        // A refusal is assigned to the service the engine uses. Gemini marks only OpenRouter,
        // Deepgram marks only Deepgram, and Local marks both. In the "on-device chosen, key
        // refused" row both flags are true, yet the card and the notice stay empty.
        s.openRouterRefused = refused && transcription != TranscriptionEngine::Deepgram;
        s.deepgramRefused = refused && transcription != TranscriptionEngine::Gemini;
        // cardText takes the model name so it can name the model that needs downloading.
        QCOMPARE(EngineReadiness::cardText(EngineReadiness::cause(s), s.speechModel), card);
        QCOMPARE(EngineReadiness::noticeText(EngineReadiness::standIn(s)), notice);
    }

    // A key the service refused (401, 403) is said wherever the engines' state
    // is shown, until a later request with it is served or the key changes.
    // With this computer standing in, a press still records.
    void aRefusedKeyIsToldUntilMended_data()
    {
        // deepgram picks the refused service. fallback: the recognition server answers and stands
        // in. missing: the expected missingText while the refusal holds. notice: the expected
        // noticeText while it holds.
        QTest::addColumn<bool>("deepgram");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("newKey"); // else the same key is accepted later
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("notice");
        // O and D keep the data rows short and give the first column its meaning.
        const bool O = false;
        const bool D = true;
        const QString orStandsIn = u"Clé OpenRouter refusée : transcription sur cet ordinateur"_s;
        QTest::newRow("401, this computer stands in, then served")
            << O << 401 << true << false << QString() << orStandsIn;
        QTest::newRow("401, nothing stands in, then a new key")
            << O << 401 << false << true << u"Clé OpenRouter refusée"_s << QString();
        QTest::newRow("403, this computer stands in, then a new key") << O << 403 << true << true << QString() << orStandsIn;
        QTest::newRow("403, nothing stands in, then served")
            << O << 403 << false << false << u"Clé OpenRouter refusée"_s << QString();
        QTest::newRow("Deepgram 401, this computer stands in, then served")
            << D << 401 << true << false << QString() << u"Clé Deepgram refusée : transcription sur cet ordinateur"_s;
        QTest::newRow("Deepgram 403, nothing stands in, then a new key")
            << D << 403 << false << true << u"Clé Deepgram refusée"_s << QString();
    }
    void aRefusedKeyIsToldUntilMended()
    {
        QFETCH(bool, deepgram);
        QFETCH(int, status);
        QFETCH(bool, fallback);
        QFETCH(bool, newKey);
        QFETCH(QString, missing);
        QFETCH(QString, notice);
        const APIService service = deepgram ? APIService::Deepgram : APIService::OpenRouter;
        TestEnv::settings()->setTranscriptionEngine(deepgram ? TranscriptionEngine::Deepgram : TranscriptionEngine::Gemini);
        TestEnv::keys()->setKeys({{service, u"sk-test-1"_s}});
        // Deepgram also points at cloud_. The two services are told apart only by the request
        // path.
        qputenv("OMBRY_DEEPGRAM_URL", cloud_->url().toUtf8());
        // The recognition server stands in when it answers.
        qputenv("OMBRY_LOCAL_ASR_URL", fallback ? local_->url(u"/v1"_s).toUtf8() : QByteArray("http://127.0.0.1:9/v1"));
        // An empty model list still counts as an answer, which is enough for the recognition
        // server to stand in.
        local_->on("GET", u"/v1/models"_s, ScriptedReply::json(QJsonObject{{u"data"_s, QJsonArray{}}}));
        const QString path = deepgram ? u"/v1/listen"_s : kChat;
        // A Deepgram-shaped reply with the transcript "nuage", used once the refusal is lifted.
        const QJsonObject heard{
            {u"results"_s,
             QJsonObject{{u"channels"_s,
                          QJsonArray{QJsonObject{{u"alternatives"_s, QJsonArray{QJsonObject{{u"transcript"_s, u"nuage"_s}}}}}}}}}};
        // The refusal goes through the same error body as the policy rows, with a status of 401 or
        // 403.
        cloud_->on("POST", path, ScriptedReply::text("{\"error\":{\"message\":\"User not found.\"}}", status));

        // The readiness object is created before any request, so it starts with nothing missing.
        // It must then pick up the refusal from the call made below.
        EngineReadiness readiness(installedAccess());
        QCOMPARE(readiness.missingText(), QString());
        // provider is set on its own line and names the service whose key is at stake: OpenRouter
        // for Gemini, and Deepgram for Deepgram.
        CloudFirst::Plan plan{u"transcription"_s, deepgram ? u"Deepgram"_s : u"Gemini"_s, CloudFirst::Local::Speech};
        plan.provider = deepgram ? u"Deepgram"_s : u"OpenRouter"_s;
        // The local attempt returns "local" without any network. Whether it is used depends only
        // on the ASR probe.
        const auto transcribe = [&] {
            return await(CloudFirst::run<QString>(
                plan, installedAccess(),
                [deepgram] {
                    return deepgram ? Deepgram::transcribe("RIFF", u"nova-3"_s, u"fr"_s, {},
                                                           TestEnv::keys()->key(APIService::Deepgram), nullptr)
                                    : OpenRouter::complete(installedAccess(), u"système"_s, u"texte"_s, u"test/model"_s);
                },
                []() -> QCoro::Task<QString> { co_return u"local"_s; }));
        };
        // Rebuilds the situation from the installed access each time, so it reflects the refusal
        // state at the moment it is called.
        const auto pressSays = [] {
            const EngineReadiness::Situation now = EngineReadiness::situation(installedAccess());
            return EngineReadiness::pressText(EngineReadiness::cause(now), now.speechModel);
        };

        const auto refused = transcribe();
        QCOMPARE(refused.value ? *refused.value : refused.error,
                 fallback ? u"local"_s : (deepgram ? u"Clé Deepgram refusée"_s : u"Clé OpenRouter refusée"_s));
        // The readiness object learns of the refusal after the call has ended, so the test polls
        // rather than checking once.
        QVERIFY2(TestEnv::waitForState([&] { return readiness.missingText() == missing && readiness.noticeText() == notice; }),
                 qPrintable(readiness.missingText() + u" | "_s + readiness.noticeText()));
        QCOMPARE(readiness.keyMissing(), !missing.isEmpty());
        // The press records when this computer stands in, and says the key
        // was refused when nothing does.
        QCOMPARE(pressSays(), missing);

        // A new key clears the refusal without any request. Otherwise a later request that is
        // served with the same key clears it.
        if (newKey) {
            TestEnv::keys()->setKeys({{service, u"sk-test-2"_s}});
        } else {
            cloud_->on("POST", path, deepgram ? ScriptedReply::json(heard) : ScriptedReply::chat(u"nuage"_s));
            const auto served = transcribe();
            QCOMPARE(served.value, std::optional<QString>(u"nuage"_s));
        }
        // Both the card and the notice must clear, and the press text must clear with them.
        QVERIFY2(TestEnv::waitForState([&] { return !readiness.keyMissing() && readiness.noticeText().isEmpty(); }),
                 qPrintable(readiness.missingText() + u" | "_s + readiness.noticeText()));
        QCOMPARE(pressSays(), QString());
        // Settings are not reset in cleanup, so the engine is set back here by hand.
        TestEnv::settings()->setTranscriptionEngine(TranscriptionEngine::Gemini);
    }

    // A recognition server that answers late (a busy machine) is not called
    // unreachable: it is asked again soon, and found. One that refuses the
    // connection is said to be down at once.
    void aLateServerIsAskedAgain_data()
    {
        // When late is true, the server listens but holds the models list. When false, nothing
        // listens at the address.
        QTest::addColumn<bool>("late"); // else nothing listens
        QTest::addColumn<bool>("twice"); // late again before it answers: asked less often
        QTest::newRow("answers late") << true << false;
        QTest::newRow("late twice, then answers") << true << true;
        QTest::newRow("nothing listens") << false << false;
    }
    void aLateServerIsAskedAgain()
    {
        QFETCH(bool, late);
        QFETCH(bool, twice);
        const QString down = u"Reconnaissance locale injoignable"_s;
        // Local is chosen, so the recognition server's state is what readiness reports.
        TestEnv::settings()->setTranscriptionEngine(TranscriptionEngine::Local);
        qputenv("OMBRY_LOCAL_ASR_URL", late ? local_->url(u"/v1"_s).toUtf8() : QByteArray("http://127.0.0.1:9/v1"));
        // Held until the probe has given up on it.
        local_->on("GET", u"/v1/models"_s, ScriptedReply::hanging());
        const qsizetype logBefore = logText().size();

        EngineReadiness readiness(installedAccess());
        QStringList said;
        // Records every missingText that readiness announces, so the test can show that
        // "unreachable" was never shown, even briefly.
        connect(&readiness, &EngineReadiness::changed, this, [&] { said << readiness.missingText(); });
        // A refused connection is reported as down at once. The engine is restored before the
        // early return.
        if (!late) {
            QVERIFY(TestEnv::waitForState([&] { return readiness.missingText() == down; }));
            TestEnv::settings()->setTranscriptionEngine(TranscriptionEngine::Gemini);
            return;
        }
        // The log records a probe that gave up after 2 s.
        QVERIFY(TestEnv::waitForState([&] { return logText().mid(logBefore).contains(u"n'a pas répondu en 2 s"_s); }));
        // A second late probe pushes the next retry further out, to 6 s.
        if (twice)
            QVERIFY(TestEnv::waitForState([&] { return logText().mid(logBefore).contains(u"nouvel essai dans 6 s"_s); }));
        // A probe that timed out records no answer, so the server is neither up nor down.
        QCOMPARE(CloudFirst::lastAnswer(CloudFirst::Local::Speech), std::nullopt);
        QVERIFY(!readiness.keyMissing());
        // The count before the server starts answering. The retry is proved by the count rising
        // above it.
        const int asked = local_->count(u"/v1/models"_s);
        // From now on the models list answers at once, so the next retry succeeds.
        local_->on("GET", u"/v1/models"_s, ScriptedReply::json(QJsonObject{{u"data"_s, QJsonArray{}}}));
        QVERIFY(TestEnv::waitForState(
            [&] { return CloudFirst::lastAnswer(CloudFirst::Local::Speech) == std::optional<bool>(true); }));
        QVERIFY(local_->count(u"/v1/models"_s) > asked);
        QVERIFY2(!said.contains(down), qPrintable(said.join(u" | "_s)));
        QCOMPARE(readiness.missingText(), QString());
        TestEnv::settings()->setTranscriptionEngine(TranscriptionEngine::Gemini);
    }

    // A recognition server that does not list its models in time is still sent
    // the dictation, whether the user chose it or it stands in for the cloud:
    // only a refused connection says it is down.
    void aLateServerServesTheDictation_data()
    {
        // chosen: the user picked this computer. Otherwise it stands in for a cloud that refuses
        // the key. listening: the server accepts connections at all.
        QTest::addColumn<bool>("chosen"); // else it stands in for a refused cloud
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("result");
        QTest::newRow("chosen, list held") << true << true << u"Bonjour."_s;
        QTest::newRow("stands in, list held") << false << true << u"Bonjour."_s;
        QTest::newRow("chosen, nothing listens") << true << false << u"Reconnaissance locale injoignable"_s;
    }
    void aLateServerServesTheDictation()
    {
        QFETCH(bool, chosen);
        QFETCH(bool, listening);
        QFETCH(QString, result);
        TestEnv::keys()->setKeys({{APIService::OpenRouter, u"sk-or-test"_s}});
        cloud_->on("POST", kChat, ScriptedReply::text("{\"error\":{\"message\":\"User not found.\"}}", 401));
        qputenv("OMBRY_LOCAL_ASR_URL", listening ? local_->url(u"/v1"_s).toUtf8() : QByteArray("http://127.0.0.1:9/v1"));
        // Held until the service ends.
        local_->on("GET", u"/v1/models"_s, ScriptedReply::hanging());
        local_->on("POST", u"/v1/audio/transcriptions"_s, ScriptedReply::json(QJsonObject{{u"text"_s, u"Bonjour."_s}}));
        CloudFirst::Plan plan{u"transcription"_s, u"Gemini"_s, CloudFirst::Local::Speech};
        plan.localChosen = chosen;
        const auto out = await(CloudFirst::run<QString>(
            plan, installedAccess(),
            [] { return OpenRouter::complete(installedAccess(), u"système"_s, u"texte"_s, u"test/model"_s); },
            [] { return LocalSpeech::transcribe("RIFF", u"fr"_s, {}); }));
        QCOMPARE(out.value ? *out.value : out.error, result);
        QCOMPARE(cloud_->count(kChat), chosen ? 0 : 1);
    }

    // The local server's answer is kept for a while: a second request in a row
    // does not probe again.
    void probeIsRemembered()
    {
        qputenv("OMBRY_LOCAL_LLM_URL", local_->url(u"/v1"_s).toUtf8());
        local_->on("GET", u"/v1/models"_s,
                   ScriptedReply::json(QJsonObject{{u"data"_s, QJsonArray{QJsonObject{{u"id"_s, u"petit"_s}}}}}));
        // No answer is remembered yet, because init dropped the remembered probe answers.
        QCOMPARE(CloudFirst::lastAnswer(CloudFirst::Local::Text), std::nullopt);
        // The first call probes and gets true. The second gets the remembered true, which leaves
        // one request on the models list.
        QCOMPARE(*await(CloudFirst::localAnswers(CloudFirst::Local::Text)).value, true);
        QCOMPARE(*await(CloudFirst::localAnswers(CloudFirst::Local::Text)).value, true);
        QCOMPARE(local_->count(u"/v1/models"_s), 1);
        QCOMPARE(CloudFirst::lastAnswer(CloudFirst::Local::Text), std::optional<bool>(true));
        // Another address is another server.
        qputenv("OMBRY_LOCAL_LLM_URL", "http://127.0.0.1:9/v1");
        QCOMPARE(*await(CloudFirst::localAnswers(CloudFirst::Local::Text)).value, false);
    }
};

// The .moc include below is required because the Q_OBJECT class is declared in this .cpp file.
OMBRY_TEST_MAIN(TestCloudFirst)
#include "tst_cloudfirst.moc"
