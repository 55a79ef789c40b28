/*
 * Checks that ServiceText::cleaned removes control characters and terminal escape sequences from a
 * service's text and leaves the visible words. Each row of cleaned_data carries a text, a target
 * and the expected result, and cleaned() compares them. With the Text target, line breaks become a
 * single \n. With the Terminal target, line breaks become blanks. cleanedJson checks the JSON
 * overload: it cleans keys and string values inside objects and arrays and passes numbers and
 * booleans through with their types.
 */
#include "model/ServiceText.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using Target = ServiceText::Target;

// Registers Target with the meta-type system so that QTest::addColumn<Target> and QFETCH can carry
// it in data rows.
Q_DECLARE_METATYPE(ServiceText::Target)

// What a service's answer may hold that a terminal or an application would act
// on, and what is left of it to show or to paste.
class TestServiceText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleaned_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Target>("target");
        QTest::addColumn<QString>("expected");
        // Short aliases keep each row on one line: Text keeps line breaks, while Terminal turns
        // them into blanks, as the rows below expect.
        const Target text = Target::Text;
        const Target terminal = Target::Terminal;
        QTest::newRow("plain French") << u"Ça marche déjà, à 14 h 05 !"_s << text << u"Ça marche déjà, à 14 h 05 !"_s;
        // A joined emoji sequence must come through unchanged even for the terminal, so the
        // cleaning cannot drop every non-printing code point.
        QTest::newRow("emoji sequence") << u"👩‍💻 ok"_s << terminal << u"👩‍💻 ok"_s;
        // Each goes whole, and the words it stood between stay apart.
        const std::pair<const char *, QString> between[] = {
            {"^C", u"\x03"_s},
            {"NUL", QString(QChar(0))},
            {"BEL", u"\x07"_s},
            {"^D", u"\x04"_s},
            {"DEL", u"\x7F"_s},
            {"C1 control", u"\u0080"_s},
            {"C1 private use", u"\u0091"_s},
            {"C1 string terminator", u"\u009C"_s},
            {"C1 CSI", u"\u009B2J"_s},
            {"DCS", u"\x1BPq#0;2\x1B\\"_s},
            {"C1 DCS to its terminator", u"\u0090q\u009C"_s},
            {"OSC ended by BEL", u"\x1B]0;titre\x07"_s},
            {"OSC ended by ST", u"\x1B]8;;http://x\x1B\\"_s},
            {"CSI colour", u"\x1B[1;31m"_s},
            {"two controls in a row", u"\x03\x1A"_s},
        };
        // Each sequence gives two rows. In mid-text for Text, a single blank takes its place:
        // "Ligne un" + ^C + "rm -rf" gives "Ligne un rm -rf". At the end for Terminal, nothing is
        // left, not even a trailing blank.
        for (const auto &[name, sequence] : between) {
            QTest::addRow("%s between words", name) << u"Ligne un"_s + sequence + u"rm -rf"_s << text << u"Ligne un rm -rf"_s;
            QTest::addRow("terminal: %s at the end", name) << u"fin"_s + sequence << terminal << u"fin"_s;
        }
        // The literal is split after \x1A because a hex escape would otherwise swallow the
        // following 'd' as a hex digit; the blank already there is enough, so the two controls add
        // no second one.
        QTest::newRow("controls next to a blank add none") << u"un \x03\x1A" "deux"_s << text << u"un deux"_s;
        QTest::newRow("CSI colour around a word") << u"du \x1B[1;31mrouge\x1B[0m."_s << text << u"du rouge."_s;
        // Both CSI sequences go whole, parameters and final letter included, so nothing of them is
        // left before the word.
        QTest::newRow("CSI that clears the screen") << u"\x1B[2J\x1B[Hfin"_s << text << u"fin"_s;
        QTest::newRow("OSC title before a blank") << u"avant\x1B]0;titre\x07 après"_s << text << u"avant après"_s;
        QTest::newRow("OSC link after a blank") << u"voir \x1B]8;;http://x\x1B\\ici"_s << text << u"voir ici"_s;
        QTest::newRow("charset switch") << u"\x1B(Bmot"_s << text << u"mot"_s;
        // An OSC with no terminator is not swallowed to the end of the text: only ESC ] goes and
        // the rest stays as words, so an unfinished sequence cannot hide what follows.
        QTest::newRow("unfinished OSC keeps the words") << u"début \x1B]0;la suite"_s << text << u"début 0;la suite"_s;
        // No blank is put in where the next character is closing punctuation.
        QTest::newRow("no blank before closing punctuation") << u"fin\x03."_s << text << u"fin."_s;
        QTest::newRow("line breaks and tabs kept") << u"un\n\tdeux"_s << text << u"un\n\tdeux"_s;
        // Every break form is turned into a single \n, and a CR LF pair gives one break, not two;
        // the literal is split before "e" and "f" because they are hex digits.
        QTest::newRow("CR LF, CR, NEL, VT, FF become line breaks") << u"a\r\nb\rc\u0085d\x0B" "e\x0C" "f"_s << text
                                                                   << u"a\nb\nc\nd\ne\nf"_s;
        QTest::newRow("terminal: breaks become blanks") << u"ok\ntouch FILE\nfin"_s << terminal << u"ok touch FILE fin"_s;
        // A run of breaks and a tab (CR LF then tab) gives one blank, U+2029 gives one more, and
        // the trailing CR also becomes a blank, so the result ends in a space.
        QTest::newRow("terminal: CR, tab, paragraph separator") << u"ls\r\n\tcd\u2029pwd\r"_s << terminal
                                                                << u"ls cd pwd "_s;
        // The break lies between two blanks and adds none of its own, so the two blanks already
        // there stay: "un  deux".
        QTest::newRow("terminal: no doubled blank") << u"un \n deux"_s << terminal << u"un  deux"_s;
        // Ctrl-C, Ctrl-Z and the next control in a row give a single blank; the split before "fin"
        // keeps 'f' out of the hex escape.
        QTest::newRow("terminal: job controls") << u"ok\x03\x1A\x1C" "fin"_s << terminal << u"ok fin"_s;
        // A break at the very start gives no leading blank.
        QTest::newRow("terminal: leading break") << u"\nls"_s << terminal << u"ls"_s;
    }
    void cleaned()
    {
        QFETCH(QString, text);
        QFETCH(Target, target);
        QFETCH(QString, expected);
        QCOMPARE(ServiceText::cleaned(text, target), expected);
    }

    void cleanedJson()
    {
        // A BEL in a key and a clear-screen CSI in a value show that both keys and values are
        // cleaned; the number 3 and true must keep their types.
        const QJsonObject answer{{u"title\x07"_s, u"Réunion\x1B[2J"_s},
                                 {u"tasks"_s, QJsonArray{u"appeler\x03Paul"_s, 3}},
                                 {u"done"_s, true}};
        const QJsonObject expected{{u"title"_s, u"Réunion"_s}, {u"tasks"_s, QJsonArray{u"appeler Paul"_s, 3}}, {u"done"_s, true}};
        // The cleaned value is turned back into an object so that the whole structure, nesting
        // included, is compared with expected at once.
        QCOMPARE(ServiceText::cleaned(answer).toObject(), expected);
    }
};

OMBRY_TEST_MAIN(TestServiceText)
#include "tst_servicetext.moc"
