/*
 * Table-driven tests of the clipboard's format choices, each test slot fed by its _data twin
 * through QFETCH. They check which of another owner's targets a snapshot asks for and in what
 * order, and which names count as data. They also check the names a held copy is served and listed
 * under on X11, and the note telling the user what of a copy was left out. The last tests decide
 * whether a selection read or a data-control read is the paste target's own fetch of text. Every
 * check calls a static helper of Clipboard, or the free servedTargets, directly.
 */
#include "platform/Clipboard.h"
#include "platform/X11SelectionServer.h"

#include <QTest>

// What a snapshot of another owner's clipboard asks for: data only, never a
// format whose reading changes the owner's document.
class TestClipboardTargets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wanted_data()
    {
        // offered is the owner's target list as it comes; wanted is exactly what wantedTargets
        // must return, order included.
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QStringList>("wanted");
        const QString link = QStringLiteral("application/x-openoffice-link;windows_formatname=\"Link\"");
        const QString rtf = QStringLiteral("text/rtf");
        const QString odt = QStringLiteral("application/x-openoffice-embed-source-xml;windows_formatname=\"Star Embed Source (XML)\"");
        // Trace: TARGETS and TIMESTAMP are requests, not data, and the link format is dropped;
        // UTF8_STRING moves to the front and the rest keep the owner's order, so the embed source,
        // rtf and the utf-8 MIME text follow it.
        QTest::newRow("office suite: its link is left alone")
            << QStringList{QStringLiteral("TARGETS"), QStringLiteral("TIMESTAMP"), odt, link, rtf, QStringLiteral("UTF8_STRING"),
                           QStringLiteral("text/plain;charset=utf-8")}
            << QStringList{QStringLiteral("UTF8_STRING"), odt, rtf, QStringLiteral("text/plain;charset=utf-8")};
        // Every link name here, bare or as a MIME type, is dropped; only the HTML is asked for.
        QTest::newRow("DDE and OLE links")
            << QStringList{QStringLiteral("Link"), QStringLiteral("application/x-dde-link"), QStringLiteral("ObjectLink"),
                           QStringLiteral("text/html")}
            << QStringList{QStringLiteral("text/html")};
        // DELETE, SAVE_TARGETS, INSERT_SELECTION and MULTIPLE are never asked for; STRING and the
        // image stay in offered order.
        QTest::newRow("requests that are not data")
            << QStringList{QStringLiteral("DELETE"), QStringLiteral("SAVE_TARGETS"), QStringLiteral("INSERT_SELECTION"),
                           QStringLiteral("MULTIPLE"), QStringLiteral("STRING"), QStringLiteral("image/png")}
            << QStringList{QStringLiteral("STRING"), QStringLiteral("image/png")};
        // Nothing is dropped or moved: with neither UTF8_STRING nor STRING offered, the owner's
        // order stands, its private page-info type included.
        QTest::newRow("browser image with its page")
            << QStringList{QStringLiteral("text/html"), QStringLiteral("text/_moz_htmlinfo"), QStringLiteral("image/png")}
            << QStringList{QStringLiteral("text/html"), QStringLiteral("text/_moz_htmlinfo"), QStringLiteral("image/png")};
        // UTF8_STRING comes first though offered ninth; TARGETS, MULTIPLE and TIMESTAMP go; the
        // buffer formats and every other text name keep their offered order.
        QTest::newRow("gedit: every text name and its buffer, UTF-8 first")
            << QStringList{QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
                           QStringLiteral("GTK_TEXT_BUFFER_CONTENTS"), QStringLiteral("application/x-gtk-text-buffer-rich-text"),
                           QStringLiteral("TEXT"), QStringLiteral("COMPOUND_TEXT"), QStringLiteral("STRING"),
                           QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain")}
            << QStringList{QStringLiteral("UTF8_STRING"), QStringLiteral("GTK_TEXT_BUFFER_CONTENTS"),
                           QStringLiteral("application/x-gtk-text-buffer-rich-text"), QStringLiteral("TEXT"),
                           QStringLiteral("COMPOUND_TEXT"), QStringLiteral("STRING"), QStringLiteral("text/plain;charset=utf-8"),
                           QStringLiteral("text/plain")};
        // With no UTF8_STRING, STRING takes the front place ahead of TEXT, reversing the offered
        // order.
        QTest::newRow("Latin-1 only: read first as the text")
            << QStringList{QStringLiteral("TEXT"), QStringLiteral("STRING")}
            << QStringList{QStringLiteral("STRING"), QStringLiteral("TEXT")};
    }

    // What is data on a selection, kept and given back, and what is not.
    void isData_data()
    {
        // Each row is one target name and whether Clipboard::isData accepts it.
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("data");
        const QStringList data = {QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"), QStringLiteral("TEXT"),
                                  QStringLiteral("COMPOUND_TEXT"), QStringLiteral("GTK_TEXT_BUFFER_CONTENTS"),
                                  QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/html"),
                                  QStringLiteral("image/png"), QStringLiteral("x-special/gnome-copied-files"),
                                  QStringLiteral("chromium/x-web-custom-data"), QStringLiteral("application/x-qt-image")};
        // Each row is tagged with the target itself; the rejects below get a prefix, so the two
        // loops never make two rows with one tag.
        for (const QString &target : data)
            QTest::newRow(qPrintable(target)) << target << true;
        // Protocol requests, the other selection targets listed here, link formats and the empty
        // name are all rejected; the empty QString gives the tag "not data: ".
        const QStringList notData = {QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("SAVE_TARGETS"),
                                     QStringLiteral("TIMESTAMP"), QStringLiteral("DELETE"), QStringLiteral("INSERT_SELECTION"),
                                     QStringLiteral("PIXMAP"), QStringLiteral("CLIENT_WINDOW"), QStringLiteral("HOST_NAME"),
                                     QStringLiteral("Link"), QStringLiteral("application/x-openoffice-objectlink"),
                                     QString()};
        for (const QString &target : notData)
            QTest::newRow(qPrintable(QStringLiteral("not data: ") + target)) << target << false;
    }
    void isData()
    {
        QFETCH(QString, target);
        QFETCH(bool, data);
        // isData judges the name alone, with nothing offered around it.
        QCOMPARE(Clipboard::isData(target), data);
    }

    // A text that came as plain text only is also offered under the names X11
    // clients ask text by; one that came under its own names keeps exactly those.
    void servedTargets_data()
    {
        // formats are the names the copy was taken under; served is the full list servedTargets
        // must return, order included.
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QStringList>("served");
        // text/plain with no UTF-8 X11 name gets UTF8_STRING and text/plain;charset=utf-8 appended
        // after the original names, which keep their order.
        QTest::newRow("plain text only") << QStringList{QStringLiteral("text/plain"), QStringLiteral("text/html")}
                                         << QStringList{QStringLiteral("text/plain"), QStringLiteral("text/html"),
                                                        QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8")};
        // STRING alone is left as it is: no text/plain among the formats, so nothing is added.
        QTest::newRow("Latin-1 STRING stays alone") << QStringList{QStringLiteral("STRING")}
                                                    << QStringList{QStringLiteral("STRING")};
        // COMPOUND_TEXT does not stop the addition: the two UTF-8 names still follow the kept
        // ones.
        QTest::newRow("X11 text names kept, UTF-8 added")
            << QStringList{QStringLiteral("text/plain"), QStringLiteral("COMPOUND_TEXT")}
            << QStringList{QStringLiteral("text/plain"), QStringLiteral("COMPOUND_TEXT"), QStringLiteral("UTF8_STRING"),
                           QStringLiteral("text/plain;charset=utf-8")};
        // Already under UTF8_STRING, the copy gets nothing more.
        QTest::newRow("UTF-8 under its X11 name")
            << QStringList{QStringLiteral("UTF8_STRING"), QStringLiteral("STRING")}
            << QStringList{QStringLiteral("UTF8_STRING"), QStringLiteral("STRING")};
        QTest::newRow("an image") << QStringList{QStringLiteral("image/png")} << QStringList{QStringLiteral("image/png")};
    }
    void servedTargets()
    {
        QFETCH(QStringList, formats);
        QFETCH(QStringList, served);
        // Only the names matter here; every payload is the same single byte.
        QList<QPair<QString, QByteArray>> given;
        for (const QString &format : std::as_const(formats))
            given.append({format, QByteArray("x")});
        // The leading :: reaches the servedTargets at global scope, not a member of this class.
        QCOMPARE(::servedTargets(given), served);
    }

    // Put back on X11, a snapshot lists its formats in the owner's order; its
    // text is also offered as UTF-8 when it came under other names only.
    void restoredTargets_data()
    {
        // formats are the saved names in the owner's order; listed is what restoredTargets must
        // return.
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QStringList>("listed");
        // These four close every expected list, after the snapshot's own formats.
        const QStringList tail = {QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
                                  QStringLiteral("SAVE_TARGETS")};
        const QStringList gedit = {QStringLiteral("GTK_TEXT_BUFFER_CONTENTS"), QStringLiteral("UTF8_STRING"),
                                   QStringLiteral("COMPOUND_TEXT"), QStringLiteral("TEXT"), QStringLiteral("STRING")};
        // UTF8_STRING is already among the formats, so the list is the saved order followed by the
        // tail, with nothing added.
        QTest::newRow("gedit, as it offered") << gedit << gedit + tail;
        // Trace: STRING and TEXT as saved, then UTF8_STRING added once after them, then the four
        // tail names.
        QTest::newRow("Latin-1 only: UTF-8 added")
            << QStringList{QStringLiteral("STRING"), QStringLiteral("TEXT")}
            << QStringList{QStringLiteral("STRING"), QStringLiteral("TEXT"), QStringLiteral("UTF8_STRING")} + tail;
        // The utf-8 MIME text is enough to add UTF8_STRING, placed after every saved format and
        // before the tail.
        QTest::newRow("a MIME text: UTF-8 added")
            << QStringList{QStringLiteral("text/html"), QStringLiteral("text/plain;charset=utf-8")}
            << QStringList{QStringLiteral("text/html"), QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING")}
                   + tail;
        // COMPOUND_TEXT alone does not count as text here, so no UTF8_STRING is added.
        QTest::newRow("COMPOUND_TEXT alone is no text of ours")
            << QStringList{QStringLiteral("COMPOUND_TEXT")} << QStringList{QStringLiteral("COMPOUND_TEXT")} + tail;
        QTest::newRow("an image") << QStringList{QStringLiteral("image/png")} << QStringList{QStringLiteral("image/png")} + tail;
    }
    void restoredTargets()
    {
        QFETCH(QStringList, formats);
        QFETCH(QStringList, listed);
        // Only formats is filled; every other Snapshot field keeps its default.
        Clipboard::Snapshot saved;
        for (const QString &format : std::as_const(formats))
            saved.formats.append({format, QByteArray("x")});
        QCOMPARE(Clipboard::restoredTargets(saved), listed);
    }

    // The capsule names what of the user's copy did not come back, and why.
    void keptNote_data()
    {
        // kept are the formats the snapshot holds; tooLarge and late are formats left out for size
        // or because the owner stopped answering; note is the exact text the user sees.
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("tooLarge");
        QTest::addColumn<QStringList>("late");
        QTest::addColumn<QString>("note");
        const QString utf8 = QStringLiteral("UTF8_STRING");
        const QString png = QStringLiteral("image/png");
        const QString html = QStringLiteral("text/html");
        // Nothing left out gives an empty note.
        QTest::newRow("whole") << QStringList{utf8, png} << QStringList{} << QStringList{} << QString();
        // One image over the cap while the other formats were kept: the note names the image and
        // gives the size as the reason.
        QTest::newRow("a photo past the cap") << QStringList{utf8, html} << QStringList{png} << QStringList{}
                                              << QStringLiteral("Presse-papiers gardé sans l'image (au-delà de 256 Mo)");
        // Nothing kept at all switches to the "not kept" wording, still with the size reason.
        QTest::newRow("the image alone, too large") << QStringList{} << QStringList{png} << QStringList{}
                                                    << QStringLiteral("Presse-papiers non gardé (au-delà de 256 Mo)");
        // Two late formats are named together, the HTML as the formatting and the PNG as the
        // image, with the silent owner as the reason.
        QTest::newRow("owner silent after the text")
            << QStringList{utf8} << QStringList{} << QStringList{html, png}
            << QStringLiteral("Presse-papiers gardé sans la mise en forme et l'image (l'application ne répondait plus)");
        QTest::newRow("owner silent from the start") << QStringList{} << QStringList{} << QStringList{utf8, png}
                                                     << QStringLiteral("Presse-papiers non gardé (l'application ne répondait plus)");
        // text/uri-list is named to the user as the files.
        QTest::newRow("copied files") << QStringList{utf8} << QStringList{} << QStringList{QStringLiteral("text/uri-list")}
                                      << QStringLiteral("Presse-papiers gardé sans les fichiers (l'application ne répondait plus)");
        // A format with no name for the user makes the note say the copy was kept in part instead
        // of naming it.
        QTest::newRow("a format with no name for the user")
            << QStringList{utf8} << QStringList{QStringLiteral("GTK_TEXT_BUFFER_CONTENTS")} << QStringList{}
            << QStringLiteral("Presse-papiers gardé en partie (au-delà de 256 Mo)");
    }
    void keptNote()
    {
        QFETCH(QStringList, kept);
        QFETCH(QStringList, tooLarge);
        QFETCH(QStringList, late);
        QFETCH(QString, note);
        Clipboard::Snapshot saved;
        for (const QString &format : std::as_const(kept))
            saved.formats.append({format, QByteArray("x")});
        // leftOut holds both causes and tooLarge only the size ones, so the late formats are those
        // in leftOut but not in tooLarge.
        saved.leftOut = tooLarge + late;
        saved.tooLarge = tooLarge;
        // sizeCap is the long-snapshot constant, the cap whose size the expected notes spell out.
        saved.sizeCap = Clipboard::kSnapshotLongMaxFormatBytes;
        QCOMPARE(Clipboard::keptNote(saved), note);
    }

    // Runs the rows of wanted_data, declared at the top of the class; QTest pairs a test with its
    // _data slot by name, not by position.
    void wanted()
    {
        QFETCH(QStringList, offered);
        QFETCH(QStringList, wanted);
        QCOMPARE(Clipboard::wantedTargets(offered), wanted);
    }

    // Only the paste target's own fetch of a text target lets the user's
    // clipboard come back; a manager or a reader of the list alone does not.
    void fetchesText_data()
    {
        // target is the name asked for, requestor the asking window, and targetWindow the window
        // the paste goes to, 0 when unknown. bridged says the read comes through the Xwayland
        // bridge; sinceKeyMs is the time since the paste key went out.
        QTest::addColumn<QString>("target");
        QTest::addColumn<qulonglong>("requestor");
        QTest::addColumn<qulonglong>("targetWindow");
        QTest::addColumn<bool>("bridged");
        QTest::addColumn<qlonglong>("sinceKeyMs"); // -1: the key has not gone out
        QTest::addColumn<bool>("fetches");
        // window and sameClient differ only in the low bits covered by the 0x1fffff value passed
        // to fetchesText; otherClient differs above them, so the rows take it for another client.
        const qulonglong window = 0x3a00007;
        const qulonglong sameClient = 0x3a00123;
        const qulonglong otherClient = 0x1c00004;
        // The requestor is the target window itself, 40 ms after the key.
        QTest::newRow("the target's own window, UTF8_STRING") << "UTF8_STRING" << window << window << false << 40LL << true;
        QTest::newRow("another window of the target's client") << "text/plain;charset=utf-8" << sameClient << window << false << 40LL << true;
        QTest::newRow("Latin-1 text") << "STRING" << sameClient << window << false << 40LL << true;
        QTest::newRow("an xterm asks for TEXT") << "TEXT" << sameClient << window << false << 40LL << true;
        QTest::newRow("a rich editor takes the HTML") << "text/html" << sameClient << window << false << 40LL << true;
        // TARGETS only lists the formats; asking for it never counts as fetching text.
        QTest::newRow("the list of targets only") << "TARGETS" << sameClient << window << false << 40LL << false;
        QTest::newRow("a target that names no text") << "" << sameClient << window << false << 40LL << false;
        // A reader outside the target's client is taken for a clipboard manager and not counted.
        QTest::newRow("a clipboard manager copying the new owner") << "UTF8_STRING" << otherClient << window << false << 40LL << false;
        // With no known target, an unbridged read is never counted, whoever asks.
        QTest::newRow("target unknown") << "UTF8_STRING" << sameClient << qulonglong(0) << false << 40LL << false;
        // On the bridge the requestor can be any client: a text read after the key counts while
        // the target is unknown.
        QTest::newRow("a Wayland window reads through Xwayland's bridge") << "UTF8_STRING" << otherClient << qulonglong(0) << true
                                                                          << 40LL << true;
        // The same bridged read before the key went out is refused.
        QTest::newRow("the bridge reads before the key: a manager's copy") << "UTF8_STRING" << otherClient << qulonglong(0)
                                                                           << true << -1LL << false;
        QTest::newRow("the bridge lists the targets only") << "TARGETS" << otherClient << qulonglong(0) << true << 40LL
                                                           << false;
        QTest::newRow("an X11 window's own fetch on the bridge") << "UTF8_STRING" << sameClient << window << true << 40LL
                                                                 << true;
        // Bridged, but with an X11 target window known, the client check applies again and the
        // other client is refused.
        QTest::newRow("another client on the bridge, the target an X11 window")
            << "UTF8_STRING" << otherClient << window << true << 40LL << false;
    }
    void fetchesText()
    {
        QFETCH(QString, target);
        QFETCH(qulonglong, requestor);
        QFETCH(qulonglong, targetWindow);
        QFETCH(bool, bridged);
        QFETCH(qlonglong, sinceKeyMs);
        QFETCH(bool, fetches);
        // A negative row value becomes an empty optional, the case where the key has not gone out.
        QCOMPARE(Clipboard::fetchesText(target, requestor, targetWindow, 0x1fffff, bridged,
                                        sinceKeyMs < 0 ? std::nullopt : std::optional<qint64>(sinceKeyMs)),
                 fetches);
    }

    // Data-control does not say who reads our offer: a text read once the
    // paste key went out is the target's; a manager's copy before it is not.
    void fetchesOffer_data()
    {
        // type is the MIME type a data-control reader asks for; the key time works as in
        // fetchesText.
        QTest::addColumn<QString>("type");
        QTest::addColumn<qlonglong>("sinceKeyMs"); // -1: the key has not gone out
        QTest::addColumn<bool>("fetches");
        QTest::newRow("the target, 40 ms after the key") << "text/plain;charset=utf-8" << 40LL << true;
        // Zero counts: a read at the very moment of the key is the target's.
        QTest::newRow("the target, at the key") << "text/plain" << 0LL << true;
        // UTF8_STRING is taken as text too, for an Xwayland target reading through data-control.
        QTest::newRow("an Xwayland target asks UTF8_STRING") << "UTF8_STRING" << 120LL << true;
        QTest::newRow("a manager's copy before the key") << "text/plain;charset=utf-8" << -1LL << false;
        // Not text, so not counted even after the key.
        QTest::newRow("a type that is no text") << "image/png" << 40LL << false;
    }
    void fetchesOffer()
    {
        QFETCH(QString, type);
        QFETCH(qlonglong, sinceKeyMs);
        QFETCH(bool, fetches);
        QCOMPARE(Clipboard::fetchesOffer(type, sinceKeyMs < 0 ? std::nullopt : std::optional<qint64>(sinceKeyMs)), fetches);
    }
};

// No application object is built; the helpers under test need none.
QTEST_APPLESS_MAIN(TestClipboardTargets)
#include "tst_clipboard_targets.moc"
