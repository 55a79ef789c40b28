/*
 * Tests EmbeddedText's walks over a tree of accessible text objects through FakeNode, which serves
 * a Fake: its text with '#' turned into the object character, its selected ranges, a block flag,
 * whether its text can be read, its own caret, and one child per object character in order.
 * selectedText must join the selected text through children, putting block children on their own
 * lines, leaving out unreadable ones, and giving nothing when a child cannot be found or the
 * nesting is 40 levels deep. characterBefore must give the character before a caret and whether
 * the caret ends an inline element. When it does, it must also give what follows that element.
 */
#include "platform/EmbeddedText.h"

#include <QTest>

namespace {

using EmbeddedText::Range;

// An accessible of a page: '#' in `text` stands for the object character of
// the next child.
struct Fake
{
    // Each '#' becomes one object character, so offsets count it as a single character.
    QString text;
    // Ranges in this object's own offsets, the end excluded.
    QList<Range> selected;
    // A block child's text is set on lines of its own.
    bool block = false;
    // When false, text() gives nothing, as an image would.
    bool hasText = true;
    // The n-th object character of text maps to children[n], and fewer children than '#' leaves
    // the rest unfindable.
    QList<Fake> children;
    int caret = -1; // its own caret offset, -1 when the caret is elsewhere
};

class FakeNode final : public EmbeddedText::Node
{
public:
    explicit FakeNode(Fake fake) : fake_(std::move(fake)) { fake_.text.replace(QLatin1Char('#'), QChar(EmbeddedText::kObject)); }
    std::optional<QString> text(int start, int end) override
    {
        if (!fake_.hasText)
            return std::nullopt;
        // Range {5, 12} on "Hier je suis allé" gives mid(5, 7), "je suis".
        return fake_.text.mid(start, end - start);
    }
    int characterCount() override { return int(fake_.text.size()); }
    QList<Range> selections() override { return fake_.selected; }
    bool isBlock() override { return fake_.block; }
    std::optional<int> caret() override { return fake_.caret >= 0 ? std::optional<int>(fake_.caret) : std::nullopt; }
    std::unique_ptr<EmbeddedText::Node> embedded(int offset) override
    {
        // The child index is the count of object characters before offset. For "Voir #" at offset
        // 5, left(5) holds none, so child 0.
        const int index = int(fake_.text.left(offset).count(QChar(EmbeddedText::kObject)));
        // Returning null lets the "cannot be found" rows check a missing child.
        if (index >= fake_.children.size())
            return nullptr;
        // Each call builds a new node from a copy of the child.
        return std::make_unique<FakeNode>(fake_.children.at(index));
    }

private:
    Fake fake_;
};

// caret keeps its default of -1, so these helpers make objects that do not hold the caret.
Fake paragraph(const QString &text, QList<Range> selected = {}) { return Fake{text, selected, true, true, {}}; }
Fake inlineText(const QString &text, QList<Range> selected = {}) { return Fake{text, selected, false, true, {}}; }
Fake holdingCaret(Fake fake, int caret)
{
    fake.caret = caret;
    return fake;
}

} // namespace

// Lets Fake be used as a data column.
Q_DECLARE_METATYPE(Fake)

