/*
 * Drives CallTranslator through a Rig of scripted services. The Rig holds a fake application
 * capture on a shared Board, a cloud transcriber that answers by segment number, a fallback
 * translator, and a sound check that can be delayed or handed to another check. Tests speak into
 * the last capture as 16 kHz float samples, then wait on the translator's lines, its error text
 * and the log. drained() and settled() tell a test when the audio queue and the main thread have
 * no work left. The log file is removed before each test, so log counts belong to that test alone.
 */
#include "app/Wiring.h"
#include "calls/CallAudioQueue.h"
#include "calls/CallTranslator.h"
#include "engines/EngineError.h"
#include "fakes/FakeAppCapture.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "platform/PulseContext.h"
#include "model/Store.h"
#include "model/Defaults.h"
#include "core/Log.h"
#include "support/TestEnv.h"

#include <QCoro/QCoroTimer>
#include <QLocalServer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <vector>

namespace {

// Cloud answers by segment number: (en, fr), or a failure; a delay in ms.
struct Answer
{
    QString en;
    QString fr;
    // Makes the cloud call throw an HTTP 502 error instead of answering.
    bool fail = false;
    // A delay before the answer, so a later segment can be answered first.
    int delayMs = 0;
};

struct Rig
{
    // Shared by every capture the rig makes, so a test can see how many captures were made, how
    // many are active or set up, and which was made last.
    std::shared_ptr<FakeAppCapture::Board> board = std::make_shared<FakeAppCapture::Board>();
    // Indexed by segment number: the nth WAV gets answers[n], or an empty answer past the end of
    // the list.
    QList<Answer> answers;
    // The context string sent with each WAV, in sending order.
    QStringList contexts;
    QList<QByteArray> wavs;
    QStringList translated; // texts handed to the fallback
    bool fallbackFails = false;
    bool sound = true;
    // The sound check answers after this long; or is this one instead.
    int soundDelayMs = 0;
    // When set, this check replaces both the rig's own answer and its delay.
    std::function<QCoro::Task<bool>()> soundCheck;
    // soundChecks counts checks begun and soundAnswers counts checks finished; a gap between them
    // means a check is still waiting.
    int soundChecks = 0;
    int soundAnswers = 0;
    // How many times the translator asked for its window.
    int shown = 0;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<CallTranslator> call;

    explicit Rig(const QString &folder)
    {
        // Stored under "calls" in the given folder, so two rigs on one folder share the stored
        // target.
        defaults = std::make_unique<Defaults>(QStringLiteral("calls"), folder);
        CallServices s;
        s.transcribe = [this](QByteArray wav, QString context) -> QCoro::Task<GeminiSpeech::Translated> {
            // n is read before the WAV is appended, so it is this segment's index.
            const qsizetype n = wavs.size();
            wavs << wav;
            contexts << context;
            const Answer a = n < answers.size() ? answers.at(n) : Answer{};
            if (a.delayMs > 0) {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(a.delayMs);
                // Awaiting a QTimer resumes this coroutine after the timeout without blocking the
                // event loop.
                co_await timer;
            }
            if (a.fail)
                throw EngineError::http(QStringLiteral("OpenRouter"), 502, QStringLiteral("Bad gateway"));
            co_return GeminiSpeech::Translated{a.en, a.fr};
        };
        s.translate = [this](QString text) -> QCoro::Task<QString> {
            translated << text;
            if (fallbackFails)
                throw EngineError::http(QStringLiteral("Apple"), 0, QStringLiteral("indisponible"));
            co_return QStringLiteral("FR:") + text;
        };
        s.makeCapture = [this] { return std::make_unique<FakeAppCapture>(board); };
        s.soundAvailable = [this]() -> QCoro::Task<bool> {
            ++soundChecks;
            // sound is read before any delay, so changing it during the wait does not change this
            // answer.
            bool answer = sound;
            if (soundCheck) {
                QCoro::Task<bool> asking = soundCheck();
                answer = co_await std::move(asking);
            } else if (soundDelayMs > 0) {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(soundDelayMs);
                co_await timer;
            }
            ++soundAnswers;
            co_return answer;
        };
        s.resolveTarget = [](std::optional<QString> id) {
            CaptureTarget t;
            t.bundleId = id;
            return t;
        };
        s.runningName = [](QString id) -> std::optional<QString> {
            if (id == QStringLiteral("org.example.Phone"))
                return QStringLiteral("Téléphone");
            return std::nullopt;
        };
        s.defaults = defaults.get();
        s.paced = false;
        call = std::make_unique<CallTranslator>(std::move(s));
        // Each windowRequested signal adds one to shown.
        QObject::connect(call.get(), &CallTranslator::windowRequested, [this] { ++shown; });
    }

