/*
 * Checks the main window's layout in-process: one Application is built with a store seeded with
 * large figures, then for each size, page and tab the window is resized, the page awaited, and
 * every shown control, text and field under the content checked for leaving the window or its card
 * and for cut labels. A size narrower than MainWindow::kMinimumSize lowers the minimum to 1 × 1 as
 * a tiling desktop would, and a scope guard puts it back. Each case is photographed in both themes
 * through Screenshots::inBothThemes, which runs the fault check once per theme.
 */
#include "app/Application.h"
#include "shell/InterfaceKeys.h"
#include "shell/MainWindow.h"
#include "shell/Navigation.h"
#include "model/AppSettings.h"
#include "model/Defaults.h"
#include "model/Store.h"
#include "pages/CorrectorModel.h"
#include "support/Screenshots.h"
#include "support/TestEnv.h"

#include <QQuickItem>
#include <QScopeGuard>
#include <QQuickWindow>
#include <QtMath>

using namespace Qt::StringLiterals;

// The main window at its smallest, at a large size and at the sizes a tiling
// desktop gives it whatever its minimum (two and three windows side by side),
// every page and settings tab, in both appearances: no control, text or field
// leaves the window or its card, no button label is shortened, nothing needs
// scrolling sideways, and from its minimum up the view gets what it asks for.
// Each page is kept as a screenshot for people to look at.
class TestWindowFit : public QObject
{
    Q_OBJECT

    std::unique_ptr<Application> root_;

    QQuickWindow *window() { return root_->mainWindow()->window(); }

    // The item the "page" loader holds; null until the loader has one, which everyPageFits waits
    // for.
    QQuickItem *pageItem()
    {
        QQuickItem *content = root_->mainWindow()->content();
        auto *loader = content ? content->findChild<QQuickItem *>(u"page"_s) : nullptr;
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }

    // The QML type name up to its first underscore ("Button_QMLTYPE_12" gives "Button"), plus its
    // text in guillemets when it has one.
    static QString describe(const QQuickItem *item)
    {
        const QString name = item->property("text").toString();
        return QString::fromLatin1(item->metaObject()->className()).section(u'_', 0, 0)
               + (name.isEmpty() ? QString() : u" « "_s + name + u" »"_s);
    }

    // An item counts as shown only if it and every ancestor are visible with non-zero opacity.
    static bool shown(const QQuickItem *item)
    {
        for (const QQuickItem *i = item; i; i = i->parentItem())
            if (!i->isVisible() || i->opacity() == 0)
                return false;
        return true;
    }

    // The card an item is drawn on, if any.
    static const QQuickItem *cardOf(const QQuickItem *item)
    {
        // Starts at the parent, so a card is never its own card; the nearest ancestor card wins.
        for (const QQuickItem *i = item->parentItem(); i; i = i->parentItem())
            if (QString::fromLatin1(i->metaObject()->className()).startsWith(u"Card_QMLTYPE"_s))
                return i;
        return nullptr;
    }

    // What is wrong with the items under `root`, one line each.
    static QStringList faults(QQuickItem *root, qreal windowWidth)
    {
        QStringList found;
        const QList<QQuickItem *> items = root->findChildren<QQuickItem *>();
        for (QQuickItem *item : items) {
            const bool control = item->inherits("QQuickControl");
            const bool text = item->inherits("QQuickText");
            const bool field = item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput");
            // Only controls, texts and fields with a positive width that are shown are judged.
            if ((!control && !text && !field) || item->width() <= 0 || !shown(item))
                continue;
            const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            // Half a pixel of slack absorbs rounding of scene coordinates.
            if (r.left() < -0.5 || r.right() > windowWidth + 0.5)
                found << describe(item) + u" leaves the window: "_s + QString::number(r.left()) + u".."_s
                             + QString::number(r.right());
            if (const QQuickItem *card = cardOf(item)) {
                const QRectF c = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
                if (r.left() < c.left() - 0.5 || r.right() > c.right() + 0.5)
                    found << describe(item) + u" leaves its card"_s;
            }
            // A button's label is never shortened.
            if (text && item->property("truncated").toBool() && item->parentItem()
                && (item->parentItem()->inherits("QQuickAbstractButton")
                    || (item->parentItem()->parentItem() && item->parentItem()->parentItem()->inherits("QQuickAbstractButton"))))
                found << describe(item) + u" is cut"_s;
            // Nor a hint that has room on a line of its own.
            if (text && item->objectName() == u"punctuationHint"_s && item->property("truncated").toBool())
                found << describe(item) + u" is cut"_s;
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        // Marked onboarded before the Application exists, so the first-run sheet does not cover
        // the pages.
        Defaults::standard().set(u"onboarded"_s, true);
        root_ = std::make_unique<Application>();
        // Figures as wide as a month of use gives them: a spending pill, a delta line.
        Store *store = root_->store();
        const QDateTime now = QDateTime::currentDateTime();
        // Builds a dictation of that many words "mot", lasting words / 3 seconds: 1250 words give
        // about 416.7 s.
        const auto dictation = [](const QDateTime &date, const QString &app, int words) {
            Dictation d;
            d.date = date.toUTC();
            d.appName = app;
            d.finalText = d.rawText = QStringList(words, u"mot"_s).join(u' ');
            d.duration = words / 3.0;
            return d;
        };
        // One dictation a minute ago and one yesterday, so both today's and earlier figures are
        // filled.
        store->setDictations({dictation(now.addSecs(-60), u"Firefox"_s, 1250), dictation(now.addDays(-1), u"Thunderbird"_s, 1000)});
        store->setCosts({CostEntry{now.toUTC().addSecs(-5), 3.456}});
        root_->mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
    }

    void cleanupTestCase() { root_.reset(); }

    void minimumAddsTheMenuBarToTheView()
    {
        QQuickItem *content = root_->mainWindow()->content();
        auto *body = content->property("body").value<QQuickItem *>();
        QVERIFY(body && !body->childItems().isEmpty());
        const QQuickItem *view = body->childItems().constFirst();
        // The minimum is the view's implicit width, and the body's offset plus the view's implicit
        // height, rounded up: a body at y 30 with a view 760.2 high gives 791.
        QCOMPARE(window()->minimumSize(), QSize(qCeil(view->implicitWidth()), qCeil(body->y() + view->implicitHeight())));
        // The computed minimum must also equal the declared constant.
        QCOMPARE(window()->minimumSize(), MainWindow::kMinimumSize);
    }

    void everyPageFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("variant");
        // Each size runs every page and each of its tabs, giving tags such as "minimum-" followed
        // by the page name and tab.
        const QList<std::pair<const char *, QSize>> sizes{{"minimum", MainWindow::kMinimumSize},
                                                          {"large", QSize(1400, 900)},
                                                          {"tiled-two", QSize(636, 700)},
                                                          {"tiled-three", QSize(423, 600)}};
        for (const auto &[sizeName, size] : sizes) {
            for (Navigation::Page page : Navigation::all()) {
                // Pages without tabs run once, with an empty variant.
                QStringList variants{QString()};
                if (page == Navigation::Page::Settings)
                    variants = {u"general"_s, u"dictation"_s, u"correction"_s, u"account"_s, u"permissions"_s, u"advanced"_s};
                else if (page == Navigation::Page::Translator)
                    variants = {u"text"_s, u"calls"_s};
                else if (page == Navigation::Page::Corrector)
                    variants = {u"correct"_s, u"rephrase"_s};
                for (const QString &variant : variants) {
                    const QString tag = QString::fromLatin1(sizeName) + u'-' + Navigation::name(page)
                                        + (variant.isEmpty() ? QString() : u'-' + variant);
                    QTest::newRow(qPrintable(tag)) << size << int(page) << variant;
                }
            }
        }
    }

