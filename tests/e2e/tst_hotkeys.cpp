/*
 * Drives the dictation controller end to end through real X key events: an external helper types
 * keys and exits, and a focused Qt window records every key that gets through. The controller is
 * built with stubbed services that log sounds, shortcut hooks and attention signals into the
 * test's fields. Its processing road is a coroutine that parks each run on a probe signal, so a
 * test sees the recording duration and then releases it with `release` to let the controller
 * return to Idle. All slots share one controller, one window and one recorder, so `init` resets
 * the collected state before each test, and one test relies on an earlier one having made a
 * recorder.
 */
#include "audio/AudioRecorder.h"
#include "dictation/DictationController.h"
#include "model/AppSettings.h"
#include "core/Log.h"
#include "platform/FrontmostApp.h"
#include "platform/PulseContext.h"
#include "platform/Sounds.h"
#include "support/TestEnv.h"

#include <QCoro/QCoroSignal>

#include <QKeyEvent>
#include <QTemporaryDir>
#include <QtEndian>
#include <QProcess>
#include <QRegularExpression>
#include <QWidget>

#include <atomic>
#include <cmath>

#include <X11/keysym.h>

// The dictation key and the fixed shortcuts end to end on the private desktop:
// an XTEST helper is the keyboard (OMBRY_TEST_ACCEPT_XTEST=1), a focused window
// records the keys that reach it, the controller runs with its real hotkey
// monitor and the session's microphone; the processing road is a stand-in.
namespace {

// Focused target window; the tests check which keys the hotkey monitor let through and which it
// swallowed.
class KeyWindow : public QWidget
{
public:
    // Holds the native virtual key of each press, which on X11 is the keysym, so tests compare it
    // with `XK_*` constants and count repeats of one key.
    QList<quint32> presses; // key symbols
protected:
    void keyPressEvent(QKeyEvent *event) override { presses << event->nativeVirtualKey(); }
};

// The real microphone (the session's "vmic"), with its starts counted.
class CountingRecorder final : public DictationRecorder
{
public:
    // Counts calls to `start`, so a test can tell whether a dictation attempt opened the
    // microphone at all.
    std::atomic<int> starts{0};
    // Built on the same microphone factory and shared settings that `initTestCase` already checked
    // can hear the tone.
    explicit CountingRecorder(PulseContext &pulse) : mic_(DictationRecorder::microphone(pulse, TestEnv::settings())) {}
    void start() override
    {
        mic_->start();
        // Counted after the microphone start returns, so a start that throws is not counted.
        ++starts;
    }
    Recording stop() override { return mic_->stop(); }
    bool warmUp() override { return mic_->warmUp(); }
    QByteArray pcm(qint64 from, qint64 to) override { return mic_->pcm(from, to); }

private:
    std::unique_ptr<DictationRecorder> mic_;
};

// Road runs report their duration here, and the test emits `release` to finish the pending run.
class Probe : public QObject
{
    Q_OBJECT
public:
    QList<double> durations;
Q_SIGNALS:
    void release();
};
// The road coroutine reaches the probe only through this pointer. `initTestCase` sets it before
// the controller starts, and no road may run before that.
Probe *gProbe = nullptr;

// Stands in for transcription. Each run adds its duration and then stays suspended until
// `Probe::release`, so the controller stays busy until the test lets it go.
QCoro::Task<> road(DictationController *controller, DictationController::RoadRun run)
{
    gProbe->durations << run.duration;
    co_await qCoro(gProbe, &Probe::release);
    // Hands the run's sequence number back so the controller ends that run and can return to Idle.
    controller->finishRoad(run.seq);
}

} // namespace

class TestHotkeys : public QObject
{
    Q_OBJECT

