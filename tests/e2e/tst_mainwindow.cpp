/*
 * Exercises the main window in the test process on the private X desktop. It covers first
 * placement and size, the status card following the controller and settings, and what closing,
 * showing again and minimising do to the QML content. It also covers the onboarding sheet, a
 * storage fault that holds back quit, and the saved frame read back by new windows. One
 * Application is shared by all slots, so each slot shows the window itself and restores what it
 * changed, such as controller state, the onboarding flag and dictations. QPointer tracks the
 * content and page items to see when closing deletes them.
 */
#include "app/Application.h"
#include "core/PrivateFiles.h"
#include "shell/ShellActions.h"
#include "shell/InterfaceKeys.h"
#include "shell/MainWindow.h"
#include "shell/Navigation.h"
#include "dictation/DictationController.h"
#include "model/AppSettings.h"
#include "model/Defaults.h"
#include "model/Store.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonValue>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>

#include <cerrno>
#include <functional>

using namespace Qt::StringLiterals;

// The main window on the private desktop, in this process: where it opens,
// what closing and showing again do, and that its frame comes back where it
// was left.
class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<Application> root_;

    MainWindow *window() { return root_->mainWindow(); }

    // The item of the current page, below the page loader.
    QQuickItem *pageItem()
    {
        // Null when the window has dropped its content or no loader named page exists; otherwise
        // the loaded page is the loader's item property.
        auto *loader = window()->content() ? window()->content()->findChild<QQuickItem *>(u"page"_s) : nullptr;
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }

    static QString textOf(QQuickItem *root, const QString &objectName)
    {
        auto *item = root ? root->findChild<QQuickItem *>(objectName) : nullptr;
        // A missing item reads as the marker string, so comparisons report absence instead of
        // dereferencing null.
        return item ? item->property("text").toString() : u"(absent)"_s;
    }

    // The client area as the X server has it, once the window manager placed it.
    static QRect settledGeometry(QQuickWindow *w)
    {
        QRect last;
        // Returns once two consecutive polls give the same geometry with the window exposed; if
        // waitFor gives up, the last read is returned anyway.
        TestEnv::waitFor([&] {
            const QRect now = w->geometry();
            const bool same = now == last;
            last = now;
            return same && w->isExposed();
        });
        return last;
    }

    // A busy window manager applies a geometry late: wait for it, then for it to hold.
    static QRect settledGeometry(QQuickWindow *w, const std::function<bool(const QRect &)> &reached)
    {
        // The wait's result is ignored: if the target never arrives, the caller's comparison
        // reports the difference.
        TestEnv::waitForState([&] { return w->isExposed() && reached(w->geometry()); });
        return settledGeometry(w);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        // Set before the Application exists so the first window opens without the onboarding
        // sheet.
        Defaults::standard().set(u"onboarded"_s, true);
        // A user with a key: the status card reads "Prêt".
        qputenv("OPENROUTER_API_KEY", "sk-or-test");
        root_ = std::make_unique<Application>();
    }

    void cleanupTestCase() { root_.reset(); }

    void firstShowIsCentred()
    {
        window()->show();
        QQuickWindow *w = window()->window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->title(), u"Ombry Voice"_s);
        // 1100 by 760 is the size a first show is expected to take when no frame has been saved
        // yet.
        const QRect geometry = settledGeometry(w, [](const QRect &g) { return g.size() == QSize(1100, 760); });
        QCOMPARE(geometry.size(), QSize(1100, 760));
        const QRect screen = w->screen()->availableGeometry();
        // The client area is centred; the decorations may shift it a little.
        QVERIFY2(std::abs(geometry.center().x() - screen.center().x()) <= 12
                     && std::abs(geometry.center().y() - screen.center().y()) <= 30,
                 qPrintable(u"%1,%2 on %3x%4"_s.arg(geometry.x()).arg(geometry.y()).arg(screen.width()).arg(screen.height())));
        QCOMPARE(w->minimumSize(), QSize(1000, 680));
    }

    void statusCardFollowsTheController_data()
    {
        QTest::addColumn<DictationController::State>("state");
        QTest::addColumn<bool>("translating");
        QTest::addColumn<QString>("title");
        QTest::newRow("recording") << DictationController::State::Recording << false << u"J'écoute…"_s;
        QTest::newRow("processing") << DictationController::State::Processing << false << u"Mise au propre…"_s;
        QTest::newRow("correcting") << DictationController::State::Correcting << false << u"Correction…"_s;
        // Translating uses the Correcting state and changes only the title.
        QTest::newRow("translating") << DictationController::State::Correcting << true << u"Traduction…"_s;
        QTest::newRow("idle") << DictationController::State::Idle << false << u"Prêt"_s;
    }

    void statusCardFollowsTheController()
    {
        QFETCH(DictationController::State, state);
        QFETCH(bool, translating);
        QFETCH(QString, title);
        window()->show();
        DictationController *controller = root_->controller();
        controller->setTranslating(translating);
        controller->setState(state);
        // Read right after setState with no wait, so the title must follow the controller without
        // an event-loop turn.
        QCOMPARE(textOf(window()->content(), u"statusTitle"_s), title);
        // Back to idle and not translating, so later rows and slots start from the ready title.
        controller->setState(DictationController::State::Idle);
        controller->setTranslating(false);
    }

    void keyLabelFollowsTheSetting_data()
    {
        QTest::addColumn<Ombry::DictationKey>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("right super") << Ombry::DictationKey::RightSuper << u"Super droit"_s;
        QTest::newRow("right control") << Ombry::DictationKey::RightControl << u"Ctrl droit"_s;
    }

    void keyLabelFollowsTheSetting()
    {
        QFETCH(Ombry::DictationKey, key);
        QFETCH(QString, label);
        window()->show();
        root_->settings()->setKey(key);
        // Read at once after setKey, so the label must follow the setting without waiting.
        QCOMPARE(textOf(window()->content(), u"statusKey"_s), label);
    }

    void closingDropsTheViewsAndKeepsThePage()
    {
        window()->show();
        QQuickWindow *w = window()->window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        TestEnv::own<Navigation>()->setPage(Navigation::Page::Settings);
        QPointer<QQuickItem> before = window()->content();
        QPointer<QQuickItem> page = pageItem();
        QVERIFY(before && page);
        // The spy is armed before close so the drop signal cannot be missed.
        QSignalSpy dropped(window(), &MainWindow::contentDropped);
        QVERIFY(w->close());
        // Not inside the close: on the next turn of the event loop.
        QVERIFY(before);
        QVERIFY(dropped.wait(TestEnv::kStateBoundMs));
        // The QPointers going null show the content and page items were deleted, not only hidden.
        QVERIFY(!before);
        QVERIFY(!page);
        QVERIFY(!w->isVisible());

        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(window()->content());
        // The navigation page survives the drop, so showing again rebuilds the Settings page.
        QCOMPARE(TestEnv::own<Navigation>()->page(), Navigation::Page::Settings);
        QVERIFY(pageItem());
        QCOMPARE(textOf(window()->content(), u"statusTitle"_s), u"Prêt"_s);
    }

    void showingTwiceKeepsTheViews()
    {
        window()->show();
        QPointer<QQuickItem> before = window()->content();
        window()->show();
        // Runs queued events so any deferred rebuild would already have replaced the content
        // before the comparison.
        QVERIFY(TestEnv::drainQueued());
        QCOMPARE(window()->content(), before.data());
    }

    void showAgainRightAfterCloseKeepsContent()
    {
        window()->show();
        QQuickWindow *w = window()->window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->close();
        // Shown again before the drop's turn: the window must not end up empty.
        window()->show();
        // Gives the queued drop 100 ms to run, so a drop that ignored the new show would have
        // emptied the window by the checks.
        QTest::qWait(100);
        QVERIFY(window()->content());
        QVERIFY(w->isVisible());
    }

    void showingAMinimisedWindowBringsItBack()
    {
        window()->show();
        QQuickWindow *w = window()->window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->showMinimized();
        // Polls until the window manager has unmapped the window.
        QTRY_VERIFY(!w->isExposed());
        window()->show();
        QTRY_VERIFY(w->isExposed());
        // Showing must clear the minimised state, not only map the window.
        QVERIFY(!(w->windowStates() & Qt::WindowMinimized));
    }

    void pageSwitchGivesAFreshPage()
    {
        window()->show();
        TestEnv::own<Navigation>()->setPage(Navigation::Page::Translator);
        QPointer<QQuickItem> translator = pageItem();
        QVERIFY(translator);
        TestEnv::own<Navigation>()->setPage(Navigation::Page::History);
        // The old Translator item is deleted once another page loads, so returning builds a new
        // one.
        QTRY_VERIFY(!translator);
        TestEnv::own<Navigation>()->setPage(Navigation::Page::Translator);
        QVERIFY(pageItem());
    }

    void escapeDismissesTheOnboarding()
    {
        TestEnv::own<InterfaceKeys>()->setOnboarded(false);
        window()->show();
        QQuickWindow *w = window()->window();
        // Active, not only exposed, so the Escape press reaches this window.
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto *sheet = window()->content()->findChild<QQuickItem *>(u"onboarding"_s);
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->property("active").toBool());
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(TestEnv::own<InterfaceKeys>()->onboarded());
        QVERIFY(!sheet->property("active").toBool());
        // The dismissal is persisted in Defaults, not only held in InterfaceKeys.
        QCOMPARE(Defaults::standard().object(u"onboarded"_s), QJsonValue(true));
    }

    void aUserWithDictationsIsNeverOnboarded_data()
    {
        QTest::addColumn<bool>("dictations");
        QTest::newRow("empty history: the sheet stays") << false;
        QTest::newRow("a dictation: onboarded at once") << true;
    }

    void aUserWithDictationsIsNeverOnboarded()
    {
        QFETCH(bool, dictations);
        QQuickWindow *w = window()->window();
        // Closed first so the next show builds fresh content that reads the store; waiting for
        // content to go null confirms the drop happened.
        if (w->isVisible()) {
            w->close();
            QTRY_VERIFY(!window()->content());
        }
        TestEnv::own<InterfaceKeys>()->setOnboarded(false);
        Dictation dictation;
        dictation.finalText = u"Bonjour"_s;
        root_->store()->setDictations(dictations ? QList<Dictation>{dictation} : QList<Dictation>{});
        window()->show();
        // Read right after show: a stored dictation marks the user onboarded, an empty history
        // leaves the flag false.
        QCOMPARE(TestEnv::own<InterfaceKeys>()->onboarded(), dictations);
        auto *sheet = window()->content()->findChild<QQuickItem *>(u"onboarding"_s);
        QCOMPARE(sheet->property("active").toBool(), !dictations);
        // Flag and history are reset for the next row and the later slots.
        TestEnv::own<InterfaceKeys>()->setOnboarded(true);
        root_->store()->setDictations({});
    }

    // A folder that refuses writes is said above every page, and a quit then asks
    // first instead of dropping what is still in memory.
    void unwritableDataIsSaidAndGuardsTheQuit()
    {
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()->window()));
        QQuickItem *content = window()->content();
        QCOMPARE(textOf(content, u"storageProblem"_s), u"(absent)"_s);
        // EROFS makes private writes fail as on a read-only folder; the scope guard clears it even
        // when a check below returns early.
        PrivateFiles::setWriteFault(EROFS);
        auto clear = qScopeGuard([] { PrivateFiles::setWriteFault(0); });
        Dictation d;
        d.date = QDateTime::currentDateTimeUtc();
        d.finalText = u"Une dictée à garder."_s;
        // Adding a dictation makes the store write, which hits the fault.
        root_->store()->add(d);
        QVERIFY(TestEnv::waitForState([&] { return textOf(window()->content(), u"storageProblem"_s)
                                              == u"Impossible d'enregistrer : dossier en lecture seule"_s; }));
        // The capsule says it too, where the user's eyes are while dictating.
        QCOMPARE(root_->controller()->flash(), std::optional<QString>(u"Impossible d'enregistrer : dossier en lecture seule"_s));

        // Counts aboutToQuit, which must stay at zero while writes fail.
        QSignalSpy quit(qApp, &QCoreApplication::aboutToQuit);
        root_->shell()->quit();
        // The writes are tried again off the main thread: the answer comes later.
        QVERIFY(TestEnv::waitForState([&] { return !root_->shell()->quitWarning().isEmpty(); }));
        QVERIFY(root_->shell()->quitWarning().startsWith(u"Impossible d'enregistrer : dossier en lecture seule. "_s));
        QVERIFY(TestEnv::waitForState([&] { return textOf(window()->content(), u"storageProblem"_s) == root_->shell()->quitWarning(); }));
        auto *anyway = window()->content()->findChild<QQuickItem *>(u"quitAnyway"_s);
        QVERIFY(anyway && anyway->isVisible());
        QCOMPARE(anyway->property("text").toString(), u"Quitter quand même"_s);
        // Cancels the pending quit so the application keeps running for the later slots.
        root_->shell()->cancelQuit();

        // Once the folder takes writes again, everything is written and the banner goes.
        PrivateFiles::setWriteFault(0);
        // The warning is empty once the quit has been cancelled.
        QCOMPARE(root_->shell()->quitWarning(), QString());
        // Flush tries the unsaved writes again now that they can succeed.
        root_->store()->flush();
        QVERIFY(TestEnv::waitForState([&] { return textOf(window()->content(), u"storageProblem"_s) == u"(absent)"_s; }));
        QVERIFY(root_->store()->unsaved().isEmpty());
        // No quit went through at any point.
        QCOMPARE(quit.count(), 0);
    }

    void frameComesBackWithoutDrift()
    {
        window()->show();
        QQuickWindow *w = window()->window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // A window manager still placing the window may undo a resize made this early: ask
        // again until the new size holds, as a user would drag again.
        QRect left;
        TestEnv::waitForState([&] {
            // The resize is asked again only while the size is off, so a size that already holds
            // is left alone.
            if (w->geometry().size() != QSize(1040, 700))
                w->setGeometry(QRect(70, 90, 1040, 700));
            left = settledGeometry(w);
            return left.size() == QSize(1040, 700);
        });
        QCOMPARE(left.size(), QSize(1040, 700));
        // The frame left here is what the next windows are expected to restore; the short wait
        // lets the close finish first.
        w->close();
        QTest::qWait(50);

        // Three more launches, each reading what the previous one saved.
        for (int launch = 0; launch < 3; ++launch) {
            // Each new MainWindow shares the engine, store and Defaults, as a fresh launch would,
            // and is destroyed at the end of its turn.
            MainWindow again(root_->engine(), Defaults::standard(), root_->store(), root_->navigation(),
                             root_->interfaceKeys());
            again.show();
            QVERIFY(QTest::qWaitForWindowExposed(again.window()));
            // Exact equality: an offset added by decorations on each save and restore would pile
            // up over the three launches and fail here.
            QCOMPARE(settledGeometry(again.window(), [&](const QRect &g) { return g == left; }), left);
            again.window()->close();
            QTest::qWait(50);
        }
    }
};

OMBRY_TEST_APP_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
