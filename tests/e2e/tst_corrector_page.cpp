/*
 * Drives the corrector window end to end. Each slot clicks, types or presses through AT-SPI and
 * xdotool on the private desktop, then reads back what is showing, while two FakeHttpService
 * instances answer the grammar check and the chat model. The fakes script their replies from the
 * request itself: the grammar fake flags the first standalone "a", and the model fake picks its
 * answer by whether the request is a rewrite, mentions the two-city sentence or asks for an
 * explanation. The slots run in declaration order and share one window and one store, so each
 * starts from the text, result and saved entries the slots before it left. The model fake reads
 * rewriteStatus_ and modelDelayMs_ when it answers, so a slot can switch failures or delays on and
 * off.
 */
#include "app/Application.h"
#include "fakes/FakeHttpService.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "core/Log.h"
#include "model/Store.h"
#include "pages/CorrectorModel.h"
#include "support/AtspiReader.h"
#include "support/Screenshots.h"
#include "support/QmlWindow.h"
#include "support/TestEnv.h"
#include "text/Analyzer.h"
#include "tools/test_editor_client.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrlQuery>

#include <algorithm>

namespace {

// The reader finds the application's accessible tree by this window title.
const QString kTitle = QStringLiteral("Ombry Voice — correcteur");
// Paths used to filter and count recorded requests: chat for the model fake, check for the grammar
// fake.
const QString kChat = QStringLiteral("/api/v1/chat/completions");
const QString kCheck = QStringLiteral("/v2/check");
// Six words and 25 characters, the count the journal line checks. It holds one standalone "a", at
// offset 18.
const QString kSentence = QStringLiteral("Il est déjà parti a Lyon.");
// Seven words. Only the "a" after puis is standalone, since the "à" after vais never matches " a
// ". The model fake answers this text with a comma and à added, which gives two corrections.
const QString kTwice = QStringLiteral("Je vais à Paris puis a Lyon.");
// The grammar fake attaches this message to its match, and the result card must show it verbatim.
const QString kWhy = QStringLiteral("Devant un nom de ville, on écrit la préposition « à ».");

// The chat messages of a request; QJsonValue::toArray gives an empty array when the key is absent.
QJsonArray messagesOf(const RecordedRequest &request)
{
    return request.json().value(QStringLiteral("messages")).toArray();
}

// A request is a rewrite when its system message equals the prompt Analyzer builds for any text
// action from français to anglais. These two names must match the language and translate target
// set in initTestCase, or no request is counted as a rewrite.
bool isRewrite(const RecordedRequest &request)
{
    const QString system = messagesOf(request).at(0)[QStringLiteral("content")].toString();
    for (const TextAction action : allTextActions())
        if (system == Analyzer::rewriteSystem(action, QStringLiteral("français"), QStringLiteral("anglais")))
            return true;
    return false;
}

// Explanation requests are recognised only by the opening words of their system message.
bool isExplanation(const RecordedRequest &request)
{
    return messagesOf(request).at(0)[QStringLiteral("content")].toString().startsWith(QStringLiteral("Tu es professeur"));
}

// The grammar check arrives form-encoded. QUrlQuery does not turn '+' into a space, so the '+'
// signs are replaced first, in a local copy of the body, before the text field is decoded.
QString formText(const RecordedRequest &request)
{
    QByteArray body = request.body;
    return QUrlQuery(QString::fromUtf8(body.replace('+', ' '))).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded);
}

// Pending log lines are flushed to the file first, so a line written just before the call is
// found.
QString journal()
{
    Log::waitUntilWritten();
    return QString::fromUtf8(TestEnv::readFile(Log::path()));
}

// The store is flushed so the file holds entries still in memory. The slots expect the newest
// entry at index 0.
QJsonArray storedFixes()
{
    TestEnv::store()->flush();
    return QJsonDocument::fromJson(TestEnv::readFile(Store::folder() + QStringLiteral("/fixes.json"))).array();
}

} // namespace

