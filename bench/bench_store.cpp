// Prints the store's costs: loading and saving a large history, the main thread's share
// of a save, and the two look-ups the dictation road makes on every dictation.
#include "BenchTiming.h"
#include "model/Store.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

// The accented words and the apostrophe put non-ASCII characters and quotes through encoding,
// saving and loading.
const QStringList kVocabulary = {
    QStringLiteral("bonjour"), QStringLiteral("réunion"), QStringLiteral("demain"),  QStringLiteral("projet"),
    QStringLiteral("équipe"),  QStringLiteral("envoyer"), QStringLiteral("message"), QStringLiteral("client"),
    QStringLiteral("chat"),    QStringLiteral("rapport"), QStringLiteral("café"),    QStringLiteral("l'été"),
};

// Draws `words` items from the vocabulary uniformly, with repeats, and joins them with spaces plus
// a final full stop; 40 words give 39 spaces and one '.', and 0 words gives just ".".
QString sentence(QRandomGenerator &rng, int words)
{
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << kVocabulary.at(int(rng.bounded(kVocabulary.size())));
    return out.join(QLatin1Char(' ')) + QLatin1Char('.');
}

// Nanoseconds to milliseconds, for example 2 500 000 ns gives 2.5 ms.
double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// Times the whole loop and divides by `calls`, so the result is an average that includes the
// loop's own overhead; `calls` must be positive.
template<typename F>
double perCallMs(int calls, F &&f)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i)
        f();
    return ms(t.nsecsElapsed()) / calls;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnv::isolate();
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    tmp.setAutoRemove(qEnvironmentVariableIsEmpty("BENCH_STORE_KEEP"));
    // A fixed seed makes every run build the same texts, so figures from different runs compare.
    QRandomGenerator rng(42);
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);

    QList<Dictation> history;
    // The 10000 dictations are 3456 s apart, and 10000 × 3456 s is exactly 400 days, so the last
    // one lands on the current time. Prepending puts the newest first.
    for (int i = 0; i < 10000; ++i) {
        Dictation d;
        d.date = start.addSecs(qint64(i) * 3456);
        // Two in three go to one application, and the odd indices carry a bundle ID, so both the
        // empty and the filled case are saved.
        d.appName = i % 3 ? QStringLiteral("Firefox") : QStringLiteral("Notes");
        if (i % 2)
            d.bundleID = QStringLiteral("org.mozilla.firefox");
        d.finalText = sentence(rng, 40);
        d.rawText = sentence(rng, 45);
        d.duration = 5 + rng.bounded(30.0);
        d.audioFile = uuidText(d.id) + QStringLiteral(".wav");
        history.prepend(d);
    }
    QList<CorrectionRecord> records;
    // The 2000 records are 9000 s apart, spanning about 208 days, each with three fixes.
    for (int i = 0; i < 2000; ++i) {
        CorrectionRecord r;
        r.date = start.addSecs(qint64(i) * 9000);
        r.appName = QStringLiteral("Ombry Voice");
        r.action = QStringLiteral("Corriger");
        r.original = sentence(rng, 60);
        r.result = sentence(rng, 60);
        for (int k = 0; k < 3; ++k) {
            Fix f;
            f.original = QStringLiteral("il sont");
            f.correction = QStringLiteral("ils sont");
            f.kind = QStringLiteral("accord");
            f.explanation = QStringLiteral("Le verbe s'accorde avec son sujet.");
            r.fixes.append(f);
        }
        records.prepend(r);
    }

    // The folder's path is printed only when BENCH_STORE_KEEP is set and the files stay.
    std::printf("bench_store: 10000 dictations, 2000 correction records%s%s\n", tmp.autoRemove() ? "" : ", kept in ",
                tmp.autoRemove() ? "" : qPrintable(tmp.path()));
    {
        // The scope destroys this store before the load rounds open the same folder.
        Store seed(tmp.path());
        QElapsedTimer t;
        t.start();
        seed.setDictations(history);
        seed.setFixes(records);
        // This span covers only the two setters; flush() is timed on its own just after.
        const qint64 schedule = t.nsecsElapsed();
        t.restart();
        seed.flush();
        std::printf("  assign both lists (main thread, stats included): %8.2f ms\n", ms(schedule));
        std::printf("  encode + write both files (store thread):        %8.2f ms  (history %.1f MB, fixes %.1f MB)\n",
                    ms(t.nsecsElapsed()), QFile(tmp.filePath("history.json")).size() / 1e6,
                    QFile(tmp.filePath("fixes.json")).size() / 1e6);
    }

    // The best of five loads is kept, so a one-off stall does not count. A round whose counts
    // differ from what was written ends the program with status 1.
    double bestLoad = 1e9;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        Store loaded(tmp.path());
        bestLoad = std::min(bestLoad, ms(t.nsecsElapsed()));
        if (loaded.dictations().size() != 10000 || loaded.fixes().size() != 2000) {
            std::printf("  load FAILED: %lld dictations\n", qlonglong(loaded.dictations().size()));
            return 1;
        }
    }
    std::printf("  load (all seven files, stats):                   %8.2f ms  (limit 150)%s\n", bestLoad,
                BenchTiming::overGoal(bestLoad > 150));

    Store store(tmp.path());
    // Main-thread cost of one new dictation: insertion, statistics, scheduling the save.
    Dictation fresh = history.first();
    // A fresh id on each call makes each of the 50 adds a distinct dictation rather than a repeat
    // of one.
    const double addMs = perCallMs(50, [&] {
        fresh.id = QUuid::createUuid();
        store.add(fresh);
    });
    std::printf("  add one dictation (main thread):                 %8.3f ms per call\n", addMs);
    const double addFixMs = perCallMs(50, [&] {
        CorrectionRecord r = records.first();
        r.id = QUuid::createUuid();
        store.addFix(r);
    });
    std::printf("  add one correction record (main thread):         %8.3f ms per call\n", addFixMs);
    // Every call changes the words, so each one schedules a save.
    const double scheduleMs = perCallMs(50, [&] { store.setWords({QStringLiteral("mot")}); });
    std::printf("  schedule a save (main thread):                   %8.3f ms per call\n", scheduleMs);
    QElapsedTimer flushTimer;
    flushTimer.start();
    store.flush();
    std::printf("  flush after the adds (blocks the caller, at quit): %6.2f ms\n", ms(flushTimer.nsecsElapsed()));

    // The dictation road's look-ups.
    QList<Correction> corrections;
    for (int i = 0; i < 200; ++i)
        corrections.append({QUuid::createUuid(), QStringLiteral("terme%1").arg(i), QStringLiteral("Terme %1").arg(i)});
    // "chat" is in the vocabulary, so this correction always finds matches in the text; the exit
    // status checks for its replacement.
    corrections.append({QUuid::createUuid(), QStringLiteral("chat"), QStringLiteral("Chat GPT")});
    store.setCorrections(corrections);
    const QString text = sentence(rng, 500);
    QString out;
    // The same 500-word text is corrected 200 times, and only the last output is kept.
    const double correctMs = perCallMs(200, [&] { out = store.applyCorrections(text); });
    std::printf("  applyCorrections, 201 corrections, 500 words:    %8.3f ms per call  (limit 5)%s\n", correctMs,
                BenchTiming::overGoal(correctMs > 5));

    QList<Snippet> snippets;
    for (int i = 0; i < 500; ++i)
        snippets.append({QUuid::createUuid(), QStringLiteral("Ma signature numéro %1 !").arg(i), QStringLiteral("x")});
    store.setSnippets(snippets);
    // The exit status needs this to find the last snippet, although its leading spaces and final
    // punctuation differ from the stored text.
    const QString spoken = QStringLiteral("  Ma signature numéro 499.");
    bool found = false;
    const double snippetMs = perCallMs(2000, [&] { found = store.snippet(spoken).has_value(); });
    // `found` stays true only if every one of these long texts finds no snippet; once false, the
    // && skips the look-up.
    const double missMs = perCallMs(200, [&] { found = found && !store.snippet(text).has_value(); });
    std::printf("  snippet(matching), 500 snippets, last one hits:  %8.4f ms per call  (limit 5)%s\n", snippetMs,
                BenchTiming::overGoal(snippetMs > 5));
    std::printf("  snippet(matching), 500 snippets, 500-word miss:  %8.4f ms per call\n", missMs);

    {
        // A burst's save waits its delay from the last change, not from the first.
        QTemporaryDir burstDir;
        // A folder of its own keeps this store's writes apart from the main store's files.
        Store burst(burstDir.path());
        QElapsedTimer clock;
        qint64 writtenAt = -1;
        // Only the first write is noted, as milliseconds since the clock started.
        QObject::connect(&burst, &Store::fileWritten, &burst, [&] {
            if (writtenAt < 0)
                writtenAt = clock.elapsed();
        });
        clock.start();
        burst.setWords({QStringLiteral("premier")});
        // The changes are 200 ms apart and the wait is counted from the second. A save timed from
        // the first change would show about 200 ms less than its delay.
        QThread::msleep(200);
        burst.setWords({QStringLiteral("second")});
        const qint64 secondAt = clock.elapsed();
        // Events are processed for up to 10 s. On timeout `writtenAt` stays -1, which the goal
        // check flags.
        while (writtenAt < 0 && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const qint64 waited = writtenAt - secondAt;
        std::printf("  save of a burst, after its last change:          %8lld ms  (at least 390)%s\n", qlonglong(waited),
                    BenchTiming::overGoal(writtenAt < 0 || waited < 390));
    }
    // Returns 0 only if the last snippet was found, every miss found nothing and the corrections
    // were applied.
    store.flush();
    return found && out.contains(QStringLiteral("Chat GPT")) ? 0 : 1;
}