    // Plays a phrase (peak 0.5) and a pause as one stream of the last capture.
    void speak(double seconds, double pause = 1.0, quint32 stream = 1)
    {
        QVERIFY(board->last);
        // One second is 16000 samples at level 0.5.
        board->last->play(stream, std::vector<float>(size_t(seconds * 16000), 0.5f));
        if (pause > 0)
            board->last->play(stream, std::vector<float>(size_t(pause * 16000), 0.0f));
    }
    // Waits until a capture is active and there is a last capture to play into.
    bool started() { return TestEnv::waitForState([this] { return board->active > 0 && board->last; }); }
    // Everything posted to the audio queue so far has run, and what it handed
    // to this thread has too.
    bool drained()
    {
        // The flag is held in a shared_ptr, so the posted task can still use it after a timed-out
        // wait returns.
        auto done = std::make_shared<std::atomic_bool>(false);
        call->audioQueue()->post([done] { done->store(true); });
        const bool ok = TestEnv::waitForState([done] { return done->load(); });
        // Delivers what the queued task posted to this thread.
        QCoreApplication::sendPostedEvents();
        return ok;
    }
    // Nothing more is on its way: neither on the audio queue nor on this thread.
    bool settled() { return drained() && TestEnv::drainQueued(); }
};

QStringList logLines()
{
    Log::waitUntilWritten();
    QStringList lines;
    for (const QByteArray &line : TestEnv::readFile(Log::path()).split('\n')) {
        // Drops the first word of each line; lines with no space, or with a space first, are
        // skipped.
        const qsizetype blank = line.indexOf(' ');
        if (blank > 0)
            lines << QString::fromUtf8(line.mid(blank + 1));
    }
    return lines;
}

// Counts the log lines that begin with the prefix once their first word is dropped.
int logged(const QString &prefix)
{
    int n = 0;
    for (const QString &line : logLines())
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

using Line = CallLinesModel::Line;

} // namespace

// The call translator's runs, lines and failures over a scripted capture and cloud.
class TestCallTranslator : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;

private Q_SLOTS:
    void init()
    {
        // Pending writes finish before the file is removed, so each test starts with an empty log.
        Log::waitUntilWritten();
        QFile::remove(Log::path());
    }

    void answers_data()
    {
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<int>("phrases");
        QTest::addColumn<QList<Line>>("expected");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("contexts");

        // The second segment's context is the first segment's English.
        QTest::newRow("each answer fills its line")
            << QList<Answer>{{"Hello.", "Bonjour.", false, 0}, {"Bye.", "Salut.", false, 0}} << 2
            << QList<Line>{{0, "Hello.", "Bonjour.", true}, {1, "Bye.", "Salut.", true}} << ""
            << QStringList{"", "Hello."};
        // An answer with no English removes its line, which leaves only id 1, and the next context
        // stays empty.
        QTest::newRow("no English: the line goes")
            << QList<Answer>{{"", "", false, 0}, {"Yes.", "Oui.", false, 0}} << 2
            << QList<Line>{{1, "Yes.", "Oui.", true}} << "" << QStringList{"", ""};
        QTest::newRow("English without French: final, empty")
            << QList<Answer>{{"Hm.", "", false, 0}} << 1 << QList<Line>{{0, "Hm.", "", true}} << ""
            << QStringList{""};
        // The first answer waits 300 ms, so the second one arrives first; each answer still fills
        // its own segment's line.
        QTest::newRow("answers out of order fill the right lines")
            << QList<Answer>{{"One.", "Un.", false, 300}, {"Two.", "Deux.", false, 0}} << 2
            << QList<Line>{{0, "One.", "Un.", true}, {1, "Two.", "Deux.", true}} << "" << QStringList{"", ""};
        // Failed lines stay but are not done, and the error text reports the failure.
        QTest::newRow("every call fails: the failure is told, not 'listening'")
            << QList<Answer>{{"", "", true, 0}, {"", "", true, 0}} << 2
            << QList<Line>{{0, "", "", false}, {1, "", "", false}} << "OpenRouter : erreur 502 Bad gateway"
            << QStringList{"", ""};
        // A later success clears the error text.
        QTest::newRow("a translated line clears the failure")
            << QList<Answer>{{"", "", true, 0}, {"Ok.", "D'accord.", false, 0}} << 2
            << QList<Line>{{0, "", "", false}, {1, "Ok.", "D'accord.", true}} << "" << QStringList{"", ""};
    }

