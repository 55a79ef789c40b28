/*
 * Checks that the clipboard and PRIMARY can be exchanged with native Wayland windows, and skips
 * when no Wayland session is running. Helper windows from WaylandWindows serve or read a selection
 * under a given app id. Clipboard takes snapshots, restores them and reports whether this process
 * owns them. Paster runs against a stubbed PasteDesktop to see when the saved clipboard comes
 * back, and that outcome is read from the log file. A seat keyboard is made once in initTestCase
 * and kept until cleanupTestCase.
 */
#include "core/Log.h"
#include "dictation/Paster.h"
#include "platform/Clipboard.h"
#include "platform/ClipboardKeeper.h"
#include "platform/FrontSelection.h"
#include "platform/FrontmostApp.h"
#include "platform/SelectionOwners.h"
#include "support/TestEnv.h"
#include "support/WaylandWindows.h"

#include <QApplication>
#include <QTimer>
#include <qcoro/qcorotask.h>

using namespace Qt::StringLiterals;
using Formats = QList<QPair<QString, QByteArray>>;

// The clipboard and PRIMARY exchanged with native Wayland windows, which
// Xwayland does not bridge while one of them is in front: read from them and
// put back for them through the compositor.
class TestWaylandClipboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!WaylandWindows::session())
            QSKIP("needs the Wayland desktop (scripts/session --wayland)");
        keyboard_ = std::make_unique<WaylandWindows::SeatKeyboard>();
        // The whole run fails here if the seat keyboard cannot be made.
        QVERIFY(keyboard_->ok());
    }
    void cleanupTestCase() { keyboard_.reset(); }

    void readsWhatAWaylandWindowCopied_data()
    {
        QTest::addColumn<bool>("primary");
        QTest::addColumn<QString>("text");
        QTest::newRow("presse-papiers") << false << u"Bonjour à tous"_s;
        QTest::newRow("lignes et accents") << false << u"Ça va ?\nÀ bientôt — l'été\n"_s;
        // More than a pipe holds: read as it comes, not in one go.
        QTest::newRow("plus qu'un tube") << false << QString(u"mot "_s).repeated(90000);
        QTest::newRow("sélection primaire") << true << u"texte sélectionné"_s;
    }
    void readsWhatAWaylandWindowCopied()
    {
        QFETCH(bool, primary);
        QFETCH(QString, text);
        const Clipboard::Mode mode = primary ? Clipboard::Mode::Primary : Clipboard::Mode::Clipboard;
        const WaylandWindows::Window owner = WaylandWindows::serve(u"org.ombry.copieur"_s, primary, text.toUtf8());
        QVERIFY(owner);
        // The helper window owns the selection, so the snapshot has to be read from that window
        // rather than from our own data.
        QVERIFY(!Clipboard::ownedHere(mode));
        const Clipboard::Snapshot saved = Clipboard::snapshot(mode);
        QCOMPARE(saved.text(), std::optional<QString>(text));
        // Clipboard::text() takes no mode, so it is compared only in the clipboard rows.
        if (!primary)
            QCOMPARE(Clipboard::text(), std::optional<QString>(text));
    }

    void restoresForWaylandWindows_data()
    {
        QTest::addColumn<bool>("primary");
        QTest::addColumn<Formats>("formats");
        QTest::addColumn<QByteArray>("read");
        QTest::newRow("texte") << false << Formats{{u"text/plain"_s, u"Déjà copié"_s.toUtf8()}} << u"Déjà copié"_s.toUtf8();
        QTest::newRow("texte et html") << false
                                       << Formats{{u"text/html"_s, "<b>gras</b>"_ba}, {u"text/plain"_s, "gras"_ba}}
                                       << "gras"_ba;
        QTest::newRow("sélection primaire") << true << Formats{{u"text/plain"_s, "primaire"_ba}} << "primaire"_ba;
        // Served from its file, as a large copy is kept.
        const QByteArray large = "mot "_ba.repeated(800000);
        QTest::newRow("plus d'un mégaoctet, depuis son fichier") << false << Formats{{u"text/plain"_s, large}} << large;
    }
    void restoresForWaylandWindows()
    {
        QFETCH(bool, primary);
        QFETCH(Formats, formats);
        QFETCH(QByteArray, read);
        const Clipboard::Mode mode = primary ? Clipboard::Mode::Primary : Clipboard::Mode::Clipboard;
        // Count of live spool files before the test; the last check expects the same count again.
        const int files = ClipboardSpool::live();
        // Held in an optional so it can be destroyed at 227, before the reader runs, showing that
        // serving does not need the caller's snapshot.
        std::optional<Clipboard::Snapshot> saved(std::in_place);
        for (const auto &[format, bytes] : std::as_const(formats)) {
            saved->formats.append({format, bytes});
            // A format at or above the threshold goes into a spool file and its inline bytes are
            // cleared, the same layout a kept large copy has.
            if (bytes.size() >= ClipboardSpool::kFromBytes) {
                const std::shared_ptr<ClipboardSpool> file = ClipboardSpool::make();
                QVERIFY(file && file->append(bytes));
                saved->spooled.insert(format, file);
                saved->formats.last().second.clear();
            }
        }
        Clipboard::restore(*saved, mode);
        QVERIFY(Clipboard::ownedHere(mode));
        // materialized() puts spooled bytes back inline, so the result must equal the formats as
        // given.
        QCOMPARE(Clipboard::snapshot(mode).materialized(), formats);
        saved.reset();
        // In the text-and-html row the reader gets the text/plain bytes, "gras".
        QCOMPARE(WaylandWindows::read(u"org.ombry.lecteur"_s, primary), std::optional<QByteArray>(read));

        // A window that copies afterwards takes it over.
        const quint64 before = Clipboard::changeCount();
        const WaylandWindows::Window owner = WaylandWindows::serve(u"org.ombry.copieur"_s, primary, u"après"_s.toUtf8());
        QVERIFY(owner);
        QVERIFY(TestEnv::waitForState([&] { return !Clipboard::ownedHere(mode); }));
        if (!primary)
            QVERIFY(Clipboard::changeCount() > before);
        QCOMPARE(Clipboard::snapshot(mode).text(), std::optional<QString>(u"après"_s));
        // What it served from a file goes with it.
        QVERIFY(TestEnv::waitForState([files] { return ClipboardSpool::live() == files; }));
    }

    // Put back empty, the clipboard stays empty: the pasted text does not remain.
    void emptyRestoreLeavesNothing()
    {
        Clipboard::setText(u"collé"_s);
        QCOMPARE(WaylandWindows::read(u"org.ombry.lecteur"_s, false), std::optional<QByteArray>(u"collé"_s.toUtf8()));
        // Restoring an empty snapshot in the default mode.
        Clipboard::restore({});
        QVERIFY(!Clipboard::ownedHere());
        // nullopt means the reader received nothing at all.
        QCOMPARE(WaylandWindows::read(u"org.ombry.lecteur"_s, false), std::nullopt);
        QCOMPARE(Clipboard::text(), std::nullopt);
    }

    // The user's clipboard comes back once the window pasted into has read our
    // text, not after the bound; when nothing reads it, the bound holds; a copy
    // made meanwhile is kept. The journal says which.
    void restoresOnceTheTargetRead_data()
    {
        QTest::addColumn<bool>("targetReads");
        QTest::addColumn<bool>("newerCopy");
        QTest::newRow("the target reads") << true << false;
        QTest::newRow("nothing reads") << false << false;
        QTest::newRow("a window copies meanwhile") << false << true;
    }
    void restoresOnceTheTargetRead()
    {
        QFETCH(bool, targetReads);
        QFETCH(bool, newerCopy);
        Clipboard::Snapshot saved;
        saved.formats = {{u"text/plain;charset=utf-8"_s, "presse avant foot"_ba}, {u"text/html"_s, "<i>presse</i>"_ba}};
        Clipboard::restore(saved);
        PasteDesktop desktop;
        std::optional<QByteArray> fetched;
        WaylandWindows::Window copier;
        // Stands in for posting the paste keystroke. On the next event-loop turn it makes the
        // target read or another window copy, and reports that the post succeeded.
        desktop.post = [&](quint16, quint64) {
            if (targetReads)
                QTimer::singleShot(0, [&] { fetched = WaylandWindows::read(u"org.ombry.cible"_s, false); });
            if (newerCopy)
                QTimer::singleShot(0, [&] { copier = WaylandWindows::serve(u"org.ombry.copieur"_s, false, "plus récent"); });
            return true;
        };
        // Target window 0, always reported as in front.
        desktop.targetWindow = [] { return 0UL; };
        desktop.reachesFront = [] { return true; };
        Paster paster(desktop);
        // With a 20000 ms bound, a restore seen during the wait can only come from the target's
        // read. With 500 ms the bound fires quickly, which matches the "500 ms" journal line.
        paster.setRestoreDelay(targetReads ? 20000 : 500);
        // Length of the log text so far; only what is written after this offset is searched.
        const qsizetype lines = journal().size();
        QVERIFY(QCoro::waitFor(paster.paste(u"dicté"_s, true)).posted);
        const QString said = targetReads ? u"presse-papiers: texte lu par l'application, rendu après"_s
                             : newerCopy ? u"presse-papiers: une copie plus récente a remplacé le texte collé, rien n'est rendu"_s
                                         : u"presse-papiers: rendu après 500 ms sans que l'application ait lu le texte collé"_s;
        QVERIFY(TestEnv::waitForState([&] { return journal().mid(lines).contains(said); }));
        // Exactly one clipboard outcome is logged for each paste.
        QCOMPARE(journal().mid(lines).count(u"presse-papiers: "_s), 1);
        if (targetReads)
            QCOMPARE(fetched, std::optional<QByteArray>("dicté"_ba));
        if (newerCopy) {
            QVERIFY(copier);
            QCOMPARE(Clipboard::snapshot().text(), std::optional<QString>(u"plus récent"_s));
        } else {
            // Without a newer copy, both saved formats come back unchanged and in order.
            QCOMPARE(Clipboard::snapshot().formats, saved.formats);
        }
    }

    // Quitting while we serve the user's content leaves it served, by a
    // process of ours, until another window copies.
    void quitLeavesTheClipboardServed()
    {
        // The keeper runs this test's own binary as the process that goes on serving.
        ClipboardKeeper::setProgram(QStringLiteral(OMBRY_BINARY));
        Clipboard::Snapshot saved;
        saved.formats = {{u"text/plain;charset=utf-8"_s, "presse avant foot"_ba}};
        Clipboard::restore(saved);
        QVERIFY(Clipboard::handOverAtQuit(3000));
        // Handed over, so no longer owned here, yet the reader still gets the content from the
        // keeper process.
        QVERIFY(!Clipboard::ownedHere());
        QCOMPARE(WaylandWindows::read(u"org.ombry.lecteur"_s, false), std::optional<QByteArray>("presse avant foot"_ba));
        const WaylandWindows::Window owner = WaylandWindows::serve(u"org.ombry.copieur"_s, false, "après");
        QVERIFY(owner);
        // A new copy by another window replaces what the keeper was serving.
        QCOMPARE(Clipboard::snapshot().text(), std::optional<QString>(u"après"_s));
    }

    // PRIMARY counts as the selection of the window in front only when that
    // window set it, which on Wayland only the focused window can do.
    void primaryOfTheWindowInFront_data()
    {
        QTest::addColumn<bool>("otherInFront");
        QTest::newRow("set by the window in front") << false;
        QTest::newRow("another window came in front since") << true;
    }
    void primaryOfTheWindowInFront()
    {
        QFETCH(bool, otherInFront);
        const WaylandWindows::Window owner = WaylandWindows::serve(u"org.ombry.copieur"_s, true, "choisi");
        QVERIFY(owner);
        WaylandWindows::Window other;
        if (otherInFront)
            other = WaylandWindows::show(u"org.ombry.autre"_s);
        const QString expected = otherInFront ? u"org.ombry.autre"_s : u"org.ombry.copieur"_s;
        std::optional<RunningApp> front;
        // Polls until the frontmost app has the expected name; front keeps the last value read.
        QVERIFY(TestEnv::waitForState([&] { return (front = FrontmostApp::current()) && front->name == expected; }));
        // Expected true only in the row where the copier is still in front.
        QCOMPARE(FrontSelection::primaryHeldBy(*front), !otherInFront);
    }

    // A copy posted into a window counts only when the clipboard changed hands after it.
    void clipboardTakenAfterTheMark_data()
    {
        QTest::addColumn<bool>("windowCopies");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a window copies") << true << true;
        QTest::newRow("we put it there") << false << false;
    }
    void clipboardTakenAfterTheMark()
    {
        QFETCH(bool, windowCopies);
        QFETCH(bool, taken);
        const WaylandWindows::Window before = WaylandWindows::serve(u"org.ombry.avant"_s, false, "avant");
        QVERIFY(before);
        // Taken after the first window copied, so that copy comes before the mark.
        const quint64 mark = SelectionOwners::serverTime();
        WaylandWindows::Window owner;
        if (windowCopies)
            QVERIFY(owner = WaylandWindows::serve(u"org.ombry.copieur"_s, false, "copié"));
        else
            Clipboard::setText(u"nôtre"_s);
        QCOMPARE(FrontSelection::clipboardTakenSince(mark), taken);
    }

private:
    static QString journal()
    {
        // Waits for the log to be flushed before the whole file is read.
        Log::waitUntilWritten();
        return QString::fromUtf8(TestEnv::readFile(Log::path()));
    }

    std::unique_ptr<WaylandWindows::SeatKeyboard> keyboard_;
};

OMBRY_TEST_GUI_MAIN(TestWaylandClipboard)
#include "tst_wayland_clipboard.moc"
