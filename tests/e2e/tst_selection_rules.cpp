/*
 * Runs the selection actions (correction, translation, read aloud, paste last) against a host that
 * records its calls as strings ("begin N", "show …", "fail …") and a Paster whose desktop is a set
 * of lambdas over this test's fields. initTestCase builds the Paster once; init resets every field
 * and flushes any pending clipboard restore so that nothing carries over between slots. Each slot
 * sets the fields that shape what the paster sees, such as whether the user's copy took the
 * clipboard, the PRIMARY text, the focused element, the target class and key failures. It then
 * compares the host's calls, the keys posted, the recorded fixes and the clipboard. Cloud
 * corrections come from an exact-text table.
 */
#include "dictation/BubbleController.h"
#include "dictation/Paster.h"
#include "dictation/ProcessingRoad.h"
#include "dictation/SelectionActions.h"
#include "model/AppSettings.h"
#include "core/Log.h"
#include "model/Store.h"
#include "platform/Clipboard.h"
#include "support/FakeSelectionHost.h"
#include "support/TestEnv.h"
#include "tools/test_editor_cloud.h"

#include <QApplication>

#include <stdexcept>

// The selection actions' rules with the desktop replaced: keys are recorded,
// the clipboard is this process's own, the engines are fakes.
class TestSelectionRules : public QObject
{
    Q_OBJECT

    EditorCloud cloud;
    // Records each call as a string and exposes state, which act polls until Idle.
    FakeSelectionHost host;
    // Every key code passed to post, in order, including keys whose post then fails or throws.
    QList<quint16> posted;
    // Returned by post; false makes the desktop refuse the key.
    bool keyPosted = true;
    // When set, post throws after recording the key, so the failure path still shows which key was
    // tried.
    bool keyThrows = false;
    // The desktop as the paster sees it: whether the user's copy series took the
    // clipboard, the front application's PRIMARY, the focused element, a terminal.
    bool userCopied = true;
    // Returned as the front application's PRIMARY; nullopt means it holds none.
    std::optional<QString> primary;
    Accessibility::FocusRead focus;
    // Returned as the target window's class. Empty makes the paster rely on focus; a terminal name
    // makes it read primary.
    QString targetClass;
    std::unique_ptr<Paster> paster;

    // The actions run asynchronously, so act returns only once the host is back to Idle.
    void act(bool alreadyCopied, bool translate)
    {
        SelectionActions::correctSelection(&host, alreadyCopied, translate);
        QVERIFY(TestEnv::waitForState([&] { return host.state == FakeSelectionHost::State::Idle; }));
    }

private Q_SLOTS:
    void initTestCase()
    {
        cloud.corrections.insert(QStringLiteral("Il a mangé des pomme hier"), QStringLiteral("Il a mangé des pommes hier."));
        // Maps a sentence to itself, so the action finds nothing to fix and shows "Aucune faute"
        // without pasting.
        cloud.corrections.insert(QStringLiteral("Tout est juste."), QStringLiteral("Tout est juste."));
        QVERIFY(cloud.start());
        TestEnv::settings()->setRewriteEngine(RewriteEngine::OpenRouter);
        // The target name appears in bubble titles, as in "Traduit en anglais" below.
        TestEnv::settings()->setTranslateTarget(QStringLiteral("anglais"));
        PasteDesktop desktop;
        // The key is appended before the throw, so slots can assert which key was attempted even
        // when posting fails.
        desktop.post = [this](quint16 key, quint64) {
            posted << key;
            if (keyThrows)
                throw std::runtime_error("serveur X perdu");
            return keyPosted;
        };
        desktop.targetClass = [this] { return targetClass; };
        desktop.modifiers = [] { return quint64(0); };
        desktop.frontmostName = [] { return QStringLiteral("Test"); };
        desktop.frontPrimary = [this] { return primary; };
        desktop.readFocus = [this]() -> QCoro::Task<Accessibility::FocusRead> { co_return focus; };
        // Ignores the mark and returns userCopied, letting a slot decide whether the copy is
        // treated as new.
        desktop.clipboardTakenSince = [this](quint64) { return userCopied; };
        desktop.copySeriesStart = [] { return quint64(1); };
        paster = std::make_unique<Paster>(desktop);
        // No key reaches a window here, so no target fetches: the restore comes
        // at the end of the wait.
        paster->setRestoreDelay(1000);
    }

