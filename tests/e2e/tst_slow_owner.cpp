/*
 * Runs one dictation through ProcessingRoad::run and Paster into a real editor window while a
 * helper process owns the clipboard and hands over its image only after a chosen delay. It then
 * checks the editor's text, the clipboard put back, the journal lines and the line shown to the
 * host. FakeHost turns each host call into a string so a row can look for the one it expects.
 * journal() waits for pending log writes before reading, so counts taken before and after a paste
 * can be compared. The log keeps lines from earlier rows, so each row reads its counts before the
 * paste and checks only the increase.
 */
#include "dictation/Paster.h"
#include "dictation/ProcessingRoad.h"
#include "core/Log.h"
#include "model/AppSettings.h"
#include "support/TestEnv.h"
#include "tools/test_editor_client.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

using DesktopTools::readClipboard;

namespace {

// owns answers true for any serial. fail, show, setLastError and finish each append a prefixed
// line to calls, so a row's expected text, such as "show 5 mots", is matched as a whole entry.
struct FakeHost : RoadHost
{
    QStringList calls;
    bool owns(quint64) const override { return true; }
    void fail(const QString &m) override { calls << QStringLiteral("fail ") + m; }
    void show(const QString &m) override { calls << QStringLiteral("show ") + m; }
    void setLastError(const QString &m) override { calls << QStringLiteral("lastError ") + m; }
    void clearCommandText() override {}
    void finish() override { calls << QStringLiteral("finish"); }
};

// Waits until pending log lines are on disk, then reads the whole file, so a line logged just
// before the call is counted.
QString journal()
{
    Log::waitUntilWritten();
    return QString::fromUtf8(TestEnv::readFile(Log::path()));
}

} // namespace

// A dictation pasted over the clipboard of a slow owner (a browser that takes
// seconds to encode the image the user copied) into a real window: the text
// lands, the image comes back whole when the owner gives it within the longer
// wait, and a clipboard kept only in part is told in the capsule and the journal.
class TestSlowOwner : public QObject
{
    Q_OBJECT

    DesktopTools::Editor editor;
    // Holds image.png for the helper process; the directory is removed with the test object, as
    // QTemporaryDir does by default.
    QTemporaryDir dir;
    // The exact bytes written to image.png; the clipboard's image/png data is later compared with
    // them byte for byte.
    QByteArray image;
    // The editor is stopped when the paste key goes out, for this long.
    int frozenMs = 0;

private Q_SLOTS:
    void initTestCase()
    {
        // Turned on before any paste, since every row checks that the user's clipboard comes back
        // afterwards.
        TestEnv::settings()->setRestoreClipboard(true);
        // The length is given as eight so the array holds exactly those header bytes.
        image = QByteArray("\x89PNG\r\n\x1a\n", 8);
        // Appends 200 × 1024 = 204800 generated bytes after the 8-byte header, 204808 in all, so
        // the helper has a large image to serve.
        for (int i = 0; i < 200 * 1024; ++i)
            image.append(char((i * 7 + i / 251) & 0xff));
        QVERIFY(TestEnv::writeFile(dir.filePath(QStringLiteral("image.png")), image));
        // Both test functions paste or copy against this editor, so it is started once for the
        // whole case.
        QVERIFY(editor.start());
    }

