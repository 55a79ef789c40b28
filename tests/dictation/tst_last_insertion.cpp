/*
 * Drives a LastInsertion with scripted insert and type steps, then checks through Road::separated
 * whether the next dictation into a window gets a leading blank from the character remembered for
 * that window. A second table checks LastInsertion::typedBy, which turns a key code and modifier
 * flags into the text a keystroke is taken to have typed, or none. Key names are resolved with
 * XStringToKeysym and KeyTable::keyForKeysym, so every name used must have a code there.
 */
#include "dictation/LastInsertion.h"
#include "dictation/ProcessingRoad.h"
#include "platform/KeyTable.h"

#include <QTest>

#include <X11/Xlib.h>

// Where the character before the caret cannot be read, the program's own last
// insertion into the same window stands for it, until the user types there.
class TestLastInsertion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Steps: "insert WINDOW TEXT", "type WINDOW [KEY]" (KEY an X key name; a
    // key whose effect is not known without one); then the next dictation
    // into `window` ("Troisième point.") is pasted as `pasted`.
    void spacing_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("pasted");
        // The two possible pastes, with a leading blank or without one; each row expects one of
        // them.
        const QString spaced = QStringLiteral(" Troisième point.");
        const QString glued = QStringLiteral("Troisième point.");
        QTest::newRow("after our sentence") << QStringList{"insert A son ami hier."} << "A" << spaced;
        QTest::newRow("after our word") << QStringList{"insert A mot"} << "A" << spaced;
        QTest::newRow("after our line break") << QStringList{"insert A fin\n"} << "A" << glued;
        QTest::newRow("after our blank") << QStringList{"insert A fin "} << "A" << glued;
        QTest::newRow("the user typed there since") << QStringList{"insert A mot", "type A"} << "A" << glued;
        QTest::newRow("the user typed elsewhere") << QStringList{"insert A mot", "type B"} << "A" << spaced;
        // The trailing blank leaves the window name empty: a keystroke in an unknown window
        // forgets what was remembered for A as well, so the paste is glued.
        QTest::newRow("typed where we cannot tell") << QStringList{"insert A mot", "type "} << "A" << glued;
        QTest::newRow("another window") << QStringList{"insert A mot"} << "B" << glued;
        // The insertion into B supersedes the one into A, so A is no longer spaced.
        QTest::newRow("the latest insertion counts") << QStringList{"insert A mot", "insert B fin\n"} << "A" << glued;
        // Two blanks make the window name empty and the text "mot"; an insertion under an empty
        // name gives no character to the empty window's query.
        QTest::newRow("unknown window keeps nothing") << QStringList{"insert  mot"} << "" << glued;
        QTest::newRow("nothing inserted yet") << QStringList{} << "A" << glued;
        // With no insertion at all, keys the user typed stand for the last character: a letter
        // before the caret makes the dictation spaced.
        QTest::newRow("the user typed a word") << QStringList{"type A e", "type A o"} << "A" << spaced;
        QTest::newRow("the user typed a word after ours") << QStringList{"insert A fin\n", "type A o"} << "A" << spaced;
        QTest::newRow("the user typed a space") << QStringList{"type A o", "type A space"} << "A" << glued;
        QTest::newRow("the user typed a line") << QStringList{"type A o", "type A Return"} << "A" << glued;
        // A keystroke of unknown effect, such as a caret move, forgets the typed letter.
        QTest::newRow("then moved the caret") << QStringList{"type A o", "type A"} << "A" << glued;
        // Unlike a keyless step in B, a known key typed in B becomes the latest character and A no
        // longer has one, so A is glued.
        QTest::newRow("a word typed elsewhere is the latest") << QStringList{"insert A mot", "type B o"} << "A" << glued;
        // The text ends with a closing guillemet, which gets a space; the next row ends with an
        // emoji plus its skin-tone modifier, which does not.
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
            // Steps are split on single blanks: verb, then window, then for insert all the rest as
            // text, blanks included, and for type an optional key name.
            const QString verb = step.section(QLatin1Char(' '), 0, 0);
            const QString where = step.section(QLatin1Char(' '), 1, 1);
            if (verb == QLatin1String("insert"))
                last.inserted(where, step.section(QLatin1Char(' '), 2));
            else if (const QString key = step.section(QLatin1Char(' '), 2); !key.isEmpty())
                last.typed(where, LastInsertion::typedBy(*KeyTable::keyForKeysym(XStringToKeysym(key.toLatin1())), 0));
            else
                last.typed(where);
        }
        // The window's remembered character is passed to Road::separated as the text before the
        // caret, which decides the leading blank.
        QCOMPARE(Road::separated(QStringLiteral("Troisième point."), last.lastCharacter(window)), pasted);
    }

    // A key stands for the character before the caret only where what it
    // typed is plain whatever the layout.
    void typedBy_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<std::optional<QString>>("typed");
        const std::optional<QString> none;
        // The key e is reported as "a", with Shift too: a plain letter is expected to give a
        // representative letter, not the key's own.
        QTest::newRow("a letter") << "e" << quint64(0) << std::optional<QString>(u"a"_qs);
        QTest::newRow("a capital") << "e" << quint64(KeyTable::Shift) << std::optional<QString>(u"a"_qs);
        QTest::newRow("a space") << "space" << quint64(0) << std::optional<QString>(u" "_qs);
        QTest::newRow("Return") << "Return" << quint64(0) << std::optional<QString>(u"\n"_qs);
        QTest::newRow("a shortcut") << "l" << quint64(KeyTable::Control) << none;
        // Alt makes the result unknown, as Control does in the row above.
        QTest::newRow("AltGr") << "e" << quint64(KeyTable::Alt) << none;
        QTest::newRow("an arrow") << "Left" << quint64(0) << none;
        QTest::newRow("a deletion") << "BackSpace" << quint64(0) << none;
        // A digit key gives none because with Shift it types another sign.
        QTest::newRow("a digit, another sign with Shift") << "9" << quint64(0) << none;
        QTest::newRow("Tab") << "Tab" << quint64(0) << none;
    }
    void typedBy()
    {
        QFETCH(QString, key);
        QFETCH(quint64, flags);
        QFETCH(std::optional<QString>, typed);
        // The row fails on a key name without a code instead of calling typedBy with nothing.
        const std::optional<quint16> code = KeyTable::keyForKeysym(XStringToKeysym(key.toLatin1()));
        QVERIFY(code);
        QCOMPARE(LastInsertion::typedBy(*code, flags), typed);
    }
};

QTEST_APPLESS_MAIN(TestLastInsertion)
#include "tst_last_insertion.moc"
