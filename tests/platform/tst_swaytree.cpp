/*
 * Feeds JSON text shaped like sway's tree to SwayTree::focusedIn and checks the pid and app_id it
 * reports for the focused window, or that it reports nothing. Rows cover tiled and floating
 * windows, a window with a null app_id, a focused workspace, and text that is not JSON at all.
 */
#include "platform/SwayTree.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The focused window of sway's tree, wherever it sits: tiled, floating, or on
// another output; a focused workspace or output is no window.
class TestSwayTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void focusedIn_data()
    {
        QTest::addColumn<QByteArray>("tree");
        QTest::addColumn<qint64>("pid"); // 0: none
        QTest::addColumn<QString>("appId");
        // head opens a root, one output and one workspace and leaves the workspace object open, so
        // each row appends its own nodes, floating_nodes and closing brackets.
        const QByteArray head = R"({"type":"root","focused":false,"nodes":[{"type":"output","name":"HEADLESS-1","focused":false,"nodes":[{"type":"workspace","focused":false,)";
        QTest::newRow("tiled")
            << head + R"("nodes":[{"type":"con","focused":false,"pid":40,"app_id":"gedit","nodes":[]},{"type":"con","focused":true,"pid":41,"app_id":"footsink","nodes":[]}],"floating_nodes":[]}]}]})"
            << qint64(41) << u"footsink"_s;
        QTest::newRow("floating")
            << head + R"("nodes":[],"floating_nodes":[{"type":"floating_con","focused":true,"pid":52,"app_id":"org.gnome.gedit","nodes":[]}]}]}]})"
            << qint64(52) << u"org.gnome.gedit"_s;
        // A null app_id comes back as an empty QString, while the window still counts as found
        // through its pid.
        QTest::newRow("Xwayland: no app_id")
            << head + R"("nodes":[{"type":"con","focused":true,"pid":63,"app_id":null,"shell":"xwayland","nodes":[]}],"floating_nodes":[]}]}]})"
            << qint64(63) << QString();
        // Only the workspace carries focused=true, so the search must look at the node type as
        // well as the focused flag.
        QTest::newRow("empty workspace focused")
            << R"({"type":"root","focused":false,"nodes":[{"type":"output","focused":false,"nodes":[{"type":"workspace","focused":true,"nodes":[],"floating_nodes":[]}]}]})"_ba
            << qint64(0) << QString();
        // Text that does not parse yields no value rather than an error.
        QTest::newRow("not a tree") << "i3-ipc"_ba << qint64(0) << QString();
    }
    void focusedIn()
    {
        QFETCH(QByteArray, tree);
        QFETCH(qint64, pid);
        QFETCH(QString, appId);
        const std::optional<SwayTree::Focused> focused = SwayTree::focusedIn(tree);
        // A pid of 0 in a row means no window, so has_value is checked against that before any
        // field is read.
        QCOMPARE(focused.has_value(), pid != 0);
        if (focused) {
            QCOMPARE(focused->pid, pid);
            QCOMPARE(focused->appId, appId);
        }
    }
};

QTEST_APPLESS_MAIN(TestSwayTree)
#include "tst_swaytree.moc"
