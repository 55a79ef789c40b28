/*
 * Checks three string helpers of the dictation road, one data table each. separated decides
 * whether a dictation gets a leading blank from the character before the cursor. htmlAfterInline
 * builds the HTML pasted just after an inline element and turns its edge blanks into non-breaking
 * entities. checkedRewrite returns a rewrite or throws TooLongError when it is too long for its
 * transcript. Each _data slot fills rows that its twin slot fetches and checks with a single call.
 */
#include "dictation/ProcessingRoad.h"
#include "engines/EngineError.h"

#include <QTest>

// A dictation pasted right after a word is not glued to it.
class TestRoadSeparation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void separated_data()
    {
        // An empty optional means the character before the cursor could not be read; the last row
        // expects the text unchanged then.
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString dictated = QStringLiteral("Troisième point.");
        // Letters, digits, a full stop and a closing guillemet all get one blank put in front of
        // the dictation.
        QTest::newRow("after a letter") << std::optional<QString>(QStringLiteral("t")) << dictated << " Troisième point.";
        QTest::newRow("after a digit") << std::optional<QString>(QStringLiteral("2")) << dictated << " Troisième point.";
        QTest::newRow("after a full stop") << std::optional<QString>(QStringLiteral(".")) << dictated << " Troisième point.";
        QTest::newRow("after a closing guillemet") << std::optional<QString>(QStringLiteral("»")) << dictated << " Troisième point.";
        // A space, line break or opening bracket already separates, so the text is kept as it is.
        QTest::newRow("after a space") << std::optional<QString>(QStringLiteral(" ")) << dictated << dictated;
        QTest::newRow("after a line break") << std::optional<QString>(QStringLiteral("\n")) << dictated << dictated;
        QTest::newRow("after an opening bracket") << std::optional<QString>(QStringLiteral("(")) << dictated << dictated;
        // Punctuation that opens the dictation stays glued even after a letter: ", puis" gains no
        // blank.
        QTest::newRow("text starting with a comma") << std::optional<QString>(QStringLiteral("t")) << ", puis" << ", puis";
        QTest::newRow("unknown: as it is") << std::optional<QString>() << dictated << dictated;
    }
    void separated()
    {
        QFETCH(std::optional<QString>, before);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Road::separated(text, before), expected);
    }

    // After a link, a browser takes the HTML past it and drops the blank that
    // followed it: the HTML brings its own.
    void htmlAfterInline_data()
    {
        // When false, the row expects an empty QString, meaning no HTML is built for that paste.
        QTest::addColumn<bool>("endOfInline");
        QTest::addColumn<std::optional<QString>>("after");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Every HTML answer starts with this charset declaration before the text.
        const QString meta = QStringLiteral("<meta charset=\"utf-8\">");
        const QString dictated = QStringLiteral(" Dicté.");
        QTest::newRow("not after an element") << false << std::optional<QString>(QStringLiteral(" ")) << dictated << QString();
        // An empty QString (nothing after the element) and an empty optional (unknown) both give
        // no trailing entity.
        QTest::newRow("element ends the line") << true << std::optional<QString>(QString()) << dictated << meta + "&nbsp;Dicté.";
        QTest::newRow("line break after it") << true << std::optional<QString>(QStringLiteral("\n")) << dictated << meta + "&nbsp;Dicté.";
        // A space or tab after the element adds a trailing &nbsp;, standing for the blank the
        // browser drops; the dictation's own leading blank also becomes &nbsp;.
        QTest::newRow("space after it") << true << std::optional<QString>(QStringLiteral(" ")) << dictated << meta + "&nbsp;Dicté.&nbsp;";
        QTest::newRow("tab after it") << true << std::optional<QString>(QStringLiteral("\t")) << dictated << meta + "&nbsp;Dicté.&nbsp;";
        QTest::newRow("comma after it") << true << std::optional<QString>(QStringLiteral(",")) << dictated << meta + "&nbsp;Dicté.";
        QTest::newRow("unknown after it") << true << std::optional<QString>() << dictated << meta + "&nbsp;Dicté.";
        // The text's own trailing space and the blank after the element yield a single &nbsp;, not
        // two.
        QTest::newRow("text ending with a space") << true << std::optional<QString>(QStringLiteral(" ")) << " Dicté. "
                                                  << meta + "&nbsp;Dicté.&nbsp;";
    }
    void htmlAfterInline()
    {
        QFETCH(bool, endOfInline);
        QFETCH(std::optional<QString>, after);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        Accessibility::FocusRead target;
        target.endOfInline = endOfInline;
        target.afterInline = after;
        QCOMPARE(Road::htmlAfterInline(text, target), expected);
    }

    // A rewrite that runs on far past the transcript is not pasted nor kept.
    void checkedRewrite_data()
    {
        QTest::addColumn<qsizetype>("transcript");
        QTest::addColumn<qsizetype>("rewrite");
        QTest::addColumn<bool>("taken");
        // The rows bound the rule: 1000 to 3200 is taken and 3201 is not, while 5 to 200 is taken,
        // so short transcripts get a floor above a plain multiple of their length.
        QTest::newRow("a clean-up") << qsizetype(100) << qsizetype(110) << true;
        QTest::newRow("a short transcript made a sentence") << qsizetype(5) << qsizetype(200) << true;
        QTest::newRow("at the bound") << qsizetype(1000) << qsizetype(3200) << true;
        QTest::newRow("past the bound") << qsizetype(1000) << qsizetype(3201) << false;
        // 20 << 20 is 20971520 characters.
        QTest::newRow("20 MB") << qsizetype(400) << qsizetype(20 << 20) << false;
    }
    void checkedRewrite()
    {
        QFETCH(qsizetype, transcript);
        QFETCH(qsizetype, rewrite);
        QFETCH(bool, taken);
        // Only the lengths matter, so both strings are one letter repeated.
        const QString heard(transcript, QLatin1Char('a'));
        const QString answer(rewrite, QLatin1Char('b'));
        try {
            // When checkedRewrite throws, neither this compare nor QVERIFY(taken) runs and the
            // catch checks the row instead.
            QCOMPARE(Road::checkedRewrite(heard, answer, QStringLiteral("Reformulation")), answer);
            QVERIFY(taken);
        } catch (const TooLongError &error) {
            QVERIFY(!taken);
            QCOMPARE(error.description(), QStringLiteral("Reformulation : réponse trop longue, ignorée"));
        }
    }
};

// No QApplication is made: the helpers only work on strings.
QTEST_APPLESS_MAIN(TestRoadSeparation)
#include "tst_road_separation.moc"