    void answers()
    {
        QFETCH(QList<Answer>, answers);
        QFETCH(int, phrases);
        QFETCH(QList<Line>, expected);
        QFETCH(QString, error);
        QFETCH(QStringList, contexts);

        Rig rig(dir_.path());
        rig.answers = answers;
        rig.call->start();
        QVERIFY(rig.started());
        for (int i = 0; i < phrases; ++i) {
            rig.speak(1.0);
            // One segment at a time keeps the contexts deterministic.
            QVERIFY(TestEnv::waitForState([&] { return rig.wavs.size() == i + 1; }));
            // After a prompt, successful answer, waits until its line is done or removed (rowOf <
            // 0).
            if (!answers.at(i).fail && answers.at(i).delayMs == 0) {
                QVERIFY(TestEnv::waitForState([&] {
                    const int row = rig.call->linesModel()->rowOf(i);
                    return row < 0 || rig.call->lines().at(row).done;
                }));
            }
        }
        QVERIFY(TestEnv::waitForState([&] { return rig.call->lines() == expected; }));
        QCOMPARE(rig.call->errorText(), error);
        QCOMPARE(rig.contexts, contexts);
        // The first WAV is the 1 s phrase and its 0.72 s pause behind a 44-byte
        // header; the next ones begin with the rest of the previous pause.
        QCOMPARE(rig.wavs.first().size(), 44 + 27520 * 2);
        for (qsizetype i = 1; i < rig.wavs.size(); ++i)
            QCOMPARE(rig.wavs.at(i).size(), 44 + 32000 * 2);
        // One log line for each failed answer.
        QCOMPARE(logged(QStringLiteral("appel: OpenRouter : erreur 502")),
                 int(std::count_if(answers.cbegin(), answers.cend(), [](const Answer &a) { return a.fail; })));
    }

    void runs()
    {
        Rig rig(dir_.path());
        QSignalSpy running(rig.call.get(), &CallTranslator::runningChanged);
        rig.call->start();
        // running turns true at once, and the window is requested once.
        QVERIFY(rig.call->running());
        QCOMPARE(rig.shown, 1);
        QVERIFY(rig.started());
        QVERIFY(TestEnv::waitForState([] { return logged(QStringLiteral("appel: sous-titres démarrés (tout l'ordinateur)")) == 1; }));
        // A start while running changes nothing.
        rig.call->start();
        QCOMPARE(rig.board->made, 1);
        QCOMPARE(rig.shown, 1);

        rig.answers = {{"Hi.", "Salut.", false, 0}};
        rig.speak(1.0);
        QVERIFY(TestEnv::waitForState([&] { return rig.call->lines().size() == 1 && rig.call->lines().at(0).done; }));
        rig.call->stop();
        QVERIFY(!rig.call->running());
        // The stop releases the capture at once.
        QCOMPARE(rig.board->active, 0);
        QVERIFY(TestEnv::waitForState([] { return logged(QStringLiteral("appel: arrêt, 1 phrase")) == 1; }));
        // Lines outlive the stop; a second stop does nothing.
        rig.call->stop();
        QCOMPARE(rig.call->lines().size(), 1);
        QCOMPARE(logged(QStringLiteral("appel: arrêt")), 1);
        // The next start clears them; identifiers go on.
        rig.answers << Answer{"Again.", "Encore.", false, 0};
        rig.call->start();
        QVERIFY(rig.call->lines().isEmpty());
        QVERIFY(rig.started());
        rig.speak(1.0);
        QVERIFY(TestEnv::waitForState([&] { return rig.call->lines().size() == 1 && rig.call->lines().at(0).done; }));
        // The new run's first line gets id 1, because ids carry on from the last run's 0.
        QCOMPARE(rig.call->lines().at(0).id, 1);
        // Three changes: start, stop, start.
        QCOMPARE(running.count(), 3);
    }