    PulseContext pulse_;
    std::unique_ptr<DictationController> c_;
    // Non-owning pointer to the recorder most recently made by the controller. It is null until
    // the controller first asks for one, so tests that read it must run after one that recorded.
    CountingRecorder *recorder_ = nullptr;
    Probe probe_;
    KeyWindow window_;
    QStringList sounds_;
    QStringList hooks_;
    int attention_ = 0;
    QTemporaryDir dir_;
    // Plays the tone into the null sink for the whole test case. It is killed in `cleanupTestCase`
    // before the controller goes.
    QProcess player_; // keeps "vmic" delivering audio in real time

    // Runs the helper without blocking the event loop, so that key timings hold.
    static bool keys(const QStringList &tokens)
    {
        // Starts the helper with key tokens: `+name`/`-name` press or release, a bare name taps,
        // and `@ms` waits. Success means the helper exited with code 0 inside the wait bound.
        QProcess p;
        p.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/xkeys"), tokens);
        if (!p.waitForStarted(TestEnv::kStateBoundMs))
            return false;
        const bool done = TestEnv::waitForState([&] { return p.state() == QProcess::NotRunning; });
        return done && p.exitCode() == 0;
    }

    static QString log()
    {
        // Flushes pending log writes first, otherwise the file can miss lines the controller just
        // logged.
        Log::waitUntilWritten();
        return QString::fromUtf8(TestEnv::readFile(Log::path()));
    }

    // A plain key typed after the others reaches the window after them: once it
    // is there, a key the monitor let through would be there too.
    bool keysDelivered()
    {
        // Counts earlier `x` presses so an `x` left over from a previous check is not mistaken for
        // this one.
        const qsizetype before = window_.presses.count(XK_x);
        return keys({QStringLiteral("x")})
               && TestEnv::waitForState([&] { return window_.presses.count(XK_x) > before; });
    }

    bool idle()
    {
        // Polls because the return to Idle happens asynchronously after the road finishes or a
        // cancel.
        return TestEnv::waitForState([&] { return c_->state() == DictationController::State::Idle; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        // Set before the controller starts its hotkey monitor, so the helper's synthetic keys are
        // treated as the user's keyboard.
        qputenv("OMBRY_TEST_ACCEPT_XTEST", "1");
        gProbe = &probe_;
        TestEnv::settings()->setKey(DictationKey::RightControl);
        // Clears any chosen microphone, so the microphone factory gets no UID from settings.
        TestEnv::settings()->setMicrophoneUID(std::nullopt);

        // The session's microphone hears the null sink: play a quiet tone into it.
        QByteArray pcm(16000 * 2 * 90, Qt::Uninitialized);
        // 16000 × 2 × 90 bytes is 1,440,000 sixteen-bit samples, 90 s at the 16000 rate used in
        // the sine. A 300 Hz sine at amplitude 2000 gives a steady, non-zero level the recording
        // log can report.
        for (qsizetype i = 0; i < pcm.size() / 2; ++i)
            qToLittleEndian<qint16>(qint16(2000 * std::sin(2 * M_PI * 300 * i / 16000.0)), pcm.data() + 2 * i);
        const QString tone = dir_.filePath(QStringLiteral("tone.wav"));
        QVERIFY(TestEnv::writeFile(tone, AudioRecorder::wav(pcm)));
        // A short latency: the null sink otherwise renders (and the microphone hears) in large blocks.
        player_.start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=20"), QStringLiteral("-d"), QStringLiteral("vsink"), tone});
        QVERIFY(player_.waitForStarted());
        {
            // Wait until the microphone hears it.
            const auto mic = DictationRecorder::microphone(pulse_, TestEnv::settings());
            mic->start();
            // 3200 bytes is 1600 samples, 0.1 s at 16 kHz 16-bit, so audio is flowing before any
            // dictation test relies on it.
            QVERIFY(TestEnv::waitForState([&] { return mic->pcm(0, 1 << 30).size() >= 3200; }));
            mic->stop();
        }

        // Every service is stubbed except sounds, which are also really played. The stubs make the
        // startup checks deterministic: no Deepgram key, microphone and accessibility granted.
        DictationController::Services services;
        services.road = road;
        // Each dictation asks for a fresh recorder, and `recorder_` is repointed to the newest one
        // each time.
        services.makeRecorder = [this] {
            auto r = std::make_unique<CountingRecorder>(pulse_);
            recorder_ = r.get();
            return r;
        };
        services.hasDeepgramKey = [] { return false; };
        services.microphoneAvailable = [] { return true; };
        services.trusted = [] { return true; };
        services.playSound = [this](const QString &name) {
            sounds_ << name;
            Sounds::play(name);
        };
        services.pasteLast = [this](DictationController *) { hooks_ << QStringLiteral("pasteLast"); };
        services.speakSelection = [this](DictationController *) { hooks_ << QStringLiteral("speak"); };
        // Records the kind and origin of the selection as one string, for example `translate
        // copied` when translate is true and copied is true.
        services.correctSelection = [this](DictationController *, bool copied, bool translate) {
            hooks_ << QStringLiteral("%1 %2").arg(translate ? QStringLiteral("translate") : QStringLiteral("correct"),
                                                  copied ? QStringLiteral("copied") : QStringLiteral("fresh"));
        };
        c_ = std::make_unique<DictationController>(TestEnv::settings(), services);
        // Both signals count as one attention event. The Deepgram test expects exactly one after a
        // failed start.
        for (auto signal : {&DictationController::needsAttention, &DictationController::needsKey})
            connect(c_.get(), signal, this, [this] { ++attention_; });
        c_->start();
        QVERIFY(c_->hotkey().active());
        // The log lines confirm the monitor is installed and the startup checks match the stubbed
        // services above.
        QVERIFY(log().contains(QStringLiteral("hotkey: event tap actif")));
        QVERIFY(log().contains(QStringLiteral("démarrage: micro=true accessibilité=true deepgram=false")));

        window_.resize(400, 200);
        window_.setFocusPolicy(Qt::StrongFocus);
        window_.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window_));
        window_.activateWindow();
        // Waits until both the window manager's frontmost application and Qt agree the test window
        // is active. Without that, the helper's plain keys would land elsewhere and
        // `keysDelivered` would time out.
        QVERIFY(TestEnv::waitForState([&] {
            const auto app = FrontmostApp::current();
            return app && app->pid == QCoreApplication::applicationPid() && window_.isActiveWindow();
        }));
    }