class TestEmbeddedText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void selection_data()
    {
        QTest::addColumn<Fake>("focused");
        QTest::addColumn<std::optional<QString>>("expected");

        QTest::newRow("plain text, no element") << Fake{QStringLiteral("Hier je suis allé"), {{5, 12}}, false, true, {}}
                                                << std::optional<QString>(QStringLiteral("je suis"));
        // No selection gives an empty string, not an empty optional.
        QTest::newRow("nothing selected") << Fake{QStringLiteral("texte"), {}, false, true, {}}
                                          << std::optional<QString>(QString());
        QTest::newRow("two whole paragraphs of a page")
            << Fake{QStringLiteral("##"), {{0, 2}}, true, true,
                    {paragraph(QStringLiteral("Premier paragraphe.")), paragraph(QStringLiteral("Second."))}}
            << std::optional<QString>(QStringLiteral("Premier paragraphe.\nSecond."));
        // The parent selects both children whole, but each child's own range narrows its part: {8,
        // 19} of "Premier paragraphe." is "paragraphe.".
        QTest::newRow("paragraphs selected in part report their own part")
            << Fake{QStringLiteral("##"), {{0, 2}}, true, true,
                    {paragraph(QStringLiteral("Premier paragraphe."), {{8, 19}}),
                     paragraph(QStringLiteral("Second texte."), {{0, 6}})}}
            << std::optional<QString>(QStringLiteral("paragraphe.\nSecond"));
        // An inline child is spliced into the sentence with no line break.
        QTest::newRow("a link inside a sentence stays inline")
            << Fake{QStringLiteral("Voir # ici."), {{0, 11}}, false, true, {inlineText(QStringLiteral("la page"))}}
            << std::optional<QString>(QStringLiteral("Voir la page ici."));
        QTest::newRow("a link inside a paragraph inside the document")
            << Fake{QStringLiteral("#"), {{0, 1}}, true, true,
                    {Fake{QStringLiteral("Lire # demain"), {}, true, true, {inlineText(QStringLiteral("ceci"))}}}}
            << std::optional<QString>(QStringLiteral("Lire ceci demain"));
        // The unreadable child adds nothing, so the spaces on both sides of it remain side by
        // side.
        QTest::newRow("an image without text gives nothing")
            << Fake{QStringLiteral("Logo # fin"), {{0, 10}}, false, true, {Fake{{}, {}, false, false, {}}}}
            << std::optional<QString>(QStringLiteral("Logo  fin"));
        // Two object characters but one child, so the whole result is empty.
        QTest::newRow("an element that cannot be found: not read")
            << Fake{QStringLiteral("##"), {{0, 2}}, true, true, {paragraph(QStringLiteral("Seul."))}}
            << std::optional<QString>();
        // Text after a block child begins a new line.
        QTest::newRow("text after a paragraph starts a line")
            << Fake{QStringLiteral("#suite"), {{0, 6}}, true, true, {paragraph(QStringLiteral("Titre"))}}
            << std::optional<QString>(QStringLiteral("Titre\nsuite"));
    }
    void selection()
    {
        QFETCH(Fake, focused);
        QFETCH(std::optional<QString>, expected);
        FakeNode node(focused);
        const std::optional<QString> text = EmbeddedText::selectedText(node);
        QCOMPARE(text, expected);
        if (text)
            QVERIFY(!text->contains(QChar(EmbeddedText::kObject)));
    }

    // A page whose elements nest without end is given up, never walked for ever.
    void endlessNesting()
    {
        // Forty block wrappers around the paragraph, with only the outermost one selected.
        Fake deepest = paragraph(QStringLiteral("fond"));
        for (int i = 0; i < 40; ++i)
            deepest = Fake{QStringLiteral("#"), {}, true, true, {deepest}};
        deepest.selected = {{0, 1}};
        FakeNode node(deepest);
        QCOMPARE(EmbeddedText::selectedText(node), std::optional<QString>());
    }

    // What the user sees right before the caret, for the spacing of a dictation.
    void characterBefore_data()
    {
        // caret is an offset in the focused object's own text.
        QTest::addColumn<Fake>("focused");
        QTest::addColumn<int>("caret");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::addColumn<bool>("endOfInline");
        const auto seen = [](const char *c) { return std::optional<QString>(QString::fromUtf8(c)); };
        const Fake link = inlineText(QStringLiteral("son ami"));
        QTest::newRow("after a letter") << link << 7 << seen("i") << false;
        // At offset 0 the character is an empty string, not an empty optional.
        QTest::newRow("at the start") << link << 0 << seen("") << false;
        // Caret 6 is just past the object character at 5, so the character comes from the end of
        // the link, and the caret ends it.
        QTest::newRow("after a link") << Fake{QStringLiteral("Voir #"), {}, true, true, {link}} << 6 << seen("i") << true;
        QTest::newRow("after a link ending with a stop")
            << Fake{QStringLiteral("Voir #"), {}, true, true, {inlineText(QStringLiteral("la page."))}} << 6 << seen(".")
            << true;
        QTest::newRow("after a link inside an emphasis")
            << Fake{QStringLiteral("Voir #"), {}, true, true,
                    {Fake{QStringLiteral("le #"), {}, false, true, {inlineText(QStringLiteral("site"))}}}}
            << 6 << seen("e") << true;
        // A block child gives a line break and does not count as an inline end.
        QTest::newRow("after a paragraph") << Fake{QStringLiteral("#"), {}, true, true, {paragraph(QStringLiteral("Fin."))}}
                                           << 1 << seen("\n") << false;
        // An empty inline child gives no character but still counts as an inline end.
        QTest::newRow("after an empty element") << Fake{QStringLiteral("Voir #"), {}, true, true, {inlineText(QString())}}
                                                << 6 << seen("") << true;
        // A browser also tells the end of a link as its parent's caret before
        // the link's character, the link holding the caret at its end.
        QTest::newRow("in a link, at its end")
            << Fake{QStringLiteral("Je parle à #"), {}, true, true, {holdingCaret(link, 7)}} << 11 << seen("i") << true;
        // Caret 11 sits before the link's character, so the link's own caret 3 decides: "son ami"
        // has 'n' before offset 3.
        QTest::newRow("in a link, in its middle")
            << Fake{QStringLiteral("Je parle à #"), {}, true, true, {holdingCaret(link, 3)}} << 11 << seen("n") << false;
        // Without a caret of its own, the link is not entered, and the space before it is
        // reported.
        QTest::newRow("before a link") << Fake{QStringLiteral("Je parle à #"), {}, true, true, {link}} << 11 << seen(" ")
                                       << false;
        // Carets are followed down: the outer caret 0 points at the paragraph, whose caret 11
        // points at the link, which holds 7.
        QTest::newRow("in a paragraph, at the end of its link")
            << Fake{QStringLiteral("##"), {}, true, true,
                    {holdingCaret(Fake{QStringLiteral("Je parle à #"), {}, true, true, {holdingCaret(link, 7)}}, 11),
                     paragraph(QStringLiteral("Suite."))}}
            << 0 << seen("i") << true;
        // The paragraph holding caret 0 gives an empty string at its start.
        QTest::newRow("at the start of a paragraph")
            << Fake{QStringLiteral("##"), {}, true, true, {paragraph(QStringLiteral("Un.")), holdingCaret(paragraph(QStringLiteral("Deux.")), 0)}}
            << 1 << seen("") << false;
        // A link holding caret 0 falls back to the parent's character, the space.
        QTest::newRow("at a link's start") << Fake{QStringLiteral("Je parle à #"), {}, true, true, {holdingCaret(link, 0)}}
                                           << 11 << seen(" ") << false;
        // The object character has no child, so nothing can be told.
        QTest::newRow("an element that cannot be found")
            << Fake{QStringLiteral("Voir #"), {}, true, true, {}} << 6 << std::optional<QString>() << false;
        // Unreadable text gives no character.
        QTest::newRow("no text") << Fake{QStringLiteral("x"), {}, false, false, {}} << 1 << std::optional<QString>() << false;
    }
    void characterBefore()
    {
        QFETCH(Fake, focused);
        QFETCH(int, caret);
        QFETCH(std::optional<QString>, expected);
        QFETCH(bool, endOfInline);
        FakeNode node(focused);
        // One call gives the character, the inline-end flag and what follows.
        const EmbeddedText::Before before = EmbeddedText::characterBefore(node, caret);
        QCOMPARE(before.character, expected);
        QCOMPARE(before.endOfInline, endOfInline);
    }

    // What follows the link the caret ends, so the caret can be put out of
    // it without passing anything.
    void afterInline_data()
    {
        QTest::addColumn<Fake>("focused");
        QTest::addColumn<int>("caret");
        QTest::addColumn<std::optional<QString>>("after");
        const auto seen = [](const char *c) { return std::optional<QString>(QString::fromUtf8(c)); };
        const Fake link = inlineText(QStringLiteral("son ami"));
        // Nothing follows a link that ends the text, so the result is an empty string.
        QTest::newRow("past a link ending the text") << Fake{QStringLiteral("Voir #"), {}, true, true, {link}} << 6
                                                     << seen("");
        QTest::newRow("past a link, text after") << Fake{QStringLiteral("Voir # hier"), {}, true, true, {link}} << 6
                                                 << seen(" ");
        QTest::newRow("in a link at its end, text after")
            << Fake{QStringLiteral("Je parle à # hier"), {}, true, true, {holdingCaret(link, 7)}} << 11 << seen(" ");
        QTest::newRow("in a link at its end, line break after")
            << Fake{QStringLiteral("Je parle à #\nSuite"), {}, true, true, {holdingCaret(link, 7)}} << 11 << seen("\n");
        // A paragraph after the link is reported as a line break.
        QTest::newRow("past a link, a paragraph after")
            << Fake{QStringLiteral("Voir ##"), {}, true, true, {link, paragraph(QStringLiteral("Suite."))}} << 6 << seen("\n");
        // A following link is reported as its object character, without looking into it.
        QTest::newRow("past a link, another link after")
            << Fake{QStringLiteral("Voir ##"), {}, true, true, {link, link}} << 6 << seen("\uFFFC");
        // The caret ends an emphasis that itself ends in a link, and the "." after the emphasis is
        // what follows.
        QTest::newRow("past an emphasis ending in a link, text after")
            << Fake{QStringLiteral("Voir #."), {}, true, true, {Fake{QStringLiteral("le #"), {}, false, true, {link}}}}
            << 6 << seen(".");
        // Looked up inside the paragraph that holds the caret, where the link ends the text, so
        // the next paragraph is not reached.
        QTest::newRow("in a paragraph, at the end of its link")
            << Fake{QStringLiteral("##"), {}, true, true,
                    {holdingCaret(Fake{QStringLiteral("Je parle à #"), {}, true, true, {holdingCaret(link, 7)}}, 11),
                     paragraph(QStringLiteral("Suite."))}}
            << 0 << seen("");
        // A caret in the middle of a link ends no inline element, so there is nothing to report.
        QTest::newRow("in a link, in its middle")
            << Fake{QStringLiteral("Je parle à # hier"), {}, true, true, {holdingCaret(link, 3)}} << 11
            << std::optional<QString>();
        QTest::newRow("after a letter") << link << 7 << std::optional<QString>();
    }
    void afterInline()
    {
        QFETCH(Fake, focused);
        QFETCH(int, caret);
        QFETCH(std::optional<QString>, after);
        FakeNode node(focused);
        // Only the afterInline part of the result is checked here.
        QCOMPARE(EmbeddedText::characterBefore(node, caret).afterInline, after);
    }
};

QTEST_APPLESS_MAIN(TestEmbeddedText)
#include "tst_embeddedtext.moc"
