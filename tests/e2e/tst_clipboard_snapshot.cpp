/*
 * End-to-end tests of how the clipboard is snapshotted, overwritten by a paste and put back, each
 * played against a separate owner process: the hung_owner, format_owner and late_reader helpers or
 * xclip. A test starts the owner, waits for its "ready" line, then either takes a Clipboard
 * snapshot directly or runs Paster::paste through a PasteDesktop whose callbacks decide what
 * posting the key, finding the target window and asking who holds the clipboard return. Restores
 * are forced with flushRestore before the clipboard is read back through xclip, SelectionReader,
 * or a raw MULTIPLE request built with Xlib. Log messages are checked by counting them in the
 * journal before and after a step.
 */
#include "dictation/Paster.h"
#include "core/Log.h"
#include "platform/Clipboard.h"
#include "platform/SelectionReader.h"
#include "support/ForeignSelection.h"
#include "support/Noise.h"
#include "support/TestEnv.h"
#include "tools/test_editor_client.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <X11/Xlib.h>

using DesktopTools::readClipboard;

namespace {

QString journal()
{
    // Waits for pending log writes first, so a line logged by the step just run is already in the
    // file when it is counted.
    Log::waitUntilWritten();
    return QString::fromUtf8(TestEnv::readFile(Log::path()));
}

// Asks CLIPBOARD for every target in one MULTIPLE request, as some clients
// do: each one's bytes, or none for a target refused. Any thread.
std::optional<QList<QPair<QString, QByteArray>>> readMultiple(const QStringList &targets)
{
    // A connection of its own, not Qt's, so this can run on a worker thread while the main thread
    // answers as clipboard owner; no display gives nullopt.
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return std::nullopt;
    // An unmapped 1×1 window only serves as the requestor: the ATOM_PAIR list and every answer are
    // properties on it.
    const Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    // Built as target atom, then property atom, for each target, so target i answers into
    // pairs[2*i+1]; e.g. targets {STRING, TEXT} give STRING, OMBRY_MULTIPLE_0, TEXT,
    // OMBRY_MULTIPLE_1.
    QList<Atom> pairs;
    for (qsizetype i = 0; i < targets.size(); ++i)
        pairs << XInternAtom(dpy, targets.at(i).toLatin1().constData(), False)
              << XInternAtom(dpy, QByteArray("OMBRY_MULTIPLE_" + QByteArray::number(i)).constData(), False);
    const Atom asked = XInternAtom(dpy, "OMBRY_MULTIPLE", False);
    // The count passed is the number of atoms, twice the number of targets, written as 32-bit
    // items.
    XChangeProperty(dpy, window, asked, XInternAtom(dpy, "ATOM_PAIR", False), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(pairs.constData()), int(pairs.size()));
    XConvertSelection(dpy, XInternAtom(dpy, "CLIPBOARD", False), XInternAtom(dpy, "MULTIPLE", False), asked, window,
                      CurrentTime);
    // Without the flush the request could stay in Xlib's buffer and the wait below would always
    // run out.
    XFlush(dpy);
    XEvent event;
    QElapsedTimer clock;
    clock.start();
    bool answered = false;
    // Polls every 5 ms for up to 3 s; no SelectionNotify, or one whose property is not the one
    // asked for, leaves the result as nullopt.
    while (!answered && clock.elapsed() < 3000) {
        answered = XCheckTypedWindowEvent(dpy, window, SelectionNotify, &event);
        if (!answered)
            QThread::msleep(5);
    }
    std::optional<QList<QPair<QString, QByteArray>>> result;
    if (answered && event.xselection.property == asked) {
        result.emplace();
        for (qsizetype i = 0; i < targets.size(); ++i) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char *data = nullptr;
            // Reads up to 1<<20 32-bit units, at most 4 MiB, without deleting; a target the owner
            // refused has no property, reads as type None and comes back as empty bytes.
            XGetWindowProperty(dpy, window, pairs.at(2 * i + 1), 0, 1 << 20, False, AnyPropertyType, &type, &format, &count,
                               &after, &data);
            // The count of items is taken as the byte length, which matches the 8-bit formats
            // these tests offer.
            result->append({targets.at(i), type == None ? QByteArray() : QByteArray(reinterpret_cast<char *>(data), int(count))});
            if (data)
                XFree(data);
        }
    }
    // Closing the connection also destroys the requestor window and its properties.
    XCloseDisplay(dpy);
    return result;
}

} // namespace

