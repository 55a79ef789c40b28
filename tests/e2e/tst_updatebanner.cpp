/*
 * Checks the update banner by driving the running application window against a fake HTTP feed. The
 * feed's address goes into OMBRY_UPDATES_URL before the single Application is built. Each test
 * queues one scripted JSON reply, runs the updater's check, and then finds the banner's items by
 * object name under the window content. The slots share that one Application and its updater
 * state, so their order matters: no banner at first, then a release is named, then an install is
 * refused, then closing hides the banner for the rest of the run.
 */
#include "app/Application.h"
#include "shell/MainWindow.h"
#include "update/Updater.h"
#include "fakes/FakeHttpService.h"
#include "model/Defaults.h"
#include "support/Screenshots.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSysInfo>

using namespace Qt::StringLiterals;

// The update banner above the pages, drawn from the updater of the running
// program (not installed from a bundle, so every install is refused).
class TestUpdateBanner : public QObject
{
    Q_OBJECT

    FakeHttpService feed_;
    // One instance from initTestCase to cleanupTestCase; its updater keeps the release, error and
    // dismissed state from one slot to the next.
    std::unique_ptr<Application> root_;

    // Searches by objectName below the window's content item; null when there is no content or no
    // match, which the tests use to see that the banner is gone.
    QQuickItem *item(const QString &name) const
    {
        QQuickItem *content = root_->mainWindow()->content();
        return content ? content->findChild<QQuickItem *>(name) : nullptr;
    }

    QString text(const QString &name) const
    {
        QQuickItem *i = item(name);
        // "(absent)" rather than an empty string, so a missing item can never equal the empty
        // detail expected in the "no notes" row.
        return i ? i->property("text").toString() : u"(absent)"_s;
    }

    void click(const QString &name)
    {
        QQuickItem *i = item(name);
        QVERIFY2(i, qPrintable(name));
        // mouseClick takes window positions, so the item's centre is mapped to scene coordinates
        // first.
        const QPointF centre = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
        QTest::mouseClick(root_->mainWindow()->window(), Qt::LeftButton, {}, centre.toPoint());
    }

    static QJsonObject release(const QJsonArray &notes)
    {
        // A single download, keyed by this machine's CPU architecture, so the release carries an
        // entry for the machine running the test.
        return {{u"version"_s, u"1.3.0"_s},
                {u"build"_s, 13},
                {u"notes"_s, notes},
                {u"page"_s, u"javascript:alert(1)"_s},
                {u"downloads"_s, QJsonObject{{QSysInfo::currentCpuArchitecture(), u"https://cdn.example.org/a.tar.gz"_s}}}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        QVERIFY(feed_.start());
        qputenv("OMBRY_UPDATES_URL", feed_.url().toUtf8());
        Defaults::standard().set(u"onboarded"_s, true);
        root_ = std::make_unique<Application>();
        root_->mainWindow()->show();
        // Waits until the window is exposed so that later clicks reach it.
        QVERIFY(QTest::qWaitForWindowExposed(root_->mainWindow()->window()));
    }

    void cleanupTestCase() { root_.reset(); }

    void nothingWhileNoReleaseIsOffered()
    {
        // Runs before any reply has been queued.
        QVERIFY(!root_->updater()->hasRelease());
        QVERIFY(!item(u"updateTitle"_s));
    }

    void namesTheReleaseAndItsFirstNote_data()
    {
        QTest::addColumn<QJsonArray>("notes");
        QTest::addColumn<QString>("detail");
        QTest::newRow("notes") << QJsonArray{u"Dictée plus rapide"_s, u"Corrections"_s} << u"Dictée plus rapide"_s;
        // No notes gives an empty detail, not "(absent)", so the detail item still exists and is
        // simply blank.
        QTest::newRow("no notes") << QJsonArray{} << QString();
        // Feed text is never markup.
        QTest::newRow("markup shown as typed") << QJsonArray{u"<b>gras</b> & <i>fin</i>"_s}
                                               << u"<b>gras</b> & <i>fin</i>"_s;
    }

    void namesTheReleaseAndItsFirstNote()
    {
        QFETCH(QJsonArray, notes);
        QFETCH(QString, detail);
        feed_.enqueue("GET", u"/api/updates"_s, ScriptedReply::json(release(notes)));
        QVERIFY(QCoro::waitFor(root_->updater()->check()));
        QTRY_COMPARE(text(u"updateTitle"_s), u"Ombry Voice 1.3.0 est disponible"_s);
        QCOMPARE(text(u"updateDetail"_s), detail);
        // Plain text format is what makes the markup row show its tags as typed.
        QCOMPARE(item(u"updateDetail"_s)->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(text(u"updateInstall"_s), u"Mettre à jour"_s);
    }

    void refusedInstallShowsTheErrorInOrange()
    {
        feed_.enqueue("GET", u"/api/updates"_s, ScriptedReply::json(release({u"Dictée plus rapide"_s})));
        QVERIFY(QCoro::waitFor(root_->updater()->check()));
        QTRY_VERIFY(item(u"updateInstall"_s));
        // Read before the click, so the check at 109 shows that orange is a change of colour and
        // not the usual one.
        const QColor note = item(u"updateDetail"_s)->property("color").value<QColor>();
        click(u"updateInstall"_s);
        // Not installed from a bundle: refused at once, said in place of the note.
        QTRY_VERIFY(!root_->updater()->error().isEmpty());
        QCOMPARE(text(u"updateDetail"_s), root_->updater()->error());
        QCOMPARE(item(u"updateDetail"_s)->property("color").value<QColor>(), QColor(u"#FF9500"_s));
        QVERIFY(note != QColor(u"#FF9500"_s));
        QCOMPARE(text(u"updateInstall"_s), u"Mettre à jour"_s);
        QVERIFY(item(u"updateInstall"_s)->isEnabled());

        QQuickWindow *window = root_->mainWindow()->window();
        // One shot per theme, so exactly two saved files are expected.
        const QStringList saved = Screenshots::inBothThemes(u"update-banner"_s, [&] { return Screenshots::scene(window); });
        QCOMPARE(saved.size(), 2);
    }

    void closedForTheRestOfTheRun()
    {
        // The banner is still up from the refused install in the slot before.
        QTRY_VERIFY(item(u"updateClose"_s));
        click(u"updateClose"_s);
        QTRY_VERIFY(!item(u"updateTitle"_s));
        QVERIFY(root_->updater()->dismissed());
        // A later check that finds a release does not bring it back.
        feed_.enqueue("GET", u"/api/updates"_s, ScriptedReply::json(release({u"Encore"_s})));
        QVERIFY(QCoro::waitFor(root_->updater()->check()));
        // Lets queued events run, so a late reappearance would already show when the title is
        // checked.
        QVERIFY(TestEnv::drainQueued());
        QVERIFY(!item(u"updateTitle"_s));
    }
};

OMBRY_TEST_APP_MAIN(TestUpdateBanner)
#include "tst_updatebanner.moc"