    void everyPageFits()
    {
        QFETCH(QSize, size);
        QFETCH(int, page);
        QFETCH(QString, variant);
        const auto which = Navigation::Page(page);
        // Tabs are set before the page switch, so the page opens on them.
        if (which == Navigation::Page::Settings)
            TestEnv::own<InterfaceKeys>()->setSettingsTab(variant);
        if (which == Navigation::Page::Translator)
            TestEnv::own<InterfaceKeys>()->setTranslationTab(variant);
        TestEnv::own<Navigation>()->setPage(which);
        // A tiling desktop sets the size whatever the window asks for.
        const bool tiled = size.width() < MainWindow::kMinimumSize.width();
        const QSize minimum = window()->minimumSize();
        // Restores the minimum however the test ends, including a failed check that returns early.
        const auto restore = qScopeGuard([&] { window()->setMinimumSize(minimum); });
        if (tiled)
            window()->setMinimumSize(QSize(1, 1));
        window()->resize(size);
        QVERIFY2(TestEnv::waitForState([&] { return window()->size() == size; }),
                 qPrintable(u"%1x%2"_s.arg(window()->width()).arg(window()->height())));
        QVERIFY(TestEnv::waitForState([&] { return pageItem() != nullptr; }));
        if (which == Navigation::Page::Corrector) {
            auto *corrector = pageItem()->findChild<CorrectorModel *>();
            QVERIFY(corrector);
            // The corrector is filled after the page loads, so its text field has content to lay
            // out.
            corrector->setMode(variant == u"rephrase"_s ? CorrectorModel::Mode::Rephrase : CorrectorModel::Mode::Correct);
            corrector->setText(u"Je vous envoi le fichier demain matin, comme convenu avec l'équipe."_s);
        }

        // The view gets at least what it asks for, below the menu bar.
        QQuickItem *content = root_->mainWindow()->content();
        auto *body = content->property("body").value<QQuickItem *>();
        const QQuickItem *view = body->childItems().constFirst();
        // Only checked when not tiled, as a tiled size may be below what the view asks for.
        if (!tiled)
            QVERIFY(view->width() >= view->implicitWidth() && view->height() >= view->implicitHeight());
        // Nothing is reached by scrolling sideways.
        for (const QQuickItem *child : view->childItems())
            if (child->inherits("QQuickFlickable"))
                QVERIFY2(child->property("contentWidth").toReal() <= child->width() + 0.5,
                         qPrintable(u"%1 > %2"_s.arg(child->property("contentWidth").toReal()).arg(child->width())));

        QStringList problems;
        const QString name = u"fit-"_s + QString::fromLatin1(QTest::currentDataTag());
        const QStringList paths = Screenshots::inBothThemes(name, [&] {
            // Counting figures and gliding capsules come to rest first.
            TestEnv::waitFor([] { return false; }, 700);
            const QString theme = TestEnv::settings()->theme() == Ombry::Theme::Dark ? u"dark: "_s : u"light: "_s;
            // Walks the whole content, not just the page, so the sidebar and menu bar are judged
            // too.
            for (const QString &fault : faults(content, window()->width()))
                problems << theme + fault;
            return Screenshots::scene(window());
        });
        // One screenshot per theme.
        QCOMPARE(paths.size(), 2);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }
};

OMBRY_TEST_APP_MAIN(TestWindowFit)
#include "tst_window_fit.moc"
