/*
 * Qt Test suite for the text translator tab's model, run against a local fake HTTP service that
 * stands in for the chat completion API. init starts the fake and points the model's service URL
 * environment variable at it. It also installs a handler that reads the target language from each
 * request's system prompt and answers from replies_, statuses_ and held_. Tests change those three
 * between steps to script success, failure or a delayed reply, then poll the model's state through
 * TestEnv helpers. The last two tests drive RecentTranslationsModel over a Store of correction
 * records instead of the network.
 */
#include "fakes/FakeHttpService.h"
#include "PageSeed.h"
#include "support/TestEnv.h"

#include "core/Log.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "model/Store.h"
#include "pages/RecentTranslations.h"
#include "pages/TranslatorModel.h"
#include "platform/Clipboard.h"

#include <QApplication>
#include <QJsonArray>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Request path the fake counts and records; every translation request asserted on here is looked
// up under it.
const QString kChat = QStringLiteral("/api/v1/chat/completions");
// French sample used as source text in most tests and as the fake's reply for the target
// "français", which swap ends up requesting.
const QString kFrench = QStringLiteral("Bonjour à tous, comment allez-vous aujourd'hui ?");

// Content of the first entry of the request's "messages" array, which the tests treat as the
// system prompt carrying the target language.
QString systemOf(const RecordedRequest &request)
{
    return request.json().value(QStringLiteral("messages")).toArray().at(0)[QStringLiteral("content")].toString();
}

// The target named by the first line of the translation prompt.
QString targetOf(const RecordedRequest &request)
{
    // Keeps the prompt's first line, drops the fixed French prefix's length from its start and one
    // trailing character; e.g. "Traduis ce texte en espagnol" followed by one character yields
    // "espagnol". If the prompt wording changes, the target comes out wrong and replies_ falls
    // back to an empty reply.
    const QString first = systemOf(request).section(QLatin1Char('\n'), 0, 0);
    return first.mid(QStringLiteral("Traduis ce texte en ").size()).chopped(1);
}

// Builds a correction record stamped now in UTC; result is the upper-cased original so it differs
// from the original, and callers pass an index as original so rows can be identified.
CorrectionRecord fix(const QString &action, const QString &original)
{
    CorrectionRecord r;
    r.date = QDateTime::currentDateTimeUtc();
    r.appName = QStringLiteral("Ombry Voice");
    r.action = action;
    r.original = original;
    r.result = original.toUpper();
    return r;
}

} // namespace

// The text translator tab's state against a fake model service.
class TestTranslatorModel : public QObject
{
    Q_OBJECT

    FakeHttpService *cloud_ = nullptr;
    // Reply per target.
    QHash<QString, QString> replies_;
    // A held reply is sent only when the test calls release() on the fake, which is how a request
    // is kept in flight on purpose.
    QSet<QString> held_; // targets whose reply waits for release()
    // Overrides status_ for one target, so one request can fail while another succeeds.
    QHash<QString, int> statuses_; // by target, 200 when absent
    int status_ = 200;

private Q_SLOTS:
    // Runs before each test function, so every test starts with no stored corrections, a fresh
    // fake, a key and the default replies.
    void init()
    {
        TestEnv::store()->setFixes({});
        cloud_ = new FakeHttpService(this);
        QVERIFY(cloud_->start());
        // Sends the model's requests to the fake instead of the real service.
        qputenv("OMBRY_OPENROUTER_URL", cloud_->url().toUtf8());
        // Gives the model a key so it has a credential to send.
        TestEnv::keys()->setKeys({{APIService::OpenRouter, QStringLiteral("sk-test")}});
        replies_ = {{QStringLiteral("anglais"), QStringLiteral("Hello everyone, how are you today?")},
                    {QStringLiteral("espagnol"), QStringLiteral("Hola a todos, ¿cómo estáis hoy?")},
                    {QStringLiteral("français"), kFrench}};
        held_.clear();
        statuses_.clear();
        status_ = 200;
        // Chooses the whole reply from the target parsed out of the prompt: status from statuses_
        // or else status_, and body from replies_. An unknown target gets an empty translation.
        cloud_->setHandler([this](const RecordedRequest &request) {
            const QString target = targetOf(request);
            const int status = statuses_.value(target, status_);
            QJsonObject answer = chatCompletion(replies_.value(target));
            // What the service bills is recorded once the held reply came back.
            if (held_.contains(target))
                answer.insert(QStringLiteral("usage"), QJsonObject{{QStringLiteral("cost"), 0.25}});
            // A failing status returns a plain-text body with that status instead of a chat
            // completion.
            ScriptedReply reply = status == 200 ? ScriptedReply::json(answer) : ScriptedReply::text("panne du service", status);
            reply.held = held_.contains(target);
            return reply;
        });
        // Persisted target starts at "anglais"; tests compare it afterwards to see whether a
        // target was saved, which the checks show happens only once a request for it succeeds.
        TestEnv::settings()->setRewriteEngine(RewriteEngine::OpenRouter);
        TestEnv::settings()->setTranslateTarget(QStringLiteral("anglais"));
    }