// Snapshotting another owner's clipboard is bounded: an owner that never answers
// costs a short, fixed time and leaves nothing kept, and a format larger than
// the cap is left out and said so, while a large one under it is kept whole.
class TestClipboardSnapshot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hungOwner_data()
    {
        QTest::addColumn<QString>("mode");
        // The owner never answers at all.
        QTest::newRow("answers nothing") << "silent";
        // The owner answers TARGETS but never sends the data of any format.
        QTest::newRow("answers the list, never the data") << "list";
    }
    void hungOwner()
    {
        QFETCH(QString, mode);
        QProcess owner;
        owner.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/hung_owner"), {mode});
        QVERIFY(owner.waitForStarted(TestEnv::kStateBoundMs));
        // The helper prints "ready" once it holds the clipboard; snapshotting before that would
        // read the previous owner.
        QVERIFY(TestEnv::waitForState([&] { return owner.canReadLine() && owner.readLine() == "ready\n"; }));
        // Counted before and after, so lines logged by the previous row do not count for this one.
        const QString given = QStringLiteral("presse-papiers: le propriétaire ne répond pas en 500 ms, contenu non gardé");
        const qsizetype before = journal().count(given);

        const Clipboard::Snapshot snapshot = Clipboard::snapshot();
        // A hung owner costs a fixed wait and leaves nothing kept; exactly one new log line says
        // so.
        QVERIFY(snapshot.isEmpty());
        QCOMPARE(journal().count(given), before + 1);

        // A paste over it still goes out, and the restore leaves no stale text behind.
        PasteDesktop desktop;
        // Returns true without sending a key, so the paste reports posted.
        desktop.post = [](quint16, quint64) { return true; };
        Paster paster(desktop);
        QVERIFY(QCoro::waitFor(paster.paste(QStringLiteral("dicté"), true)).posted);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("dicté"));
        // The snapshot is empty, so the forced restore must leave the clipboard with no text, not
        // the dictated word.
        paster.flushRestore();
        QVERIFY(readClipboard().out.isEmpty());
        // Closing its stdin is what lets the helper exit.
        owner.closeWriteChannel();
        QVERIFY(owner.waitForFinished(TestEnv::kStateBoundMs));
    }

    // What a paste keeps of a large copy comes back byte for byte.
    void largeFormat_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("inAFile");
        // The bool says whether the snapshot is expected to spool this format to a file rather
        // than keep it in memory.
        QTest::newRow("100 KB, in one piece") << 100 * 1024 << false;
        QTest::newRow("3 MB, in increments") << 3 * 1024 * 1024 << true;
        QTest::newRow("20 MB, a photo as PNG") << 20 * 1024 * 1024 << true;
    }
    void largeFormat()
    {
        QFETCH(int, bytes);
        QFETCH(bool, inAFile);
        // Random bytes, so a truncated or shifted copy cannot compare equal by chance.
        const QByteArray image = TestEnv::noise(bytes);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("image.png"));
        QVERIFY(TestEnv::writeFile(file, image));
        // The previous row's owner goes first, or its image would be read.
        Clipboard::setText(QStringLiteral("vide"));
        // Waits until the previous row's xclip has lost the clipboard and no image/png is offered
        // any more.
        QVERIFY(TestEnv::waitForState([] { return !readClipboard(QStringLiteral("TARGETS")).out.contains("image/png"); }));
        // The file path goes in as $1 to the shell so it needs no quoting; -loops 0 keeps xclip
        // serving until it loses the clipboard.
        QProcess::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"),
            QStringLiteral("xclip -selection clipboard -t image/png -i -loops 0 \"$1\" >/dev/null 2>&1"),
            QStringLiteral("sh"), file});
        QVERIFY(TestEnv::waitForState([] {
            return readClipboard(QStringLiteral("TARGETS")).out.contains("image/png");
        }));

        // Spool files alive before the snapshot, to check that the one it makes is gone at the
        // end.
        const int spools = ClipboardSpool::live();
        std::optional<Clipboard::Snapshot> snapshot = QCoro::waitFor(Clipboard::snapshotAsync());
        // All three sizes are under the cap, so nothing is left out and the image compares byte
        // for byte.
        QVERIFY(snapshot->leftOut.isEmpty());
        // 100 KB is expected in memory, 3 MB and 20 MB in a spool file.
        QCOMPARE(snapshot->spooled.contains(QStringLiteral("image/png")), inAFile);
        QVERIFY(snapshot->data(QStringLiteral("image/png")) == image);
        Clipboard::setText(QStringLiteral("dicté"));
        Clipboard::restore(*snapshot);
        // Dropping the snapshot leaves only the restored clipboard holding the spool file.
        snapshot.reset();
        // Served in increments while this loop turns: a loaded machine takes its time.
        const DesktopTools::Result back = DesktopTools::run(
            QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"), QStringLiteral("-t"),
             QStringLiteral("image/png")},
            {}, 60000);
        QVERIFY(back.out == image);
        // An owner left in the middle of a transfer answers no one else for a while.
        Clipboard::setText(QStringLiteral("fin"));
        // Once another content is served, the file goes.
        QVERIFY(TestEnv::waitForState([spools] { return ClipboardSpool::live() == spools; }));
    }

    // An owner that never hands over one of its formats costs that format and
    // those read after it: the text and its formatting are read first.
    void silentFormatKeepsTheFormatting_data()
    {
        QTest::addColumn<QString>("silent");
        // In both rows the silent format is listed before text and HTML, so the test shows those
        // are still read first.
        QTest::newRow("office suite's embedded document, listed first")
            << "application/x-openoffice-embed-source-xml;windows_formatname=\"Star Embed Source (XML)\"";
        QTest::newRow("rich text, listed first") << "text/rtf";
    }
    void silentFormatKeepsTheFormatting()
    {
        QFETCH(QString, silent);
        // Each format goes to the helper as name=hex of its bytes.
        const QByteArray html = "<p>Voir <a href=\"https://exemple.fr/\">le site</a></p>";
        QProcess owner;
        owner.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/format_owner"),
                    {QStringLiteral("--hang=") + silent, QStringLiteral("text/html=") + QString::fromLatin1(html.toHex()),
                     QStringLiteral("UTF8_STRING=") + QString::fromLatin1(QByteArray("Voir le site").toHex())});
        QVERIFY(owner.waitForStarted(TestEnv::kStateBoundMs));
        QVERIFY(TestEnv::waitForState([&] { return owner.canReadLine() && owner.readLine() == "ready\n"; }));

        const Clipboard::Snapshot snapshot = QCoro::waitFor(Clipboard::snapshotAsync());
        QCOMPARE(snapshot.text(), std::optional<QString>(QStringLiteral("Voir le site")));
        QCOMPARE(snapshot.data(QStringLiteral("text/html")), html);
        // Exactly the silent format is left out; text and HTML are kept whole.
        QCOMPARE(snapshot.leftOut, QStringList{silent});
        owner.closeWriteChannel();
        QVERIFY(owner.waitForFinished(TestEnv::kStateBoundMs));
    }

    void textOfEveryKindComesBackAsText_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTF8_STRING") << "UTF8_STRING" << QByteArray("déjà là") << "déjà là";
        // Bytes E9 and E0 read as Latin-1 give "déjà".
        QTest::newRow("Latin-1 STRING") << "STRING" << QByteArray("d\xe9j\xe0") << "déjà";
        QTest::newRow("text/plain;charset=utf-8") << "text/plain;charset=utf-8" << QByteArray("ça") << "ça";
    }
    void textOfEveryKindComesBackAsText()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                              target, QStringLiteral("-i"), QStringLiteral("-loops"), QStringLiteral("0")});
        QVERIFY(xclip.waitForStarted(TestEnv::kStateBoundMs));
        xclip.write(bytes);
        xclip.closeWriteChannel();
        QVERIFY(TestEnv::waitForState([&] {
            // ownedHere false means xclip, not this process, holds the clipboard, and the target
            // must be listed before snapshotting.
            return !Clipboard::ownedHere() && readClipboard(QStringLiteral("TARGETS")).out.split('\n').contains(target.toLatin1());
        }));
        const Clipboard::Snapshot snapshot = Clipboard::snapshot();
        QCOMPARE(snapshot.text(), std::optional<QString>(text));
        // Given back as text, it is offered to everyone as UTF-8 again.
        Clipboard::restore(snapshot);
        QCOMPARE(QString::fromUtf8(readClipboard().out), text);
        // xclip exits once it loses the clipboard; the result of this wait is not checked.
        xclip.waitForFinished(3000);
    }

    // A copy comes back after a dictation with every format its owner
    // offered, in its order, each with its own bytes and property type: Latin-1
    // STRING and TEXT, COMPOUND_TEXT, an application's private formats; what is
    // not data does not come back.
    // An application that holds the clipboard pastes its own copy until it
    // hears the clipboard changed hands, which a busy one does late: the paste
    // key goes out after that.
    void ownerHearsBeforeTheKey_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<bool>("restore");
        // Formats go to format_owner as name=hex; text is the same in every row.
        const QString text = QStringLiteral("UTF8_STRING=") + QString::fromLatin1(QByteArray("chat noir").toHex());
        const QString html = QStringLiteral("text/html=") + QString::fromLatin1(QByteArray("<b>chat</b> noir").toHex());
        QTest::newRow("office suite's copy, clipboard put back") << QStringList{html, text} << true;
        QTest::newRow("office suite's copy, clipboard left") << QStringList{html, text} << false;
        QTest::newRow("plain copy") << QStringList{text} << true;
    }
    void ownerHearsBeforeTheKey()
    {
        QFETCH(QStringList, formats);
        QFETCH(bool, restore);
        QProcess owner;
        // --hear-after=50 is passed as given to format_owner, after the formats.
        owner.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/format_owner"), formats << QStringLiteral("--hear-after=50"));
        QVERIFY(owner.waitForStarted(TestEnv::kStateBoundMs));
        QVERIFY(TestEnv::waitForState([&] { return owner.canReadLine() && owner.readLine() == "ready\n"; }));

        std::optional<bool> heard;
        PasteDesktop desktop;
        // Called when the paste key would go out; reads what the owner has printed so far without
        // blocking, and heard is true only if "lost" is already there.
        desktop.post = [&](quint16, quint64) {
            owner.waitForReadyRead(0);
            heard = owner.readAll().contains("lost");
            return true;
        };
        desktop.reachesFront = [] { return true; };
        desktop.targetWindow = [] { return 1ul; };
        // Every window is reported as holding the clipboard, the case where the key must wait
        // until the owner has heard it lost the clipboard.
        desktop.clipboardHeldBy = [](unsigned long) { return true; };
        Paster paster(desktop);
        QVERIFY(QCoro::waitFor(paster.paste(QStringLiteral("chat noir."), restore)).posted);
        // Set means the key was posted; true means the owner had already heard.
        QCOMPARE(heard, std::optional<bool>(true));
        paster.flushRestore();
        // The owner exits by itself after losing the clipboard.
        QVERIFY(TestEnv::waitForState([&] { return owner.state() == QProcess::NotRunning; }));
    }

    // A browser's main process reads the text as the paste key comes and its
    // page reads it again when it gets to the paste, later on a busy machine:
    // the user's clipboard comes back only after that second read.
    void targetReadingAgainLateGetsTheText_data()
    {
        QTest::addColumn<int>("readAfterMs");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("html");
        // Zero delay is the page reading at once; 350 ms is a busy page reading again late.
        QTest::newRow("page reads at once") << 0 << "UTF8_STRING" << QString();
        QTest::newRow("busy page, plain text") << 350 << "UTF8_STRING" << QString();
        QTest::newRow("busy page, HTML") << 350 << "text/html" << "<span>Troisième morceau.</span>";
    }
    void targetReadingAgainLateGetsTheText()
    {
        QFETCH(int, readAfterMs);
        QFETCH(QString, target);
        QFETCH(QString, html);
        const QString user = QStringLiteral("presse-papiers de l'utilisateur");
        // The user's own clipboard, which must come back after the late read.
        QVERIFY(ForeignSelection::seedClipboard(user));
        QProcess reader;
        reader.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/late_reader"),
                     {QStringLiteral("--read-after=%1").arg(readAfterMs), QStringLiteral("--target=") + target});
        QVERIFY(reader.waitForStarted(TestEnv::kStateBoundMs));
        QVERIFY(TestEnv::waitForState([&] { return reader.canReadLine(); }));
        const QByteArray ready = reader.readLine().trimmed();
        QVERIFY2(ready.startsWith("window "), ready.constData());
        // The helper's first line is "window <id>"; mid(7) skips "window " to get the id.
        const unsigned long window = ready.mid(7).toULong();

        PasteDesktop desktop;
        // Posting the key is telling the helper to paste; it succeeds if the line was written.
        desktop.post = [&](quint16, quint64) { return reader.write("paste\n") > 0; };
        desktop.reachesFront = [] { return true; };
        desktop.targetWindow = [window] { return window; };
        // No window holds the clipboard, so only the late read is tested here.
        desktop.clipboardHeldBy = [](unsigned long) { return false; };
        Paster paster(desktop);
        const QString text = QStringLiteral("Troisième morceau.");
        QVERIFY(QCoro::waitFor(paster.paste(text, true, std::nullopt, html)).posted);
        QVERIFY(TestEnv::waitForState([&] { return reader.canReadLine(); }));
        // The helper reports what it read: the HTML when given, else the text, e.g. "read:
        // <span>Troisième morceau.</span>" in the HTML row.
        QCOMPARE(QString::fromUtf8(reader.readLine().trimmed()), QStringLiteral("read: ") + (html.isEmpty() ? text : html));
        // The user's text comes back only after that read, whether it came at once or 350 ms
        // later.
        QVERIFY(TestEnv::waitForState([&] { return readClipboard().out == user.toUtf8(); }));
        reader.closeWriteChannel();
        QVERIFY(reader.waitForFinished(TestEnv::kStateBoundMs));
    }

    void everyFormatComesBackAsItWas_data()
    {
        QTest::addColumn<QStringList>("formats");
        const auto hex = [](const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex()); };
        const QByteArray latin1("Le caf\xe9 est pr\xeat, on y va ? Oui, \xe0 tout de suite, j'arrive.");
        const QByteArray utf8 = QString::fromLatin1(latin1).toUtf8();
        // Each entry is NAME[:TYPE]=hex; the explicit length 35 keeps the three NULs inside the
        // binary buffer contents.
        QTest::newRow("gedit")
            << QStringList{QStringLiteral("GTK_TEXT_BUFFER_CONTENTS=") + hex(QByteArray("GTKTEXTBUFFERCONTENTS-0001\0\0\0\x05<tag>", 35)),
                           QStringLiteral("UTF8_STRING=") + hex(utf8), QStringLiteral("COMPOUND_TEXT=") + hex(latin1),
                           QStringLiteral("TEXT:STRING=") + hex(latin1), QStringLiteral("STRING=") + hex(latin1)};
        QTest::newRow("Firefox")
            << QStringList{QStringLiteral("text/html=") + hex("<meta charset=\"utf-8\"><b>caf\xc3\xa9</b>"),
                           QStringLiteral("text/_moz_htmlcontext=") + hex("<html><body></body></html>"),
                           QStringLiteral("text/plain;charset=utf-8=") + hex("caf\xc3\xa9"),
                           QStringLiteral("UTF8_STRING=") + hex("caf\xc3\xa9"), QStringLiteral("COMPOUND_TEXT=") + hex("caf\xe9"),
                           QStringLiteral("TEXT=") + hex("caf\xc3\xa9"), QStringLiteral("STRING=") + hex("caf\xe9")};
        // Beyond Latin-1: the owner's own STRING, never the text squeezed into Latin-1.
        QTest::newRow("Latin-1 next to a wider text")
            << QStringList{QStringLiteral("UTF8_STRING=") + hex("L\xe2\x80\x99\xc3\xa9t\xc3\xa9 \xe2\x82\xac"),
                           QStringLiteral("STRING=") + hex("L'\xe9t\xe9 EUR"),
                           QStringLiteral("COMPOUND_TEXT=") + hex("L\x1b%G\xe2\x80\x99\x1b%@\xe9t\xe9"),
                           QStringLiteral("application/x-note=") + hex(QByteArray("n\0te", 4))};
        // No UTF8_STRING offered here, so the restore has to add one made from the Latin-1 text.
        QTest::newRow("Latin-1 only")
            << QStringList{QStringLiteral("STRING=") + hex("caf\xe9"), QStringLiteral("TEXT:STRING=") + hex("caf\xe9")};
    }
    void everyFormatComesBackAsItWas()
    {
        QFETCH(QStringList, formats);
        QList<QPair<QString, QByteArray>> offered;
        QHash<QString, QString> types;
        for (const QString &format : std::as_const(formats)) {
            // Split at the last '=', because names such as text/plain;charset=utf-8 hold one;
            // "TEXT:STRING=…" gives the name TEXT and the property type STRING.
            const QString name = format.left(format.lastIndexOf(QLatin1Char('=')));
            offered.append({name.section(QLatin1Char(':'), 0, 0),
                            QByteArray::fromHex(format.mid(format.lastIndexOf(QLatin1Char('=')) + 1).toLatin1())});
            if (name.contains(QLatin1Char(':')))
                types.insert(name.section(QLatin1Char(':'), 0, 0), name.section(QLatin1Char(':'), 1));
        }
        QProcess owner;
        // The owner gets the same entries, and offers the formats in that order.
        owner.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/format_owner"), formats);
        QVERIFY(owner.waitForStarted(TestEnv::kStateBoundMs));
        QVERIFY(TestEnv::waitForState([&] { return owner.canReadLine() && owner.readLine() == "ready\n"; }));

        // Our paste takes the clipboard: the owner is gone by the restore.
        PasteDesktop desktop;
        desktop.post = [](quint16, quint64) { return true; };
        desktop.reachesFront = [] { return true; };
        Paster paster(desktop);
        QVERIFY(QCoro::waitFor(paster.paste(QStringLiteral("dicté"), true)).posted);
        // While the paste is on, the clipboard holds the dictated text and the owner loses it.
        QCOMPARE(readClipboard().out, QStringLiteral("dicté").toUtf8());
        QVERIFY(TestEnv::waitForState([&] { return owner.state() == QProcess::NotRunning; }));
        // The owner has exited, so what comes back can only be served from the snapshot this
        // process kept.
        paster.flushRestore();

        QStringList listed;
        for (const auto &[name, bytes] : std::as_const(offered))
            listed << name;
        const QStringList tail = {QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
                                  QStringLiteral("SAVE_TARGETS")};
        const bool utf8 = listed.contains(QStringLiteral("UTF8_STRING"));
        const QStringList targets =
            QString::fromLatin1(readClipboard(QStringLiteral("TARGETS")).out).split(u'\n', Qt::SkipEmptyParts);
        // Offered formats in order, then UTF8_STRING if the owner had none, then the four targets
        // every restore adds; e.g. the Latin-1 only row expects STRING TEXT UTF8_STRING TARGETS
        // MULTIPLE TIMESTAMP SAVE_TARGETS.
        const QStringList expected = listed + (utf8 ? QStringList() : QStringList{QStringLiteral("UTF8_STRING")}) + tail;
        QVERIFY2(targets == expected, qPrintable(targets.join(u' ') + QStringLiteral(" ≠ ") + expected.join(u' ')));
        // As another client reads it, on a connection and a thread of its own
        // while this one answers.
        QFuture<std::optional<SelectionReader::Result>> reading = QtConcurrent::run([] {
            // Only targets Clipboard::isData accepts are asked for, so TARGETS and the other added
            // targets are not read as data.
            return SelectionReader::readOnOwnConnection("CLIPBOARD", SelectionReader::Bounds{}, [](const QStringList &ownerTargets) {
                QStringList wanted;
                for (const QString &target : ownerTargets)
                    if (Clipboard::isData(target))
                        wanted << target;
                return wanted;
            });
        });
        // Waiting through waitForState, not on the future, lets this thread answer the worker's
        // requests.
        QVERIFY(TestEnv::waitForState([&] { return reading.isFinished(); }));
        const std::optional<SelectionReader::Result> read = reading.result();
        QVERIFY(read);
        // The first formats match byte for byte; only the added UTF8_STRING may follow them.
        QCOMPARE(read->formats.mid(0, offered.size()), offered);
        QCOMPARE(read->types, types);
        // The added UTF8_STRING holds the snapshot's text as UTF-8, e.g. "caf\xe9" comes back as
        // "café".
        if (!utf8) {
            const std::optional<QString> text = Clipboard::Snapshot{.formats = offered}.text();
            QCOMPARE(read->formats.last().second, text->toUtf8());
        }
        // And all at once.
        QStringList names;
        for (const auto &[name, bytes] : std::as_const(offered))
            names << name;
        QFuture<std::optional<QList<QPair<QString, QByteArray>>>> asking =
            QtConcurrent::run([names] { return readMultiple(names); });
        QVERIFY(TestEnv::waitForState([&] { return asking.isFinished(); }));
        const std::optional<QList<QPair<QString, QByteArray>>> all = asking.result();
        QVERIFY(all);
        QCOMPARE(*all, offered);
        // Handed over as it is at quit.
        const Clipboard::Snapshot kept = Clipboard::snapshot();
        QCOMPARE(kept.formats, offered);
        QCOMPARE(kept.types, types);
        // Asking for DELETE gives no bytes.
        QCOMPARE(readClipboard(QStringLiteral("DELETE")).out, QByteArray());
    }

};

OMBRY_TEST_GUI_MAIN(TestClipboardSnapshot)
#include "tst_clipboard_snapshot.moc"