    // A start right after a stop, while the capture queue is still busy with
    // the stop: the stopped run's last sound stays out of the new run.
    void startRightAfterAStop()
    {
        Rig rig(dir_.path());
        rig.answers = {{"Hi.", "Salut.", false, 0}, {"Again.", "Encore.", false, 0}};
        rig.call->start();
        QVERIFY(rig.started());
        rig.speak(1.0, 1.0);
        QVERIFY(TestEnv::waitForState([&] { return rig.call->lines().size() == 1 && rig.call->lines().at(0).done; }));
        // 0.28 s of pause is still queued, and more sound comes before the queue can flush it.
        QSemaphore hold;
        // Releases the semaphore if a check returns early, so the queue thread is not left
        // blocked.
        auto release = qScopeGuard([&hold] { hold.release(); });
        // Blocks the audio queue, so the stop and the new start happen while it is busy.
        rig.call->audioQueue()->post([&hold] { hold.acquire(); });
        // 0.3 s of sound from the old run arrives after its phrase is done.
        rig.board->last->play(1, std::vector<float>(size_t(0.3 * 16000), 0.5f));
        rig.call->stop();
        rig.call->start();
        QVERIFY(rig.started());
        rig.speak(1.0, 1.0);
        // The guard is dismissed so the semaphore is released only here.
        release.dismiss();
        hold.release();
        QVERIFY(TestEnv::waitForState([&] { return rig.call->lines().size() == 1 && rig.call->lines().at(0).done; }));
        QCOMPARE(rig.call->lines().at(0).en, QStringLiteral("Again."));
        // Only the old run's first phrase and the new run's single phrase are sent.
        QCOMPARE(rig.wavs.size(), 2);
        // The new run's WAV is exactly phrase plus pause, with nothing left over from the old run.
        QCOMPARE(rig.wavs.last().size(), 44 + 27520 * 2);
    }

    void stopSendsTheLastSegment_data()
    {
        QTest::addColumn<double>("spoken");
        QTest::addColumn<int>("sent");
        QTest::newRow("a phrase still under way is sent") << 1.0 << 1;
        QTest::newRow("half a second or less is dropped") << 0.5 << 0;
    }

    void stopSendsTheLastSegment()
    {
        QFETCH(double, spoken);
        QFETCH(int, sent);
        Rig rig(dir_.path());
        rig.answers = {{"Last.", "Dernier.", false, 0}};
        rig.call->start();
        QVERIFY(rig.started());
        // There is no pause, so only the stop ends the segment.
        rig.speak(spoken, 0);
        rig.call->stop();
        QVERIFY(rig.drained()); // the stop's flush
        // 1 s of speech is sent; 0.5 s is dropped.
        QCOMPARE(rig.wavs.size(), sent);
        QVERIFY(TestEnv::waitForState([&] { return rig.call->lines().size() == sent; }));
    }

    // Destroyed while the queue still holds the stop's flush: the flush runs
    // during the destruction and must not reach the queue through the translator.
    void destroyedWithTheFlushQueued()
    {
        // Whether the queue runs the flush before it ends is up to the threads:
        // enough rounds that it does.
        for (int round = 0; round < 12; ++round) {
            Rig rig(dir_.path());
            rig.call->start();
            QVERIFY(rig.started());
            rig.speak(1.0, 0);
            CallTranslator *call = rig.call.get();
            QSemaphore busy;
            // Holds the queue until the translator has let go of it.
            call->audioQueue()->post([call, &busy] {
                busy.release();
                QDeadlineTimer limit(5000);
                while (call->audioQueue() && !limit.hasExpired())
                    QThread::yieldCurrentThread();
            });
            // Waits until the blocking task is running, so the stop's flush is queued behind it.
            QVERIFY(busy.tryAcquire(1, 5000));
            rig.call->stop();
            // Destruction begins while the flush is still on the queue.
            rig.call.reset();
        }
    }