    void cleanup()
    {
        delete cloud_;
        cloud_ = nullptr;
        // Leaves the URL variable pointing at a local address instead of the deleted fake's port.
        qputenv("OMBRY_OPENROUTER_URL", "http://127.0.0.1:9");
    }

    void countText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << "0 caractère";
        QTest::newRow("one") << "a" << "1 caractère";
        QTest::newRow("accent and emoji") << QStringLiteral("Été 🎉") << "5 caractères";
        QTest::newRow("combining accent") << QStringLiteral("e\u0301t\u0301") << "2 caractères";
        QTest::newRow("flag") << QStringLiteral("🇫🇷") << "1 caractère";
    }
    void countText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TranslatorModel::countText(text), expected);
    }

    // Empty text gives the automatic-detection title; otherwise the detected language is named
    // with a capital letter.
    void sourceTitle_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << QString() << "Détection automatique";
        QTest::newRow("french") << kFrench << "Détecté : Français";
        QTest::newRow("english") << "Hello everyone, how are you doing today? I hope the weather is nice."
                                 << "Détecté : Anglais";
    }
    void sourceTitle()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        TranslatorModel tab(TestEnv::settings(), TestEnv::store(), TestEnv::keys(), nullptr);
        tab.setSource(text);
        QCOMPARE(tab.sourceTitle(), expected);
    }

    // Checks debouncing: no request leaves while the typing delay has not elapsed, and one request
    // carries only the latest text.
    void typingWaitsForAPause()
    {
        TranslatorModel tab(TestEnv::settings(), TestEnv::store(), TestEnv::keys(), nullptr);
        QCOMPARE(tab.target(), QStringLiteral("anglais"));
        // Slow keys: still shorter than the pause, whatever the machine's load.
        tab.setTypingDelay(TestEnv::kStateBoundMs);
        tab.setSource(QStringLiteral("Bonjour"));
        // Runs pending queued events without letting the long typing delay elapse.
        QVERIFY(TestEnv::drainQueued()); // what runs between two keys
        QVERIFY(tab.waitingForPause());
        tab.setSource(kFrench);
        QVERIFY(TestEnv::drainQueued());
        QVERIFY(tab.waitingForPause());
        QVERIFY(!tab.working());
        QCOMPARE(cloud_->count(kChat), 0);
        tab.setTypingDelay(0); // the typing paused
        QVERIFY(TestEnv::waitForState([&] { return tab.result() == replies_[QStringLiteral("anglais")]; }));
        QCOMPARE(cloud_->count(kChat), 1);
        // The second message of the request is the user text, and it must be the latest source,
        // not "Bonjour".
        QCOMPARE(cloud_->requests(kChat).at(0).json()[QStringLiteral("messages")].toArray().at(1)[QStringLiteral("content")].toString(),
                 kFrench);
        QVERIFY(!tab.working());
        QCOMPARE(TestEnv::settings()->translateTarget(), QStringLiteral("anglais"));
    }

    void blankTextSendsNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("spaces") << "   ";
        QTest::newRow("line breaks") << "\n \n\t";
    }
    // Blank input clears the result and neither starts the pause timer nor sends a request, even
    // when the target changes. That target is also not persisted, since no request for it
    // succeeded.
    void blankTextSendsNothing()
    {
        QFETCH(QString, text);
        TranslatorModel tab(TestEnv::settings(), TestEnv::store(), TestEnv::keys(), nullptr);
        tab.setSource(kFrench);
        QVERIFY(TestEnv::waitForState([&] { return !tab.result().isEmpty(); }));
        tab.setSource(text);
        // A request would be waiting for the pause, or under way.
        QVERIFY(!tab.waitingForPause());
        QVERIFY(TestEnv::drainQueued());
        QVERIFY(!tab.working());
        QCOMPARE(cloud_->count(kChat), 1);
        QVERIFY(tab.result().isEmpty());
        tab.setTarget(QStringLiteral("espagnol"));
        QVERIFY(!tab.waitingForPause());
        QVERIFY(TestEnv::drainQueued());
        QVERIFY(!tab.working());
        QCOMPARE(cloud_->count(kChat), 1);
        QCOMPARE(TestEnv::settings()->translateTarget(), QStringLiteral("anglais"));
    }

    // A request overtaken by a newer one shows nothing of its own.
    void newerRequestWins_data()
    {
        QTest::addColumn<bool>("changeText");
        QTest::addColumn<int>("oldStatus"); // the overtaken request's reply
        QTest::newRow("target changed") << false << 200;
        QTest::newRow("text changed") << true << 200;
        QTest::newRow("target changed, old one fails") << false << 500;
        QTest::newRow("text changed, old one fails") << true << 500;
    }
    // The old "anglais" request is held so that the newer "espagnol" one, which is not held,
    // answers first; the old one is then released with status oldStatus.
    void newerRequestWins()
    {
        QFETCH(bool, changeText);
        QFETCH(int, oldStatus);
        held_ << QStringLiteral("anglais");
        statuses_[QStringLiteral("anglais")] = oldStatus;
        TranslatorModel tab(TestEnv::settings(), TestEnv::store(), TestEnv::keys(), nullptr);
        tab.setTypingDelay(0);
        QSignalSpy errors(&tab, &TranslatorModel::errorChanged);
        tab.setSource(kFrench);
        QVERIFY(TestEnv::waitForState([&] { return cloud_->count(kChat) == 1; }));
        QVERIFY(tab.working());
        if (changeText) {
            // With the text changed, the Spanish reply becomes "Hola" so the shown result can be
            // told apart from any answer to the old text.
            replies_[QStringLiteral("espagnol")] = QStringLiteral("Hola");
            tab.setTarget(QStringLiteral("espagnol"));
            tab.setSource(QStringLiteral("Salut"));
        } else {
            tab.setTarget(QStringLiteral("espagnol"));
        }
        const QString spanish = replies_[QStringLiteral("espagnol")];
        QVERIFY(TestEnv::waitForState([&] { return tab.result() == spanish; }));
        QVERIFY(!tab.working());
        // The English reply arrives after the Spanish one and changes nothing.
        const qsizetype billed = TestEnv::store()->costs().size();
        // Flushes the log before measuring it so only text written after the release is searched.
        Log::waitUntilWritten();
        const qsizetype logged = TestEnv::readFile(Log::path()).size();
        cloud_->release();
        QVERIFY(TestEnv::waitForState([&] {
            if (oldStatus == 200)
                return TestEnv::store()->costs().size() > billed;
            Log::waitUntilWritten();
            return TestEnv::readFile(Log::path()).mid(logged).contains("traduction: OpenRouter");
        }));
        // Neither the stale translation nor its failure may replace the newer result or raise an
        // error signal.
        QCOMPARE(tab.result(), spanish);
        QVERIFY(!tab.working());
        QVERIFY(tab.error().isEmpty());
        QCOMPARE(errors.count(), 0);
        QCOMPARE(TestEnv::settings()->translateTarget(), QStringLiteral("espagnol"));
    }

    // A request that ends while the newer text still waits for its pause: the spinner
    // stops with it, and its failure is shown; its translation of the old text is not.
    void overtakenRequestEndsBeforeTheNext_data()
    {
        QTest::addColumn<int>("oldStatus");
        QTest::newRow("old one succeeds") << 200;
        QTest::newRow("old one fails") << 500;
    }
    // The held "anglais" request ends while the next text still waits for its pause. The second
    // request also targets "anglais", so it is held too and needs a second release.
    void overtakenRequestEndsBeforeTheNext()
    {
        QFETCH(int, oldStatus);
        held_ << QStringLiteral("anglais");
        statuses_[QStringLiteral("anglais")] = oldStatus;
        TranslatorModel tab(TestEnv::settings(), TestEnv::store(), TestEnv::keys(), nullptr);
        tab.setTypingDelay(0);
        tab.setSource(kFrench);
        QVERIFY(TestEnv::waitForState([&] { return cloud_->count(kChat) == 1; }));
        QList<bool> spinner;
        QStringList errors;
        // Records the working flag at each change to check the order of spinner states.
        connect(&tab, &TranslatorModel::workingChanged, this, [&] { spinner << tab.working(); });
        connect(&tab, &TranslatorModel::errorChanged, this, [&] {
            // Only what was shown before the next request left.
            if (cloud_->count(kChat) == 1)
                errors << tab.error();
        });
        // The long delay keeps the new text waiting for its pause until the first request has
        // ended.
        tab.setTypingDelay(TestEnv::kStateBoundMs);
        tab.setSource(QStringLiteral("Salut à tous"));
        cloud_->release();
        QVERIFY(TestEnv::waitForState([&] { return !tab.working(); }));
        QVERIFY(tab.waitingForPause());
        tab.setTypingDelay(0); // the typing paused
        QVERIFY(TestEnv::waitForState([&] { return cloud_->count(kChat) == 2; }));
        cloud_->release();
        QVERIFY(TestEnv::waitForState([&] { return !tab.working(); }));
        // Off when the first ended, on again when the second was sent, off at its end.
        QCOMPARE(spinner, (QList<bool>{false, true, false}));
        // A successful stale reply shows no error; a failing one shows a non-empty message before
        // the next request leaves.
        if (oldStatus == 200) {
            QVERIFY(errors.isEmpty());
        } else {
            QVERIFY(!errors.isEmpty());
            QVERIFY(!errors.first().isEmpty());
        }
    }

    // Every target fails once status_ becomes 500, since no per-target status is set here.
    void failureKeepsResult()
    {
        TranslatorModel tab(TestEnv::settings(), TestEnv::store(), TestEnv::keys(), nullptr);
        tab.setSource(kFrench);
        QVERIFY(TestEnv::waitForState([&] { return !tab.result().isEmpty(); }));
        const QString before = tab.result();
        status_ = 500;
        tab.setTarget(QStringLiteral("espagnol"));
        QVERIFY(TestEnv::waitForState([&] { return !tab.error().isEmpty(); }));
        QCOMPARE(tab.result(), before);
        QVERIFY(!tab.working());
        QCOMPARE(TestEnv::settings()->translateTarget(), QStringLiteral("anglais"));
        // Clearing the text keeps the message; it goes when the next request starts.
        const QString message = tab.error();
        // Clearing empties the result but keeps the error, which only goes away when a new request
        // starts.
        tab.clear();
        QVERIFY(tab.result().isEmpty());
        QCOMPARE(tab.error(), message);
        status_ = 200;
        tab.setSource(kFrench);
        QVERIFY(TestEnv::waitForState([&] { return tab.error().isEmpty(); }));
        QVERIFY(TestEnv::waitForState([&] { return !tab.result().isEmpty(); }));
        // The target is saved only now, after a request for it succeeded.
        QCOMPARE(TestEnv::settings()->translateTarget(), QStringLiteral("espagnol"));
    }

    // A stored target that is none of the nine selects no entry and is sent as it is.
    void unknownStoredTarget()
    {
        TestEnv::settings()->setTranslateTarget(QStringLiteral("breton"));
        replies_[QStringLiteral("breton")] = QStringLiteral("Demat d'an holl");
        TranslatorModel tab(TestEnv::settings(), TestEnv::store(), TestEnv::keys(), nullptr);
        // -1 means no entry of the target list is selected.
        QCOMPARE(tab.targetIndex(), -1);
        tab.setSource(kFrench);
        QVERIFY(TestEnv::waitForState([&] { return tab.result() == replies_[QStringLiteral("breton")]; }));
        QCOMPARE(targetOf(cloud_->requests(kChat).at(0)), QStringLiteral("breton"));
        QCOMPARE(TestEnv::settings()->translateTarget(), QStringLiteral("breton"));
        // Index 2 of the target list is "espagnol", as the comparison below checks.
        tab.chooseTarget(2);
        QCOMPARE(tab.target(), QStringLiteral("espagnol"));
        QCOMPARE(tab.targetIndex(), 2);
    }

    // The record pairs the shown translation with the text and target it was made from.
    void copyRecordsWhatWasTranslated_data()
    {
        QTest::addColumn<QString>("editAfter");
        QTest::addColumn<QString>("targetAfter");
        QTest::newRow("as translated") << QString() << QString();
        QTest::newRow("text edited since") << "Bonjour à tous" << QString();
        QTest::newRow("target chosen since") << QString() << "allemand";
    }
    // "allemand" is held so choosing it starts a request that never answers here, and the shown
    // English result stays in place during copy.
    void copyRecordsWhatWasTranslated()
    {
        QFETCH(QString, editAfter);
        QFETCH(QString, targetAfter);
        held_ << QStringLiteral("allemand");
        TranslatorModel tab(TestEnv::settings(), TestEnv::store(), TestEnv::keys(), nullptr);
        tab.setSource(kFrench);
        const QString english = replies_[QStringLiteral("anglais")];
        QVERIFY(TestEnv::waitForState([&] { return tab.result() == english; }));
        if (!editAfter.isEmpty())
            tab.setSource(editAfter);
        if (!targetAfter.isEmpty())
            tab.setTarget(targetAfter);
        // The comparisons expect the record to keep the French source and the target "anglais" of
        // the shown result, not the edited text or the newly chosen target.
        tab.copy();
        QCOMPARE(Clipboard::text().value_or(QString()), english);
        QVERIFY(tab.copied());
        const QList<CorrectionRecord> fixes = TestEnv::store()->fixes();
        QCOMPARE(fixes.size(), 1);
        QCOMPARE(fixes.at(0).action, QStringLiteral("Traduire · anglais"));
        QCOMPARE(fixes.at(0).original, kFrench);
        QCOMPARE(fixes.at(0).result, english);
        QCOMPARE(fixes.at(0).appName, QStringLiteral("Ombry Voice"));
        // The copied flag is expected to reset by itself after some time.
        QVERIFY(TestEnv::waitForState([&] { return !tab.copied(); }));
    }

    void swap_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expectedTarget");
        QTest::newRow("french source") << kFrench << "français";
        QTest::newRow("unrecognised keeps target") << "123 456" << "anglais";
    }
    // Swapping puts the translation into the source and the old source into the result. The target
    // becomes the detected source language, or stays the same when no language is recognised, as
    // with "123 456".
    void swap()
    {
        QFETCH(QString, source);
        QFETCH(QString, expectedTarget);
        TranslatorModel tab(TestEnv::settings(), TestEnv::store(), TestEnv::keys(), nullptr);
        // With empty text, swapping leaves the source empty.
        tab.swap(); // nothing to swap yet
        QVERIFY(tab.source().isEmpty());
        replies_[QStringLiteral("anglais")] = QStringLiteral("Hello everyone, how are you today?");
        tab.setSource(source);
        QVERIFY(TestEnv::waitForState([&] { return !tab.result().isEmpty(); }));
        const QString translated = tab.result();
        tab.swap();
        QCOMPARE(tab.source(), translated);
        QCOMPARE(tab.result(), source);
        QCOMPARE(tab.target(), expectedTarget);
    }

    // The time of a row: hour and minute of the local clock (a French session here).
    void recentTime_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("expected");
        QTest::newRow("morning") << QDateTime(QDate(2026, 12, 9), QTime(9, 5, 59)) << "09:05";
        QTest::newRow("afternoon") << QDateTime(QDate(2026, 3, 1), QTime(17, 42)) << "17:42";
        QTest::newRow("midnight") << QDateTime(QDate(2026, 7, 14), QTime(0, 0)) << "00:00";
        QTest::newRow("stored in UTC") << QDateTime(QDate(2026, 7, 14), QTime(23, 30)).toUTC() << "23:30";
    }
    void recentTime()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, expected);
        QCOMPARE(RecentTranslationsModel::timeText(date), expected);
    }

    void recentTranslations_data()
    {
        // Only actions matching "Traduire" in exact case, alone or followed by " · " and a target,
        // count as translations. Originals are the record indices, so expected lists the positions
        // kept.
        QTest::addColumn<QStringList>("actions"); // newest first
        QTest::addColumn<QStringList>("expected"); // originals shown
        QTest::newRow("empty") << QStringList{} << QStringList{};
        QTest::newRow("no translation") << QStringList{"Corriger", "Résumer"} << QStringList{};
        QTest::newRow("both kinds") << QStringList{"Traduire", "Corriger", "Traduire · anglais"} << QStringList{"0", "2"};
        QTest::newRow("case matters") << QStringList{"traduire", "Traduction"} << QStringList{};
        QTest::newRow("seven keeps five") << QStringList(7, QStringLiteral("Traduire · espagnol"))
                                          << QStringList{"0", "1", "2", "3", "4"};
    }
    void recentTranslations()
    {
        QFETCH(QStringList, actions);
        QFETCH(QStringList, expected);
        // A separate Store in a temporary folder keeps these records away from the shared test
        // store.
        QTemporaryDir folder;
        Store store(folder.path());
        QList<CorrectionRecord> fixes;
        for (qsizetype i = 0; i < actions.size(); ++i)
            fixes.append(fix(actions.at(i), QString::number(i)));
        store.setFixes(fixes);
        RecentTranslationsModel recent(&store);
        const auto originals = [&] {
            QStringList out;
            const int role = recent.roleNames().key("original");
            for (int row = 0; row < recent.rowCount(); ++row)
                out << recent.index(row, 0).data(role).toString();
            return out;
        };
        QCOMPARE(originals(), expected);
        QCOMPARE(recent.count(), int(expected.size()));
        // The time role must exist and hold timeText of the same row's date.
        const int time = recent.roleNames().key("time", -1);
        QVERIFY(time >= 0);
        for (int row = 0; row < recent.rowCount(); ++row)
            QCOMPARE(recent.index(row, 0).data(time).toString(),
                     RecentTranslationsModel::timeText(recent.index(row, 0).data(recent.roleNames().key("date")).toDateTime()));

        // A new translation goes on top; the fifth drops out.
        store.addFix(fix(QStringLiteral("Traduire · anglais"), QStringLiteral("new")));
        // Expected rows after the addition: "new" first, then the previous rows, trimmed to the
        // model's limit; e.g. the seven-record case gives "new" followed by "0" to "3".
        QStringList after = QStringList{QStringLiteral("new")} + expected;
        if (after.size() > RecentTranslationsModel::limit)
            after.removeLast();
        QCOMPARE(originals(), after);
    }
};

OMBRY_PAGES_TEST_MAIN(TestTranslatorModel, QApplication)
#include "tst_translator_model.moc"
