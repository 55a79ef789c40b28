/*
 * Tests Chunker, which cuts recorded bytes into pieces at pauses, hands each piece to a work
 * coroutine, and joins the pieces' texts when finish() is awaited. Most tests give it fakeWork,
 * which logs every piece into the file-wide Script and answers from it, so init() must reset that
 * Script before each test. cut() starts work at once, finish() adds the tail piece and joins in
 * cutting order, settle() waits for the pieces cut so far, and cancel() fails them all. The last
 * two tests run the real work against a fake OpenRouter service to see requests aborted and a hung
 * audio model noted.
 */
#include "dictation/Chunker.h"
#include "engines/CloudFirst.h"
#include "engines/Net.h"
#include "fakes/FakeHttpService.h"
#include "fakes/MeetingTones.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>

using Results = QHash<int, Chunker::Result>;

namespace {

// What the fake work does with each piece, by the piece's first byte (its index).
struct Script
{
    QList<QByteArray> pieces;        // every piece handed to the work, in start order
    // The tone each piece was given, in start order; cutsOnlyPastTheMinimum expects the
    // constructor's tone on every piece.
    QList<QString> tones;
    QHash<int, int> delayMs;         // piece index → answer after this long
    // Overrides a piece's default answer by index; an entry holding nullopt makes that piece fail.
    QHash<int, Chunker::Result> results;
    // Counts pieces whose work has gone past its delay, whether cancelled or not.
    int finished = 0;
};
// File-wide because fakeWork is a plain function handed to Chunker, so it cannot carry its own
// state.
Script script;

QCoro::Task<Chunker::Result> fakeWork(QByteArray pcm, QString tone, Chunker::Cancelled cancelled)
{
    // The index is the start order: the number of pieces started before this one, so the first
    // piece is 0.
    const int index = int(script.pieces.size());
    script.pieces.append(pcm);
    script.tones.append(tone);
    // Pieces with no entry get 0 and answer without suspending.
    if (const int delay = script.delayMs.value(index); delay > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
    ++script.finished;
    // Checked after the delay, so a piece cancelled while sleeping still comes back as a failure.
    if (cancelled->load())
        co_return std::nullopt;
    // Without an override, piece 2 answers ChunkText{"r2", "c2"}, which is what the joins below
    // expect.
    co_return script.results.value(index, ChunkText{QStringLiteral("r%1").arg(index), QStringLiteral("c%1").arg(index)});
}

// A slice function over a buffer of `size` bytes whose byte i is (i / 1000) % 256.
Chunker::Slice sliceOf(qsizetype size)
{
    // Reads past `size` are clamped: with size 150000, slice(100000, 200000) gives 50000 bytes
    // whose values run 100 to 149.
    return [size](qsizetype from, qsizetype to) {
        QByteArray out;
        for (qsizetype i = from; i < std::min(to, size); ++i)
            out.append(char((i / 1000) % 256));
        return out;
    };
}

// Runs finish() in a coroutine and spins the event loop until it answers; the task object keeps
// the coroutine alive until this returns.
Chunker::Result finishNow(Chunker &chunker, const QByteArray &pcm)
{
    std::optional<Chunker::Result> out;
    auto task = [](Chunker *c, QByteArray data, std::optional<Chunker::Result> *result) -> QCoro::Task<> {
        *result = co_await c->finish(data);
    }(&chunker, pcm, &out);
    TestEnv::waitForState([&] { return out.has_value(); });
    // On a timeout the text "timeout" makes the caller's comparison fail instead of hanging.
    return out.value_or(ChunkText{QStringLiteral("timeout"), {}});
}

} // namespace

// Cutting at pauses, the tail, and joining in cutting order.
class TestChunker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { script = {}; }

