/*
 * Checks the first line that StartupNotice::lines gives for three situations. When the key is
 * held, it names the key label and no shortcut. When a desktop shortcut toggles, it says to press
 * it again and never names the key. When gap advice is present, the advice takes the place of the
 * hold instruction.
 */
#include "app/StartupNotice.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The first line of the start-up notice names the way dictation starts here,
// never a key that does nothing.
class TestStartupNotice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstLine_data()
    {
        QTest::addColumn<bool>("toggles");
        QTest::addColumn<QString>("gapAdvice");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("notSaid");
        QTest::newRow("the key is held") << false << QString() << u"maintiens Ctrl droit pour dicter"_s
                                         << u"raccourci"_s;
        QTest::newRow("a desktop shortcut toggles") << true << QString()
                                                    << u"appuie sur ton raccourci pour dicter, puis de nouveau"_s
                                                    << u"Ctrl droit"_s;
        QTest::newRow("nothing hands the key over yet")
            << false << u"Rien ne transmet encore de touche"_s << u"Rien ne transmet encore de touche"_s
            << u"maintiens"_s;
    }
    void firstLine()
    {
        QFETCH(bool, toggles);
        QFETCH(QString, gapAdvice);
        QFETCH(QString, said);
        QFETCH(QString, notSaid);
        // cloudKey is true in every row, so only toggles and gapAdvice differ between the rows.
        StartupNotice::Situation s;
        s.keyLabel = u"Ctrl droit"_s;
        s.toggles = toggles;
        s.gapAdvice = gapAdvice;
        s.cloudKey = true;
        // value(0) yields an empty string when there are no lines, so an empty list fails the
        // contains check instead of crashing.
        const QString first = StartupNotice::lines(s).value(0);
        QVERIFY2(first.contains(said), qPrintable(first));
        QVERIFY2(!first.contains(notSaid), qPrintable(first));
    }
};

QTEST_GUILESS_MAIN(TestStartupNotice)
#include "tst_startupnotice.moc"
