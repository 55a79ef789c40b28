// Cost of what the corrector page derives from a result: the text to copy with the
// ignored fixes put back and the ranges to highlight, and the frequent mistakes.
#include "pages/CorrectorLists.h"
#include "pages/CorrectorText.h"
#include "model/Store.h"
#include "support/TestEnv.h"
#include "text/Analyzer.h"
#include "BenchTiming.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cstdio>

namespace {

using BenchTiming::medianMs;

// These 20 words are drawn at random to build the texts and the fixes.
const QStringList kVocabulary = {
    QStringLiteral("je"),     QStringLiteral("suis"),   QStringLiteral("allé"),  QStringLiteral("a"),
    QStringLiteral("la"),     QStringLiteral("plage"),  QStringLiteral("hier"),  QStringLiteral("soir"),
    QStringLiteral("avec"),   QStringLiteral("mes"),    QStringLiteral("amis"),  QStringLiteral("et"),
    QStringLiteral("nous"),   QStringLiteral("avons"),  QStringLiteral("mangé"), QStringLiteral("des"),
    QStringLiteral("glaces"), QStringLiteral("maison"), QStringLiteral("ça"),    QStringLiteral("travail"),
};

} // namespace

int main(int argc, char *argv[])
{
    TestEnv::isolate();
    QCoreApplication app(argc, argv);
    // A fixed seed makes every run build the same texts and records, so figures from one run to
    // the next can be compared.
    QRandomGenerator rng(7);

    // 1,500 words, one in ten changed: 150 fixes, half of them ignored.
    QStringList original;
    for (int i = 0; i < 1500; ++i)
        original.append(kVocabulary[rng.bounded(int(kVocabulary.size()))]);
    QStringList corrected = original;
    // Changes the words at indices 5, 15, …, 1495, which is 150 words, by appending "é".
    for (int i = 5; i < corrected.size(); i += 10)
        corrected[i] = corrected[i] + QStringLiteral("é");
    const Analysis analysis{corrected.join(QLatin1Char(' ')),
                            Analyzer::diff(original.join(QLatin1Char(' ')), corrected.join(QLatin1Char(' ')))};
    QSet<QUuid> ignored;
    // Every other fix by index (0, 2, 4, …) is marked ignored; 150 fixes give 75.
    for (qsizetype k = 0; k < analysis.fixes.size(); k += 2)
        ignored.insert(analysis.fixes[k].id);
    CorrectorText::Rendered rendered;
    // medianMs sorts its 21 timings and takes index 10.
    const double renderMs = medianMs(21, [&] { rendered = CorrectorText::render(analysis, ignored); });
    std::printf("final text and highlights, 1500 words, %lld fixes (%lld ignored): %.3f ms (median of 21; budget 5 ms)%s\n",
                qlonglong(analysis.fixes.size()), qlonglong(ignored.size()), renderMs, BenchTiming::overGoal(renderMs > 5));

    // 2,000 records of 1 to 8 fixes each.
    QList<CorrectionRecord> records;
    for (int r = 0; r < 2000; ++r) {
        CorrectionRecord record;
        record.action = QStringLiteral("Corriger");
        // rng.bounded(8) returns 0 to 7, so each record gets 1 to 8 fixes.
        const int n = 1 + rng.bounded(8);
        for (int k = 0; k < n; ++k) {
            Fix fix;
            fix.original = kVocabulary[rng.bounded(int(kVocabulary.size()))];
            // Each correction is the word plus "s", so with 20 words there are at most 20 distinct
            // pairs, and frequentMistakes sees many repeats to count.
            fix.correction = fix.original + QStringLiteral("s");
            fix.kind = QStringLiteral("accord");
            record.fixes.append(fix);
        }
        records.append(record);
    }
    qsizetype found = 0;
    const double mistakesMs = medianMs(21, [&] { found = CorrectorText::frequentMistakes(records).size(); });
    std::printf("frequent mistakes over %lld records: %.3f ms (median of 21; budget 25 ms)%s, %lld shown\n",
                qlonglong(records.size()), mistakesMs, BenchTiming::overGoal(mistakesMs > 25), qlonglong(found));

    // The card's model recomputes only when the records change.
    Store store(TestEnv::home() + QStringLiteral("/bench-store"));
    store.setFixes(records);
    FrequentMistakesModel model(&store);
    CorrectionRecord one = records.first();
    // The copy gets a fresh id so it is a different record from records.first(). The id is created
    // once, so each of the 21 timed calls adds a record with that same id.
    one.id = QUuid::createUuid();
    const double addMs = medianMs(21, [&] { store.addFix(one); });
    std::printf("one record added, frequent mistakes recomputed (%d rows): %.3f ms (median of 21)\n", model.count(),
                addMs);
    return 0;
}