    void cutsOnlyPastTheMinimum_data()
    {
        QTest::addColumn<QList<qsizetype>>("pauses");
        QTest::addColumn<QList<qsizetype>>("cuts");
        // The rows imply a minimum of 96000 bytes since the last cut: 40000 and 90000 are too
        // early, 100000 cuts.
        QTest::newRow("two short then one long") << QList<qsizetype>{40000, 90000, 100000} << QList<qsizetype>{100000};
        QTest::newRow("exactly the minimum") << QList<qsizetype>{96000} << QList<qsizetype>{96000};
        QTest::newRow("one byte short") << QList<qsizetype>{95999} << QList<qsizetype>{};
        // After the cut at 100000, 150000 is only 50000 further, 196000 is exactly 96000 further,
        // and 292000 is 96000 past 196000.
        QTest::newRow("measured from the last cut") << QList<qsizetype>{100000, 150000, 196000, 292000}
                                                    << QList<qsizetype>{100000, 196000, 292000};
    }
    void cutsOnlyPastTheMinimum()
    {
        QFETCH(QList<qsizetype>, pauses);
        QFETCH(QList<qsizetype>, cuts);
        Chunker chunker(QStringLiteral("ton"), &fakeWork);
        // Large enough that every pause lies inside the buffer.
        const auto slice = sliceOf(1000000);
        qsizetype previous = 0;
        for (qsizetype at : pauses)
            chunker.cut(at, slice);
        QCOMPARE(chunker.taskCount(), int(cuts.size()));
        QCOMPARE(script.pieces.size(), cuts.size());
        for (int i = 0; i < cuts.size(); ++i) {
            // Each piece runs from the previous cut to this one: 100000 then 96000 bytes for the
            // last row.
            QCOMPARE(script.pieces[i].size(), cuts[i] - previous);
            // The first byte tells where the piece began: a piece starting at 100000 begins with
            // byte 100.
            QCOMPARE(script.pieces[i].front(), char((previous / 1000) % 256));
            previous = cuts[i];
        }
        // Zero when nothing was cut.
        QCOMPARE(chunker.lastCut(), cuts.isEmpty() ? 0 : cuts.last());
        for (const QString &tone : script.tones)
            QCOMPARE(tone, QStringLiteral("ton"));
    }

