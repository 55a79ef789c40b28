/*
 * Drives a real editor process through text commands and checks what the accessibility layer and a
 * Paster report about it: the selected text, whether the focused element is editable, that a
 * password field yields no text, and that pasting and copying go through posted key chords while
 * the clipboard's earlier text comes back afterwards. The single Paster and editor made in
 * initTestCase are shared by the slots. Each slot therefore sends its own commands first instead
 * of relying on the state an earlier slot left. Slots that need another layout start an editor of
 * their own, and one slot freezes the shared editor's process to time a query against it.
 */
#include "dictation/Paster.h"
#include "core/Log.h"
#include "platform/Accessibility.h"
#include "platform/KeyPoster.h"
#include "platform/KeyTable.h"
#include "support/TestEnv.h"
#include "tools/test_editor_client.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextDocument>

#include <csignal>
#include <qcoro/qcorotask.h>

using DesktopTools::readClipboard;

namespace {

// Runs a task to its end on this thread's event loop.
std::optional<QString> copySelectionNow(Paster *paster)
{
    // Two optional layers are needed: the outer one is set only when the task has finished, and
    // the inner one is copySelection's own answer, which may itself be empty. A single optional
    // could not tell "not finished" from "finished with nothing".
    std::optional<std::optional<QString>> result;
    // The coroutine lambda takes the paster and the output slot as parameters, not as captures.
    // Captures live in the lambda object, which is a temporary destroyed at the end of this
    // statement while the frame may still be suspended; parameters are copied into the frame.
    auto task = [](Paster *p, std::optional<std::optional<QString>> *out) -> QCoro::Task<> {
        QCoro::Task<std::optional<QString>> copying = p->copySelection();
        *out = co_await std::move(copying);
    }(paster, &result);
    // The wait's outcome is ignored on purpose: if it runs out, result stays empty and value_or
    // turns that into nullopt, so a copy that never finishes reads as nothing copied.
    TestEnv::waitForState([&] { return result.has_value(); });
    return result.value_or(std::nullopt);
}

} // namespace

// The selection, editability and paste against a real application on the desktop.
class TestSelectionPlatform : public QObject
{
    Q_OBJECT

    DesktopTools::Editor editor;
    // Held by pointer so it can be built in initTestCase once its desktop callbacks exist, and
    // destroyed in cleanupTestCase while the application still runs.
    std::unique_ptr<Paster> paster;

private Q_SLOTS:
    void initTestCase()
    {
        PasteDesktop desktop;
        // Maps Paster's key codes to chord strings for DesktopTools::key: kKeyV gives "v" and any
        // other key gives "c", with the Shift bit adding "shift+". For example, kKeyC with Shift
        // becomes "ctrl+shift+c".
        desktop.post = [](quint16 key, quint64 modifiers) {
            const QString letter = key == Paster::kKeyV ? QStringLiteral("v") : QStringLiteral("c");
            const bool shift = (modifiers & KeyTable::Shift) != 0;
            return DesktopTools::key((shift ? QStringLiteral("ctrl+shift+") : QStringLiteral("ctrl+")) + letter);
        };
        paster = std::make_unique<Paster>(desktop);
        // The second argument is the label text that copiesTheLabelsSelection later expects to
        // copy.
        QVERIFY(editor.start(QStringLiteral(""), QStringLiteral("Une étiquette en lecture seule.")));
        Accessibility::warmUp();
        // The accessibility service may answer only some time after warmUp, so availability is
        // polled before any slot queries it.
        QVERIFY(TestEnv::waitForState([] { return Accessibility::available(); }));
    }

    void readsTheEditorsSelection()
    {
        QVERIFY(editor.send(QStringLiteral("set Bonjour le monde")));
        QVERIFY(editor.send(QStringLiteral("select-editor")));
        std::optional<QString> selected;
        // The read is repeated inside the predicate because the editor applies commands
        // asynchronously; selected keeps the last reading for the comparison.
        QVERIFY(TestEnv::waitForState([&] { selected = Accessibility::selectedText(); return selected == QStringLiteral("Bonjour le monde"); }));
        QCOMPARE(Accessibility::focusedIsEditable(), std::optional<bool>(true));
    }

