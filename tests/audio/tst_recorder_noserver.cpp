/*
 * Checks what happens with no sound server to reach. AudioRecorder::start throws an AudioError in
 * the pulse domain and leaves the recorder idle, and the microphone queries find nothing and
 * change nothing. initTestCase points PULSE_SERVER at a missing socket path under the test home
 * before any PulseContext is made.
 */
#include "support/TestEnv.h"

#include "audio/AudioRecorder.h"
#include "audio/Microphones.h"
#include "platform/PulseContext.h"

// Without a sound server: the recorder refuses to start at once and stays idle;
// the device list is empty.
class TestRecorderNoServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A unix: address naming a socket that does not exist, so no server can answer.
        qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(TestEnv::home()) + "/no-such-server");
    }

    void startFails()
    {
        PulseContext pulse;
        AudioRecorder recorder(pulse, nullptr);
        recorder.onBuffer = [](QByteArrayView) {};
        bool thrown = false;
        try {
            recorder.start();
        } catch (const AudioError &error) {
            thrown = true;
            QCOMPARE(error.domain(), QStringLiteral("pulse"));
            QVERIFY(!error.description().isEmpty());
        }
        QVERIFY(thrown);
        QVERIFY(!recorder.isRecording());
        QVERIFY(recorder.stop().wav.isEmpty());
        QVERIFY(recorder.pcm(0, 100).isEmpty());
        // A second attempt tries again and fails the same way.
        QVERIFY_THROWS_EXCEPTION(AudioError, recorder.start());
    }

    void nothingToList()
    {
        PulseContext pulse;
        // The server check gives up within its bound of 500 and reports no answer.
        QVERIFY(!pulse.serverAnswers(500));
        QVERIFY(Microphones::all(pulse).isEmpty());
        QVERIFY(!Microphones::defaultUID(pulse).has_value());
        QVERIFY(!Microphones::device(pulse, QStringLiteral("vmic")).has_value());
        QString input = QStringLiteral("avant");
        // With no device found, select leaves the given input name as it was.
        Microphones::select(pulse, QStringLiteral("vmic"), &input);
        QCOMPARE(input, QStringLiteral("avant"));
    }
};

OMBRY_TEST_MAIN(TestRecorderNoServer)
#include "tst_recorder_noserver.moc"