    void tailIsCutWhateverItsLength_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<int>("tasks");
        // A cut at 100000 leaves 10 bytes, still sent as a piece of its own; with 100000 bytes
        // nothing remains, so no tail task is added.
        QTest::newRow("short tail") << qsizetype(100010) << 2;
        QTest::newRow("no tail") << qsizetype(100000) << 1;
    }
    void tailIsCutWhateverItsLength()
    {
        QFETCH(qsizetype, length);
        QFETCH(int, tasks);
        Chunker chunker(QString(), &fakeWork);
        chunker.cut(100000, sliceOf(length));
        const QByteArray pcm(length, 'x');
        const Chunker::Result result = finishNow(chunker, pcm);
        QCOMPARE(chunker.taskCount(), tasks);
        QCOMPARE(script.pieces.size(), qsizetype(tasks));
        if (tasks == 2)
            QCOMPARE(script.pieces[1].size(), length - 100000);
        QVERIFY(result.has_value());
    }

    void joinsInCuttingOrder_data()
    {
        QTest::addColumn<Results>("results");
        QTest::addColumn<Chunker::Result>("expected");
        // Texts are joined with a space; an empty piece is left out, a failed piece fails the
        // whole join, and all-empty pieces give an empty text, not a failure.
        QTest::newRow("all") << Results{}
                             << Chunker::Result(ChunkText{"r0 r1 r2", "c0 c1 c2"});
        QTest::newRow("empty middle") << Results{{1, ChunkText{}}}
                                      << Chunker::Result(ChunkText{"r0 r2", "c0 c2"});
        QTest::newRow("failed middle") << Results{{1, std::nullopt}} << Chunker::Result();
        QTest::newRow("all empty") << Results{{0, ChunkText{}}, {1, ChunkText{}}, {2, ChunkText{}}}
                                   << Chunker::Result(ChunkText{});
    }
    void joinsInCuttingOrder()
    {
        QFETCH(Results, results);
        QFETCH(Chunker::Result, expected);
        script.results = results;
        // The first piece answers last.
        script.delayMs = {{0, 300}, {1, 100}, {2, 10}};
        Chunker chunker(QString(), &fakeWork);
        // Two cuts and the tail from finish make pieces 0, 1 and 2 over 300000 bytes.
        const auto slice = sliceOf(300000);
        chunker.cut(100000, slice);
        chunker.cut(200000, slice);
        QCOMPARE(finishNow(chunker, QByteArray(300000, 'x')), expected);
    }

    // The task count read after finishing counts the tail; a destroyed chunker
    // does not disturb a finish already running.
    void finishOutlivesTheChunker()
    {
        // Both pieces sleep so they are still running when the chunker is destroyed.
        script.delayMs = {{0, 100}, {1, 100}};
        auto chunker = std::make_unique<Chunker>(QString(), &fakeWork);
        chunker->cut(100000, sliceOf(150000));
        std::optional<Chunker::Result> out;
        auto task = [](Chunker *c, std::optional<Chunker::Result> *result) -> QCoro::Task<> {
            *result = co_await c->finish(QByteArray(150000, 'x'));
        }(chunker.get(), &out);
        QCOMPARE(chunker->taskCount(), 2);
        // Destroys the chunker while finish is still awaiting its pieces; the join must still
        // arrive.
        chunker.reset();
        QVERIFY(TestEnv::waitForState([&] { return out.has_value(); }));
        QCOMPARE(*out, Chunker::Result(ChunkText{"r0 r1", "c0 c1"}));
    }

    // Pieces awaited before the end keep their results for the join.
    void settledPiecesAreJoined()
    {
        // Piece 0 answers late, so settle() must really wait for it: both cut pieces have finished
        // when it returns.
        script.delayMs = {{0, 100}};
        Chunker chunker(QString(), &fakeWork);
        chunker.cut(100000, sliceOf(250000));
        chunker.cut(200000, sliceOf(250000));
        bool settled = false;
        auto task = [](Chunker *c, bool *flag) -> QCoro::Task<> {
            co_await c->settle();
            *flag = true;
        }(&chunker, &settled);
        QVERIFY(TestEnv::waitForState([&] { return settled; }));
        QCOMPARE(script.finished, 2);
        // finish adds the tail as piece 2 and joins it after the two settled ones.
        const Chunker::Result joined = finishNow(chunker, QByteArray(250000, 'x'));
        QCOMPARE(joined, Chunker::Result(ChunkText{"r0 r1 r2", "c0 c1 c2"}));
    }

    // Cancelling fails the pieces and stops their requests under way at once.
    void cancelMakesPiecesFail()
    {
        script.delayMs = {{0, 50}};
        std::shared_ptr<Net::Stop> requests;
        // The wrapper keeps the Net::Stop that Cancelled carries, so the test can see what
        // cancel() does to it.
        Chunker chunker(QString(), [&requests](QByteArray pcm, QString tone, Chunker::Cancelled cancelled) {
            requests = cancelled->requests;
            return fakeWork(std::move(pcm), std::move(tone), std::move(cancelled));
        });
        chunker.cut(100000, sliceOf(100000));
        QVERIFY(requests && !requests->stopped());
        chunker.cancel();
        // The stop happens inside cancel(), before any event runs.
        QVERIFY(requests->stopped());
        // Piece 0 wakes after its 50 ms, finds the flag set and fails, so the join fails.
        QCOMPARE(finishNow(chunker, QByteArray(100000, 'x')), Chunker::Result());
    }

    // The real work of a piece: Escape aborts its request where it stands, be it
    // the transcription or the rewrite, and nothing more is sent for it.
    void cancelAbortsThePieceRequests_data()
    {
        QTest::addColumn<int>("answered"); // requests answered before the one that hangs
        QTest::newRow("transcription under way") << 0;
        QTest::newRow("rewrite under way") << 1;
    }
    void cancelAbortsThePieceRequests()
    {
        QFETCH(int, answered);
        const QString chat = QStringLiteral("/api/v1/chat/completions");
        FakeHttpService openRouter;
        QVERIFY(openRouter.start());
        // Points the real work's OpenRouter requests at the fake service; the guard unsets it even
        // when the test fails.
        qputenv("OMBRY_OPENROUTER_URL", openRouter.url().toUtf8());
        const auto restore = qScopeGuard([] { qunsetenv("OMBRY_OPENROUTER_URL"); });
        // Own-key mode with an OpenRouter key makes the work send its requests to that service.
        TestEnv::settings()->setOwnKeyMode(true);
        KeyStore::Keys keys = TestEnv::keys()->keys();
        keys.insert(APIService::OpenRouter, QStringLiteral("sk-test"));
        TestEnv::keys()->setKeys(keys);
        // The row with one answered request scripts one chat reply ahead of the hanging one.
        if (answered)
            openRouter.enqueue("POST", chat, ScriptedReply::chat(QStringLiteral("un deux trois quatre cinq six")));
        openRouter.on("POST", chat, ScriptedReply::hanging());

        const QByteArray speech = MeetingTones::tone(300, 4 * MeetingTones::kRate);
        Chunker chunker(QString(), Chunker::work(DictationData{TestEnv::settings(), TestEnv::store(), TestEnv::keys()}));
        // One cut over the whole buffer: a single piece doing real work.
        chunker.cut(speech.size(), [&speech](qsizetype from, qsizetype to) { return speech.mid(from, to - from); });
        // Waits until the request that hangs has arrived.
        QVERIFY(openRouter.waitForRequests(answered + 1));
        // Counts the replies alive on the shared session: one hanging before cancel, none after.
        const auto live = [] { return Net::session()->findChildren<QNetworkReply *>().size(); };
        QCOMPARE(live(), qsizetype(1));
        chunker.cancel();
        QCOMPARE(finishNow(chunker, speech), Chunker::Result());
        QCOMPARE(live(), qsizetype(0));
        // No request is sent after the cancel.
        QCOMPARE(openRouter.count(chat), answered + 1);
    }

    // A piece the audio model leaves unanswered marks it as hanging, so that
    // the whole recording then goes to the on-device recogniser at once
    // instead of waiting on it a second time.
    void aHungPieceMarksTheAudioModel()
    {
        const QString chat = QStringLiteral("/api/v1/chat/completions");
        FakeHttpService openRouter;
        QVERIFY(openRouter.start());
        qputenv("OMBRY_OPENROUTER_URL", openRouter.url().toUtf8());
        // Restores the time scale and the on-device state even when a check fails, so later tests
        // are unaffected.
        const auto restore = qScopeGuard([] {
            qunsetenv("OMBRY_OPENROUTER_URL");
            Net::setTimeScale(1);
            CloudFirst::forgetLocal();
        });
        TestEnv::settings()->setOwnKeyMode(true);
        KeyStore::Keys keys = TestEnv::keys()->keys();
        keys.insert(APIService::OpenRouter, QStringLiteral("sk-test"));
        TestEnv::keys()->setKeys(keys);
        openRouter.on("POST", chat, ScriptedReply::hanging());
        CloudFirst::forgetLocal();
        // Shrinks Net's timing so the hanging request gives up quickly.
        Net::setTimeScale(0.02);

        const QByteArray speech = MeetingTones::tone(300, 4 * MeetingTones::kRate);
        Chunker chunker(QString(), Chunker::work(DictationData{TestEnv::settings(), TestEnv::store(), TestEnv::keys()}));
        QVERIFY(!CloudFirst::cloudHung(QStringLiteral("Gemini")));
        // Without any cut, finish sends the whole recording as one piece; the hung answer fails it
        // and marks the audio model.
        QCOMPARE(finishNow(chunker, speech), Chunker::Result());
        QVERIFY(CloudFirst::cloudHung(QStringLiteral("Gemini")));
    }
};

OMBRY_TEST_MAIN(TestChunker)
#include "tst_chunker.moc"