    void labelIsNotEditable()
    {
        QVERIFY(editor.send(QStringLiteral("select-label")));
        std::optional<bool> editable;
        // Comparing with false holds only for an engaged optional that contains false, so a
        // nullopt (no answer) keeps the wait going.
        QVERIFY(TestEnv::waitForState([&] { editable = Accessibility::focusedIsEditable(); return editable == false; }));
    }

    void passwordIsNeverRead()
    {
        QVERIFY(editor.send(QStringLiteral("focus-password")));
        QVERIFY(TestEnv::waitForState([] { return Accessibility::focusedIsEditable() == true; }));
        // The wait above proves the password field already has the focus, so this nullopt comes
        // from refusing to read it, not from a focus that has not moved yet.
        QCOMPARE(Accessibility::selectedText(), std::nullopt);
    }

    void pastesIntoTheEditor()
    {
        // The clipboard is seeded so that the final wait can check that its earlier text "avant"
        // returns once the paste is done.
        QVERIFY(DesktopTools::seedClipboard(QStringLiteral("avant")));
        QVERIFY(editor.send(QStringLiteral("set ")));
        QVERIFY(QCoro::waitFor(paster->paste(QStringLiteral("Texte dicté."), true)).posted);
        QVERIFY(TestEnv::waitForState([&] { return editor.text() == QStringLiteral("Texte dicté."); }));
        QVERIFY(TestEnv::waitForState([] { return readClipboard().out == "avant"; }));
    }

    void copiesTheLabelsSelection()
    {
        QVERIFY(editor.send(QStringLiteral("select-label")));
        QCOMPARE(copySelectionNow(paster.get()), std::optional<QString>(QStringLiteral("Une étiquette en lecture seule.")));
    }

    void copyWithoutSelectionGivesNothing()
    {
        QVERIFY(editor.send(QStringLiteral("set ")));
        const std::optional<QString> copied = copySelectionNow(paster.get());
        // Either no answer or an empty string counts as nothing copied; when the check fails, the
        // message prints what was copied.
        QVERIFY2(!copied || copied->isEmpty(), qPrintable(copied.value_or(QString())));
    }

    // A frozen application costs the caller the timeout, not a hang; once it
    // wakes up, queries answer again.
    void hungApplicationDoesNotHang()
    {
        QVERIFY(editor.send(QStringLiteral("set Texte figé")));
        QVERIFY(editor.send(QStringLiteral("select-editor")));
        QVERIFY(TestEnv::waitForState([] { return Accessibility::selectedText() == QStringLiteral("Texte figé"); }));
        // SIGSTOP freezes the editor so that its accessible objects cannot reply to the query
        // below.
        QCOMPARE(::kill(pid_t(editor.pid()), SIGSTOP), 0);
        QElapsedTimer clock;
        clock.start();
        const std::optional<QString> frozen = Accessibility::selectedText(400);
        const qint64 waited = clock.elapsed();
        // The process is resumed before any comparison, because a failing QCOMPARE returns from
        // the slot and would otherwise leave the shared editor stopped for the slots that follow.
        QCOMPARE(::kill(pid_t(editor.pid()), SIGCONT), 0);
        QCOMPARE(frozen, std::nullopt);
        // 1500 ms leaves room above the 400 ms timeout passed to the query, yet stays far below an
        // indefinite hang.
        QVERIFY2(waited < 1500, qPrintable(QString::number(waited)));
        QVERIFY(TestEnv::waitForState([] { return Accessibility::selectedText() == QStringLiteral("Texte figé"); }));
    }

