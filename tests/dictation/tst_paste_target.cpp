#include "dictation/Paster.h"

#include <QTest>

// Which paste keys a window gets: a terminal takes Ctrl+V as a control
// character, so it is recognised by its names and, under a name of its own,
// by its executable or its desktop entry.
class TestPasteTarget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pasteClass_data()
    {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("wmClass");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<QString>("pasteClass");
        const QStringList terminal = {QStringLiteral("System"), QStringLiteral("TerminalEmulator")};
        const QStringList editor = {QStringLiteral("GTK"), QStringLiteral("Utility"), QStringLiteral("TextEditor")};
        QTest::newRow("uxterm by its instance") << "uxterm" << "UXTerm" << "xterm" << QStringList() << "uxterm";
        QTest::newRow("foot by its app_id") << "foot" << "foot" << "" << terminal << "foot";
        QTest::newRow("foot -a footsink, its process known") << "footsink" << "footsink" << "foot" << QStringList()
                                                              << "foot";
        QTest::newRow("a terminal named only by its entry") << "vterm" << "org.example.VTerm" << ""
                                                            << QStringList{QStringLiteral("TerminalEmulator")}
                                                            << QString::fromLatin1(Paster::kAnyTerminal);
        QTest::newRow("an editor by its entry") << "gedit" << "org.gnome.gedit" << "gedit" << editor << "org.gnome.gedit";
        QTest::newRow("an editor run by a shell script") << "mousepad" << "Mousepad" << "bash" << QStringList()
                                                         << "Mousepad";
        QTest::newRow("nothing known") << "" << "" << "" << QStringList() << "";
    }
    void pasteClass()
    {
        QFETCH(QString, instance);
        QFETCH(QString, wmClass);
        QFETCH(QString, executable);
        QFETCH(QStringList, categories);
        QFETCH(QString, pasteClass);
        const QString chosen = Paster::pasteClass({instance, wmClass, executable, categories});
        QCOMPARE(chosen, pasteClass);
        // Every terminal gets the terminal's keys.
        QCOMPARE(Paster::isTerminal(chosen),
                 categories.contains(QStringLiteral("TerminalEmulator")) || Paster::isTerminal(executable)
                     || Paster::isTerminal(instance));
    }
};

QTEST_APPLESS_MAIN(TestPasteTarget)
#include "tst_paste_target.moc"