    void init()
    {
        // Resetting the whole host clears calls, state and trust, and also pasterInUse, which
        // therefore has to be set again right after.
        host = {};
        host.pasterInUse = paster.get();
        posted.clear();
        keyPosted = true;
        keyThrows = false;
        userCopied = true;
        primary.reset();
        focus = {};
        targetClass.clear();
        // Runs now any restore scheduled by the previous slot, which could otherwise overwrite the
        // clipboard text this slot sets.
        paster->flushRestore();
        // Closing the bubble makes the visible() checks start from a closed bubble.
        TestEnv::own<BubbleController>()->close();
    }

    void correctionReplacesTheSelection_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("flash");
        QTest::addColumn<int>("records");
        QTest::addColumn<QList<quint16>>("keys");
        // A fault gives one recorded fix and one Ctrl+V. The "begin 0" number is the translate
        // flag, 0 for a correction.
        QTest::newRow("a fault") << "Il a mangé des pomme hier" << "Texte corrigé" << 1 << QList<quint16>{Paster::kKeyV};
        // Nothing pasted: the formatted text in the document stays as it is.
        QTest::newRow("nothing to fix") << "Tout est juste." << "Aucune faute" << 0 << QList<quint16>{};
    }
    void correctionReplacesTheSelection()
    {
        QFETCH(QString, selected);
        QFETCH(QString, flash);
        QFETCH(int, records);
        QFETCH(QList<quint16>, keys);
        Clipboard::setText(selected); // the user's own Ctrl+C
        const qsizetype before = TestEnv::store()->fixes().size();
        act(true, false);
        QCOMPARE(host.calls, (QStringList{QStringLiteral("begin 0"), QStringLiteral("show ") + flash}));
        QCOMPARE(posted, keys);
        QCOMPARE(TestEnv::store()->fixes().size(), before + records);
        // The restore runs after the 1000 ms delay set above, so the return of the user's copied
        // text is polled.
        QVERIFY(TestEnv::waitForState([&] { return Clipboard::text() == selected; }));
    }

    // The paste key refused by the desktop: the user is told, not shown success.
    void pasteKeyRefusedIsAFailure_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("correction") << "correct"
                                    << QStringList{QStringLiteral("begin 0"), QStringLiteral("fail ") + Road::pasteFailed()};
        QTest::newRow("last dictation again") << "paste last" << QStringList{QStringLiteral("fail ") + Road::pasteFailed()};
    }
    void pasteKeyRefusedIsAFailure()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, calls);
        // The desktop now refuses every key, so the paste's Ctrl+V reports failure.
        keyPosted = false;
        if (action == QLatin1String("correct")) {
            Clipboard::setText(QStringLiteral("Il a mangé des pomme hier"));
            act(true, false);
        } else {
            bool done = false;
            // runPasteLast returns a Task, awaited here in a coroutine that takes host and flag as
            // parameters so they are stored in its frame; paste last shows no "begin".
            [](SelectionHost *h, bool *flag) -> QCoro::Task<> {
                QCoro::Task<> pasting = SelectionActions::runPasteLast(h, QStringLiteral("La dernière dictée."));
                co_await std::move(pasting);
                *flag = true;
            }(&host, &done);
            QVERIFY(TestEnv::waitForState([&] { return done; }));
        }
        // The paste key is still tried exactly once before the failure is shown.
        QCOMPARE(posted, QList<quint16>{Paster::kKeyV});
        QCOMPARE(host.calls, calls);
    }

    // An action ended by an exception is logged and shown like any failure, and
    // the controller is idle again.
    void exceptionIsShown_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("log");
        const QString failed = QStringLiteral("fail serveur X perdu");
        QTest::newRow("last dictation again") << "paste last" << QStringList{failed}
                                              << "collage échoué: dernière dictée, serveur X perdu";
        QTest::newRow("correction") << "correct" << QStringList{QStringLiteral("begin 0"), failed}
                                    << "correction échouée: serveur X perdu";
        QTest::newRow("translation") << "translate" << QStringList{QStringLiteral("begin 1"), failed}
                                     << "traduction échouée: serveur X perdu";
        QTest::newRow("read aloud") << "speak" << QStringList{failed} << "lecture échouée: serveur X perdu";
    }
    void exceptionIsShown()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, calls);
        QFETCH(QString, log);
        keyThrows = true;
        if (action == QLatin1String("paste last")) {
            // A stored dictation gives pasteLast a text, so that it reaches the throwing key post.
            Dictation last;
            last.id = QUuid::createUuid();
            last.date = QDateTime::currentDateTimeUtc();
            last.finalText = QStringLiteral("La dernière dictée.");
            TestEnv::store()->add(last);
            SelectionActions::pasteLast(&host);
        } else if (action == QLatin1String("speak")) {
            SelectionActions::speakSelection(&host);
        } else {
            // A text to correct, so that the paste is tried.
            Clipboard::setText(QStringLiteral("Il a mangé des pomme hier"));
            SelectionActions::correctSelection(&host, true, action == QLatin1String("translate"));
        }
        // Waiting for the expected count first keeps the comparison from running while the action
        // is still in progress.
        QVERIFY2(TestEnv::waitForState([&] { return host.calls.size() == calls.size(); }), qPrintable(host.calls.join(u'|')));
        // Running the queued events ensures that no further call arrives after the count is
        // reached.
        QVERIFY(TestEnv::drainQueued());
        QCOMPARE(host.calls, calls);
        QVERIFY(host.state == FakeSelectionHost::State::Idle);
        // The log is written later than the failure is shown, so writes are awaited before the
        // file is read.
        Log::waitUntilWritten();
        QVERIFY2(TestEnv::readFile(Log::path()).contains(log.toUtf8()), qPrintable(log));
    }

    void nothingSelectedRestoresTheClipboard()
    {
        Clipboard::setText(QStringLiteral("à garder"));
        // With alreadyCopied false, the paster posts its own copy key (kKeyC, checked below); the
        // action fails on an empty selection and the clipboard keeps its text.
        act(false, false);
        QCOMPARE(host.calls, (QStringList{QStringLiteral("begin 0"), QStringLiteral("fail Aucun texte sélectionné")}));
        QCOMPARE(posted, QList<quint16>{Paster::kKeyC});
        QCOMPARE(Clipboard::text(), std::optional<QString>(QStringLiteral("à garder")));
    }

    // A copy series whose copy did not happen (a terminal's Ctrl+C): what the
    // clipboard holds is older than the selection and goes nowhere.
    void staleClipboardIsNeverTheSelection_data()
    {
        QTest::addColumn<bool>("translate");
        QTest::newRow("twice: correction") << false;
        QTest::newRow("three times: translation") << true;
    }
    void staleClipboardIsNeverTheSelection()
    {
        QFETCH(bool, translate);
        const QString secret = QStringLiteral("Mot de passe du wifi : hunter2");
        Clipboard::setText(secret);
        // The copy is now treated as not having taken the clipboard, so its older content must not
        // be used as the selection.
        userCopied = false;
        const qsizetype requests = cloud.http.requests().size();
        act(true, translate);
        QCOMPARE(host.calls, (QStringList{QStringLiteral("begin %1").arg(translate),
                                          QStringLiteral("fail Aucun texte sélectionné")}));
        QVERIFY(posted.isEmpty());
        // An unchanged request count shows that the clipboard text was never sent to the cloud.
        QCOMPARE(cloud.http.requests().size(), requests);
        QCOMPARE(Clipboard::text(), std::optional<QString>(secret));
    }

    // A result that cannot replace the selection (a terminal's output,
    // read-only text) is shown in the bubble; nothing is typed or copied there.
    void resultGoesToTheBubbleWhenItCannotBePutBack_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("translate");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("result");
        const QString fault = QStringLiteral("Il a mangé des pomme hier");
        // A fragment (no final stop) gets none added.
        const QString fixed = QStringLiteral("Il a mangé des pommes hier");
        // Rows with a target class place the text on primary; the row with an empty target places
        // it on a focused, non-editable element instead.
        QTest::newRow("terminal, correction") << "xterm" << fault << false << QStringList{QStringLiteral("begin 0")}
                                              << "Correction proposée" << fixed;
        QTest::newRow("read-only text, correction") << "" << fault << false << QStringList{QStringLiteral("begin 0")}
                                                    << "Correction proposée" << fixed;
        QTest::newRow("terminal, translation") << "lxterminal" << fault << true << QStringList{QStringLiteral("begin 1")}
                                               << "Traduit en anglais" << cloud.translation;
        QTest::newRow("terminal, nothing to fix") << "xterm" << "Tout est juste." << false
                                                  << QStringList{QStringLiteral("begin 0"), QStringLiteral("show Aucune faute")}
                                                  << "" << "";
    }
    void resultGoesToTheBubbleWhenItCannotBePutBack()
    {
        QFETCH(QString, target);
        QFETCH(QString, selected);
        QFETCH(bool, translate);
        QFETCH(QStringList, calls);
        QFETCH(QString, title);
        QFETCH(QString, result);
        Clipboard::setText(QStringLiteral("presse-papiers"));
        targetClass = target;
        if (target.isEmpty()) {
            focus.selected = selected;
            focus.editable = false;
        } else {
            primary = selected;
        }
        act(false, translate);
        QCOMPARE(host.calls, calls);
        QVERIFY(posted.isEmpty());
        BubbleController *bubble = TestEnv::own<BubbleController>();
        QCOMPARE(bubble->visible(), !title.isEmpty());
        if (!title.isEmpty()) {
            QCOMPARE(bubble->title(), title);
            QCOMPARE(bubble->text(), result);
            QCOMPARE(bubble->original(), selected);
        }
        // The bubble path leaves the clipboard exactly as seeded.
        QCOMPARE(Clipboard::text(), std::optional<QString>(QStringLiteral("presse-papiers")));
    }

    void refusedWithoutTrustOrWhenBusy()
    {
        // Without trust, the action fails at once, with no "begin" and no key, so no wait is
        // needed.
        host.isTrusted = false;
        SelectionActions::correctSelection(&host, true, false);
        QCOMPARE(host.calls, QStringList{QStringLiteral("fail Accessibilité non autorisée")});
        host = {};
        // A busy host makes both actions return without any call and without posting a key.
        host.state = FakeSelectionHost::State::Busy;
        SelectionActions::correctSelection(&host, true, true);
        SelectionActions::pasteLast(&host);
        QVERIFY(TestEnv::drainQueued());
        QVERIFY(host.calls.isEmpty());
        QVERIFY(posted.isEmpty());
    }

    void engineFailureIsShown()
    {
        FakeHttpService broken;
        QVERIFY(broken.start());
        // Every request to this server gets an HTTP 500.
        broken.setHandler([](const RecordedRequest &) { return ScriptedReply::text("panne", 500); });
        const QByteArray previous = qgetenv("OMBRY_HOSTED_URL");
        qputenv("OMBRY_HOSTED_URL", broken.url(QStringLiteral("/")).toUtf8());
        Clipboard::setText(QStringLiteral("Bonjour tout le monde, comment allez-vous ?"));
        act(true, true);
        // The previous value is put back before the checks, because a failing QCOMPARE returns
        // from the slot.
        qputenv("OMBRY_HOSTED_URL", previous);
        QCOMPARE(host.calls.size(), 2);
        // The cloud failed and so did the on-device stand-in: its message is shown.
        QVERIFY2(host.calls[1].startsWith(QStringLiteral("fail ")) && host.calls[1].size() > 5, qPrintable(host.calls[1]));
        QVERIFY(posted.isEmpty());
        QCOMPARE(Clipboard::text(), std::optional<QString>(QStringLiteral("Bonjour tout le monde, comment allez-vous ?")));
    }

    void bubbleLanguage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("language");
        // French text with English target: the bubble language is English. The next rows show that
        // a text already in the target language gives the other language.
        QTest::newRow("French to English") << "Le chat dort sur le canapé du salon depuis ce matin, et personne ne veut le réveiller avant le déjeuner." << "anglais" << "anglais";
        QTest::newRow("English with English target") << "The cat has been sleeping on the sofa since this morning." << "anglais" << "français";
        QTest::newRow("French with French target") << "Le chat dort sur le canapé du salon depuis ce matin, et personne ne veut le réveiller avant le déjeuner." << "français" << "anglais";
    }
    void bubbleLanguage()
    {
        QFETCH(QString, text);
        QFETCH(QString, target);
        QFETCH(QString, language);
        QCOMPARE(SelectionActions::bubbleLanguage(text, target), language);
    }
};

OMBRY_TEST_ROOT_MAIN(TestSelectionRules)
#include "tst_selection_rules.moc"
