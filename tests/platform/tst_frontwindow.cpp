/*
 * Checks two Accessibility helpers against hand-made input, with no running bus or desktop.
 * mayBeFront decides from a window's process id, its active and defunct flags, and an optional
 * compositor process id whether that window may be taken for the front; each table row pins one
 * case. forgetCached gets a hand-built AT-SPI tree, some with cycles or a shared child, and every
 * node must end with its cache cleared. The nodes are plain GObjects, wired after all exist and
 * freed by the test itself.
 */
#include "platform/Accessibility.h"

#include <QTest>

#include <atspi/atspi.h>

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
        // With no compositor pid there is nothing to compare against, so an active, live window
        // with a known pid is still taken.
        QTest::newRow("no Wayland compositor known") << qint64(4242) << true << false << qint64(0) << true;
        QTest::newRow("the editor's window, no longer active") << qint64(4242) << false << false << qint64(1000) << false;
        QTest::newRow("a closed window that still says active") << qint64(4242) << true << true << qint64(1000) << false;
        QTest::newRow("its process unknown") << qint64(0) << true << false << qint64(1000) << false;
        // Casting -1 to guint makes the pid 4294967295 rather than -1, and mayBeFront must still
        // refuse it.
        QTest::newRow("its process gone before the bus could ask it")
            << qint64(guint(-1)) << true << false << qint64(1000) << false;
        // The window's pid equals the compositor's, 1000 in both columns, so even an active window
        // is refused.
        QTest::newRow("the shell's own window, marked active (GNOME)") << qint64(1000) << true << false << qint64(1000) << false;
    }
    void takenForTheFront()
    {
        QFETCH(qint64, pid);
        QFETCH(bool, active);
        QFETCH(bool, defunct);
        QFETCH(qint64, compositor);
        QFETCH(bool, taken);
        // A zero in the column becomes nullopt, so 0 stands for no compositor answering.
        const std::optional<qint64> compositorPid = compositor ? std::optional<qint64>(compositor) : std::nullopt;
        // The window is brace-built as pid, active, defunct, in that order.
        QCOMPARE(Accessibility::mayBeFront({pid, active, defunct}, compositorPid), taken);
    }

    // The library's cache as an application caught mid-change leaves it: each
    // node's cached children, by index.
    void forgetsWhatTheTreeCached_data()
    {
        QTest::addColumn<QList<QList<int>>>("children");
        QTest::newRow("a window with a nested field") << QList<QList<int>>{{1}, {2}, {}};
        QTest::newRow("a node among its own descendants") << QList<QList<int>>{{1}, {2}, {0}};
        QTest::newRow("a node that is its own child") << QList<QList<int>>{{0, 1}, {}};
        QTest::newRow("two parents for one node") << QList<QList<int>>{{1, 2}, {3}, {3}, {}};
    }
    void forgetsWhatTheTreeCached()
    {
        QFETCH(QList<QList<int>>, children);
        QList<AtspiAccessible *> nodes;
        for (qsizetype i = 0; i < children.size(); ++i) {
            auto *node = static_cast<AtspiAccessible *>(g_object_new(ATSPI_TYPE_ACCESSIBLE, nullptr));
            // Starting every node at ATSPI_CACHE_DEFAULT means the later check for
            // ATSPI_CACHE_NONE proves forgetCached cleared each node.
            node->cached_properties = ATSPI_CACHE_DEFAULT;
            nodes << node;
        }
        // Children are wired in a second pass because a child index may point to a later node, to
        // an earlier one, or to the node itself.
        for (qsizetype i = 0; i < children.size(); ++i) {
            nodes[i]->children = g_ptr_array_new();
            for (int child : children.at(i))
                g_ptr_array_add(nodes[i]->children, nodes.at(child));
        }
        // Only the first node is passed; the rest must be reached through the children arrays, and
        // the rows with cycles must still end.
        Accessibility::forgetCached(nodes.first());
        for (AtspiAccessible *node : std::as_const(nodes))
            QCOMPARE(node->cached_properties, guint(ATSPI_CACHE_NONE));
        for (AtspiAccessible *node : std::as_const(nodes)) {
            // The arrays hold no free function, so freeing them leaves the nodes alive; the field
            // is nulled so nothing reaches the freed array through the node during the unref.
            g_ptr_array_free(node->children, TRUE);
            node->children = nullptr;
            g_object_unref(node);
        }
    }
};

QTEST_GUILESS_MAIN(TestFrontWindow)
#include "tst_frontwindow.moc"
