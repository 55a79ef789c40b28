/*
 * Tests CorrectorModel, the page logic that counts faults live and corrects, rephrases or
 * summarises a text. It runs against two local FakeHttpService servers reached through environment
 * URLs: one answers the chat completions path, the other the grammar check path. init() installs a
 * cloud handler that tells explanation requests from correction or rewrite requests by their
 * system prompt. Each test then scripts grammar replies and tweaks answer_, answerStatus_,
 * answerDelayMs_ or explanations_ before building a page. Results are read back from the page's
 * properties, its fixes list model, the store's saved correction records and the log file, with
 * TestEnv's wait helpers letting asynchronous replies land.
 */
#include "engines/EngineTestUtil.h"
#include "fakes/FakeHttpService.h"

#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "core/Log.h"
#include "model/Store.h"
#include "pages/CorrectorModel.h"
#include "platform/Clipboard.h"
#include "text/Analyzer.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace {

// The chat completions path of the language model; kCheck below is the grammar check path.
const QString kChat = QStringLiteral("/api/v1/chat/completions");
const QString kCheck = QStringLiteral("/v2/check");
// A six-word sentence whose one fault is the lone "a" before Lyon, with its corrected form.
// kSentence is 25 characters long, as the log line in correctRun states.
const QString kSentence = QStringLiteral("Il est déjà parti a Lyon.");
const QString kFixed = QStringLiteral("Il est déjà parti à Lyon.");

// One finding of the grammar service on `word` in `text`, of a category.
QJsonObject finding(const QString &text, const QString &word, const QString &replacement, const QString &category,
                    const QString &message = QStringLiteral("Confusion entre « a » et « à »."))
{
    // Locates word as a whole word: the space-bounded search skips matches inside longer words,
    // then one is added to step over the leading space. In kSentence, "a" first appears inside
    // "parti" at 13, but " a " is found at 17, giving offset 18, the highlight correctRun expects.
    // Without a spaced match, it falls back to the first occurrence anywhere.
    const qsizetype at = text.indexOf(QLatin1Char(' ') + word + QLatin1Char(' '));
    return QJsonObject{
        {QStringLiteral("offset"), at >= 0 ? at + 1 : text.indexOf(word)},
        {QStringLiteral("length"), word.size()},
        {QStringLiteral("message"), message},
        {QStringLiteral("replacements"), QJsonArray{QJsonObject{{QStringLiteral("value"), replacement}}}},
        {QStringLiteral("rule"), QJsonObject{{QStringLiteral("category"), QJsonObject{{QStringLiteral("id"), category},
                                                                                     {QStringLiteral("name"), category}}}}},
    };
}

// Wraps findings as the grammar service's JSON body under "matches", held back by delayMs.
ScriptedReply findings(const QJsonArray &matches, int delayMs = 0)
{
    ScriptedReply reply = ScriptedReply::json(QJsonObject{{QStringLiteral("matches"), matches}});
    reply.delayMs = delayMs;
    return reply;
}

// The content of the first chat message, which these tests treat as the system prompt. A missing
// field yields an empty string rather than a failure.
QString systemOf(const RecordedRequest &request)
{
    return request.json().value(QStringLiteral("messages")).toArray().at(0)[QStringLiteral("content")].toString();
}

bool isExplanation(const RecordedRequest &request)
{
    // Explanation requests are told apart from correction and rewrite requests only by this
    // opening of their system prompt.
    return systemOf(request).startsWith(QStringLiteral("Tu es professeur de"));
}

QString formText(const RecordedRequest &request)
{
    // The check request is form-encoded, and QUrlQuery does not read '+' as a space, so pluses are
    // replaced before decoding.
    QByteArray body = request.body;
    return QUrlQuery(QString::fromUtf8(body.replace('+', ' '))).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded);
}

QString logText()
{
    // Waits for pending log writes so the file holds everything logged so far. An unreadable log
    // gives an empty string, which fails the contains checks.
    Log::waitUntilWritten();
    QFile file(Log::path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QJsonObject explanationsReply(const QStringList &texts)
{
    // Builds a chat completion whose message content is itself JSON: one item of kind "accord" per
    // text, in order, as the language model's explanation reply.
    QJsonArray items;
    for (const QString &t : texts)
        items.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("accord")}, {QStringLiteral("explanation"), t}});
    return chatCompletion(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("items"), items}}).toJson()));
}

} // namespace

class TestCorrectorModel : public QObject
{
    Q_OBJECT

