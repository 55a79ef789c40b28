/*
 * Tests for RichReplace, which maps an edited plain-text copy of a formatted selection back onto
 * the selection's HTML. The `office` helper loads saved copies from an office suite: `.html` files
 * go through `RichReplace::decode` and `.txt` files are read as UTF-8. Several slots chain the
 * library's functions the way a paste would. `withoutLabels` first strips list labels from the
 * plain text, and its result is then the `before` text given to `replace` and `obstacle`. The
 * other slots check `typedSpaces`, `decode` and `fromPlain` on their own. Each slot is a Qt
 * data-driven test, so a `_data` slot fills the rows that its partner slot then fetches.
 */
#include "text/RichReplace.h"

#include <QFile>
#include <QTest>

// An office suite's real copy of a selection (tests/text/office): its HTML
// and its plain text.
static QString office(const QString &name)
{
    // The source-directory macro is joined to the literal at compile time, so it must expand to a
    // string literal; a missing fixture stops the whole run through qFatal instead of failing a
    // single row.
    QFile file(QStringLiteral(OMBRY_SOURCE_DIR "/tests/text/office/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    const QByteArray bytes = file.readAll();
    // Only `.html` fixtures go through decode, so the same byte handling as a real clipboard
    // (marks, trailing NUL) applies to them, while `.txt` fixtures are taken as plain UTF-8.
    return name.endsWith(QLatin1String(".html")) ? RichReplace::decode(bytes) : QString::fromUtf8(bytes);
}

// A formatted selection replaced word by word: the words left unchanged keep
// their formatting, the changed ones take the formatting of what they replace.
class TestRichReplace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replace_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // A QVariant lets one column hold either an expected HTML string or "no rich result";
        // replace() returns std::nullopt for the invalid case.
        QTest::addColumn<QVariant>("expected"); // invalid: the plain text goes alone

        // A default-constructed QVariant is invalid, which marks rows whose expected result is
        // std::nullopt.
        const QVariant plain;
        const auto v = [](const char *text) { return QVariant(QString::fromUtf8(text)); };
        QTest::newRow("bold kept around an unchanged word")
            << "<meta charset='utf-8'><b>chat noir</b> est aller a la " << " chat noir est aller a la "
            << " chat noir est allé à la " << v("<meta charset='utf-8'><b>chat noir</b> est allé à la ");
        // An office suite's copy: a page of its own around the words, the
        // selection's outer blanks left out.
        const QString office = QStringLiteral(
            "<!DOCTYPE html>\n<html>\n<head>\n\t<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/>\n"
            "\t<title></title>\n\t<meta name=\"generator\" content=\"LibreOffice 7.4.7.2 (Linux)\"/>\n"
            "\t<style type=\"text/css\">p { line-height: 115% }</style>\n</head>\n<body lang=\"fr-FR\" dir=\"ltr\">"
            "<p style=\"margin-bottom: 0in\">\n%1<b>chat noir</b><span style=\"font-weight: normal\"> est aller a la</span></p>\n"
            "</body>\n</html>");
        // The expected office output is the input page with its newlines, tabs and the `<p>`
        // wrapper removed; the span is left open so that `words` supplies its text and its
        // `</span>`. Only `%1` is replaced, because the `%` in `115% }` is not followed by a
        // digit.
        const auto officeWith = [](const QString &words) {
            return QVariant(QStringLiteral(
                "<!DOCTYPE html><html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/>"
                "<title></title><meta name=\"generator\" content=\"LibreOffice 7.4.7.2 (Linux)\"/>"
                "<style type=\"text/css\">p { line-height: 115% }</style></head><body lang=\"fr-FR\" dir=\"ltr\">"
                "<b>chat noir</b><span style=\"font-weight: normal\">%1</body></html>").arg(words));
        };
        // The `before` text here has a trailing blank but no leading one, like the office copy,
        // and the blank survives inside the unbolded span.
        QTest::newRow("office copy: one line stays one line, its trailing blank kept")
            << office.arg(QString()) << "chat noir est aller a la " << "chat noir est allé à la "
            << officeWith(QStringLiteral(" est allé à la </span>"));
        QTest::newRow("office copy of words alone") << office.arg(QString()) << "chat noir est aller a la"
                                                    << "chat noir est allé à la"
                                                    << officeWith(QStringLiteral(" est allé à la</span>"));
        // The HTML holds a leading space inside the paragraph, yet the expected output has none,
        // because that space is sent as a typed key (see typedSpaces) rather than through the
        // HTML.
        QTest::newRow("office copy with a leading space, left to be typed")
            << office.arg(QStringLiteral(" ")) << " chat noir est aller a la " << " chat noir est allé à la "
            << officeWith(QStringLiteral(" est allé à la </span>"));
        // A leading tab cannot be typed back the way a space is, so replace() gives up and the
        // plain text goes alone.
        QTest::newRow("office copy with a leading tab, which its paste would drop")
            << office.arg(QString()) << "\tchat noir est aller a la" << "\tchat noir est allé à la" << plain;
        // When the text spans several lines, the `<p>` blocks stay and each line maps onto its own
        // paragraph.
        QTest::newRow("paragraphs kept across lines")
            << "<p><b>Un</b> chat</p><p>deux chien</p>" << "Un chat\ndeux chien" << "Un chat\ndeux chiens"
            << v("<p><b>Un</b> chat</p><p>deux chiens</p>");
        // When a single line is copied, the enclosing block element is dropped, so pasting does
        // not add a paragraph break.
        QTest::newRow("one line copied inside its paragraph") << "<div><b>chat</b> noire</div>" << "chat noire"
                                                               << "chat noir" << v("<b>chat</b> noir");
        QTest::newRow("a changed word inside bold stays bold")
            << "Le <b>chat noire</b> dort" << "Le chat noire dort" << "Le chat noir dort"
            << v("Le <b>chat noir</b> dort");
        QTest::newRow("italic and link around unchanged words")
            << "<i>Hier</i> je suis aller chez <a href=\"https://exemple.fr/?a=1&amp;b=2\">mon ami</a>."
            << "Hier je suis aller chez mon ami." << "Hier je suis allé chez mon ami."
            << v("<i>Hier</i> je suis allé chez <a href=\"https://exemple.fr/?a=1&amp;b=2\">mon ami</a>.");
        // Entities are decoded for matching against the plain text, but unchanged words keep their
        // original entity spelling.
        QTest::newRow("entities decoded to match, kept where unchanged")
            << "l&rsquo;ami &amp; moi sommes aller" << "l’ami & moi sommes aller" << "l’ami & moi sommes allés"
            << v("l&rsquo;ami &amp; moi sommes allés");
        QTest::newRow("a new word with a markup character is escaped")
            << "<b>a</b> b" << "a b" << "a < b" << v("<b>a</b> &lt; b");
        QTest::newRow("nested tags, change in the inner one")
            << "<p><span style=\"color:red\">un <em>tres</em> beau</span> jour</p>" << "un tres beau jour"
            << "un très beau jour" << v("<span style=\"color:red\">un <em>très</em> beau</span> jour");
        // The new word `chevaux` replaces all of `chevals`, which was split by `</b>`, and the
        // whole word takes the bold of its first part `ch`.
        QTest::newRow("a word split by a tag, changed: the first part's formatting")
            << "<b>ch</b>evals sont la" << "chevals sont la" << "chevaux sont là"
            << v("<b>chevaux</b> sont là");
        // One of the two `est` is removed together with a space, and the surviving one keeps the
        // bold.
        QTest::newRow("a word removed with its space")
            << "il <b>est</b> est parti" << "il est est parti" << "il est parti" << v("il <b>est</b> parti");
        // The added `vite,` has no word of its own to replace, so it joins the bold of the
        // following `vite`.
        QTest::newRow("a word added takes the formatting of the word after it")
            << "<b>vite</b> viens" << "vite viens" << "vite, vite viens" << v("<b>vite, vite</b> viens");
        // With no word after it, the added `demain` joins the italic of the word before it.
        QTest::newRow("a word added at the end") << "il <i>vient</i>" << "il vient" << "il vient demain"
                                                  << v("il <i>vient demain</i>");
        // `qu'il` replaces the unformatted `il` and takes its place, not the italic of the
        // preceding `pense`.
        QTest::newRow("a changed word takes the place of the one it replaces")
            << "je <i>pense</i> il viendra" << "je pense il viendra" << "je pense qu'il viendra"
            << v("je <i>pense</i> qu'il viendra");
        QTest::newRow("paragraphs: block tags separate words")
            << "<p>Un mot</p><p>deux motz</p>" << "Un mot\ndeux motz" << "Un mot\ndeux mots"
            << v("<p>Un mot</p><p>deux mots</p>");
        // The style element and the fragment comments pass through unchanged and give no words to
        // match.
        QTest::newRow("comments and styles are not text")
            << "<style>b{x:1}</style><!--StartFragment-->cest <b>bien</b><!--EndFragment-->" << "cest bien"
            << "c'est bien" << v("<style>b{x:1}</style><!--StartFragment-->c'est <b>bien</b><!--EndFragment-->");
        // `&nbsp;` decodes to U+00A0, which matches the `before` text; the separator is unchanged,
        // so it keeps its entity even though `after` uses a plain space.
        QTest::newRow("non-breaking space between words") << "deux&nbsp;chat" << "deux\u00A0chat" << "deux chats"
                                                          << v("deux&nbsp;chats");
        // Each of these rows must fall back to plain text: the HTML does not match `before`, no
        // word is left unchanged, a line break is added, or there is no HTML at all.
        QTest::newRow("HTML of other words: plain") << "<b>autre chose</b>" << "chat noir" << "chats noirs" << plain;
        QTest::newRow("every word changed: plain") << "<b>the cat</b>" << "the cat" << "le chat" << plain;
        QTest::newRow("a line break added: plain") << "<b>un</b> deux trois" << "un deux trois"
                                                   << "un deux\ntrois" << plain;
        QTest::newRow("empty HTML: plain") << "" << "un mot" << "un mots" << plain;
    }
    void replace()
    {
        QFETCH(QString, html);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QVariant, expected);
        // The expected column is turned into the same std::optional type, so a single QCOMPARE
        // covers both the rich and the plain outcome.
        const std::optional<QString> got = RichReplace::replace(html, before, after);
        QCOMPARE(got, expected.isValid() ? std::optional<QString>(expected.toString()) : std::nullopt);
    }

    // Which leading spaces go as keys: only those an office suite's HTML
    // leaves out, and only when the paste has something after them.
    void typedSpaces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("typed");
        // The generator meta tag is the only difference between the two HTML samples, and it
        // decides whether leading spaces count as typed.
        const QString office = QStringLiteral("<meta name=\"generator\" content=\"LibreOffice 7.4.7.2 (Linux)\"/><b>chat</b> noir");
        const QString browser = QStringLiteral("<meta charset='utf-8'> <b>chat</b> noir");
        // One or two leading spaces before a word count as typed keys, because the office HTML has
        // no blank before `<b>chat</b>`.
        QTest::newRow("office HTML, one leading space") << " chat noir" << office << 1;
        QTest::newRow("office HTML, two leading spaces") << "  chat noir" << office << 2;
        QTest::newRow("office HTML, no leading blank") << "chat noir " << office << 0;
        // A tab after the space stops the count at zero, and so does text that is only spaces or
        // that has its blank at the end.
        QTest::newRow("office HTML, a space before a tab") << " \tchat noir" << office << 0;
        QTest::newRow("office HTML, spaces alone") << "  " << office << 0;
        // A browser's HTML already contains the leading blank, so nothing has to be typed.
        QTest::newRow("a browser's HTML keeps its own blank") << " chat noir" << browser << 0;
        // fromPlain writes a leading space as `&nbsp;` (see fromPlain_data), so its HTML already
        // carries the space and nothing is typed.
        QTest::newRow("a dictation after a link, as HTML") << " Troisième morceau." << RichReplace::fromPlain(QStringLiteral(" Troisième morceau.")) << 0;
        QTest::newRow("plain text") << " chat noir" << "" << 0;
    }
    void typedSpaces()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QFETCH(int, typed);
        QCOMPARE(RichReplace::typedSpaces(text, html), qsizetype(typed));
    }

    // An office suite writes its list labels into the plain text of a copy,
    // not into its HTML: they are no words of the selection.
    void withoutLabels_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("bare");
        // Each fixture name gives a pair of files, the HTML copy and its plain text, loaded
        // together.
        const auto copy = [](const char *name) {
            return std::pair{office(QString::fromLatin1(name) + QStringLiteral(".html")),
                             office(QString::fromLatin1(name) + QStringLiteral(".txt"))};
        };
        const auto row = [&](const char *tag, const char *name, const QString &bare) {
            const auto [html, plain] = copy(name);
            QTest::newRow(tag) << html << plain << bare;
        };
        row("whole items", "list-whole-items",
            QStringLiteral("acheter du pain a la boulangerie\nprendre le journal du matin"));
        row("middle of one item to the middle of the next", "list-middle-to-middle",
            QStringLiteral("pain a la boulangerie\nprendre le j"));
        row("three items", "list-three-items",
            QStringLiteral("acheter du pain a la boulangerie\nprendre le journal du matin\napeler le plombier demain"));
        row("paragraphs outside a list", "two-paragraphs-middle",
            QStringLiteral("tres longtemps dans la foret.\nLe vent soufflait tres"));
        const QString officeHead = QStringLiteral("<meta name=\"generator\" content=\"LibreOffice 7.4.7.2 (Linux)\"/>");
        // The office HTML has no list here, so a bullet in the plain text is part of the words and
        // stays.
        QTest::newRow("a bullet typed in a paragraph stays")
            << officeHead + QStringLiteral("<p>\u2022 point un</p>") << QStringLiteral("\u2022 point un")
            << QStringLiteral("\u2022 point un");
        // The office label `    •` is removed, but the `1.` typed inside the item's paragraph is
        // kept as text.
        QTest::newRow("a typed number in an item keeps its number")
            << officeHead + QStringLiteral("<ul><li><p>1. étape</p></ul>") << QStringLiteral("    \u2022 1. étape")
            << QStringLiteral("1. étape");
        // Without the office generator tag, the plain text is returned unchanged even when the
        // HTML holds a list.
        QTest::newRow("a browser's copy is left as it is")
            << QStringLiteral("<meta charset='utf-8'><ul><li>point un</li></ul>") << QStringLiteral("\u2022 point un")
            << QStringLiteral("\u2022 point un");
    }
    void withoutLabels()
    {
        QFETCH(QString, html);
        QFETCH(QString, plain);
        QFETCH(QString, bare);
        QCOMPARE(RichReplace::withoutLabels(plain, html), bare);
    }

    // What a paste over the selection would destroy leaves the document as it
    // is; everything else may be replaced.
    void obstacle_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("before");
        // The expected reason is compared as text, and an empty string stands for std::nullopt.
        QTest::addColumn<QString>("why"); // empty: none
        // Each fixture is run through withoutLabels first, so obstacle sees the same `before` text
        // that a real paste would pass to it.
        for (const auto &[name, why] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"footnote", "une note de bas de page"},
                 {"page-field", "un champ ou un objet"},
                 {"link-to-end", "de la mise en forme sur plusieurs paragraphes"},
                 {"link-and-bold", ""},
                 {"two-paragraphs-middle", ""},
                 {"list-whole-items", ""},
                 {"last-paragraph-to-end", ""}}) {
            const QString html = office(QString::fromLatin1(name) + QStringLiteral(".html"));
            QTest::newRow(name) << html
                                << RichReplace::withoutLabels(office(QString::fromLatin1(name) + QStringLiteral(".txt")), html)
                                << QString::fromUtf8(why);
        }
        // U+FFFC in the plain text is enough to find an object, even with no HTML at all.
        QTest::newRow("an object read as its replacement character, no HTML")
            << QString() << QStringLiteral("voir \uFFFC ci-dessous") << QStringLiteral("un objet");
        QTest::newRow("a field in another suite's HTML")
            << QStringLiteral("<p>page <sdfield type=PAGE>3</sdfield></p>") << QStringLiteral("page 3")
            << QStringLiteral("un champ");
        // A browser's paragraphs with a link are not an obstacle, unlike the office fixture
        // `link-to-end`.
        QTest::newRow("a browser's paragraphs with a link")
            << QStringLiteral("<p>un <a href=\"https://exemple.fr/\">lien</a></p><p>deux</p>") << QStringLiteral("un lien\ndeux")
            << QString();
    }
    void obstacle()
    {
        QFETCH(QString, html);
        QFETCH(QString, before);
        QFETCH(QString, why);
        QCOMPARE(RichReplace::obstacle(html, before), why.isEmpty() ? std::nullopt : std::optional<QString>(why));
    }

    // An office suite's copy replaced: one paragraph keeps its formatting and
    // stays one paragraph (no break, no empty one after it); several go as
    // plain text, which keeps their styles and list items.
    void officeReplace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("after");
        // An empty list means replace() must return std::nullopt; otherwise every listed piece
        // must appear in its HTML.
        QTest::addColumn<QStringList>("kept"); // in the HTML; empty list: plain text
        QTest::newRow("two paragraphs: plain") << "two-paragraphs-middle"
                                               << "très longtemps dans la forêt.\nLe vent soufflait très" << QStringList();
        QTest::newRow("list items: plain") << "list-whole-items"
                                           << "Acheter du pain à la boulangerie\nPrendre le journal du matin"
                                           << QStringList();
        QTest::newRow("link and bold in one paragraph")
            << "link-and-bold" << "Consultez le site officiel pour les détails du projet."
            << QStringList{QStringLiteral("<a href=\"https://exemple.fr/\">site officiel</a>"),
                           QStringLiteral("détails du <b>projet</b>.</body></html>")};
        QTest::newRow("last paragraph to the end of the document")
            << "last-paragraph-to-end" << "Fin du document avec une faute corrigée."
            << QStringList{QStringLiteral("une faute corrigée.</body></html>")};
    }
    void officeReplace()
    {
        QFETCH(QString, name);
        QFETCH(QString, after);
        QFETCH(QStringList, kept);
        const QString html = office(name + QStringLiteral(".html"));
        const QString before = RichReplace::withoutLabels(office(name + QStringLiteral(".txt")), html);
        const std::optional<QString> got = RichReplace::replace(html, before, after);
        // This comparison checks the rich/plain choice first, so that a wrong choice fails here
        // instead of at the piece checks.
        QCOMPARE(got.has_value(), !kept.isEmpty());
        if (!got)
            return;
        for (const QString &piece : kept)
            QVERIFY2(got->contains(piece), qPrintable(*got));
        // A paragraph element around the words would end in a paragraph break.
        QVERIFY2(!got->contains(QLatin1String("<p")) && !got->contains(QLatin1String("</p>")), qPrintable(*got));
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTF-8") << QByteArray("<b>é</b>") << QStringLiteral("<b>é</b>");
        // The explicit size 10 keeps the NUL inside the array (3 + 2 bytes for é + 4 + 1), whereas
        // the one-argument constructor would stop at the NUL; decode must drop it.
        QTest::newRow("terminating NUL") << QByteArray("<b>é</b>\0", 10) << QStringLiteral("<b>é</b>");
        // The leading byte-order mark must switch decoding to UTF-16, and the expected text holds
        // only what these ten bytes encode.
        QTest::newRow("UTF-16 with its mark") << QByteArray("\xFF\xFE<\0b\0>\0\xE9\0", 10) << QStringLiteral("<b>é");
    }
    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(RichReplace::decode(bytes), text);
    }

    // A dictation pasted as HTML shows what its plain text shows.
    void fromPlain_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("body");
        QTest::newRow("separating space") << QStringLiteral(" Troisième morceau.") << QStringLiteral("&nbsp;Troisième morceau.");
        QTest::newRow("markup characters") << QStringLiteral("a < b & c > \"d\"")
                                           << QStringLiteral("a &lt; b &amp; c &gt; &quot;d&quot;");
        // In a run of spaces, the first stays plain and the next becomes `&nbsp;`, and a trailing
        // space also becomes `&nbsp;`, so none of them collapses when rendered.
        QTest::newRow("run of spaces and a trailing one") << QStringLiteral("a  b ") << QStringLiteral("a &nbsp;b&nbsp;");
        // CRLF, lone CR and lone LF each become exactly one `<br>`, and a space starting the next
        // line becomes `&nbsp;`.
        QTest::newRow("line breaks") << QStringLiteral("Un.\n Deux.\r\nTrois.\rQuatre.")
                                     << QStringLiteral("Un.<br>&nbsp;Deux.<br>Trois.<br>Quatre.");
        QTest::newRow("emoji") << QStringLiteral("🎉 ok") << QStringLiteral("🎉 ok");
    }
    void fromPlain()
    {
        QFETCH(QString, text);
        QFETCH(QString, body);
        // Every result starts with the UTF-8 charset meta tag, so the rows list only the body that
        // follows it.
        QCOMPARE(RichReplace::fromPlain(text), QStringLiteral("<meta charset=\"utf-8\">") + body);
    }
};

// The tests need no QApplication, so the appless main runs the slots with no application object.
QTEST_APPLESS_MAIN(TestRichReplace)
#include "tst_richreplace.moc"