    void stopDuringSlowSetUp()
    {
        Rig rig(dir_.path());
        // Capture set-up takes 300 ms, so the stop comes while set-up is under way.
        rig.board->setUpMs = 300;
        rig.call->start();
        rig.call->stop();
        // The set-up still ends, and the capture it made is not left active.
        QVERIFY(TestEnv::waitForState([&] { return rig.board->setUpsEnded == 1; }));
        QCOMPARE(rig.board->active, 0);
        QVERIFY(!rig.call->running());
        QCOMPARE(logged(QStringLiteral("appel: sous-titres démarrés")), 0);
    }

    void restartLeavesOneCapture()
    {
        Rig rig(dir_.path());
        // Each set-up takes 200 ms, so the second start comes while the first set-up is still
        // running.
        rig.board->setUpMs = 200;
        rig.call->start();
        rig.call->stop();
        rig.call->start();
        QVERIFY(TestEnv::waitForState([&] { return rig.board->setUpsEnded == 2; }));
        // Only one capture is active after both set-ups end.
        QCOMPARE(rig.board->active, 1);
        QVERIFY(rig.call->running());
        QCOMPARE(logged(QStringLiteral("appel: sous-titres démarrés")), 1);
        // The first run's capture feeds nothing any more.
        rig.answers = {{"One.", "Un.", false, 0}};
        rig.speak(1.0);
        QVERIFY(TestEnv::waitForState([&] { return rig.wavs.size() == 1; }));
        // With all queued work done there is still one WAV, so the first capture sent nothing.
        QVERIFY(rig.settled());
        QCOMPARE(rig.wavs.size(), 1);
    }

    void streamStopsByItself()
    {
        Rig rig(dir_.path());
        rig.answers = {{"Cut.", "Coupé.", false, 0}};
        rig.call->start();
        QVERIFY(rig.started());
        rig.speak(1.0, 0);
        // The capture ends with an error, as when its stream is lost.
        rig.board->last->lose(QStringLiteral("Connexion perdue"));
        // The translator stops at once and shows the capture's error.
        QVERIFY(!rig.call->running());
        QCOMPARE(rig.call->errorText(), QStringLiteral("Connexion perdue"));
        QCOMPARE(rig.board->active, 0);
        // The phrase gathered so far is not lost.
        QVERIFY(TestEnv::waitForState([&] { return rig.wavs.size() == 1; }));
        // A stop now does nothing; a start works again.
        rig.call->stop();
        // No stop line is logged, because the run had already ended.
        QCOMPARE(logged(QStringLiteral("appel: arrêt")), 0);
        rig.call->start();
        QVERIFY(rig.call->running());
        // A new start clears the old error.
        QCOMPARE(rig.call->errorText(), QString());
    }

    void failures_data()
    {
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("log");

        QTest::newRow("no sound server") << false << ""
                                         << "Le son de l'ordinateur est inaccessible : vérifie que PulseAudio ou "
                                            "PipeWire fonctionne, puis relance."
                                         << "";
        // The name shown is the last part of the id.
        QTest::newRow("target not running: end of its id")
            << true << "org.example.Tool" << "Ouvre Tool d'abord, puis démarre les sous-titres"
            << "appel: Appel : erreur 0 ouvre Tool d'abord, puis démarre les sous-titres";
        // This id is shown by the name the translator maps it to, not by the end of the id.
        QTest::newRow("an earlier version's id: the application's own name")
            << true << "com.apple.Safari" << "Ouvre Firefox d'abord, puis démarre les sous-titres"
            << "appel: Appel : erreur 0 ouvre Firefox d'abord, puis démarre les sous-titres";
        // runningName knows this id, so the name it gives is used.
        QTest::newRow("target without a stream: its running name")
            << true << "org.example.Phone" << "Ouvre Téléphone d'abord, puis démarre les sous-titres"
            << "appel: Appel : erreur 0 ouvre Téléphone d'abord, puis démarre les sous-titres";
    }

