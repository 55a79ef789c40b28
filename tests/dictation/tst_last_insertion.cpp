#include "dictation/LastInsertion.h"
#include "dictation/ProcessingRoad.h"

#include <QTest>

// Where the character before the caret cannot be read, the program's own last
// insertion into the same window stands for it, until the user types there.
class TestLastInsertion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Steps: "insert WINDOW TEXT", "type WINDOW"; then the next dictation into
    // `window` ("Troisième point.") is pasted as `pasted`.
    void spacing_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("pasted");
        const QString spaced = QStringLiteral(" Troisième point.");
        const QString glued = QStringLiteral("Troisième point.");
        QTest::newRow("after our sentence") << QStringList{"insert A son ami hier."} << "A" << spaced;
        QTest::newRow("after our word") << QStringList{"insert A mot"} << "A" << spaced;
        QTest::newRow("after our line break") << QStringList{"insert A fin\n"} << "A" << glued;
        QTest::newRow("after our blank") << QStringList{"insert A fin "} << "A" << glued;
        QTest::newRow("the user typed there since") << QStringList{"insert A mot", "type A"} << "A" << glued;
        QTest::newRow("the user typed elsewhere") << QStringList{"insert A mot", "type B"} << "A" << spaced;
        QTest::newRow("typed where we cannot tell") << QStringList{"insert A mot", "type "} << "A" << glued;
        QTest::newRow("another window") << QStringList{"insert A mot"} << "B" << glued;
        QTest::newRow("the latest insertion counts") << QStringList{"insert A mot", "insert B fin\n"} << "A" << glued;
        QTest::newRow("unknown window keeps nothing") << QStringList{"insert  mot"} << "" << glued;
        QTest::newRow("nothing inserted yet") << QStringList{} << "A" << glued;
        QTest::newRow("a closing guillemet") << QStringList{"insert A « oui »"} << "A" << spaced;
        QTest::newRow("an emoji with its modifier") << QStringList{"insert A ok 👍🏽"} << "A" << glued;
    }
    void spacing()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, window);
        QFETCH(QString, pasted);
        LastInsertion last;
        for (const QString &step : steps) {
            const QString verb = step.section(QLatin1Char(' '), 0, 0);
            const QString where = step.section(QLatin1Char(' '), 1, 1);
            if (verb == QLatin1String("insert"))
                last.inserted(where, step.section(QLatin1Char(' '), 2));
            else
                last.typed(where);
        }
        QCOMPARE(Road::separated(QStringLiteral("Troisième point."), last.lastCharacter(window)), pasted);
    }
};

QTEST_APPLESS_MAIN(TestLastInsertion)
#include "tst_last_insertion.moc"
