/*
 * Replays a paste of 31 characters against PasteCheck::judge, adding the field's reads one at a
 * time while judge asks to read again, and checks how many reads were used and the report line.
 * Each read names the focused element and an optional character count, which judge compares with
 * the count before the paste. An empty line means no verdict is reported: the reads ran out, the
 * focus moved, the count fell, or a count or element was missing.
 */
#include "dictation/PasteCheck.h"

#include <QTest>

// Whether a field kept the whole of a paste, told by its character count
// before the paste and as read again after it.
class TestPasteCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // `reads`: "element:count" (":" alone for a read without a count), fed one
    // at a time as the paster reads them, until a verdict or the bound.
    void verdict_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<int>("used");
        QTest::addColumn<QString>("line");
        // 5 before plus 31 sent is 36; two equal reads settle it as a full paste.
        QTest::newRow("all kept") << "f:5" << QStringList{"f:36", "f:36"} << 2
                                  << "collage vérifié: 31 caractères dans le champ";
        // 25 minus 5 is 20 of the 31 kept, steady for two reads, so the paste is reported as
        // partial.
        QTest::newRow("a length limit") << "f:5" << QStringList{"f:25", "f:25"} << 2
                                        << "collé en partie: le champ n'a gardé que 20 des 31 caractères";
        // 12 is still moving; 20 read twice settles, using three reads.
        QTest::newRow("settles after a read") << "f:0" << QStringList{"f:12", "f:20", "f:20"} << 3
                                              << "collé en partie: le champ n'a gardé que 20 des 31 caractères";
        // A count stuck at 40 uses every allowed read and ends with no line.
        QTest::newRow("count never moved") << "f:40" << QStringList(PasteCheck::kReads, QStringLiteral("f:40"))
                                           << PasteCheck::kReads << "";
        QTest::newRow("unchanged, then grows") << "f:4" << QStringList{"f:4", "f:4", "f:35", "f:35"} << 4
                                               << "collage vérifié: 31 caractères dans le champ";
        // 45 is more than 0 + 31; extra text counts as all kept, and the line reports the 31 sent.
        QTest::newRow("more than sent (completion)") << "f:0" << QStringList{"f:45", "f:45"} << 2
                                                     << "collage vérifié: 31 caractères dans le champ";
        QTest::newRow("never settles") << "f:0"
                                       << QStringList{"f:1", "f:2", "f:3", "f:4", "f:5", "f:6", "f:7", "f:8", "f:9"}
                                       << PasteCheck::kReads << "";
        // A different element at the first read ends the check at once.
        QTest::newRow("focus moved") << "f:5" << QStringList{"g:12", "g:12"} << 1 << "";
        QTest::newRow("focus moved once settled") << "f:5" << QStringList{"f:20", "g:20"} << 2 << "";
        QTest::newRow("shrank") << "f:50" << QStringList{"f:10", "f:10"} << 2 << "";
        // A read without a count ends the check after that read.
        QTest::newRow("no count after") << "f:5" << QStringList{"f:", "f:"} << 1 << "";
        // Without a count or an element before the paste, judge stops before any read.
        QTest::newRow("no count before") << "f:" << QStringList{"f:36", "f:36"} << 0 << "";
        QTest::newRow("element unknown") << ":5" << QStringList{":36", ":36"} << 0 << "";
    }
    void verdict()
    {
        QFETCH(QString, before);
        QFETCH(QStringList, reads);
        QFETCH(int, used);
        QFETCH(QString, line);
        // Splits at the first colon; an empty count part becomes no count.
        const auto read = [](const QString &text) {
            const QString count = text.section(QLatin1Char(':'), 1);
            return PasteCheck::Read{text.section(QLatin1Char(':'), 0, 0),
                                    count.isEmpty() ? std::nullopt : std::optional<int>(count.toInt())};
        };
        const int sent = 31;
        QList<PasteCheck::Read> after;
        // judge is called again with the whole list each time, so it sees every read so far; the
        // loop stops at kReads.
        PasteCheck::Verdict verdict = PasteCheck::judge(read(before), sent, after);
        while (verdict.step == PasteCheck::Step::ReadAgain && after.size() < PasteCheck::kReads) {
            after.append(read(reads.at(after.size())));
            verdict = PasteCheck::judge(read(before), sent, after);
        }
        QCOMPARE(after.size(), used);
        QCOMPARE(PasteCheck::line(verdict), line);
    }
};

QTEST_APPLESS_MAIN(TestPasteCheck)
#include "tst_paste_check.moc"