    void failures()
    {
        QFETCH(bool, sound);
        QFETCH(QString, target);
        QFETCH(QString, error);
        QFETCH(QString, log);
        Rig rig(dir_.path());
        // Lines of an earlier run.
        rig.answers = {{"Before.", "Avant.", false, 0}};
        rig.call->start();
        QVERIFY(rig.started());
        rig.speak(1.0);
        QVERIFY(TestEnv::waitForState([&] { return rig.call->lines().size() == 1 && rig.call->lines().at(0).done; }));
        rig.call->stop();
        Log::waitUntilWritten();
        // Everything logged so far is removed, so only the failed start's line is compared.
        QFile::remove(Log::path());

        rig.sound = sound;
        // The fake capture finds no stream for the target.
        rig.board->absent = true;
        rig.call->setTargetBundleIdText(target);
        rig.call->start();
        QVERIFY(TestEnv::waitForState([&] { return !rig.call->running(); }));
        QCOMPARE(rig.call->errorText(), error);
        QCOMPARE(rig.board->active, 0);
        // The window is requested for the failed start as well.
        QCOMPARE(rig.shown, 2);
        // A refused start keeps the lines; a failed set-up comes after they were cleared.
        QCOMPARE(rig.call->lines().size(), sound ? 0 : 1);
        const QStringList lines = logLines();
        QCOMPARE(lines, log.isEmpty() ? QStringList{} : QStringList{log});
    }

