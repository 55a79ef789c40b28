/*
 * Opens the kit gallery QML scene in a real window on top of a full Application, then checks it
 * from outside through AT-SPI and screenshots. initTestCase builds the Application before the
 * window because the window is opened on its engine. cleanupTestCase drops them in the reverse
 * order. The press test reads a window property counter before and after an AT-SPI Press action.
 * The appearance test switches the performance mode, captures a light and a dark screenshot, and
 * samples a corner pixel in each.
 */
#include "app/Application.h"
#include "model/AppSettings.h"
#include "support/AtspiReader.h"
#include "support/Screenshots.h"
#include "support/QmlWindow.h"
#include "support/TestEnv.h"
#include "ui/kit/AmbientBackground.h"

#include <QApplication>
#include <QQuickWindow>

// The design kit drawn on the real X server in both appearances, read and
// pressed through AT-SPI as a screen reader would.
class TestKitGallery : public QObject
{
    Q_OBJECT

    std::unique_ptr<Application> root_;
    std::unique_ptr<QQuickWindow> window_;
    // Every AtspiReader here is built from this title, so each lookup depends on it matching the
    // title the gallery window shows.
    const QString title_ = QStringLiteral("Ombry Voice — galerie");

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        root_ = std::make_unique<Application>();
        // Full mode at start so the window first loads with every effect on; drawsBothAppearances
        // changes the mode per row.
        root_->settings()->setPerformanceMode(Ombry::PerformanceMode::Full);
        QString error;
        // On failure the returned pointer is null and error holds the reason, which QVERIFY2
        // prints.
        window_ = QmlWindow::open(root_->engine(), QStringLiteral("KitGallery.qml"), &error);
        QVERIFY2(window_, qPrintable(error));
    }

    void cleanupTestCase()
    {
        // The window goes before the Application that owns the engine it was created on.
        window_.reset();
        root_.reset();
    }

    void readsLikeAScreenReader()
    {
        const AtspiReader reader(title_);
        QVERIFY(reader.find(QStringLiteral("heading"), QStringLiteral("Tableau de bord")));
        QVERIFY(reader.find(QStringLiteral("heading"), QStringLiteral("Dictées de la semaine")));
        QVERIFY(reader.find(QStringLiteral("label"), QStringLiteral("12\u202f345 mots")));
        // Badges are named after their application; decorative symbols are not read.
        QVERIFY(reader.find(QString(), QStringLiteral("firefox")));
        // Any image that is showing must carry a name; hidden images and named ones pass, and the
        // failing node's path is printed.
        for (const AtspiReader::Node &n : reader.nodes())
            QVERIFY2(n.role != QLatin1String("image") || !n.name.isEmpty() || !n.showing(), qPrintable(n.path));
    }

    void buttonsPressThroughAtspi_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("counter");
        // Each row names the window property the gallery increments when that control is pressed.
        QTest::newRow("glass") << QStringLiteral("push button") << QStringLiteral("Actualiser") << QStringLiteral("presses");
        QTest::newRow("prominent") << QStringLiteral("push button") << QStringLiteral("Installer")
                                   << QStringLiteral("prominentPresses");
        QTest::newRow("menu title") << QStringLiteral("push button") << QStringLiteral("Aide") << QStringLiteral("menuPresses");
        QTest::newRow("close") << QStringLiteral("push button") << QStringLiteral("Fermer") << QStringLiteral("closePresses");
        // The translation tab not shown yet (text is the first).
        QTest::newRow("translation tab") << QStringLiteral("page tab") << QStringLiteral("Appels en direct")
                                         << QStringLiteral("tabChoices");
    }

    void buttonsPressThroughAtspi()
    {
        QFETCH(QString, role);
        QFETCH(QString, name);
        QFETCH(QString, counter);
        // The counter is read before pressing, so a row need not start from zero and earlier rows
        // cannot affect it.
        const int before = window_->property(counter.toLatin1()).toInt();
        QVERIFY(AtspiReader(title_).act(role, name, QStringLiteral("Press")));
        // Exactly one increment is required: no activation and a double activation both fail once
        // waitForState gives up.
        QVERIFY(TestEnv::waitForState([&] { return window_->property(counter.toLatin1()).toInt() == before + 1; }));
    }

    void drawsBothAppearances_data()
    {
        QTest::addColumn<bool>("lightVisuals");
        QTest::newRow("full effects") << false;
        QTest::newRow("light visuals") << true;
    }

    void drawsBothAppearances()
    {
        QFETCH(bool, lightVisuals);
        // Set before capturing so both screenshots of this row use the same mode.
        root_->settings()->setPerformanceMode(lightVisuals ? Ombry::PerformanceMode::Light : Ombry::PerformanceMode::Full);
        // Sampled before the screenshots so the difference counts only the renders caused by this
        // row.
        const int rendersBefore = AmbientBackground::renderCount();
        // The indexing below takes the first path as the light theme and the second as the dark;
        // an empty path counts as a failed capture.
        const QStringList paths = Screenshots::inBothThemes(
            lightVisuals ? QStringLiteral("kit-light-visuals") : QStringLiteral("kit"), [&] { return Screenshots::scene(window_.get()); });
        QCOMPARE(paths.size(), 2);
        QVERIFY(!paths.contains(QString()));
        const QImage light(paths.at(0)), dark(paths.at(1));
        // The background follows the appearance: the lower-right corner is far from any light.
        QVERIFY(light.pixelColor(light.width() - 2, light.height() - 2).lightness() > 200);
        QVERIFY(dark.pixelColor(dark.width() - 2, dark.height() - 2).lightness() < 60);
        // One picture per appearance, drawn once, not once per frame.
        QVERIFY(AmbientBackground::renderCount() - rendersBefore <= 2);
    }
};

OMBRY_TEST_APP_MAIN(TestKitGallery)
#include "tst_kit_gallery.moc"