    // imageDelayMs is how long the helper holds back the image; freezeMs is how long the editor
    // stays stopped once ctrl+v goes out; imageBack says whether the restored clipboard must carry
    // the image; shown is the host line expected. Only the 6000 ms row expects the
    // partial-clipboard message and one new journal line.
    void pasteOverASlowOwner_data()
    {
        QTest::addColumn<int>("imageDelayMs");
        QTest::addColumn<int>("freezeMs");
        QTest::addColumn<bool>("imageBack");
        QTest::addColumn<QString>("shown");
        QTest::newRow("image given after 1.5 s") << 1500 << 0 << true << "show 5 mots";
        QTest::newRow("target busy when the key comes") << 0 << 1200 << true << "show 5 mots";
        QTest::newRow("image not given in time") << 6000 << 0 << false << "show Presse-papiers gardé sans l'image (l'application ne répondait plus)";
    }
    void pasteOverASlowOwner()
    {
        QFETCH(int, imageDelayMs);
        QFETCH(int, freezeMs);
        QFETCH(bool, imageBack);
        QFETCH(QString, shown);
        // Read by the post lambda through the captured this, so it must be set before the paste
        // starts.
        frozenMs = freezeMs;
        QVERIFY(editor.send(QStringLiteral("set ")));
        QProcess owner;
        owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The macro and the literal join at compile time into the helper's path; its arguments are
        // the delay, the text to offer and the image file.
        owner.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/slow_owner"),
                    {QString::number(imageDelayMs), QStringLiteral("copie de l'utilisateur"), dir.filePath(QStringLiteral("image.png"))});
        QVERIFY(owner.waitForStarted(TestEnv::kStateBoundMs));
        // Pastes only after the helper has printed its "ready" line, so the clipboard the paste
        // goes over is the helper's.
        QVERIFY(TestEnv::waitForState([&] { return owner.canReadLine() && owner.readLine() == "ready\n"; }));
        // Taken before the paste, because the journal still holds lines from earlier rows; the
        // checks below compare increases.
        const qsizetype partialLines = journal().count(QStringLiteral("gardé : UTF8_STRING ; non gardé : image/png"));
        const qsizetype fetchedLines = journal().count(QStringLiteral("presse-papiers: texte lu par l'application"));

        PasteDesktop keys;
        // With frozenMs above zero, the editor gets SIGSTOP just before the key goes out, and a
        // timer sends SIGCONT frozenMs later. The pid is captured by value in the timer lambda. In
        // the second row the editor can therefore answer nothing for 1200 ms after the key.
        keys.post = [this](quint16, quint64) {
            if (frozenMs > 0) {
                ::kill(pid_t(editor.pid()), SIGSTOP);
                QTimer::singleShot(frozenMs, [pid = editor.pid()] { ::kill(pid_t(pid), SIGCONT); });
            }
            return DesktopTools::key(QStringLiteral("ctrl+v"));
        };
        // Paster is told the focused window is the test editor, whatever is actually in front.
        keys.targetClass = [] { return QStringLiteral("test_editor"); };
        Paster paster(keys);
        RoadDesktop desktop = RoadDesktop::system(&paster);
        desktop.trusted = [] { return true; };
        ProcessingRoad::Request request;
        request.serial = 1;
        // A 44-byte header plus 3200 bytes, 3244 zero bytes in all. The transcript comes from pre
        // below.
        request.wav = QByteArray(44 + 3200, '\0');
        request.duration = 5;
        request.startedAt = QDateTime::currentDateTimeUtc();
        // Five words in both fields; the host is expected to show "5 mots", and the editor to end
        // with "Un deux trois quatre cinq." with a capital and a final period.
        request.pre = ChunkText{QStringLiteral("un deux trois quatre cinq"), QStringLiteral("un deux trois quatre cinq")};
        request.focus = Accessibility::FocusRead{std::nullopt, true, std::nullopt, false, {}, {}, {}};
        FakeHost host;
        bool done = false;
        // The coroutine lambda starts at once. Its by-value parameters are copied into the
        // coroutine frame. host and done stay on this stack frame, which outlives the coroutine
        // because the line below waits for done.
        [](FakeHost *h, ProcessingRoad::Request r, RoadDesktop d, bool *flag) -> QCoro::Task<> {
            co_await ProcessingRoad::run(h, DictationData{TestEnv::settings(), TestEnv::store(), TestEnv::keys()},
                                         std::move(r), std::move(d));
            *flag = true;
        }(&host, request, desktop, &done);
        QVERIFY(TestEnv::waitForState([&] { return done; }));
        // On failure, the message lists every host call joined by '|'.
        QVERIFY2(host.calls.contains(shown), qPrintable(host.calls.join(u'|')));

