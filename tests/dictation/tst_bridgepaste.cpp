/*
 * Checks Paster::awaitsBridge over four rows that pair whether the clipboard goes through a bridge
 * with a target window id, where 0 stands for a native Wayland window. Only the bridged row whose
 * window is 0 expects the paste's keys to wait; an Xwayland or X11 window, or data-control without
 * the bridge, pastes at once.
 */
#include "dictation/Paster.h"

#include <QTest>

// Whether a paste's keys wait for the compositor to ask for our offer first.
class TestBridgePaste : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysWaitForTheCompositor_data()
    {
        QTest::addColumn<bool>("bridged");
        QTest::addColumn<qulonglong>("targetWindow"); // 0: a native Wayland window
        QTest::addColumn<bool>("waits");

        QTest::newRow("Wayland window, clipboard through Xwayland's bridge (GNOME)") << true << 0ull << true;
        QTest::newRow("Xwayland window, the bridge") << true << 0x2a00003ull << false;
        QTest::newRow("Wayland window, clipboard through data-control (sway)") << false << 0ull << false;
        QTest::newRow("X11 window in an X11 session") << false << 0x2a00003ull << false;
    }
    void keysWaitForTheCompositor()
    {
        QFETCH(bool, bridged);
        QFETCH(qulonglong, targetWindow);
        QFETCH(bool, waits);
        // The qulonglong column is narrowed to unsigned long, the window id type the function
        // takes.
        QCOMPARE(Paster::awaitsBridge(bridged, static_cast<unsigned long>(targetWindow)), waits);
    }
};

QTEST_GUILESS_MAIN(TestBridgePaste)
#include "tst_bridgepaste.moc"
