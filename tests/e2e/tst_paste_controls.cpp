#include "dictation/Paster.h"
#include "platform/KeyTable.h"
#include "support/TestEnv.h"

#include <QApplication>

using namespace Qt::StringLiterals;

// What the paster offers the window in front when a text holds line breaks and
// controls: never a control, and into a terminal (xterm's family reads
// PRIMARY) no line break that would run the line before it.
class TestPasteControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
    }

    void offered_data()
    {
        QTest::addColumn<QString>("targetClass");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("primary"); // when the paste goes through it
        const QString lines = u"ok touch FILE fin"_s;
        QTest::newRow("xterm") << u"xterm"_s << lines << lines;
        QTest::newRow("gnome-terminal") << u"gnome-terminal-server"_s << lines << QString();
        QTest::newRow("a terminal known by its entry") << QString::fromLatin1(Paster::kAnyTerminal) << lines << QString();
        QTest::newRow("an editor keeps its lines") << u"org.gnome.gedit"_s << u"ok\ntouch FILE\nfin"_s << QString();
    }
    void offered()
    {
        QFETCH(QString, targetClass);
        QFETCH(QString, clipboard);
        QFETCH(QString, primary);
        PasteDesktop desktop;
        QList<quint16> posted;
        desktop.post = [&posted](quint16 key, quint64) {
            posted << key;
            return true;
        };
        desktop.targetClass = [targetClass] { return targetClass; };
        desktop.modifiers = [] { return quint64(0); };
        desktop.frontmostName = [] { return u"cible"_s; };
        desktop.reachesFront = [] { return true; };
        desktop.targetWindow = [] { return 0UL; };
        desktop.windowName = [] { return u"cible"_s; };
        Paster paster(desktop);

        const PasteOutcome outcome =
            QCoro::waitFor(paster.paste(u"ok\x1B[2J\ntouch\x07 FILE\x03\x1A\u009B" "1m\nfin"_s, false));
        QVERIFY(outcome.posted);
        QCOMPARE(posted.size(), 1);
        QCOMPARE(Clipboard::text().value_or(u"(rien)"_s), clipboard);
        if (!primary.isEmpty())
            QCOMPARE(Clipboard::snapshot(Clipboard::Mode::Primary).text().value_or(u"(rien)"_s), primary);
    }
};

OMBRY_TEST_GUI_MAIN(TestPasteControls)
#include "tst_paste_controls.moc"
