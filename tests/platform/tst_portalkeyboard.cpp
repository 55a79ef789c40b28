/*
 * Drives PortalKeyboard against a fake RemoteDesktop portal that runs on a private bus and writes
 * each request it gets to a file, one line each. A test starts the fake in a chosen mode, builds
 * the keyboard on a connection to that bus with a pair of callbacks that load and store the
 * restore token, calls start, and waits for ready or failed. It then sends key steps from KeySteps
 * and compares the "key" lines recorded with those expected. The first test covers consent and the
 * token; the second sends two combinations back to back while the fake reorders, refuses or loses
 * events.
 */
#include "platform/KeySteps.h"
#include "platform/KeyTable.h"
#include "platform/PortalKeyboard.h"
#include "support/PrivateBus.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <linux/input-event-codes.h>

using namespace Qt::StringLiterals;

namespace {

// The fake portal on its own bus, writing what it was asked to a file.
struct FakePortal
{
    PrivateBus bus;
    QTemporaryDir dir;
    // Initialised from dir, so dir must stay declared above this member.
    QString recordPath = dir.filePath(u"portal.txt"_s);
    QProcess process;

    bool start(const QString &mode)
    {
        // An empty address means the private bus did not start.
        if (bus.address().isEmpty())
            return false;
        process.setProcessEnvironment(bus.environment());
        process.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/fake_remote_desktop"), {recordPath, mode});
        // A timeout, or any first line other than exactly "ready\n", fails the start.
        return TestEnv::waitForState([&] { return process.canReadLine(); }) && process.readLine() == "ready\n";
    }
    // Keeps only lines beginning "key ", dropping the select record and any other lines.
    QStringList keys() const
    {
        return QString::fromUtf8(TestEnv::readFile(recordPath))
            .split(u'\n', Qt::SkipEmptyParts)
            .filter(QRegularExpression(u"^key "_s));
    }
    // The fake is killed, not asked to end, and waited for up to 2 seconds before the bus and
    // directory go.
    ~FakePortal()
    {
        process.kill();
        process.waitForFinished(2000);
    }
};

// Formats each step the way the fake records it: a press of code 47 becomes "key 47 1", its
// release "key 47 0".
QStringList keyLines(const QList<KeySteps::Step> &steps)
{
    QStringList lines;
    for (const KeySteps::Step &step : steps)
        lines << u"key %1 %2"_s.arg(step.code).arg(step.down ? 1 : 0);
    return lines;
}

} // namespace

