/*
 * Checks two choices the paster makes for a target window. Paster::pasteClass turns the window's
 * instance, class, executable, desktop-entry categories and platform into the name that selects
 * its paste keys, or into a generic terminal name or an unknown-kind name; the test also requires
 * isTerminal of that name to agree with whether the categories, executable or instance mark a
 * terminal. Paster::keysOutOfLink chooses the keys sent before a paste when the caret ends an
 * inline link, from what is selected and what follows it.
 */
#include "dictation/Paster.h"
#include "platform/KeyTable.h"

#include <QTest>

// Which paste keys a window gets: a terminal takes Ctrl+V as a control
// character, so it is recognised by its names and, under a name of its own,
// by its executable or its desktop entry; a Wayland window known by its app_id
// alone is of unknown kind.
class TestPasteTarget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pasteClass_data()
    {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("wmClass");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QStringList>("categories"); // of the entry that describes it, if any
        // Whether a desktop entry describes the window; such an entry may have no categories.
        QTest::addColumn<bool>("described");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QString>("pasteClass");
        const QStringList terminal = {QStringLiteral("System"), QStringLiteral("TerminalEmulator")};
        const QStringList editor = {QStringLiteral("GTK"), QStringLiteral("Utility"), QStringLiteral("TextEditor")};
        const QString unknown = QString::fromLatin1(Paster::kUnknownKind);
        QTest::newRow("uxterm by its instance")
            << "uxterm" << "UXTerm" << "xterm" << QStringList() << false << false << "uxterm";
        QTest::newRow("foot by its app_id") << "foot" << "foot" << "" << terminal << true << true << "foot";
        // Renamed with -a, the window's own names are unknown to the table, but the executable
        // identifies the terminal.
        QTest::newRow("foot -a footsink, its process known")
            << "footsink" << "footsink" << "foot" << QStringList() << false << true << "foot";
        QTest::newRow("foot -a footsink, described by the executable's entry")
            << "footsink" << "footsink" << "foot" << terminal << true << true << "foot";
        // An executable not known as a terminal, whose entry has TerminalEmulator, maps to the
        // generic terminal name.
        QTest::newRow("an unknown terminal by the executable's entry")
            << "vtsink" << "vtsink" << "vterm" << terminal << true << true << QString::fromLatin1(Paster::kAnyTerminal);
        QTest::newRow("a terminal named only by its entry")
            << "vterm" << "org.example.VTerm" << "" << QStringList{QStringLiteral("TerminalEmulator")} << true << false
            << QString::fromLatin1(Paster::kAnyTerminal);
        // A described non-terminal is named by its class, not its instance.
        QTest::newRow("an editor by its entry")
            << "gedit" << "org.gnome.gedit" << "gedit" << editor << true << false << "org.gnome.gedit";
        QTest::newRow("a Wayland editor by its entry, no process")
            << "org.gnome.gedit" << "org.gnome.gedit" << "" << editor << true << true << "org.gnome.gedit";
        QTest::newRow("an entry without categories") << "notes" << "notes" << "" << QStringList() << true << true
                                                     << "notes";
        // A shell executable is not used; the X11 class names the window.
        QTest::newRow("an editor run by a shell script")
            << "mousepad" << "Mousepad" << "bash" << QStringList() << false << false << "Mousepad";
        // On Wayland the app_id is kept over an executable that names only an interpreter.
        QTest::newRow("a Wayland program known by its executable only")
            << "org.ombry.outil" << "org.ombry.outil" << "python3" << QStringList() << false << true
            << "org.ombry.outil";
        // On Wayland an app_id with no entry and no executable gives the unknown kind, whereas a
        // described app_id is kept and an X11 class alone is used.
        QTest::newRow("a Wayland app_id alone: kind unknown")
            << "footsink" << "footsink" << "" << QStringList() << false << true << unknown;
        QTest::newRow("an X11 class alone") << "outil" << "Outil" << "" << QStringList() << false << false << "Outil";
        // With nothing known, X11 gives an empty name and Wayland the unknown kind.
        QTest::newRow("nothing known") << "" << "" << "" << QStringList() << false << false << "";
        QTest::newRow("a Wayland window nothing names (off the accessibility bus)")
            << "" << "" << "" << QStringList() << false << true << unknown;
    }
    void pasteClass()
    {
        QFETCH(QString, instance);
        QFETCH(QString, wmClass);
        QFETCH(QString, executable);
        QFETCH(QStringList, categories);
        QFETCH(bool, described);
        QFETCH(bool, wayland);
        QFETCH(QString, pasteClass);
        // The fields go in the order the table lists them.
        const QString chosen = Paster::pasteClass({instance, wmClass, executable, categories, described, wayland});
        QCOMPARE(chosen, pasteClass);
        // Every terminal gets the terminal's keys.
        QCOMPARE(Paster::isTerminal(chosen),
                 categories.contains(QStringLiteral("TerminalEmulator")) || Paster::isTerminal(executable)
                     || Paster::isTerminal(instance));
    }

    // Firefox pastes into a link its caret ends unless that caret is put out
    // of it first, without moving it past anything.
    void keysOutOfLink_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("endOfInline");
        QTest::addColumn<std::optional<QString>>("selected");
        QTest::addColumn<std::optional<QString>>("after");
        QTest::addColumn<QList<quint16>>("keys");
        // nothing is a known, empty text; an empty optional means the value could not be read.
        const std::optional<QString> nothing = QString();
        const auto text = [](const char *c) { return std::optional<QString>(QString::fromUtf8(c)); };
        // End jumps to the paragraph's end when nothing or a line break follows; otherwise Right
        // then Left steps over one character and back, leaving the caret where it was but outside
        // the link.
        const QList<quint16> end = {KeyTable::End};
        const QList<quint16> rightLeft = {KeyTable::Right, KeyTable::Left};
        QTest::newRow("link ending the text") << "firefox-esr" << true << nothing << nothing << end;
        QTest::newRow("link ending its paragraph") << "firefox-esr" << true << nothing << text("\n") << end;
        QTest::newRow("text after the link") << "firefox-esr" << true << nothing << text(" ") << rightLeft;
        QTest::newRow("Wayland app_id") << "org.mozilla.firefox" << true << nothing << text("h") << rightLeft;
        // The object replacement character marks an embedded element after the link, so no keys
        // are sent.
        QTest::newRow("another element right after") << "firefox" << true << nothing << text("\uFFFC")
                                                     << QList<quint16>();
        // When what follows or the selection is unknown, no keys are sent.
        QTest::newRow("what follows unknown") << "firefox-esr" << true << nothing << std::optional<QString>()
                                              << QList<quint16>();
        QTest::newRow("a selection is kept") << "firefox-esr" << true << text("ami") << nothing << QList<quint16>();
        QTest::newRow("selection unknown") << "firefox-esr" << true << std::optional<QString>() << nothing
                                           << QList<quint16>();
        QTest::newRow("not at a link's end") << "firefox-esr" << false << nothing << nothing << QList<quint16>();
        // Only certain browser names get keys, and a name that merely contains one of them is not
        // matched.
        QTest::newRow("Chromium pastes HTML past the link") << "Chromium" << true << nothing << nothing
                                                             << QList<quint16>();
        QTest::newRow("a name that only contains it") << "firefoxish" << true << nothing << nothing
                                                       << QList<quint16>();
    }
    void keysOutOfLink()
    {
        QFETCH(QString, target);
        QFETCH(bool, endOfInline);
        QFETCH(std::optional<QString>, selected);
        QFETCH(std::optional<QString>, after);
        QFETCH(QList<quint16>, keys);
        // Only the selection, end-of-inline flag and following text are set; the rest of FocusRead
        // keeps its defaults.
        Accessibility::FocusRead focus;
        focus.selected = selected;
        focus.endOfInline = endOfInline;
        focus.afterInline = after;
        QCOMPARE(Paster::keysOutOfLink(target, focus), keys);
    }
};

QTEST_APPLESS_MAIN(TestPasteTarget)
#include "tst_paste_target.moc"