        QVERIFY2(TestEnv::waitForState([&] { return editor.text() == QStringLiteral("Un deux trois quatre cinq."); }),
                 qPrintable(editor.text()));
        // The user's clipboard is back once the editor has its text.
        QVERIFY(TestEnv::waitForState([] { return readClipboard().out == "copie de l'utilisateur"; }));
        // The image must come back byte for byte exactly in the rows that expect it, and must not
        // match in the row where it came too late.
        QCOMPARE(readClipboard(QStringLiteral("image/png")).out == image, imageBack);
        // One new "kept: UTF8_STRING; not kept: image/png" line is expected only when the image
        // missed the wait.
        QCOMPARE(journal().count(QStringLiteral("gardé : UTF8_STRING ; non gardé : image/png")),
                 partialLines + (imageBack ? 0 : 1));
        // It came back on the editor's fetch of the text, not at the end of the wait.
        QCOMPARE(journal().count(QStringLiteral("presse-papiers: texte lu par l'application")), fetchedLines + 1);
        // After its input closes, the helper must end within its delay plus 5000 ms, for example
        // 11000 ms for the 6000 ms row.
        owner.closeWriteChannel();
        QVERIFY(owner.waitForFinished(imageDelayMs + 5000));
    }

    // A selection action keeps the clipboard that its copy goes over, a slow
    // owner's image included: read with the same waits as before a paste.
    void copyKeepsASlowOwner()
    {
        QProcess owner;
        owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The same 1500 ms image delay as the first paste row, so the copy's saved clipboard must
        // wait as long for the image.
        owner.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/slow_owner"),
                    {QStringLiteral("1500"), QStringLiteral("copie de l'utilisateur"), dir.filePath(QStringLiteral("image.png"))});
        QVERIFY(owner.waitForStarted(TestEnv::kStateBoundMs));
        QVERIFY(TestEnv::waitForState([&] { return owner.canReadLine() && owner.readLine() == "ready\n"; }));

        PasteDesktop keys;
        keys.post = [](quint16, quint64) { return true; }; // the copy key selects nothing
        keys.targetClass = [] { return QStringLiteral("test_editor"); };
        // The stubs give an empty focus read, no primary selection, a window that can be reached,
        // a server time of zero and no new clipboard owner since. The copy therefore selects
        // nothing, and only the saved snapshot is left to check.
        keys.readFocus = []() -> QCoro::Task<Accessibility::FocusRead> { co_return Accessibility::FocusRead{}; };
        keys.frontPrimary = [] { return std::optional<QString>(); };
        keys.reachesFront = [] { return true; };
        keys.serverTime = [] { return quint64(0); };
        keys.clipboardTakenSince = [](quint64) { return false; };
        Paster paster(keys);
        std::optional<Paster::Snapshot> saved;
        // waitFor runs the coroutine to its end. It must return no value and fill saved with the
        // clipboard that was there before.
        QCOMPARE(QCoro::waitFor(paster.copySelection(true, &saved)), std::nullopt);
        QVERIFY(saved);
        QCOMPARE(saved->text(), std::optional<QString>(QStringLiteral("copie de l'utilisateur")));
        QVERIFY(saved->data(QStringLiteral("image/png")) == image);
        // An empty leftOut means no format was dropped, the late image included.
        QVERIFY(saved->leftOut.isEmpty());
        owner.closeWriteChannel();
        // The helper's end is awaited so it does not outlive the test.
        QVERIFY(TestEnv::waitForState([&] { return owner.state() == QProcess::NotRunning; }));
    }
};

OMBRY_TEST_GUI_MAIN(TestSlowOwner)
#include "tst_slow_owner.moc"