    FakeHttpService *cloud_ = nullptr;
    // Both fakes are children of the test object, created again in init and deleted in cleanup.
    FakeHttpService *grammar_ = nullptr;
    // What the language model answers: a correction or rewrite, and explanations.
    QString answer_;
    // Any status other than 200 makes the handler answer with a plain-text error body of that
    // status.
    int answerStatus_ = 200;
    int answerDelayMs_ = 0;
    // Explanation replies, handed out first to last, one per explanation request. Once the list is
    // empty, a default one-item reply is used.
    QList<ScriptedReply> explanations_;

    // Counts chat requests that are not explanations, that is, correction and rewrite calls.
    int answers() const
    {
        int n = 0;
        for (const RecordedRequest &r : cloud_->requests(kChat))
            n += isExplanation(r) ? 0 : 1;
        return n;
    }
    // Explanation requests are the chat calls left over after answers().
    int explanationRequests() const { return cloud_->count(kChat) - answers(); }

    // The correction records the shared store has saved; init empties them before each test.
    static QList<CorrectionRecord> records() { return TestEnv::store()->fixes(); }

private Q_SLOTS:
    void init()
    {
        // The store and settings are shared across tests, so each test starts with no records and
        // with the settings set again below.
        TestEnv::store()->setFixes({});
        cloud_ = new FakeHttpService(this);
        grammar_ = new FakeHttpService(this);
        QVERIFY(cloud_->start() && grammar_->start());
        // The page finds both services through these variables, which point at the fresh fakes'
        // ports.
        qputenv("OMBRY_OPENROUTER_URL", cloud_->url().toUtf8());
        qputenv("OMBRY_LANGUAGETOOL_URL", grammar_->url().toUtf8());
        TestEnv::keys()->setKeys({{APIService::OpenRouter, QStringLiteral("sk-test")}});
        // By default the correction answer is the fixed sentence, with no error and no delay.
        answer_ = kFixed;
        answerStatus_ = 200;
        answerDelayMs_ = 0;
        explanations_.clear();
        // Runs for each request on the cloud fake. Explanation requests take the next scripted
        // reply. Other requests get answer_ as a completion, or an error when answerStatus_ is not
        // 200, delayed by answerDelayMs_.
        cloud_->setHandler([this](const RecordedRequest &request) {
            if (isExplanation(request))
                return explanations_.isEmpty() ? ScriptedReply::json(explanationsReply({QStringLiteral("Règle.")}))
                                               : explanations_.takeFirst();
            ScriptedReply reply = answerStatus_ == 200 ? ScriptedReply::json(chatCompletion(answer_))
                                                       : ScriptedReply::text("panne du service", answerStatus_);
            reply.delayMs = answerDelayMs_;
            return reply;
        });

        AppSettings *settings = TestEnv::settings();
        settings->setRewriteEngine(RewriteEngine::OpenRouter);
        settings->setOpenRouterModel(QStringLiteral("test/model"));
        settings->setUseLanguageTool(true);
        // Scope 15 with light punctuation is the baseline that liveCount_data varies; under it,
        // three of the five categories are counted.
        settings->setCorrectionScopeRaw(15);
        settings->setPunctuation(PunctuationLevel::Light);
        settings->setLanguage(Language::Fr);
        settings->setTranslateTarget(QStringLiteral("anglais"));
    }

    void cleanup()
    {
        // Deleting the fakes closes their servers. The variables are then pointed away from their
        // ports, so a request from a later page does not reach a stale address.
        delete cloud_;
        delete grammar_;
        cloud_ = grammar_ = nullptr;
        for (const char *name : {"OMBRY_OPENROUTER_URL", "OMBRY_LANGUAGETOOL_URL"})
            qputenv(name, "http://127.0.0.1:9");
    }