    // An office suite's HTML leaves the selection's leading space out, and its
    // paste would drop it anyway: typed first, the space replaces the
    // selection, and the formatted rest is pasted after it.
    void typesTheLeadingSpaceAnOfficeSuitesHtmlLeavesOut()
    {
        QVERIFY(DesktopTools::seedClipboard(QStringLiteral("avant")));
        QVERIFY(editor.send(QStringLiteral("rich <b>chat noir</b> est aller")));
        PasteDesktop desktop;
        desktop.post = KeyPoster::post;
        // Unlike the shared paster, this one posts through KeyPoster::post, so the leading space
        // is typed as a real key.
        Paster typing(desktop);
        const QString html = QStringLiteral("<meta name=\"generator\" content=\"LibreOffice 7.4.7.2 (Linux)\"/>"
                                            "<b>chats noirs</b> sont allés");
        QVERIFY(QCoro::waitFor(typing.paste(QStringLiteral(" chats noirs sont allés"), true, std::nullopt, html)).posted);
        QTextDocument document;
        QVERIFY2(TestEnv::waitForState([&] {
                     document.setHtml(editor.html());
                     return document.toPlainText() == QStringLiteral(" chats noirs sont allés");
                 }),
                 qPrintable(document.toPlainText()));
        QTextCursor cursor(&document);
        // charFormat reports the character before the cursor. Position 3 in " chats…" is therefore
        // index 2, the "h" of the bold word.
        cursor.setPosition(3);
        QVERIFY(cursor.charFormat().fontWeight() >= QFont::Bold);
        // indexOf gives the index of "s" in "sont", and adding 1 makes charFormat report that "s",
        // the first character of the unbolded part.
        cursor.setPosition(int(document.toPlainText().indexOf(QStringLiteral("sont"))) + 1);
        QVERIFY(cursor.charFormat().fontWeight() < QFont::Bold);
        QVERIFY(TestEnv::waitForState([] { return readClipboard().out == "avant"; }));
    }

    // An element that claims the focus and holds no text (an office suite's
    // stale panel, a KDE editor's filler) is passed over for the text that has
    // the caret.
    void readsPastAStaleFocus_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("stale panel") << QStringLiteral("panel");
        QTest::newRow("focused filler") << QStringLiteral("filler");
    }
    void readsPastAStaleFocus()
    {
        QFETCH(QString, kind);
        DesktopTools::Editor stale;
        QVERIFY(stale.start(QStringLiteral("")));
        // The kind row makes this separate editor add a focus-claiming element with no text, ahead
        // of the text that holds the caret.
        QVERIFY(stale.send(QStringLiteral("stale ") + kind));
        QVERIFY(stale.send(QStringLiteral("set chat est aller")));
        QVERIFY(stale.send(QStringLiteral("select-editor")));
        std::optional<QString> selected;
        QVERIFY2(TestEnv::waitForState([&] {
                     // A 1000 ms timeout, longer than the default, gives the walk time to pass the
                     // stale element.
                     selected = Accessibility::selectedText(1000);
                     return selected == QStringLiteral("chat est aller");
                 }),
                 qPrintable(selected.value_or(QStringLiteral("(rien)"))));
        QCOMPARE(Accessibility::focusedIsEditable(1000), std::optional<bool>(true));
    }

    // An office suite's menus come before its document in the tree, and hold
    // more items than a walk may look at: the text is found past them.
    void readsPastTheMenus()
    {
        DesktopTools::Editor office;
        QVERIFY(office.start(QStringLiteral("")));
        // Asks the editor for 50 menu entries ahead of its document, more than a walk looks at.
        QVERIFY(office.send(QStringLiteral("menus 50")));
        QVERIFY(office.send(QStringLiteral("set Le chat est aller")));
        std::optional<QString> before;
        QVERIFY2(TestEnv::waitForState([&] {
                     QCoro::Task<Accessibility::FocusRead> reading = Accessibility::readFocus(1000);
                     before = QCoro::waitFor(std::move(reading)).beforeCaret;
                     // After "set", the caret sits at the end of the text, so the single character
                     // before it is the final "r" of "aller".
                     return before == QStringLiteral("r");
                 }),
                 qPrintable(before.value_or(QStringLiteral("(rien)"))));
        QVERIFY(office.send(QStringLiteral("select-editor")));
        QCOMPARE(Accessibility::selectedText(1000), std::optional<QString>(QStringLiteral("Le chat est aller")));
    }

    void cleanupTestCase()
    {
        // Destroying the paster here runs its restore while the event loop and clipboard still
        // exist.
        paster.reset(); // runs the pending restore
    }
};

OMBRY_TEST_GUI_MAIN(TestSelectionPlatform)
#include "tst_selection_platform.moc"
