#include "dictation/KeyEdges.h"

#include <QTest>

// Each letter is an edge as it arrives: D (down) or U (up), at a moment.
using Arrivals = QList<QPair<char, qint64>>;
Q_DECLARE_METATYPE(Arrivals)

class TestKeyEdges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void order_data()
    {
        QTest::addColumn<Arrivals>("arrivals");
        QTest::addColumn<bool>("ordered");
        QTest::addColumn<QString>("steps"); // one letter per arrival: P, R, T, N (pressed again) or -
        QTest::addColumn<bool>("downAfter");
        QTest::newRow("press, release") << Arrivals{{'D', 100}, {'U', 300}} << false << "PR" << false;
        QTest::newRow("release before its press: a tap") << Arrivals{{'U', 300}, {'D', 100}} << false << "-T" << false;
        QTest::newRow("same moment, release first") << Arrivals{{'U', 100}, {'D', 100}} << false << "-T" << false;
        QTest::newRow("stray release, later press") << Arrivals{{'U', 50}, {'D', 100}} << false << "-P" << true;
        // Another key during the hold made the compositor skip the release.
        QTest::newRow("pressed again: the release between was lost")
            << Arrivals{{'D', 100}, {'D', 1500}, {'U', 1600}} << false << "PNR" << false;
        QTest::newRow("the same press delivered twice") << Arrivals{{'D', 100}, {'D', 100}} << false << "P-" << true;
        // Read from the keyboard itself: a press reported again is the same hold.
        QTest::newRow("in order: a second press is the same hold")
            << Arrivals{{'D', 100}, {'D', 150}, {'U', 300}} << true << "P-R" << false;
        QTest::newRow("in order: a release without its press is not kept")
            << Arrivals{{'U', 300}, {'D', 100}} << true << "-P" << true;
        QTest::newRow("release of an earlier press") << Arrivals{{'D', 100}, {'U', 90}} << false << "P-" << true;
        QTest::newRow("two taps, the second reversed")
            << Arrivals{{'D', 100}, {'U', 200}, {'U', 600}, {'D', 500}} << false << "PR-T" << false;
        // The early release is used once: the next press is a new hold.
        QTest::newRow("tap, then a hold") << Arrivals{{'U', 200}, {'D', 100}, {'D', 900}} << false << "-TP" << true;
        QTest::newRow("release with nothing held") << Arrivals{{'U', 300}} << false << "-" << false;
    }

    void order()
    {
        QFETCH(Arrivals, arrivals);
        QFETCH(bool, ordered);
        QFETCH(QString, steps);
        QFETCH(bool, downAfter);
        KeyEdges::State state;
        QString got;
        for (const auto &[edge, moment] : arrivals) {
            const KeyEdges::Outcome out = KeyEdges::arrive(state, edge == 'D', moment, ordered);
            state = out.next;
            switch (out.step) {
            case KeyEdges::Step::None: got += u'-'; break;
            case KeyEdges::Step::Press: got += u'P'; break;
            case KeyEdges::Step::Release: got += u'R'; break;
            case KeyEdges::Step::Tap: got += u'T'; break;
            case KeyEdges::Step::Repress: got += u'N'; break;
            }
        }
        QCOMPARE(got, steps);
        QCOMPARE(state.down, downAfter);
    }
};

QTEST_GUILESS_MAIN(TestKeyEdges)
#include "tst_keyedges.moc"