    void freshPage_data()
    {
        QTest::addColumn<PunctuationLevel>("level");
        QTest::addColumn<QString>("hint");
        // init sets Light, so only the normal and full rows actually change the level and emit
        // punctuationHintChanged.
        QTest::newRow("light") << PunctuationLevel::Light << "Ponctuation légère · à changer dans Réglages";
        QTest::newRow("normal") << PunctuationLevel::Normal << "Ponctuation normale · à changer dans Réglages";
        QTest::newRow("full") << PunctuationLevel::Full << "Ponctuation complète · à changer dans Réglages";
    }
    void freshPage()
    {
        QFETCH(PunctuationLevel, level);
        QFETCH(QString, hint);
        CorrectorModel page(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        // The spy is set up before the level changes, so it sees the change signal.
        QSignalSpy hintSpy(&page, &CorrectorModel::punctuationHintChanged);
        TestEnv::settings()->setPunctuation(level);
        QCOMPARE(page.punctuationHint(), hint);
        QCOMPARE(hintSpy.isEmpty(), level == PunctuationLevel::Light);
        // A page with no text: zero words, nothing to run, no live count (-1), Correct mode with
        // the formal tone, and no result or error.
        QCOMPARE(page.wordCountText(), QStringLiteral("0 mot"));
        QVERIFY(!page.canRun());
        QCOMPARE(page.liveCount(), -1);
        QCOMPARE(page.mode(), CorrectorModel::Mode::Correct);
        QCOMPARE(page.tone(), QStringLiteral("formal"));
        QCOMPARE(page.runLabel(), QStringLiteral("Corriger"));
        QVERIFY(!page.hasAnalysis() && !page.hasRewrite() && page.error().isEmpty());
    }

    void runButton_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("words");
        QTest::newRow("empty") << "" << false << "0 mot";
        // Spaces, a tab, a newline and U+2028 all count as no words.
        QTest::newRow("blanks and line breaks") << " \n\t\u2028 " << false << "0 mot";
        QTest::newRow("one word") << "bonjour" << true << "1 mot";
        QTest::newRow("sentence") << kSentence << true << "6 mots";
    }
    void runButton()
    {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(QString, words);
        CorrectorModel page(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        page.setText(text);
        QCOMPARE(page.canRun(), enabled);
        QCOMPARE(page.wordCountText(), words);
        page.run();
        // working() matches canRun: a run only starts when the text has at least one word.
        QCOMPARE(page.working(), enabled);
    }

    // The count the live check shows for what the service found, under the settings.
    // The mode chips and the run button read the same label and symbol.
    void modeLooks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        QTest::newRow("correct") << int(CorrectorModel::Mode::Correct) << "Corriger" << "checkmark.seal";
        QTest::newRow("rephrase") << int(CorrectorModel::Mode::Rephrase) << "Reformuler" << "wand.and.stars";
        QTest::newRow("summary") << int(CorrectorModel::Mode::Summary) << "Résumer" << "text.alignleft";
        // Values outside the enum give an empty label and icon, both from the static lookups and
        // from the page. No chip is looked for then.
        QTest::newRow("past the last") << 3 << "" << "";
        QTest::newRow("negative") << -1 << "" << "";
    }
    void modeLooks()
    {
        QFETCH(int, mode);
        QFETCH(QString, label);
        QFETCH(QString, icon);
        const auto value = CorrectorModel::Mode(mode);
        QCOMPARE(CorrectorModel::label(value), label);
        QCOMPARE(CorrectorModel::icon(value), icon);
        CorrectorModel page(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        page.setMode(value);
        QCOMPARE(page.runLabel(), label);
        QCOMPARE(page.runIcon(), icon);
        if (label.isEmpty())
            return;
        QVariantMap chip;
        // Picks the chip whose mode entry equals value. A missing chip leaves chip empty and fails
        // the compares below.
        for (const QVariant &entry : page.modes())
            if (entry.toMap().value(QStringLiteral("mode")).value<CorrectorModel::Mode>() == value)
                chip = entry.toMap();
        QCOMPARE(chip.value(QStringLiteral("label")).toString(), label);
        QCOMPARE(chip.value(QStringLiteral("icon")).toString(), icon);
    }

    void liveCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<int>("scope");
        QTest::addColumn<PunctuationLevel>("punctuation");
        QTest::addColumn<bool>("useGrammar");
        QTest::addColumn<int>("checks");
        QTest::addColumn<int>("count");
        const QStringList all{"TYPOS", "AGREEMENT", "PUNCTUATION", "CASING", "STYLE"};
        // checks is the number of requests the grammar fake should see, and count is the live
        // count shown, with -1 meaning none. With all five categories found: light punctuation
        // counts 3, normal counts 4, full with scope 31 counts 5, and scope 1 counts 1.
        QTest::newRow("one spelling fault") << kSentence << QStringList{"TYPOS"} << 15 << PunctuationLevel::Light << true << 1 << 1;
        QTest::newRow("nothing found") << kSentence << QStringList{} << 15 << PunctuationLevel::Light << true << 1 << 0;
        QTest::newRow("punctuation not counted when light") << kSentence << all << 15 << PunctuationLevel::Light << true << 1 << 3;
        QTest::newRow("punctuation counted when normal") << kSentence << all << 15 << PunctuationLevel::Normal << true << 1 << 4;
        QTest::newRow("style counted in scope") << kSentence << all << 31 << PunctuationLevel::Full << true << 1 << 5;
        QTest::newRow("spelling only") << kSentence << all << 1 << PunctuationLevel::Full << true << 1 << 1;
        // A single word, or a disabled grammar check, sends nothing and leaves the count at -1.
        QTest::newRow("one word: no check") << "bonjour" << QStringList{"TYPOS"} << 15 << PunctuationLevel::Light << true << 0 << -1;
        QTest::newRow("grammar check off") << kSentence << QStringList{"TYPOS"} << 15 << PunctuationLevel::Light << false << 0 << -1;
    }
    void liveCount()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, categories);
        QFETCH(int, scope);
        QFETCH(PunctuationLevel, punctuation);
        QFETCH(bool, useGrammar);
        QFETCH(int, checks);
        QFETCH(int, count);
        AppSettings *settings = TestEnv::settings();
        settings->setCorrectionScopeRaw(scope);
        settings->setPunctuation(punctuation);
        settings->setUseLanguageTool(useGrammar);
        QJsonArray matches;
        for (const QString &c : categories)
            matches.append(finding(text, QStringLiteral("a"), QStringLiteral("à"), c));
        grammar_->on("POST", kCheck, findings(matches));

        CorrectorModel page(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        page.setText(text);
        // setText schedules the check but holds it for the pause, so it is pending right away
        // whenever one will be sent.
        QCOMPARE(page.liveCheckPending(), checks > 0);
        if (checks > 0) {
            page.setLiveDelay(0); // the typing paused
            QVERIFY(TestEnv::waitForState([&] { return page.liveCount() >= 0; }));
        } else {
            // The live check would have gone out by now.
            QVERIFY(TestEnv::drainQueued());
            QVERIFY(!page.liveCheckPending());
        }
        QCOMPARE(grammar_->count(kCheck), checks);
        QCOMPARE(page.liveCount(), count);
        if (checks > 0)
            QCOMPARE(formText(grammar_->requests(kCheck).first()), text);
    }

    // Typing: one check, for the last text, once typing pauses.
    void liveCheckWaitsForThePause()
    {
        grammar_->on("POST", kCheck, findings({finding(kSentence, QStringLiteral("a"), QStringLiteral("à"), QStringLiteral("TYPOS"))}));
        CorrectorModel page(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        // Slow keys: still shorter than the pause, whatever the machine's load.
        page.setLiveDelay(TestEnv::kStateBoundMs);
        QString typed;
        // Types kSentence one character at a time. The check only becomes pending from the second
        // word on: "Il e" makes it pending, but "Il " does not.
        for (const QChar c : kSentence) {
            typed.append(c);
            page.setText(typed);
            QVERIFY(TestEnv::drainQueued()); // what runs between two keys
            QCOMPARE(page.liveCheckPending(), typed.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() >= 2);
        }
        // Each key came before the delay ran out, so no check has gone out yet.
        QCOMPARE(page.liveCount(), -1);
        page.setLiveDelay(0); // the typing paused
        // With the delay at zero, the pending check fires for the full sentence, and its one TYPOS
        // finding counts 1.
        QVERIFY(TestEnv::waitForState([&] { return page.liveCount() == 1; }));
        QCOMPARE(formText(grammar_->requests(kCheck).first()), kSentence);
        QCOMPARE(page.liveCountText(), QStringLiteral("1 faute repérée"));
        // The next pause's check comes after it: none other went out before.
        page.setText(kSentence + QStringLiteral(" Voilà."));
        QVERIFY(TestEnv::waitForState([&] { return grammar_->count(kCheck) >= 2; }));
        // Exactly two checks: the appended text triggered one more, and none was sent while
        // typing.
        QCOMPARE(grammar_->count(kCheck), 2);
        QCOMPARE(formText(grammar_->requests(kCheck).at(1)), kSentence + QStringLiteral(" Voilà."));
    }

    // A reply that comes back after the text changed does not label the new text.
    void lateCountIsDropped()
    {
        // The first check gets one finding; any later check falls back to no findings, so a count
        // of 0 shows that the second reply was the one applied.
        grammar_->enqueue("POST", kCheck, findings({finding(kSentence, QStringLiteral("a"), QStringLiteral("à"), QStringLiteral("TYPOS"))}));
        grammar_->on("POST", kCheck, findings({}, 0));
        CorrectorModel page(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        page.setLiveDelay(0);
        QSignalSpy counts(&page, &CorrectorModel::liveCountChanged);
        // The text changes while the first check is at the service, before it answers.
        const QString later = kSentence + QStringLiteral(" Et puis");
        // Changes the text as soon as the fake receives a check, so the first reply answers a text
        // that is no longer current.
        connect(grammar_, &FakeHttpService::requestReceived, &page, [&] { page.setText(later); });
        page.setText(kSentence);
        // Its reply was sent before the second check went out.
        QVERIFY(TestEnv::waitForState([&] { return grammar_->count(kCheck) == 2 && page.liveCount() >= 0; }));
        QCOMPARE(formText(grammar_->requests(kCheck).at(1)), later);
        QCOMPARE(counts.count(), 1); // the first reply came back and was not applied
        // The 0 comes from the second reply; the first reply's count of 1 was never applied.
        QCOMPARE(page.liveCount(), 0);
    }

    void liveCountGoesWithTheMode()
    {
        grammar_->on("POST", kCheck, findings({}));
        CorrectorModel page(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        page.setText(kSentence);
        QVERIFY(TestEnv::waitForState([&] { return page.liveCount() == 0; }));
        // Rephrase mode drops the live count to -1 and schedules no check for later text changes.
        page.setMode(CorrectorModel::Mode::Rephrase);
        page.setText(kSentence + QStringLiteral(" Voilà."));
        QCOMPARE(page.liveCount(), -1);
        QVERIFY(!page.liveCheckPending());
        QVERIFY(TestEnv::drainQueued());
        // Only the check made in Correct mode reached the service.
        QCOMPARE(grammar_->count(kCheck), 1);
    }

    void correctRun()
    {
        grammar_->on("POST", kCheck, findings({finding(kSentence, QStringLiteral("a"), QStringLiteral("à"), QStringLiteral("TYPOS"))}));
        CorrectorModel page(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        page.setText(kSentence);
        // working and canRun flip at once, before any reply. The run is treated as done once its
        // record is saved.
        page.run();
        QVERIFY(page.working());
        QVERIFY(!page.canRun());
        QVERIFY(TestEnv::waitForState([&] { return !records().isEmpty(); }));
        QVERIFY(!page.working());
        QVERIFY(!page.explaining());
        QVERIFY(page.hasAnalysis());
        QCOMPARE(page.finalText(), kFixed);
        // Offset 18 and length 1: the "a" in kSentence, as located by finding().
        QCOMPARE(page.highlights(), (QList<int>{18, 1}));
        // The score for one fix in six words; it changes below as the word count grows.
        QCOMPARE(page.score(), 58);
        QCOMPARE(page.fixesTitle(), QStringLiteral("1 correction"));
        QCOMPARE(page.fixes()->count(), 1);
        const QModelIndex row = page.fixes()->index(0);
        QCOMPARE(row.data(FixListModel::OriginalRole).toString(), QStringLiteral("a"));
        QCOMPARE(row.data(FixListModel::CorrectionRole).toString(), QStringLiteral("à"));
        // The TYPOS category shows as "Orthographe", and the grammar service's message is kept as
        // the explanation.
        QCOMPARE(row.data(FixListModel::KindRole).toString(), QStringLiteral("Orthographe"));
        QCOMPARE(row.data(FixListModel::ExplanationRole).toString(), QStringLiteral("Confusion entre « a » et « à »."));
        // The grammar service explained it already: no explanation request.
        QCOMPARE(explanationRequests(), 0);

        const CorrectionRecord saved = records().first();
        // The record names the action and the app itself as the source, and carries the original
        // text, the corrected text and its one fix.
        QCOMPARE(saved.action, QStringLiteral("Corriger"));
        QCOMPARE(saved.appName, QStringLiteral("Ombry Voice"));
        QCOMPARE(saved.bundleID.value_or(QString()), QStringLiteral("com.corvanel.ombryvoice"));
        QCOMPARE(saved.original, kSentence);
        QCOMPARE(saved.result, kFixed);
        QCOMPARE(saved.fixes.size(), 1);
        QCOMPARE(saved.fixes.first().original, QStringLiteral("a"));
        QVERIFY(logText().contains(QStringLiteral("correcteur: Corriger, 25 caractères")));

        // The score counts the words of the text as it is now: 1 fix in 6 + 6 words.
        QSignalSpy scores(&page, &CorrectorModel::scoreChanged);
        page.setText(kSentence + QStringLiteral(" Et encore quelques mots de plus."));
        // Twelve words now, for the same one fix, raise the score from 58 to 79 with a single
        // scoreChanged.
        QCOMPARE(page.score(), 79);
        QCOMPARE(scores.count(), 1);
    }

    void unexplainedFixesAreExplained()
    {
        // The grammar service finds nothing, so the fix comes only from the language model's
        // answer. It therefore has no explanation, and one is asked for.
        grammar_->on("POST", kCheck, findings({}));
        explanations_ = {ScriptedReply::json(explanationsReply({QStringLiteral("On écrit « à » devant un lieu.")}))};
        CorrectorModel page(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        QSignalSpy resets(page.fixes(), &QAbstractItemModel::modelReset);
        QSignalSpy rows(page.fixes(), &QAbstractItemModel::dataChanged);
        page.setText(kSentence);
        page.run();
        QVERIFY(TestEnv::waitForState([&] { return !records().isEmpty(); }));
        QCOMPARE(explanationRequests(), 1);
        QCOMPARE(page.fixes()->index(0).data(FixListModel::ExplanationRole).toString(), QStringLiteral("On écrit « à » devant un lieu."));
        // The kind comes from the "accord" item of the explanation reply.
        QCOMPARE(page.fixes()->index(0).data(FixListModel::KindRole).toString(), QStringLiteral("Accord"));
        QCOMPARE(resets.size(), 2);     // the reset of the run, the new analysis
        QCOMPARE(rows.size(), 1);       // the explanation changed the row in place
        // The explanation also reaches the saved record.
        QCOMPARE(records().first().fixes.first().explanation, QStringLiteral("On écrit « à » devant un lieu."));
        QVERIFY(!page.explaining());
    }

    void nothingToCorrect()
    {
        grammar_->on("POST", kCheck, findings({}));
        // The answer equals the text, so the run finds no fixes.
        answer_ = kFixed;
        CorrectorModel page(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        page.setText(kFixed);
        page.run();
        QVERIFY(TestEnv::waitForState([&] { return !page.working(); }));
        QVERIFY(page.hasAnalysis());
        QCOMPARE(page.fixCount(), 0);
        QCOMPARE(page.fixesTitle(), QStringLiteral("Aucune faute"));
        QCOMPARE(page.score(), 100);
        // An explanation would be under way from the end of the run on.
        QVERIFY(TestEnv::drainQueued());
        QVERIFY(!page.explaining());
        QCOMPARE(explanationRequests(), 0);
        // A run with no fixes saves no record.
        QVERIFY(records().isEmpty());
    }

    void ignoring()
    {
        const QString text = QStringLiteral("Je vais à Paris puis a Lyon.");
        grammar_->on("POST", kCheck, findings({}));
        answer_ = QStringLiteral("Je vais à Paris, puis à Lyon.");
        // Two explanation items, one per fix. The fixes list the comma first and the preposition
        // second, as the toggle below shows.
        explanations_ = {ScriptedReply::json(explanationsReply({QStringLiteral("Virgule."), QStringLiteral("Préposition.")}))};
        CorrectorModel page(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        page.setText(text);
        page.run();
        QVERIFY(TestEnv::waitForState([&] { return !records().isEmpty(); }));
        QCOMPARE(page.fixCount(), 2);
        // The spies start after the run, so only the toggles below are counted.
        QSignalSpy resets(page.fixes(), &QAbstractItemModel::modelReset);
        QSignalSpy rows(page.fixes(), &QAbstractItemModel::dataChanged);

        // Fixes are toggled by their id. Index 1 is the "a" to "à" fix, which goes back to "a"
        // when ignored.
        const QString second = page.fixes()->index(1).data(FixListModel::IdRole).toString();
        page.toggleFix(second);
        QCOMPARE(page.finalText(), QStringLiteral("Je vais à Paris, puis a Lyon."));
        QVERIFY(page.anyIgnored());
        QVERIFY(page.fixes()->index(1).data(FixListModel::IgnoredRole).toBool());
        QVERIFY(!page.fixes()->index(0).data(FixListModel::IgnoredRole).toBool());

        // toggleAll accepts every fix when any is ignored, and ignores every fix otherwise.
        page.toggleAll(); // some ignored: accept all
        QCOMPARE(page.finalText(), QStringLiteral("Je vais à Paris, puis à Lyon."));
        QVERIFY(!page.anyIgnored());
        page.toggleAll(); // none ignored: ignore all
        QCOMPARE(page.finalText(), text);
        QCOMPARE(page.highlights(), QList<int>{});
        // Ignored fixes leave no highlights but still lower the score: 2 fixes in 7 words give 29.
        QCOMPARE(page.score(), 29); // every fix still counts: 2 in 7 words

        // copy() puts the text on the system clipboard and raises copied, which drops again by
        // itself after a while.
        page.copy(page.finalText());
        QCOMPARE(Clipboard::text().value_or(QString()), text);
        QVERIFY(page.copied());
        QVERIFY(TestEnv::waitForState([&] { return !page.copied(); }));

        QCOMPARE(resets.size(), 0);
        // Toggles change rows in place without a reset: one change for the single toggle, one for
        // the only ignored row being accepted, and two when both rows are ignored.
        QCOMPARE(rows.size(), 1 + 1 + 2); // one toggle, one row accepted, two ignored
    }

    void replaceAndClear()
    {
        grammar_->on("POST", kCheck, findings({}));
        CorrectorModel page(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        page.setText(kSentence);
        page.run();
        QVERIFY(TestEnv::waitForState([&] { return !records().isEmpty(); }));
        // replace() makes the result the new input and drops the analysis and its fixes. clear()
        // then empties the text and the live count.
        page.replace(page.finalText());
        QCOMPARE(page.text(), kFixed);
        QVERIFY(!page.hasAnalysis());
        QCOMPARE(page.fixes()->count(), 0);
        page.clear();
        QCOMPARE(page.text(), QString());
        QCOMPARE(page.wordCountText(), QStringLiteral("0 mot"));
        QCOMPARE(page.liveCount(), -1);
    }

    void rewrite_data()
    {
        QTest::addColumn<CorrectorModel::Mode>("mode");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        // action is the name saved in the record and title the heading shown. For the summary, the
        // tone is not used.
        QTest::newRow("shorter") << CorrectorModel::Mode::Rephrase << "concise" << "Plus court" << "Plus court";
        QTest::newRow("formal") << CorrectorModel::Mode::Rephrase << "formal" << "Plus formel" << "Plus formel";
        QTest::newRow("email") << CorrectorModel::Mode::Rephrase << "email" << "Email pro" << "Email pro";
        QTest::newRow("summary, whatever the tone") << CorrectorModel::Mode::Summary << "friendly" << "Résumer" << "Résumé";
    }
    void rewrite()
    {
        QFETCH(CorrectorModel::Mode, mode);
        QFETCH(QString, tone);
        QFETCH(QString, action);
        QFETCH(QString, title);
        // The same answer serves every row. A rewrite makes one chat call and no grammar check,
        // and saves a record without fixes.
        answer_ = QStringLiteral("Il est parti à Lyon.");
        CorrectorModel page(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        page.setMode(mode);
        page.setTone(tone);
        page.setText(kSentence);
        page.run();
        QVERIFY(TestEnv::waitForState([&] { return !page.working(); }));
        QVERIFY(page.hasRewrite());
        QVERIFY(!page.hasAnalysis());
        QCOMPARE(page.rewritten(), answer_);
        QCOMPARE(page.rewriteTitle(), title);
        QCOMPARE(cloud_->count(kChat), 1);
        QCOMPARE(grammar_->count(kCheck), 0);
        QCOMPARE(records().size(), 1);
        QCOMPARE(records().first().action, action);
        QCOMPARE(records().first().result, answer_);
        QVERIFY(records().first().fixes.isEmpty());
        // The system prompt is Analyzer's prompt for the tone, or for summary, with French as the
        // language and the settings' translate target.
        const QString expected =
            Analyzer::rewriteSystem(*textActionFromRawValue(mode == CorrectorModel::Mode::Summary ? QStringLiteral("summary") : tone),
                                    QStringLiteral("français"), QStringLiteral("anglais"));
        QCOMPARE(systemOf(cloud_->requests(kChat).first()), expected);
    }

    void toneRetitlesWithoutRunning()
    {
        CorrectorModel page(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        page.setMode(CorrectorModel::Mode::Rephrase);
        page.setText(kSentence);
        page.run();
        QVERIFY(TestEnv::waitForState([&] { return page.hasRewrite(); }));
        // Rephrase starts with the formal tone.
        QCOMPARE(page.rewriteTitle(), QStringLiteral("Plus formel"));
        page.setTone(QStringLiteral("clearer"));
        // A tone change retitles the current rewrite without another request.
        QCOMPARE(page.rewriteTitle(), QStringLiteral("Plus clair"));
        QVERIFY(page.hasRewrite());
        page.setTone(QStringLiteral("translate")); // not a chip
        // The rejected tone leaves the current one in place.
        QCOMPARE(page.tone(), QStringLiteral("clearer"));
        // A run would be under way from the change on.
        QVERIFY(TestEnv::drainQueued());
        QVERIFY(!page.working());
        QCOMPARE(cloud_->count(kChat), 1);
        // Leaving Rephrase drops the rewrite.
        page.setMode(CorrectorModel::Mode::Summary);
        QVERIFY(!page.hasRewrite());
    }

    void failure_data()
    {
        QTest::addColumn<CorrectorModel::Mode>("mode");
        QTest::newRow("correct") << CorrectorModel::Mode::Correct;
        QTest::newRow("rephrase") << CorrectorModel::Mode::Rephrase;
        QTest::newRow("summary") << CorrectorModel::Mode::Summary;
    }
    void failure()
    {
        QFETCH(CorrectorModel::Mode, mode);
        // No grammar check runs, and every non-explanation chat call answers 500.
        TestEnv::settings()->setUseLanguageTool(false);
        answerStatus_ = 500;
        // The on-device model that takes over a failed correction is not there either.
        qputenv("OMBRY_LOCAL_LLM_URL", "http://127.0.0.1:9");
        CorrectorModel page(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        page.setMode(mode);
        page.setText(kSentence);
        page.run();
        QVERIFY(TestEnv::waitForState([&] { return !page.working(); }));
        QVERIFY(!page.error().isEmpty());
        QVERIFY(!page.hasAnalysis() && !page.hasRewrite());
        QVERIFY(records().isEmpty());
        // The error shown is also logged, with the "correcteur: " prefix.
        QVERIFY(logText().contains(QStringLiteral("correcteur: ") + page.error()));
        if (mode != CorrectorModel::Mode::Correct)
            QCOMPARE(page.error(), QStringLiteral("OpenRouter : erreur 500"));

        // The next run clears the error when it starts.
        answerStatus_ = 200;
        page.run();
        // Checked right after run() returns, before any reply has come.
        QVERIFY(page.error().isEmpty());
        QVERIFY(TestEnv::waitForState([&] { return records().size() == 1; }));
        // Either result counts, since the modes produce different ones.
        QVERIFY(page.hasAnalysis() || page.hasRewrite());
    }

    // A second run of the same text while the first one's explanation is still on its
    // way: the late explanation neither replaces the second's fixes nor the ignores.
    void lateExplanationOfAnEarlierRun()
    {
        grammar_->on("POST", kCheck, findings({}));
        // The first run's explanation arrives after 1 s and the second's after 2.5 s, so both are
        // pending at the same time.
        ScriptedReply first = ScriptedReply::json(explanationsReply({QStringLiteral("Ancienne.")}));
        first.delayMs = 1000;
        ScriptedReply second = ScriptedReply::json(explanationsReply({QStringLiteral("Nouvelle.")}));
        second.delayMs = 2500;
        explanations_ = {first, second};
        CorrectorModel page(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        page.setText(kSentence);
        page.run();
        QVERIFY(TestEnv::waitForState([&] { return page.explaining(); }));
        // A second run of the same text while the first run's explanation is still at the service.
        page.run();
        QVERIFY(TestEnv::waitForState([&] { return page.hasAnalysis() && page.explaining(); }));
        // Ignores the second run's only fix, so the final text is the original.
        page.toggleFix(page.fixes()->index(0).data(FixListModel::IdRole).toString());
        QCOMPARE(page.finalText(), kSentence);

        // The first run's explanation: saved with its record, not shown.
        QVERIFY(TestEnv::waitForState([&] { return records().size() == 1; }));
        QCOMPARE(records().first().fixes.first().explanation, QStringLiteral("Ancienne."));
        // Still explaining: the second run's explanation has not come back yet.
        QVERIFY(page.explaining());
        QCOMPARE(page.fixes()->index(0).data(FixListModel::ExplanationRole).toString(), QString());
        QVERIFY(page.anyIgnored());
        QCOMPARE(page.finalText(), kSentence);

        // The second record appears with the second explanation. Only that explanation is shown,
        // and the ignore survives it.
        QVERIFY(TestEnv::waitForState([&] { return records().size() == 2; }));
        QVERIFY(!page.explaining());
        QCOMPARE(page.fixes()->index(0).data(FixListModel::ExplanationRole).toString(), QStringLiteral("Nouvelle."));
        QVERIFY(page.anyIgnored());
        // The fix is ignored, so the first toggleAll accepts it and the second ignores it again.
        page.toggleAll();
        page.toggleAll();
        QCOMPARE(page.finalText(), kSentence);
    }

    void pageGoesDuringARun()
    {
        grammar_->on("POST", kCheck, findings({}));
        // The correction answer is held for 400 ms so the page can be destroyed while it is on its
        // way.
        answerDelayMs_ = 400;
        auto page = std::make_unique<CorrectorModel>(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        page->setText(kSentence);
        page->run();
        // Waits until the chat request has reached the fake before destroying the page.
        QVERIFY(cloud_->waitForRequests(1, TestEnv::kStateBoundMs, kChat));
        page.reset();
        // The reply still produces a saved record after the page is gone.
        QVERIFY(TestEnv::waitForState([&] { return !records().isEmpty(); }));
        // The record carries the full correction answer.
        QCOMPARE(records().first().result, kFixed);
    }

    void modeChangeResets()
    {
        grammar_->on("POST", kCheck, findings({}));
        CorrectorModel page(TestEnv::settings(), TestEnv::store(), TestEnv::keys());
        page.setText(kSentence);
        page.run();
        QVERIFY(TestEnv::waitForState([&] { return !records().isEmpty(); }));
        QSignalSpy result(&page, &CorrectorModel::resultChanged);
        // Switching to Summary drops the Correct result at once: one resultChanged and no fixes,
        // while the text stays.
        page.setMode(CorrectorModel::Mode::Summary);
        QVERIFY(!page.hasAnalysis());
        QCOMPARE(page.fixes()->count(), 0);
        QCOMPARE(result.size(), 1);
        QCOMPARE(page.runLabel(), QStringLiteral("Résumer"));
        QCOMPARE(page.text(), kSentence);
    }
};

OMBRY_TEST_GUI_MAIN(TestCorrectorModel)
#include "tst_corrector_model.moc"