    // The sound server is asked off the main thread: one that takes the
    // connection and never answers leaves the event loop running until the
    // check gives up.
    void silentSoundServer()
    {
        // Accepts connections and never replies.
        QLocalServer silent;
        const QString path = dir_.filePath(QStringLiteral("silent-pulse"));
        QVERIFY(silent.listen(path));
        const QByteArray previous = qgetenv("PULSE_SERVER");
        // Points the sound check at this server instead of a real one.
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(path));
        // Restores or unsets the variable at the end of scope, even when a check fails.
        const auto restore = qScopeGuard([previous] {
            if (previous.isNull())
                qunsetenv("PULSE_SERVER");
            else
                qputenv("PULSE_SERVER", previous);
        });
        PulseContext pulse;
        Rig rig(dir_.path());
        const OmbryAI::Access installed{TestEnv::settings(), TestEnv::keys(), TestEnv::store()};
        // Uses the real sound check from the wiring instead of the rig's own.
        rig.soundCheck = Wiring::calls(installed, pulse).soundAvailable;
        bool turned = false;
        bool answeredBeforeTurn = true;
        // Runs on the event loop's next turn; if the check had answered before this ran, the main
        // thread was blocked waiting for it.
        QTimer::singleShot(0, this, [&] {
            turned = true;
            answeredBeforeTurn = rig.soundAnswers > 0;
        });
        rig.call->start();
        QVERIFY(TestEnv::waitForState([&] { return rig.soundAnswers == 1; }));
        QVERIFY(turned);
        QVERIFY2(!answeredBeforeTurn, "the main thread waited for the sound server");
        QCOMPARE(rig.call->errorText(), QStringLiteral("Le son de l'ordinateur est inaccessible : vérifie que "
                                                       "PulseAudio ou PipeWire fonctionne, puis relance."));
        QVERIFY(!rig.call->running());
        // No capture was made, yet the window was requested once to show the error.
        QCOMPARE(rig.board->made, 0);
        QCOMPARE(rig.shown, 1);
    }

    // What the user does while the sound server is being asked.
    void duringTheSoundCheck_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("made");
        QTest::newRow("stop drops the start") << "stop" << false << 0;
        QTest::newRow("toggle drops the start") << "toggle" << false << 0;
        QTest::newRow("a second start is the same start") << "start" << true << 1;
        QTest::newRow("nothing: it starts") << "" << true << 1;
    }
    void duringTheSoundCheck()
    {
        QFETCH(QString, then);
        QFETCH(bool, running);
        QFETCH(int, made);
        Rig rig(dir_.path());
        // The check answers after 150 ms, which leaves time to act before it does.
        rig.soundDelayMs = 150;
        rig.call->start();
        QVERIFY(!rig.call->running());
        // Nothing runs and nothing is shown until the check answers.
        QCOMPARE(rig.shown, 0);
        if (then == QLatin1String("stop"))
            rig.call->stop();
        else if (then == QLatin1String("toggle"))
            rig.call->toggle();
        else if (then == QLatin1String("start"))
            rig.call->start();
        QVERIFY(TestEnv::waitForState([&] { return rig.soundAnswers == 1; }));
        QVERIFY(rig.settled());
        // A second start during the check does not begin another check.
        QCOMPARE(rig.soundChecks, 1);
        QCOMPARE(rig.call->running(), running);
        QCOMPARE(rig.board->made, made);
        QCOMPARE(rig.shown, made);
        // A dropped start leaves no error.
        QCOMPARE(rig.call->errorText(), QString());
        // Dropped, a start goes through again.
        if (!running) {
            rig.call->start();
            QVERIFY(TestEnv::waitForState([&] { return rig.call->running(); }));
            QVERIFY(rig.started());
        }
    }

    void fallback_data()
    {
        QTest::addColumn<bool>("fallbackFails");
        QTest::addColumn<QString>("fr");
        QTest::addColumn<bool>("done");
        QTest::newRow("cloud fails, the preview text is translated") << false << "FR:preview" << true;
        QTest::newRow("both fail: the line stays") << true << "" << false;
    }

    // The live preview has nothing on Linux; its text reaches lines through the
    // same path when it has one, so the fallback is driven through the model.
    void fallback()
    {
        QFETCH(bool, fallbackFails);
        QFETCH(QString, fr);
        QFETCH(bool, done);
        Rig rig(dir_.path());
        rig.fallbackFails = fallbackFails;
        // The cloud fails after 200 ms, which leaves time to write the preview text into the line.
        rig.answers = {{"", "", true, 200}};
        rig.call->start();
        QVERIFY(rig.started());
        rig.speak(1.0);
        QVERIFY(TestEnv::waitForState([&] { return rig.call->lines().size() == 1; }));
        // The line's English before the answer is what the preview gave.
        Line line = rig.call->lines().at(0);
        line.en = QStringLiteral("preview");
        rig.call->linesModel()->update(0, line);
        // After the cloud failure the line's English goes to the fallback.
        QVERIFY(TestEnv::waitForState([&] { return rig.translated.size() == 1; }));
        // Lets the fallback's answer reach the line.
        QVERIFY(TestEnv::drainQueued());
        QCOMPARE(rig.call->lines().at(0).fr, fr);
        QCOMPARE(rig.call->lines().at(0).done, done);
        QCOMPARE(rig.call->lines().at(0).en, QStringLiteral("preview"));
        QCOMPARE(logged(QStringLiteral("appel: OpenRouter : erreur 502")), 1);
        // The error text is set only when both the cloud and the fallback fail.
        QCOMPARE(rig.call->errorText().isEmpty(), !fallbackFails);
    }

    void storedTarget()
    {
        QTemporaryDir folder;
        {
            Rig rig(folder.path());
            QCOMPARE(rig.call->targetName(), std::nullopt);
            // With no target stored, the label is the whole computer.
            QCOMPARE(rig.call->targetLabel(), QStringLiteral("Tout l'ordinateur"));
            // The text is stored as typed under "callApp", and the application's name is shown.
            rig.call->setTargetBundleIdText(QStringLiteral("us.zoom.xos"));
            QCOMPARE(rig.defaults->string(QStringLiteral("callApp")), QStringLiteral("us.zoom.xos"));
            QCOMPARE(rig.call->targetName(), QStringLiteral("Zoom"));
        }
        {
            // The stored value stays; it is read as the application's desktop id.
            Rig rig(folder.path());
            // A new rig reads the stored id as a desktop id.
            QCOMPARE(rig.call->targetBundleID(), QStringLiteral("zoom"));
            QCOMPARE(rig.defaults->string(QStringLiteral("callApp")), QStringLiteral("us.zoom.xos"));
            rig.call->setTargetBundleIdText(QStringLiteral("Phone"));
            // Text the translator does not recognise is shown as its own name.
            QCOMPARE(rig.call->targetName(), QStringLiteral("Phone"));
            rig.call->setTargetBundleIdText(QString());
            // Empty text removes the key instead of storing an empty value.
            QVERIFY(!rig.defaults->contains(QStringLiteral("callApp")));
        }
    }
};

OMBRY_TEST_MAIN(TestCallTranslator)
#include "tst_calltranslator.moc"
