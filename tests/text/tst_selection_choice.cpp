/*
 * Table-driven checks of SelectionSource's rule for choosing between the focused element's
 * accessible text and PRIMARY, and of its agree comparison. Each choose row gives the two readings
 * as QVariants, and an invalid QVariant stands for a source that gave nothing. choose() calls
 * needsPrimary first and passes PRIMARY on only when it says yes. So a row expecting Primary also
 * proves that needsPrimary asked for it. The agree rows pair a reading that was acted on with a
 * later copy and the expected verdict.
 */
#include "text/SelectionSource.h"

#include <QTest>

// Registers From with the meta-type system so QTest can carry it as a data column and QFETCH can
// read it back.
Q_DECLARE_METATYPE(SelectionSource::From)

// Which reading of the user's selection is believed when the focused element's
// accessible text and the front application's PRIMARY both speak.
class TestSelectionChoice : public QObject
{
    Q_OBJECT

    static std::optional<QString> given(const QVariant &value)
    {
        // An invalid QVariant becomes nullopt, while a valid empty string stays a present empty
        // string; the rows rely on this to tell "no element with text" from "element with nothing
        // selected".
        return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
    }

private Q_SLOTS:
    void choose_data()
    {
        QTest::addColumn<QVariant>("accessible"); // invalid: no element with text
        QTest::addColumn<QVariant>("primary");    // invalid: not the front application's
        QTest::addColumn<bool>("terminal");
        // from and text together are the expected Choice; text is compared even when from is
        // Nothing, where every row expects an empty string.
        QTest::addColumn<SelectionSource::From>("from");
        QTest::addColumn<QString>("text");
        using From = SelectionSource::From;
        // A default-constructed QVariant is invalid, so given maps it to nullopt.
        const QVariant none;
        // Builds values from UTF-8 literals so accented and escaped characters reach QString
        // intact.
        const auto v = [](const char *text) { return QVariant(QString::fromUtf8(text)); };
        QTest::newRow("same text: accessibility") << v("chat est aller ") << v("chat est aller ") << false
                                                  << From::Accessibility << "chat est aller ";
        // The accessible reading carries an extra bullet line that PRIMARY lacks, and PRIMARY
        // wins; compare the row where PRIMARY is another selection, which keeps accessibility.
        QTest::newRow("heading read with the next item's bullet: PRIMARY")
            << v("Sous-titre pour essayer\n• ") << v("Sous-titre pour essayer") << false << From::Primary
            << "Sous-titre pour essayer";
        QTest::newRow("list items with their bullets: PRIMARY")
            << v("• Pain\n• Lait\n") << v("Pain\nLait") << false << From::Primary << "Pain\nLait";
        // The escaped bytes in the accessible reading are the extra character the row name
        // describes; PRIMARY holds the same words without it and is chosen.
        QTest::newRow("object character around the text: PRIMARY")
            << v("\xEF\xBF\xBC" "Bonjour tout le monde") << v("Bonjour tout le monde") << false << From::Primary
            << "Bonjour tout le monde";
        QTest::newRow("bullet, but PRIMARY is another selection: accessibility")
            << v("Sous-titre\n• ") << v("ancienne sélection") << false << From::Accessibility << "Sous-titre\n• ";
        // When both readings are identical, bullet included, the accessible one is kept.
        QTest::newRow("a bullet the user selected in both: accessibility")
            << v("• point un") << v("• point un") << false << From::Accessibility << "• point un";
        QTest::newRow("bullet, no PRIMARY: accessibility") << v("Titre\n• ") << none << false << From::Accessibility
                                                            << "Titre\n• ";
        // Two unrelated plain readings: an older PRIMARY does not override a differing accessible
        // selection that has no bullet or extra character.
        QTest::newRow("newer accessible selection over an older PRIMARY")
            << v("nouvelle") << v("ancienne") << false << From::Accessibility << "nouvelle";
        QTest::newRow("stale panel or filler without text: PRIMARY")
            << none << v("chat est aller ") << false << From::Primary << "chat est aller ";
        // A present but empty accessible reading gives Nothing even though PRIMARY holds text;
        // only the terminal flag, as in the terminal row, turns this case to PRIMARY.
        QTest::newRow("readable element with nothing selected: PRIMARY kept after deselecting is not")
            << v("") << v("ancienne sélection") << false << From::Nothing << "";
        // Accessible text made only of blanks counts like empty text, and PRIMARY's word is not
        // used.
        QTest::newRow("blank accessible selection in an editor: nothing")
            << v("  \n") << v("mot") << false << From::Nothing << "";
        QTest::newRow("terminal whose accessible side shows nothing: PRIMARY")
            << v("") << v("ls -l") << true << From::Primary << "ls -l";
        // An office suite's accessible side tells the selection of the paragraph
        // in focus alone (its end, or its start when made backwards); PRIMARY
        // holds all of it.
        QTest::newRow("second of two paragraphs in focus: PRIMARY")
            << v("Le vent soufflait tres") << v("tres longtemps dans la foret.\nLe vent soufflait tres") << false
            << From::Primary << "tres longtemps dans la foret.\nLe vent soufflait tres";
        // Made backwards, the focused paragraph is PRIMARY's start rather than its end, and
        // PRIMARY is still chosen.
        QTest::newRow("selected backwards, first paragraph in focus: PRIMARY")
            << v("tres longtemps dans la foret.") << v("tres longtemps dans la foret.\nLe vent soufflait tres") << false
            << From::Primary << "tres longtemps dans la foret.\nLe vent soufflait tres";
        // The trailing blank is kept in the chosen text, so PRIMARY is returned untrimmed.
        QTest::newRow("third paragraph in focus, a blank at its end: PRIMARY")
            << v("Il faisait nuit quand ") << v("tres longtemps.\nLe vent soufflait.\nIl faisait nuit quand ") << false
            << From::Primary << "tres longtemps.\nLe vent soufflait.\nIl faisait nuit quand ";
        // The chosen text keeps PRIMARY's leading spaces and bullets; the accessible reading
        // matches PRIMARY's last line only once those leading spaces are set aside.
        QTest::newRow("list item in focus with its bullet, PRIMARY with its labels: PRIMARY")
            << v("\xE2\x80\xA2 prendre le journal du matin")
            << v("    \xE2\x80\xA2 acheter du pain\n    \xE2\x80\xA2 prendre le journal du matin") << false << From::Primary
            << "    \u2022 acheter du pain\n    \u2022 prendre le journal du matin";
        // A word inside PRIMARY's line is not a whole paragraph at PRIMARY's start or end, so
        // accessibility is kept.
        QTest::newRow("a word inside PRIMARY's line: accessibility")
            << v("soufflait") << v("Le vent soufflait tres") << false << From::Accessibility << "soufflait";
        QTest::newRow("a line of an older PRIMARY that is the whole selection: accessibility")
            << v("Le vent soufflait tres") << v("Le vent soufflait tres") << false << From::Accessibility
            << "Le vent soufflait tres";
        QTest::newRow("nothing anywhere") << none << none << false << From::Nothing << "";
        // A PRIMARY of only blanks counts as nothing when there is no accessible reading.
        QTest::newRow("blank PRIMARY") << none << v(" ") << false << From::Nothing << "";
    }
    void choose()
    {
        QFETCH(QVariant, accessible);
        QFETCH(QVariant, primary);
        QFETCH(bool, terminal);
        QFETCH(SelectionSource::From, from);
        QFETCH(QString, text);
        const std::optional<QString> acc = given(accessible);
        // PRIMARY is read only when the rule may want it.
        const std::optional<QString> prim = SelectionSource::needsPrimary(acc, terminal) ? given(primary) : std::nullopt;
        // When needsPrimary declined, choose receives nullopt for PRIMARY whatever the row holds.
        const SelectionSource::Choice choice = SelectionSource::choose(acc, prim, terminal);
        QCOMPARE(choice.from, from);
        QCOMPARE(choice.text, text);
    }

    // The reading a selection was acted on and the copy made to replace it.
    void agree_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<bool>("same");
        // Runs of blanks, a leading blank and a trailing line break are not counted as
        // differences.
        QTest::newRow("blanks and a trailing break") << "un  deux\n" << " un deux" << true;
        // Bullet prefixes in the reading are ignored against a copy without them.
        QTest::newRow("bullets read along") << "\u2022 Pain\n\u2022 Lait" << "Pain\nLait" << true;
        QTest::newRow("one paragraph of two") << "Le vent soufflait tres" << "tres longtemps.\nLe vent soufflait tres"
                                             << false;
        // A space against a line break between the same words is a mismatch, so line breaks are
        // not treated as ordinary blanks.
        QTest::newRow("paragraphs joined") << "un deux" << "un\ndeux" << false;
        QTest::newRow("another word") << "un deux" << "un trois" << false;
    }
    void agree()
    {
        QFETCH(QString, read);
        QFETCH(QString, copied);
        QFETCH(bool, same);
        QCOMPARE(SelectionSource::agree(read, copied), same);
    }
};

QTEST_APPLESS_MAIN(TestSelectionChoice)
#include "tst_selection_choice.moc"
