#include "platform/Accessibility.h"

#include <QTest>

// Which window the accessibility bus shows may stand for the application in
// front, the paste's target on desktops that name no window to clients.
class TestFrontWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void takenForTheFront_data()
    {
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("defunct");
        QTest::addColumn<qint64>("compositor"); // 0: no Wayland socket answered
        QTest::addColumn<bool>("taken");

        QTest::newRow("an editor's active window") << qint64(4242) << true << false << qint64(1000) << true;
        QTest::newRow("no Wayland compositor known") << qint64(4242) << true << false << qint64(0) << true;
        QTest::newRow("the editor's window, no longer active") << qint64(4242) << false << false << qint64(1000) << false;
        QTest::newRow("a closed window that still says active") << qint64(4242) << true << true << qint64(1000) << false;
        QTest::newRow("its process unknown") << qint64(0) << true << false << qint64(1000) << false;
        QTest::newRow("the shell's own window, marked active (GNOME)") << qint64(1000) << true << false << qint64(1000) << false;
    }
    void takenForTheFront()
    {
        QFETCH(qint64, pid);
        QFETCH(bool, active);
        QFETCH(bool, defunct);
        QFETCH(qint64, compositor);
        QFETCH(bool, taken);
        const std::optional<qint64> compositorPid = compositor ? std::optional<qint64>(compositor) : std::nullopt;
        QCOMPARE(Accessibility::mayBeFront({pid, active, defunct}, compositorPid), taken);
    }
};

QTEST_GUILESS_MAIN(TestFrontWindow)
#include "tst_frontwindow.moc"