// The corrector page on the private desktop, read and driven over AT-SPI as a
// screen reader would, against fake grammar and model services.
class TestCorrectorPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<Application> root_;
    std::unique_ptr<QQuickWindow> window_;
    FakeHttpService grammar_;
    FakeHttpService cloud_;
    // HTTP status the model fake gives rewrite requests. Any value other than 200 makes the reply
    // a plain-text error with that status.
    int rewriteStatus_ = 200;
    // Delay added to every model reply. leavingDuringARun uses it to keep a request in flight
    // while the window closes.
    int modelDelayMs_ = 0;
    QStringList freshShown_; // read once for every row of freshPage

    // A new reader for each call, bound to the window through kTitle.
    AtspiReader reader() const { return AtspiReader(kTitle); }

    // Counts only rewrite requests among all chat requests, so correction and explanation calls do
    // not change the totals the slots compare.
    int rewrites() const
    {
        int n = 0;
        for (const RecordedRequest &r : cloud_.requests(kChat))
            n += isRewrite(r) ? 1 : 0;
        return n;
    }

    // The names and texts of what is on screen now (hidden items stay on the bus).
    QStringList shown() const
    {
        QStringList out;
        for (const AtspiReader::Node &node : reader().nodes())
            if (node.states.contains(QStringLiteral("showing")))
                out << node.name << node.text;
        return out;
    }

    // Reads the whole screen again on each poll until the text shows or the timeout ends.
    bool showsText(const QString &text, int timeoutMs = TestEnv::kStateBoundMs) const
    {
        return TestEnv::waitFor([&] { return shown().contains(text); }, timeoutMs);
    }

    // Waits for one reading of the screen that shows every one of `texts`; the
    // last reading goes to `reading` for further checks. A reading of the whole
    // tree is slow under load: one serves several checks.
    bool showsAll(const QStringList &texts, QStringList *reading = nullptr, int timeoutMs = TestEnv::kStateBoundMs) const
    {
        QStringList now;
        const bool all = TestEnv::waitFor([&] {
            now = shown();
            return std::all_of(texts.begin(), texts.end(), [&](const QString &text) { return now.contains(text); });
        }, timeoutMs);
        if (reading)
            *reading = now;
        return all;
    }

    // The page's state: what a press started shows there at once, before any request leaves.
    CorrectorModel *corrector() const { return window_ ? window_->findChild<CorrectorModel *>() : nullptr; }

    // Finds a QML item by objectName. Returns null once window_ has been reset.
    QQuickItem *item(const QString &objectName) const
    {
        return window_ ? window_->findChild<QQuickItem *>(objectName) : nullptr;
    }

    // A failed load fails the test with the loader's error. QVERIFY inside a helper returns only
    // from the helper, not from the calling slot. The window counts as ready once its Correcteur
    // item is on the accessibility bus.
    void openWindow()
    {
        QString error;
        window_ = QmlWindow::open(root_->engine(), QStringLiteral("CorrectorWindow.qml"), &error);
        QVERIFY2(window_, qPrintable(error));
        window_->requestActivate();
        QVERIFY(reader().find(QString(), QStringLiteral("Correcteur")));
    }

    // Clicks into the editor and pastes `text` from another client's clipboard.
    void paste(const QString &text)
    {
        // The editor is looked up by name alone, in any role, and clicked at the centre of its
        // on-screen extents so the paste lands inside it.
        const auto editor = reader().find(QString(), QStringLiteral("Texte à corriger"));
        QVERIFY(editor);
        const QPoint centre = editor->extents.center();
        DesktopTools::run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(centre.x()),
                                                      QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY(DesktopTools::seedClipboard(text));
        QVERIFY(DesktopTools::key(QStringLiteral("ctrl+v")));
    }

