/*
 * Checks that the tray menu's meeting entry and the main window's status card follow the recorder.
 * It uses a fake microphone and in-process transcription and summary services that note what they
 * are sent. The first test starts a meeting from the tray, feeds a known tone and stops it. It
 * then checks the card, the menu text and the sounds, and that the tone reaches transcription
 * unchanged. The second test holds transcription on released() to observe the Processing state.
 * Both tests share one application, so the second sees the meeting the first saved.
 */
#include "app/Application.h"
#include "shell/MainWindow.h"
#include "shell/Tray.h"
#include "calls/MeetingRecorder.h"
#include "dictation/DictationController.h"
#include "model/AppSettings.h"
#include "model/Defaults.h"
#include "core/Log.h"
#include "model/Store.h"
#include "fakes/FakeMeetingMic.h"
#include "support/AtspiReader.h"
#include "support/TestEnv.h"

#include <QCoro/QCoroSignal>
#include <QMenu>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtEndian>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString kWindow = u"Ombry Voice"_s;

// 16-bit little-endian samples at 16000 per second with amplitude 7000, so each second takes 32000
// bytes. tone(440, 5) is 160000 bytes.
QByteArray tone(int hz, int seconds)
{
    QByteArray pcm(16000 * 2 * seconds, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < 16000 * seconds; ++i)
        s[i] = qToLittleEndian(qint16(7000 * std::sin(2 * M_PI * hz * i / 16000.0)));
    return pcm;
}

} // namespace

// A meeting started and stopped from the tray menu on the private desktop,
// while the main window's status card says so.
class TestMeetingTray : public QObject
{
    Q_OBJECT

    std::unique_ptr<Application> root_;
    std::shared_ptr<FakeMeetingMic> mic_ = std::make_shared<FakeMeetingMic>();
    QList<QByteArray> wavs_; // what the transcription was sent
    QStringList sounds_;
    bool hold_ = false; // transcriptions wait for released()

    // The meeting entry of the tray menu as the menu shows it: "*" when checked,
    // "!" when disabled; empty when absent.
    QString meetingItem() const
    {
        // Matches either label, so the entry is found in both states; the first match decides.
        for (QAction *action : root_->tray()->menu()->actions()) {
            const QString text = action->text();
            if (text != u"Démarrer une réunion"_s && text != u"Arrêter la réunion"_s)
                continue;
            return (action->isEnabled() ? QString() : u"!"_s) + (action->isChecked() ? u"*"_s : QString()) + text;
        }
        return {};
    }

    void triggerMeetingItem()
    {
        for (QAction *action : root_->tray()->menu()->actions())
            if (action->text() == u"Démarrer une réunion"_s || action->text() == u"Arrêter la réunion"_s) {
                action->trigger();
                return;
            }
        QFAIL("no meeting item in the tray menu");
    }

    QString statusTitle() const
    {
        // Reads the QML item named statusTitle. "(absent)" makes a failed lookup show up in the
        // comparison rather than as an empty string.
        QQuickItem *content = root_->mainWindow()->content();
        auto *item = content ? content->findChild<QQuickItem *>(u"statusTitle"_s) : nullptr;
        return item ? item->property("text").toString() : u"(absent)"_s;
    }

    // The status card as a screen reader finds it.
    bool statusReads(const QString &title) const
    {
        return AtspiReader(kWindow).find(u"status bar"_s, title).has_value();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        // Marks onboarding as done before the application is built.
        Defaults::standard().set(u"onboarded"_s, true);
        // A user with a key: the status card reads "Prêt".
        qputenv("OPENROUTER_API_KEY", "sk-or-test");
        // Instant engines that keep what they get.
        Application::Options options;
        options.meetings = [this](MeetingServices &s) {
            s.microphoneAllowed = [] { return true; };
            s.makeCapture = FakeMeetingMic::maker(mic_);
            // Stores each WAV sent. While hold_ is set, the coroutine suspends until released(),
            // so the recorder stays in Processing.
            s.transcribe = [this](QByteArray wav, QString, QStringList) -> QCoro::Task<QString> {
                wavs_ << wav;
                if (hold_)
                    co_await qCoro(this, &TestMeetingTray::released);
                co_return u"On commence le point projet."_s;
            };
            s.complete = [](QString, QString, QString) -> QCoro::Task<QString> {
                co_return uR"({"title":"Point projet","summary":"Résumé.","tasks":["Envoyer le devis"]})"_s;
            };
            // Sounds are only noted, never played.
            s.playSound = [this](const QString &name) { sounds_ << name; };
        };
        root_ = std::make_unique<Application>(options);
        root_->mainWindow()->show();
        // Waits until the window is exposed, so AT-SPI can read the status card.
        QVERIFY(QTest::qWaitForWindowExposed(root_->mainWindow()->window()));
    }