// The RemoteDesktop portal's keyboard against a portal of our own: one consent,
// its restore token kept and handed back, and the keys sent as evdev codes.
class TestPortalKeyboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void asksOnceAndSendsTheKeys_data()
    {
        QTest::addColumn<QString>("stored");   // the token kept from the last run
        QTest::addColumn<QString>("mode");     // how the fake portal answers
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("kept");     // the token kept afterwards
        QTest::addColumn<int>("key");
        QTest::addColumn<quint64>("modifiers");
        // No stored token: the fake answers with "jeton-1", which is saved once.
        QTest::newRow("first run: the user is asked") << QString() << QString() << true << u"jeton-1"_s
                                                       << int(KeyTable::V) << quint64(KeyTable::Control);
        QTest::newRow("kept token: handed back, then replaced")
            << u"jeton-ancien"_s << QString() << true << u"jeton-1"_s << int(KeyTable::V)
            << quint64(KeyTable::Control | KeyTable::Shift);
        // Refused consent: failed is emitted, nothing is sent, and the stored token stays, so no
        // save is counted.
        QTest::newRow("the user cancels: nothing sent, token kept")
            << u"jeton-ancien"_s << u"refuse"_s << false << u"jeton-ancien"_s << int(KeyTable::V)
            << quint64(KeyTable::Control);
        // The fake emits each answer before the reply to the call that asked for it, and the
        // keyboard must still get ready.
        QTest::newRow("each answer before its call's reply")
            << QString() << u"responsefirst"_s << true << u"jeton-1"_s << int(KeyTable::V) << quint64(KeyTable::Control);
        // Consent is granted without the keyboard: the keyboard is not ready, yet the new token is
        // still saved.
        QTest::newRow("granted without the keyboard") << QString() << u"nokeyboard"_s << false << u"jeton-1"_s
                                                       << int(KeyTable::Insert) << quint64(KeyTable::Shift);
    }
    void asksOnceAndSendsTheKeys()
    {
        QFETCH(QString, stored);
        QFETCH(QString, mode);
        QFETCH(bool, ready);
        QFETCH(QString, kept);
        QFETCH(int, key);
        QFETCH(quint64, modifiers);

        FakePortal portal;
        QVERIFY(portal.start(mode));
        const QString recordPath = portal.recordPath;
        QString token = stored;
        int saves = 0;
        // The first callback loads the token and the second stores it and counts the save.
        PortalKeyboard keyboard(portal.bus.connect(), {[&] { return token; }, [&](const QString &t) {
                                                    token = t;
                                                    ++saves;
                                                }});
        QSignalSpy readySpy(&keyboard, &PortalKeyboard::ready);
        QSignalSpy failedSpy(&keyboard, &PortalKeyboard::failed);
        keyboard.start();
        // Waits for either signal, since the refusing rows end in failed.
        QVERIFY(TestEnv::waitForState([&] { return readySpy.size() + failedSpy.size() > 0; }));
        QCOMPARE(keyboard.isReady(), ready);
        QCOMPARE(readySpy.size(), ready ? 1 : 0);
        QCOMPARE(token, kept);
        // A save is expected only when the token changed: "jeton-ancien" to "jeton-1" counts one,
        // refusal counts none.
        QCOMPARE(saves, kept == stored ? 0 : 1);

        const QList<KeySteps::Step> steps = KeySteps::combination(quint16(key), modifiers);
        // send returns false when the keyboard is not ready, so those rows expect no key lines.
        QCOMPARE(keyboard.send(steps), ready);
        const QStringList expectedKeys = ready ? keyLines(steps) : QStringList();
        const auto recorded = [&] {
            return QString::fromUtf8(TestEnv::readFile(recordPath)).split(u'\n', Qt::SkipEmptyParts);
        };
        const auto keysOf = [](const QStringList &lines) { return lines.filter(QRegularExpression(u"^key "_s)); };
        // Waiting only when keys are expected; otherwise the file is read right away.
        if (ready)
            QVERIFY(TestEnv::waitForState([&] { return keysOf(recorded()).size() >= expectedKeys.size(); }));
        QStringList lines = recorded();
        // The first record is the select call, with the stored token after "restore=", empty on a
        // first run.
        QCOMPARE(lines.value(0), u"select types=1 persist=2 restore="_s + stored);
        QCOMPARE(keysOf(lines), expectedKeys);
    }

    // A portal may hand keys sent at once to the desktop in any order, and
    // may lose or refuse one: what reaches the desktop is still the order
    // sent, and every key pressed is released at the end.
    void keysInOrderNoneLeftDown_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("expected");
        // Builds a record line, with state 1 for a press and 0 for a release.
        const auto k = [](int code, int state) { return u"key %1 %2"_s.arg(code).arg(state); };
        // A space pressed and released, then Ctrl down, V down, V up and Ctrl up.
        const QStringList whole = {k(KEY_SPACE, 1), k(KEY_SPACE, 0), k(KEY_LEFTCTRL, 1),
                                   k(KEY_V, 1),     k(KEY_V, 0),     k(KEY_LEFTCTRL, 0)};
        QTest::newRow("portal reorders what comes at once") << u"reorder"_s << whole;
        QTest::newRow("portal answers in order") << QString() << whole;
        // "error=code:state" makes the fake refuse that event: the V press is missing, but V's
        // release and Ctrl's still follow.
        QTest::newRow("V's press refused: Ctrl and V released")
            << u"error=%1:1"_s.arg(KEY_V)
            << QStringList{k(KEY_SPACE, 1), k(KEY_SPACE, 0), k(KEY_LEFTCTRL, 1), k(KEY_V, 0), k(KEY_LEFTCTRL, 0)};
        // The expected list is the whole sequence, so after the lost release the record still ends
        // with V up, then Ctrl up.
        QTest::newRow("V's release lost: released again, then Ctrl")
            << u"lose=%1:0"_s.arg(KEY_V)
            << QStringList{k(KEY_SPACE, 1), k(KEY_SPACE, 0), k(KEY_LEFTCTRL, 1), k(KEY_V, 1), k(KEY_V, 0),
                           k(KEY_LEFTCTRL, 0)};
        QTest::newRow("Ctrl's release refused: released again")
            << u"error=%1:0"_s.arg(KEY_LEFTCTRL)
            << QStringList{k(KEY_SPACE, 1), k(KEY_SPACE, 0), k(KEY_LEFTCTRL, 1), k(KEY_V, 1), k(KEY_V, 0),
                           k(KEY_LEFTCTRL, 0)};
        // The space press is missing from the record, but its release and the whole paste follow.
        QTest::newRow("space's press lost: released, the paste still goes")
            << u"lose=%1:1"_s.arg(KEY_SPACE)
            << QStringList{k(KEY_SPACE, 0), k(KEY_LEFTCTRL, 1), k(KEY_V, 1), k(KEY_V, 0), k(KEY_LEFTCTRL, 0)};
    }
    void keysInOrderNoneLeftDown()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, expected);

        FakePortal portal;
        QVERIFY(portal.start(mode));
        PortalKeyboard keyboard(portal.bus.connect(), {});
        // A short call timeout lets a lost or refused event be given up on within the test's wait
        // bound.
        keyboard.setCallTimeout(500);
        QSignalSpy readySpy(&keyboard, &PortalKeyboard::ready);
        keyboard.start();
        QVERIFY(readySpy.wait(TestEnv::kStateBoundMs));
        // Created after ready, so it counts only idle reports that follow the sends.
        QSignalSpy idleSpy(&keyboard, &PortalKeyboard::idle);
        // A typed space, then the paste, as the paster sends them.
        QVERIFY(keyboard.send(KeySteps::combination(KeyTable::Space, 0)));
        // Sent right after the space with no wait between them, so the fake may get both before
        // answering either.
        QVERIFY(keyboard.send(KeySteps::combination(KeyTable::V, KeyTable::Control)));
        // The record is read only once the keyboard reports idle after the sends.
        QVERIFY(TestEnv::waitForState([&] { return idleSpy.size() > 0; }));
        QCOMPARE(portal.keys(), expected);
    }
};

QTEST_GUILESS_MAIN(TestPortalKeyboard)
#include "tst_portalkeyboard.moc"