private Q_SLOTS:
    // Needs an X display. Both fakes start, and their URLs go into the environment before the
    // Application below is built, so anything read at construction sees the fake addresses.
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        QVERIFY(grammar_.start() && cloud_.start());
        qputenv("OMBRY_LANGUAGETOOL_URL", grammar_.url().toUtf8());
        qputenv("OMBRY_OPENROUTER_URL", cloud_.url().toUtf8());
        grammar_.setHandler([](const RecordedRequest &request) {
            const QString text = formText(request);
            // indexOf returns -1 when there is no " a ", so at becomes 0 and no match is sent.
            // Otherwise at skips the space and points at the a itself: in kSentence, 17 + 1 = 18.
            const qsizetype at = text.indexOf(QStringLiteral(" a ")) + 1;
            QJsonArray matches;
            if (at > 0)
                matches.append(QJsonObject{
                    {QStringLiteral("offset"), at},
                    {QStringLiteral("length"), 1},
                    {QStringLiteral("message"), kWhy},
                    {QStringLiteral("replacements"), QJsonArray{QJsonObject{{QStringLiteral("value"), QStringLiteral("à")}}}},
                    {QStringLiteral("rule"), QJsonObject{{QStringLiteral("category"),
                                                          QJsonObject{{QStringLiteral("id"), QStringLiteral("TYPOS")},
                                                                      {QStringLiteral("name"), QStringLiteral("Fautes de frappe")}}}}},
                });
            // The reply holds either one match of length 1 with à as its replacement, or an empty
            // list.
            return ScriptedReply::json(QJsonObject{{QStringLiteral("matches"), matches}});
        });
        cloud_.setHandler([this](const RecordedRequest &request) {
            // The user text is the second message; the first is the system prompt that isRewrite
            // and isExplanation inspect.
            const QString user = messagesOf(request).at(1)[QStringLiteral("content")].toString();
            ScriptedReply reply;
            // The order of the branches matters. Rewrites are answered first, then any request
            // about the two-city sentence, then explanations, and every other request gets the
            // corrected kSentence.
            if (isRewrite(request)) {
                reply = rewriteStatus_ == 200 ? ScriptedReply::json(chatCompletion(QStringLiteral("Parti à Lyon.")))
                                              : ScriptedReply::text("service en panne", rewriteStatus_);
            } else if (user.contains(QStringLiteral("Je vais à Paris"))) {
                reply = ScriptedReply::json(chatCompletion(QStringLiteral("Je vais à Paris, puis à Lyon.")));
            } else if (isExplanation(request)) {
                reply = ScriptedReply::json(chatCompletion(QStringLiteral("{\"items\": [{\"kind\": \"ponctuation\", \"explanation\": \"Une virgule sépare les deux étapes.\"}]}")));
            } else {
                reply = ScriptedReply::json(chatCompletion(QStringLiteral("Il est déjà parti à Lyon.")));
            }
            // modelDelayMs_ is read when each request arrives, so a change affects only later
            // requests.
            reply.delayMs = modelDelayMs_;
            return reply;
        });
        root_ = std::make_unique<Application>();
        // Only an OpenRouter key is set, matching the rewrite engine chosen below.
        root_->keys()->setKeys({{APIService::OpenRouter, QStringLiteral("sk-test")}});
        AppSettings *settings = root_->settings();
        settings->setRewriteEngine(RewriteEngine::OpenRouter);
        settings->setUseLanguageTool(true);
        settings->setCorrectionScopeRaw(15);
        settings->setPunctuation(PunctuationLevel::Light);
        // French, with anglais as translate target below, matches the names isRewrite uses to
        // rebuild the prompts.
        settings->setLanguage(Language::Fr);
        settings->setTheme(Ombry::Theme::Light);
        settings->setTranslateTarget(QStringLiteral("anglais"));
        openWindow();
    }

    void cleanupTestCase()
    {
        window_.reset();
        root_.reset();
    }

    // Each row is one text the empty page must show, and the row is named by that text.
    void freshPage_data()
    {
        QTest::addColumn<QString>("text");
        for (const char *text : {"Correcteur", "Corriger", "Reformuler", "Résumer", "Colle ou écris ton texte",
                                 "Ponctuation légère · à changer dans Réglages", "0 mot"})
            QTest::newRow(text) << QString::fromUtf8(text);
    }
    // The screen is read only for the first row and reused for the rest, because a full read is
    // slow. On failure, the message lists everything that was showing.
    void freshPage()
    {
        QFETCH(QString, text);
        if (freshShown_.isEmpty())
            freshShown_ = shown();
        QVERIFY2(freshShown_.contains(text), qPrintable(freshShown_.join(QLatin1Char('|'))));
    }

    // The button is disabled, yet a Press sent over AT-SPI must still do nothing: no run starts,
    // neither fake records a request and no result appears.
    void runButtonDisabledWhenEmpty()
    {
        QVERIFY(item(QStringLiteral("runButton")));
        QVERIFY(!item(QStringLiteral("runButton"))->isEnabled());
        QVERIFY(reader().act(QStringLiteral("push button"), QStringLiteral("Corriger"), QStringLiteral("Press")));
        QVERIFY(corrector());
        QVERIFY(!corrector()->working());
        QCOMPARE(grammar_.count(kCheck) + cloud_.count(), 0);
        QVERIFY(!shown().contains(QStringLiteral("Texte corrigé")));
    }

    // Pasting alone counts the words and sends exactly one grammar check with the exact text. The
    // single match is shown as one fault, and the run button becomes enabled.
    void pastingCountsAndChecksOnce()
    {
        paste(kSentence);
        QVERIFY(showsAll({QStringLiteral("6 mots"), QStringLiteral("1 faute repérée")}));
        QCOMPARE(grammar_.count(kCheck), 1);
        QCOMPARE(formText(grammar_.requests(kCheck).first()), kSentence);
        QVERIFY(item(QStringLiteral("runButton"))->isEnabled());
    }

    // Ctrl+Return runs from anywhere on the page, the editor left.
    void correctingWithTheKeyboard()
    {
        // The editor loses focus first, so the shortcut is shown to work from outside it.
        item(QStringLiteral("correctorEditor"))->setFocus(false);
        QVERIFY(!item(QStringLiteral("correctorEditor"))->hasActiveFocus());
        QVERIFY(DesktopTools::key(QStringLiteral("ctrl+Return")));
        const QStringList result = {QStringLiteral("Texte corrigé"), QStringLiteral("Il est déjà parti à Lyon."),
                                    QStringLiteral("58"), QStringLiteral("100 / 100 après correction"),
                                    QStringLiteral("1 correction"), QStringLiteral("Orthographe"), kWhy};
        QStringList texts;
        // The wait's result is not checked here. The loop below fails on the first expected text
        // that is absent and prints the whole reading.
        showsAll(result, &texts);
        for (const QString &expected : result)
            QVERIFY2(texts.contains(expected), qPrintable(expected + QStringLiteral(" in ") + texts.join(QLatin1Char('|'))));
        QVERIFY(item(QStringLiteral("score")));
        // The score uses the same red as the error line in rephrasing.
        QCOMPARE(item(QStringLiteral("score"))->property("color").value<QColor>(), QColor(QStringLiteral("#D70015")));

        // Waits for the saved entry before reading fixes.json. Its first entry is this run:
        // action, app name, the pasted sentence and its a-to-à change.
        QVERIFY(TestEnv::waitForState([] { return !TestEnv::store()->fixes().isEmpty(); }));
        const QJsonObject saved = storedFixes().at(0).toObject();
        QCOMPARE(saved.value(QStringLiteral("action")).toString(), QStringLiteral("Corriger"));
        QCOMPARE(saved.value(QStringLiteral("appName")).toString(), QStringLiteral("Ombry Voice"));
        QCOMPARE(saved.value(QStringLiteral("original")).toString(), kSentence);
        const QJsonObject fix = saved.value(QStringLiteral("fixes")).toArray().at(0).toObject();
        QCOMPARE(fix.value(QStringLiteral("original")).toString(), QStringLiteral("a"));
        QCOMPARE(fix.value(QStringLiteral("correction")).toString(), QStringLiteral("à"));
        // 25 is the length of kSentence in characters.
        QVERIFY(journal().contains(QStringLiteral("correcteur: Corriger, 25 caractères")));

        Screenshots::inBothThemes(QStringLiteral("corrector-result"), [this] { return Screenshots::scene(window_.get()); });
    }

    // Every fix ignored, the copy is the text as it was typed.
    void ignoringAllThenCopying_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fixes");
        QTest::addColumn<QString>("enter");
        // This row has no key, so it reuses the result the previous slot left. The sentence has
        // the letter a in parti before the flagged a, so the copy matches only if the ignored
        // change goes back to its own place.
        QTest::newRow("the letters of the fix earlier in the text") << kSentence << "1 correction" << "";
        // This row clears the editor, pastes kTwice and runs it with keypad Enter. The model's
        // reply carries two corrections.
        QTest::newRow("two fixes, keypad Enter") << kTwice << "2 corrections" << "ctrl+KP_Enter";
    }
    void ignoringAllThenCopying()
    {
        QFETCH(QString, text);
        QFETCH(QString, fixes);
        QFETCH(QString, enter);
        // Only rows with a key start a new run. The first row works on the result already shown.
        if (!enter.isEmpty()) {
            QVERIFY(reader().act(QStringLiteral("push button"), QStringLiteral("Effacer")));
            QVERIFY(showsText(QStringLiteral("0 mot")));
            paste(text);
            // Waiting for 7 mots confirms the paste landed before the run starts.
            QVERIFY(showsText(QStringLiteral("7 mots")));
            QVERIFY(DesktopTools::key(enter));
        }
        QStringList result = {fixes};
        if (!enter.isEmpty())
            result << QStringLiteral("Je vais à Paris, puis à Lyon.");
        QVERIFY(showsAll(result));
        // Ignoring all swaps the controls for Tout accepter and Rétablir. The copy must then equal
        // the text exactly as pasted.
        QVERIFY(reader().act(QStringLiteral("push button"), QStringLiteral("Tout ignorer")));
        QVERIFY(showsAll({QStringLiteral("Tout accepter"), QStringLiteral("Rétablir")}));
        QVERIFY(reader().act(QStringLiteral("push button"), QStringLiteral("Copier")));
        // The button reads Copié for a time, then goes back to Copier.
        QVERIFY(showsText(QStringLiteral("Copié")));
        QCOMPARE(QString::fromUtf8(DesktopTools::readClipboard().out), text);
        QVERIFY(showsText(QStringLiteral("Copier")));
    }

    void rephrasing()
    {
        // The count before this slot, so each step below can check how many entries it added.
        const qsizetype before = TestEnv::store()->fixes().size();
        // This first press, found by name in any role, opens the tone choices without showing a
        // correction result.
        QVERIFY(reader().act(QString(), QStringLiteral("Reformuler"), QStringLiteral("Press")));
        QStringList rephrase;
        QVERIFY(showsAll({QStringLiteral("Plus court")}, &rephrase));
        QVERIFY(!rephrase.contains(QStringLiteral("Texte corrigé")));
        QVERIFY(reader().act(QString(), QStringLiteral("Plus court"), QStringLiteral("Press")));
        // The push button named Reformuler sends the rewrite, and the fake answers Parti à Lyon.
        // One more entry is saved, listed first, under the tone's name.
        QVERIFY(reader().act(QStringLiteral("push button"), QStringLiteral("Reformuler")));
        QVERIFY(showsText(QStringLiteral("Parti à Lyon.")));
        QCOMPARE(rewrites(), 1);
        QCOMPARE(TestEnv::store()->fixes().size(), before + 1);
        QCOMPARE(storedFixes().at(0).toObject().value(QStringLiteral("action")).toString(), QStringLiteral("Plus court"));
        Screenshots::inBothThemes(QStringLiteral("corrector-rewrite"), [this] { return Screenshots::scene(window_.get()); });

        // Another tone retitles the result; nothing is sent.
        QVERIFY(reader().act(QString(), QStringLiteral("Plus formel"), QStringLiteral("Press")));
        // Each poll runs a short find of 500 ms. Changing the tone only retitles the result: no
        // run starts and the rewrite count stays at 1.
        QVERIFY(TestEnv::waitForState([this] { return reader().find(QStringLiteral("heading"), QStringLiteral("Plus formel"), 500).has_value(); }));
        QVERIFY(!corrector()->working());
        QCOMPARE(rewrites(), 1);

        // The service fails: the red line, nothing saved.
        rewriteStatus_ = 500;
        QVERIFY(reader().act(QStringLiteral("push button"), QStringLiteral("Reformuler")));
        QVERIFY(showsText(QStringLiteral("OpenRouter : erreur 500")));
        QVERIFY(item(QStringLiteral("errorLine")));
        QCOMPARE(item(QStringLiteral("errorLine"))->property("color").value<QColor>(), QColor(QStringLiteral("#D70015")));
        QCOMPARE(TestEnv::store()->fixes().size(), before + 1);
        // The next slots send rewrites again and need the normal reply.
        rewriteStatus_ = 200;
    }

    // With the result cleared, the most frequent changes of the history.
    void frequentMistakes()
    {
        // Clearing hides the rewrite result and brings back the card. Its counts come from entries
        // saved by the earlier slots, so this slot depends on their order.
        QVERIFY(reader().act(QStringLiteral("push button"), QStringLiteral("Effacer")));
        const QStringList card = {QStringLiteral("Mes fautes fréquentes"), QStringLiteral("a"), QStringLiteral("à"),
                                  QStringLiteral("× 2"), QStringLiteral("Paris"), QStringLiteral("Paris,"), QStringLiteral("× 1")};
        QStringList texts;
        showsAll(card, &texts);
        for (const QString &expected : card)
            QVERIFY2(texts.contains(expected), qPrintable(expected + QStringLiteral(" in ") + texts.join(QLatin1Char('|'))));
        QVERIFY(!texts.contains(QStringLiteral("Parti à Lyon.")));
        Screenshots::inBothThemes(QStringLiteral("corrector-frequent"), [this] { return Screenshots::scene(window_.get()); });
    }

    // Closes the window while a rewrite is in flight. The 1 s delay keeps the reply pending after
    // the request is seen, yet the entry is still saved, under Plus formel, the tone chosen last
    // in rephrasing.
    void leavingDuringARun()
    {
        // The editor is empty here, because frequentMistakes pressed Effacer.
        paste(kTwice);
        QVERIFY(showsText(QStringLiteral("7 mots")));
        const qsizetype before = TestEnv::store()->fixes().size();
        modelDelayMs_ = 1000;
        const int sent = cloud_.count();
        QVERIFY(reader().act(QStringLiteral("push button"), QStringLiteral("Reformuler")));
        // Waits until the request has reached the fake, so the window is destroyed after sending
        // and before the reply comes back.
        QVERIFY(cloud_.waitForRequests(sent + 1));
        // From here on, item() and corrector() return null.
        window_.reset();
        QVERIFY(TestEnv::waitForState([&] { return TestEnv::store()->fixes().size() == before + 1; }));
        QCOMPARE(TestEnv::store()->fixes().first().action, QStringLiteral("Plus formel"));
        modelDelayMs_ = 0;
    }
};

OMBRY_TEST_APP_MAIN(TestCorrectorPage)
#include "tst_corrector_page.moc"
