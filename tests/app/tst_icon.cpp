/*
 * Tests the icon renderer: colour mixing, the tile's size, transparent corners, opacity and
 * shadow, where the accent bars or dots fall in the glyph, and the iconset folder. The iconset is
 * written once by a direct call and once by running the application binary with --icon and no
 * display. Pixel checks find glyph points through glyphPixel and compare colours with
 * channelDistance, which allows a few levels of error per channel. checkIconset is shared by both
 * iconset tests, so both must produce the same ten files and sizes.
 */
#include "shell/OmbryIcon.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QImage>
#include <QProcess>

namespace {

// Where a point of the glyph's design box lands in an icon of side `s`.
QPoint glyphPixel(int s, qreal x, qreal y)
{
    // The design box is 34 units wide and spans 0.54 of d = 0.8·s, centred horizontally, and
    // design y 15 sits on the vertical centre. For s = 256, k ≈ 3.253, so (18.2, 12) maps to x =
    // 128 − 55.3 + 59.2 ≈ 131.9 → 131 and y = 128 − 48.8 + 39.0 ≈ 118.2 → 118, with int()
    // truncating.
    const qreal d = 0.8 * s;
    const qreal k = 0.54 * d / 34;
    return QPoint(int(s / 2.0 - 0.27 * d + x * k), int(s / 2.0 - 15 * k + y * k));
}

// Returns the largest of the three RGB channel gaps, from 0 to 255. Alpha is ignored, so a
// translucent pixel can still match by colour.
int channelDistance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

} // namespace

class TestIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mixing_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("t");
        QTest::addColumn<QList<double>>("rgb");
        // The rows read mix as t·a + (1 − t)·b per channel. At the light end that is 0.62·accent +
        // 0.38·white, so an expected red of 0.38 means the accent's red channel is 0.
        QTest::newRow("light end of the body") << OmbryIcon::accent() << QColor(Qt::white) << 0.62
                                               << QList<double>{0.38, 0.8274, 0.7909};
        QTest::newRow("dark end of the body") << OmbryIcon::accent() << QColor(Qt::black) << 0.72
                                              << QList<double>{0.0, 0.5196, 0.4772};
        QTest::newRow("all of a") << QColor(Qt::red) << QColor(Qt::blue) << 1.0 << QList<double>{1, 0, 0};
        QTest::newRow("all of b") << QColor(Qt::red) << QColor(Qt::blue) << 0.0 << QList<double>{0, 0, 1};
        // Alpha is not carried over: the result must be opaque even when both inputs are almost
        // fully transparent.
        QTest::newRow("translucent input, opaque result")
            << QColor(255, 255, 255, 10) << QColor(0, 0, 0, 10) << 0.5 << QList<double>{0.5, 0.5, 0.5};
    }

    void mixing()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, t);
        QFETCH(QList<double>, rgb);
        const QColor mixed = OmbryIcon::mix(a, b, t);
        // Each channel must be within 5e-4 of the expected fraction, and the failure message
        // prints the actual value.
        QVERIFY2(std::abs(mixed.redF() - rgb[0]) < 5e-4, qPrintable(QString::number(mixed.redF())));
        QVERIFY2(std::abs(mixed.greenF() - rgb[1]) < 5e-4, qPrintable(QString::number(mixed.greenF())));
        QVERIFY2(std::abs(mixed.blueF() - rgb[2]) < 5e-4, qPrintable(QString::number(mixed.blueF())));
        QCOMPARE(mixed.alphaF(), 1.0f);
    }

    void drawing_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("16") << 16;
        QTest::newRow("128") << 128;
        QTest::newRow("512") << 512;
        QTest::newRow("1024") << 1024;
    }

    void drawing()
    {
        QFETCH(int, size);
        const QImage image = OmbryIcon::image(size, OmbryIcon::accent(), OmbryIcon::Glyph::Bubble);
        QCOMPARE(image.size(), QSize(size, size));
        // Transparent corners: the tile's rounded corner and its margin.
        for (QPoint corner : {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
            QCOMPARE(qAlpha(image.pixel(corner)), 0);
        // The tile is opaque inside.
        QCOMPARE(qAlpha(image.pixel(int(size * 0.15), size / 2)), 255);
        // The tile's shadow falls below it, not above.
        if (size >= 128) {
            // Samples 2% of the side outside the tile's bottom and top edges, at 0.9 and 0.1 of
            // the side. At 128 these are rows 117 and 10. At 16 the offset would be only 0.32 px,
            // so small sizes are skipped.
            const int below = qAlpha(image.pixel(size / 2, int(size * 0.9 + size * 0.02)));
            const int above = qAlpha(image.pixel(size / 2, int(size * 0.1 - size * 0.02)));
            QVERIFY2(below > above && below > 0, qPrintable(QStringLiteral("%1 %2").arg(below).arg(above)));
        }
    }

    void barsInAccent_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QColor>("accent");
        QTest::newRow("1024 teal") << 1024 << OmbryIcon::accent();
        QTest::newRow("256 teal") << 256 << OmbryIcon::accent();
        QTest::newRow("512 red") << 512 << QColor(220, 40, 40);
    }

    void barsInAccent()
    {
        QFETCH(int, size);
        QFETCH(QColor, accent);
        const QImage image = OmbryIcon::image(size, accent, OmbryIcon::Glyph::Bubble);
        // The middle bar (x 17 to 19.4, y 5.5 to 18.5) is the accent; beside it, the bubble is white.
        QVERIFY2(channelDistance(image.pixelColor(glyphPixel(size, 18.2, 12)), accent) <= 3,
                 qPrintable(image.pixelColor(glyphPixel(size, 18.2, 12)).name()));
        // (15.7, 3) lies above the bar's top at 5.5, inside the white bubble.
        QVERIFY(channelDistance(image.pixelColor(glyphPixel(size, 15.7, 3)), Qt::white) <= 3);
        // The tail points down to (6, 29).
        QVERIFY(channelDistance(image.pixelColor(glyphPixel(size, 7.5, 26)), Qt::white) <= 6);
        // (20, 27) lies beside the tail and below the bubble, so it must differ from white by more
        // than 40 in some channel.
        QVERIFY(channelDistance(image.pixelColor(glyphPixel(size, 20, 27)), Qt::white) > 40);
    }

    void dotsAreNotBars()
    {
        const QImage bars = OmbryIcon::image(256, OmbryIcon::accent(), OmbryIcon::Glyph::Bubble, OmbryIcon::Marks::Bars);
        const QImage dots = OmbryIcon::image(256, OmbryIcon::accent(), OmbryIcon::Glyph::Bubble, OmbryIcon::Marks::Dots);
        // The tall middle bar reaches y 6; the dots stay around y 12.
        QVERIFY(channelDistance(bars.pixelColor(glyphPixel(256, 18.2, 7)), OmbryIcon::accent()) <= 3);
        // At the same point the dots version is white, because no dot reaches y 7. (17, 12) then
        // hits a dot in the accent colour.
        QVERIFY(channelDistance(dots.pixelColor(glyphPixel(256, 18.2, 7)), Qt::white) <= 3);
        QVERIFY(channelDistance(dots.pixelColor(glyphPixel(256, 17, 12)), OmbryIcon::accent()) <= 3);
    }

    void iconset_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("twice");
        // The nested path checks that writeIconset creates the missing parent folders.
        QTest::newRow("new nested folder") << QStringLiteral("a/b/icones") << false;
        QTest::newRow("written twice") << QStringLiteral("icones") << true;
    }

    void iconset()
    {
        QFETCH(QString, folder);
        QFETCH(bool, twice);
        QTemporaryDir dir;
        const QString path = dir.filePath(folder);
        // The second writing replaces the first (the drop has no bars).
        if (twice)
            OmbryIcon::writeIconset(path, OmbryIcon::accent(), OmbryIcon::Glyph::Drop);
        // After the drop pass, the bar check in checkIconset passes only if the bubble overwrote
        // each file, and the exact file list rules out extra files.
        OmbryIcon::writeIconset(path, OmbryIcon::accent(), OmbryIcon::Glyph::Bubble);
        checkIconset(path);
    }

    // The switch works without any display: the unit tests run with DISPLAY empty.
    void iconSwitchHeadless()
    {
        QTemporaryDir dir;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both variables are removed, so no platform plugin is forced and no display is named. The
        // binary must still exit normally with code 0.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        // OUT is a relative path, so it resolves against the temporary working directory that is
        // checked below.
        process.start(QStringLiteral(OMBRY_BINARY), {QStringLiteral("--icon"), QStringLiteral("OUT")});
        // waitForFinished returns false on a timeout or a failed start, so a hang or a missing
        // binary fails here.
        QVERIFY(process.waitForFinished(TestEnv::kStateBoundMs));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        checkIconset(dir.filePath(QStringLiteral("OUT")));
    }