    void cleanupTestCase() { root_.reset(); }

    void trayItemStartsAndStopsAMeeting()
    {
        MeetingRecorder *recorder = root_->meetingRecorder();
        QCOMPARE(meetingItem(), u"Démarrer une réunion"_s);
        QCOMPARE(statusTitle(), u"Prêt"_s);
        QVERIFY(statusReads(u"Prêt"_s));

        triggerMeetingItem();
        QVERIFY(TestEnv::waitForState([&] { return recorder->state() == MeetingRecorder::State::Recording; }));
        QCOMPARE(statusTitle(), u"Réunion en cours"_s);
        QVERIFY(statusReads(u"Réunion en cours"_s));
        // The menu follows the recorder without being opened.
        QVERIFY(TestEnv::waitForState([&] { return meetingItem() == u"*Arrêter la réunion"_s; }));
        // The meeting outranks the dictation.
        root_->controller()->setState(DictationController::State::Recording);
        // With the dictation controller just set to Recording, the meeting title must stay; the
        // controller is set back to Idle at once.
        QCOMPARE(statusTitle(), u"Réunion en cours"_s);
        root_->controller()->setState(DictationController::State::Idle);

        // Five seconds of a tone, spooled as they come.
        const QByteArray spoken = tone(440, 5);
        QVERIFY(mic_->feed(spoken));

        QSignalSpy processed(recorder, &MeetingRecorder::processed);
        triggerMeetingItem();
        QVERIFY(TestEnv::waitForState([&] { return processed.size() == 1; }));
        QCOMPARE(recorder->state(), MeetingRecorder::State::Idle);
        QVERIFY(TestEnv::waitForState([&] { return meetingItem() == u"Démarrer une réunion"_s; }));
        QCOMPARE(statusTitle(), u"Prêt"_s);
        QVERIFY(statusReads(u"Prêt"_s));
        QCOMPARE(sounds_, (QStringList{u"Tink"_s, u"Pop"_s}));

        // The tone is what was sent, sample for sample.
        QCOMPARE(wavs_.size(), 1);
        // Skips the 44-byte WAV header. The tone may come after other samples, but it must start
        // on an even offset so that no sample is split.
        const QByteArray sent = wavs_.first().mid(44);
        const qsizetype at = sent.indexOf(spoken);
        QVERIFY2(at >= 0 && at % 2 == 0, "the tone is not in the recording sent");
        const QList<Meeting> meetings = root_->store()->meetings();
        QCOMPARE(meetings.size(), 1);
        QCOMPARE(meetings.first().title, u"Point projet"_s);
        // 5 s of samples gives a duration of exactly 5.0.
        QCOMPARE(meetings.first().duration, 5.0);
        QVERIFY(!QFile::exists(recorder->spoolPath()));
    }

    // While a meeting is worked on, the item offers the start again, the card
    // no longer says a meeting is recorded, and a press changes nothing.
    void trayItemWhileProcessing()
    {
        MeetingRecorder *recorder = root_->meetingRecorder();
        sounds_.clear();
        // Held so the recorder remains in Processing while the menu and card are checked.
        hold_ = true;
        triggerMeetingItem();
        QVERIFY(TestEnv::waitForState([&] { return recorder->state() == MeetingRecorder::State::Recording; }));
        QVERIFY(mic_->feed(tone(660, 4)));
        QSignalSpy processed(recorder, &MeetingRecorder::processed);
        triggerMeetingItem();
        QVERIFY(TestEnv::waitForState([&] { return recorder->state() == MeetingRecorder::State::Processing; }));
        QVERIFY(TestEnv::waitForState([&] { return meetingItem() == u"Démarrer une réunion"_s; }));
        QCOMPARE(statusTitle(), u"Prêt"_s);
        // A press during Processing must neither change the state nor play a sound, which the
        // unchanged sound list shows.
        triggerMeetingItem();
        QCOMPARE(recorder->state(), MeetingRecorder::State::Processing);
        QCOMPARE(sounds_, (QStringList{u"Tink"_s, u"Pop"_s}));
        hold_ = false;
        Q_EMIT released();
        QVERIFY(TestEnv::waitForState([&] { return processed.size() == 1; }));
        QCOMPARE(recorder->state(), MeetingRecorder::State::Idle);
        // Two meetings: the one saved by the previous test and this one.
        QCOMPARE(root_->store()->meetings().size(), 2);
    }

Q_SIGNALS:
    void released();
};

OMBRY_TEST_APP_MAIN(TestMeetingTray)
#include "tst_meeting_tray.moc"
