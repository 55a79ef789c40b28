/*
 * Checks that the test desktop is usable in two ways. A QLabel window must be reported by xwininfo
 * as viewable, and a tone played to the default output must be heard on the vsink.monitor source
 * read by parec. The recorder starts before the tone plays, so the start of the tone can be
 * captured.
 */
#include "support/TestEnv.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QLabel>
#include <QMediaDevices>
#include <QProcess>
#include <QtEndian>

#include <cmath>

// The private desktop of scripts/session works: windows map, sound reaches the null sink.
class TestSmoke : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowMaps()
    {
        // Without DISPLAY there is no X server to map on; the platform must also be xcb so
        // xwininfo can look the window up by winId.
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QLabel window(QStringLiteral("Ombry Voice"));
        window.resize(320, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QProcess xwininfo;
        // xwininfo reports "IsViewable" only when the window and its parents are mapped.
        xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window.winId())});
        QVERIFY(xwininfo.waitForFinished(TestEnv::kStateBoundMs));
        QVERIFY(xwininfo.readAllStandardOutput().contains("Map State: IsViewable"));
    }

    void soundReachesTheNullSink()
    {
        // Listen on the sink's monitor first, then play a tone to the default sink.
        QProcess parec;
        // Records raw signed 16-bit little-endian mono at 16000 Hz, the same format as the tone,
        // so the captured bytes read directly as qint16 samples.
        parec.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("vsink.monitor"),
                                             QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                             QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                                             QStringLiteral("--latency-msec=20")});
        QVERIFY(parec.waitForStarted(TestEnv::kStateBoundMs));

        QAudioFormat format;
        format.setSampleRate(16000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        // 16000 samples a second × 2 bytes × 2 seconds = 64000 bytes, which holds the 32000
        // samples written below.
        QByteArray tone(16000 * 2 * 2, Qt::Uninitialized); // 2 s of 440 Hz
        auto *samples = reinterpret_cast<qint16 *>(tone.data());
        for (int i = 0; i < 32000; ++i)
            samples[i] = qint16(12000 * std::sin(2 * M_PI * 440 * i / 16000.0));
        QBuffer source(&tone);
        source.open(QIODevice::ReadOnly);
        QAudioSink sink(QMediaDevices::defaultAudioOutput(), format);
        QTest::qWait(200);
        sink.start(&source);

        // Read until 4 s of audio arrived, and look for the tone's loudness.
        QByteArray captured;
        int peak = 0;
        // Each poll appends what parec has sent and rescans the whole buffer for the largest
        // absolute sample. It stops once the peak passes 6000 or 4 s of audio has arrived, that is
        // 16000 × 2 × 4 = 128000 bytes. A trailing odd byte is left out by size() / 2.
        QVERIFY(TestEnv::waitForState([&] {
            captured += parec.readAllStandardOutput();
            const auto *s = reinterpret_cast<const qint16 *>(captured.constData());
            for (qsizetype i = 0; i < captured.size() / 2; ++i)
                peak = std::max(peak, std::abs(int(s[i])));
            return peak > 6000 || captured.size() >= 16000 * 2 * 4;
        }));
        sink.stop();
        // parec records until it is stopped, so it is killed and then reaped.
        parec.kill();
        parec.waitForFinished();
        QVERIFY2(peak > 6000, qPrintable(QStringLiteral("peak %1 in %2 bytes").arg(peak).arg(captured.size())));
    }
};

OMBRY_TEST_GUI_MAIN(TestSmoke)
#include "tst_smoke.moc"