    void cleanupTestCase()
    {
        player_.kill();
        player_.waitForFinished();
        c_.reset();
    }

    void init()
    {
        sounds_.clear();
        hooks_.clear();
        attention_ = 0;
        window_.presses.clear();
        probe_.durations.clear();
        // Settings are shared across tests. The Deepgram test changes the engine, so it is put
        // back before each test.
        TestEnv::settings()->setTranscriptionEngine(TranscriptionEngine::Gemini);
        TestEnv::settings()->setSounds(true);
    }

    void holdingRecordsThenEnds()
    {
        // A 1000 ms hold. The check at 0.8 s leaves margin for delivery and timer slack.
        QVERIFY(keys({QStringLiteral("+Control_R"), QStringLiteral("@1000"), QStringLiteral("-Control_R")}));
        QVERIFY2(TestEnv::waitForState([&] { return probe_.durations.size() == 1; }), qPrintable(log()));
        QVERIFY2(probe_.durations[0] > 0.8, qPrintable(QString::number(probe_.durations[0])));
        // Tink when recording starts and Pop when it ends, in that order.
        QCOMPARE(sounds_, (QStringList{QStringLiteral("Tink"), QStringLiteral("Pop")}));
        const QString text = log();
        QVERIFY(text.contains(QStringLiteral("enregistrement: début (appli Ombry Voice)")));
        // `[1-9]\d+` requires a peak level of at least 10, which shows the tone actually reached
        // the recording.
        QVERIFY(QRegularExpression(QStringLiteral("enregistrement: fin, \\d+\\.\\d\\d s, niveau max [1-9]\\d+")).match(text).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("Z touche: rightControl enfoncée \\(0x42000, source clavier, état \\d+\\)\n"))
                    .match(text).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("Z touche: rightControl relâchée \\(0x0, source clavier, état \\d+\\)\n"))
                    .match(text).hasMatch());
        // Lets the parked road run finish, otherwise the controller would stay busy into the next
        // test.
        Q_EMIT probe_.release();
        QVERIFY(idle());
    }

    void aTapStartsHandsFreeTheNextPressEnds()
    {
        // A 200 ms tap followed by a 300 ms pause. The helper has exited when `keys` returns, so
        // hands-free recording must already be running.
        QVERIFY(keys({QStringLiteral("+Control_R"), QStringLiteral("@200"), QStringLiteral("-Control_R"),
                      QStringLiteral("@300")}));
        QCOMPARE(c_->state(), DictationController::State::Recording);
        QVERIFY(c_->handsFree());
        QVERIFY(keys({QStringLiteral("@400"), QStringLiteral("+Control_R"), QStringLiteral("@100"),
                      QStringLiteral("-Control_R")}));
        QVERIFY(TestEnv::waitForState([&] { return probe_.durations.size() == 1; }));
        // The tokens span at least 200 + 300 + 400 + 100 = 1000 ms from the first press, so 0.7 s
        // leaves margin.
        QVERIFY2(probe_.durations[0] > 0.7, qPrintable(QString::number(probe_.durations[0])));
        QVERIFY(log().contains(QStringLiteral("dictée sans les mains")));
        Q_EMIT probe_.release();
        QVERIFY(idle());
    }

    void escapeCancelsAndNeverReachesTheWindow()
    {
        QVERIFY(keys({QStringLiteral("+Control_R"), QStringLiteral("@300"), QStringLiteral("Escape"),
                      QStringLiteral("@200"), QStringLiteral("-Control_R")}));
        QVERIFY(idle());
        // Ensures every key sent so far has been delivered or swallowed before checking what the
        // window received.
        QVERIFY(keysDelivered());
        QCOMPARE(c_->flash(), std::optional<QString>(QStringLiteral("Dictée annulée")));
        QVERIFY(!window_.presses.contains(XK_Escape));
        // The dictation key itself still reaches the application. Only Escape was taken while
        // recording.
        QVERIFY(window_.presses.contains(XK_Control_R));
        QCOMPARE(probe_.durations.size(), 0);
        // A cancelled dictation still sounds Pop after Tink, but it never reaches the road.
        QCOMPARE(sounds_, (QStringList{QStringLiteral("Tink"), QStringLiteral("Pop")}));
        // Idle again: Escape belongs to the application.
        QVERIFY(keys({QStringLiteral("Escape")}));
        QVERIFY(TestEnv::waitForState([&] { return window_.presses.contains(XK_Escape); }));
    }

    void deepgramWithoutKeyFailsAndRecordsNothing()
    {
        TestEnv::settings()->setTranscriptionEngine(TranscriptionEngine::Deepgram);
        // Uses the recorder made by an earlier test, so this test depends on running after one
        // that recorded.
        const int starts = recorder_->starts;
        QVERIFY(keys({QStringLiteral("+Control_R"), QStringLiteral("@700"), QStringLiteral("-Control_R")}));
        QVERIFY(TestEnv::waitForState([&] { return attention_ == 1; }));
        QCOMPARE(c_->flash(), std::optional<QString>(QStringLiteral("Clé Deepgram absente")));
        // Only the failure sound plays. There is no Tink, because recording never started.
        QCOMPARE(sounds_, QStringList{QStringLiteral("Basso")});
        QCOMPARE(c_->state(), DictationController::State::Idle);
        QCOMPARE(int(recorder_->starts), starts);
        QCOMPARE(probe_.durations.size(), 0);
    }

    void fixedShortcutsAreSwallowed()
    {
        // Ctrl+Alt+V then Ctrl+Alt+R with the modifiers held throughout, expected to map to
        // paste-last and speak-selection in that order.
        QVERIFY(keys({QStringLiteral("+Control_L"), QStringLiteral("+Alt_L"), QStringLiteral("v"),
                      QStringLiteral("@100"), QStringLiteral("r"), QStringLiteral("-Alt_L"),
                      QStringLiteral("-Control_L")}));
        QVERIFY(TestEnv::waitForState([&] { return hooks_.size() == 2; }));
        QCOMPARE(hooks_, (QStringList{QStringLiteral("pasteLast"), QStringLiteral("speak")}));
        QVERIFY(keysDelivered());
        // Both keysym cases are checked, because the keysym reported with modifiers held may be
        // upper or lower case.
        QVERIFY(!window_.presses.contains(XK_v) && !window_.presses.contains(XK_V));
        QVERIFY(!window_.presses.contains(XK_r) && !window_.presses.contains(XK_R));
        // Only the letter keys are swallowed, while the modifiers still reach the window.
        QVERIFY(window_.presses.contains(XK_Control_L));
    }

    void copiesTwiceCorrectThreeTimesTranslate()
    {
        QElapsedTimer timer;
        timer.start();
        qint64 decidedAt = -1;
        // The second copy goes down 300 ms after the keys start at the earliest,
        // and a third is waited for 300 ms after it: a bound no slow machine breaks.
        QVERIFY(keys({QStringLiteral("+Control_L"), QStringLiteral("c"), QStringLiteral("@300"), QStringLiteral("c"),
                      QStringLiteral("-Control_L")}));
        // Records the moment the first hook appears, measured from before the keys were sent.
        QVERIFY(TestEnv::waitForState([&] {
            if (!hooks_.isEmpty() && decidedAt < 0)
                decidedAt = timer.elapsed();
            return !hooks_.isEmpty();
        }));
        QCOMPARE(hooks_, QStringList{QStringLiteral("correct copied")});
        // The second copy comes at 300 ms at the earliest, and the decision waits 300 ms more for
        // a third, so it cannot arrive before 600 ms.
        QVERIFY2(decidedAt >= 600, qPrintable(QString::number(decidedAt)));
        // Copies are not swallowed: both Ctrl+C presses reach the window.
        QCOMPARE(window_.presses.count(XK_c), 2);

        // The decision ended the series: the next copies start a new one.
        hooks_.clear();
        QVERIFY(keys({QStringLiteral("+Control_L"), QStringLiteral("c"), QStringLiteral("@300"), QStringLiteral("c"),
                      QStringLiteral("@300"), QStringLiteral("c"), QStringLiteral("-Control_L")}));
        QVERIFY(TestEnv::waitForState([&] { return !hooks_.isEmpty(); }));
        QCOMPARE(hooks_, QStringList{QStringLiteral("translate copied")});
        // The decision the second copy held back has been taken too.
        QVERIFY(TestEnv::waitForState([&] { return c_->hotkey().pendingActions() == 0; }));
        QCOMPARE(hooks_, QStringList{QStringLiteral("translate copied")});
        QVERIFY(keysDelivered());
        // 2 from the first series plus 3 from the second.
        QCOMPARE(window_.presses.count(XK_c), 5);
    }

    void aChordIsNoDictation()
    {
        // Another key pressed while Right Control is held turns the press into a chord, which must
        // not start dictation.
        QVERIFY(keys({QStringLiteral("+Control_R"), QStringLiteral("@100"), QStringLiteral("a"), QStringLiteral("@100"),
                      QStringLiteral("-Control_R"), QStringLiteral("@300")}));
        QVERIFY(idle());
        QVERIFY(!c_->handsFree());
        QCOMPARE(c_->flash(), std::nullopt);
        QCOMPARE(probe_.durations.size(), 0);
        // Tink may have played on the press. The test checks only that no end or failure sound
        // followed.
        QVERIFY(!sounds_.contains(QStringLiteral("Pop")) && !sounds_.contains(QStringLiteral("Basso")));
        QVERIFY(log().contains(QStringLiteral("dictée abandonnée: touche combinée")));
    }
};

OMBRY_TEST_GUI_MAIN(TestHotkeys)
#include "tst_hotkeys.moc"