private:
    void checkIconset(const QString &path)
    {
        const QStringList expected = {
            QStringLiteral("icon_16x16.png"),     QStringLiteral("icon_16x16@2x.png"),
            QStringLiteral("icon_32x32.png"),     QStringLiteral("icon_32x32@2x.png"),
            QStringLiteral("icon_128x128.png"),   QStringLiteral("icon_128x128@2x.png"),
            QStringLiteral("icon_256x256.png"),   QStringLiteral("icon_256x256@2x.png"),
            QStringLiteral("icon_512x512.png"),   QStringLiteral("icon_512x512@2x.png"),
        };
        const QList<int> sizes = {16, 32, 32, 64, 128, 256, 256, 512, 512, 1024};
        // Both lists are sorted by name before the comparison, so exactly these ten files are
        // required, with none missing and none extra.
        QStringList found = QDir(path).entryList(QDir::Files, QDir::Name);
        QStringList sortedExpected = expected;
        sortedExpected.sort();
        QCOMPARE(found, sortedExpected);
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QImage image(QDir(path).filePath(expected[i]));
            QCOMPARE(image.size(), QSize(sizes[i], sizes[i]));
            QVERIFY(image.hasAlphaChannel());
            // The top-left pixel must be transparent at every size, as in drawing.
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            // The bar is 2.4 design units wide, about 7.8 px at 256 but 0.49 px at 16, so the
            // accent check runs only from 256 up.
            if (sizes[i] >= 256)
                QVERIFY(channelDistance(image.pixelColor(glyphPixel(sizes[i], 18.2, 12)), OmbryIcon::accent()) <= 3);
        }
    }
};

OMBRY_TEST_MAIN(TestIcon)
#include "tst_icon.moc"
