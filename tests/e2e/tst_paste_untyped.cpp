#include "dictation/Paster.h"
#include "platform/Clipboard.h"
#include "platform/KeyTable.h"
#include "support/FakeSelectionHost.h"
#include "support/ForeignSelection.h"
#include "support/TestEnv.h"

#include <QApplication>

#include <X11/keysym.h>

using DesktopTools::readClipboard;
using namespace Qt::StringLiterals;

// A session where no keys reach the window in front, or a window whose kind
// (terminal or not) cannot be known: the text waits on the clipboard for the
// user, and no restore takes it away from under them.
class TestPasteUntyped : public QObject
{
    Q_OBJECT

    int posts = 0;
    bool reaches = false;
    QString target;
    QString window;
    // Server times: now, and when PRIMARY was last taken (0: not seen).
    quint64 now = 0;
    quint64 primaryAt = 0;

    PasteDesktop desktop()
    {
        PasteDesktop d;
        d.post = [this](quint16, quint64) {
            ++posts;
            return reaches;
        };
        d.reachesFront = [this] { return reaches; };
        d.targetClass = [this] { return target; };
        d.windowName = [this] { return window; };
        d.readFocus = []() -> QCoro::Task<Accessibility::FocusRead> { co_return Accessibility::FocusRead{}; };
        d.frontPrimary = [this] { return primaryAt ? std::optional<QString>(u"ancienne sélection"_s) : std::nullopt; };
        d.primaryTakenSince = [this](quint64 since) { return primaryAt != 0 && primaryAt >= since; };
        d.serverTime = [this] { return now; };
        return d;
    }

    // The row's window: whether keys reach it, and its class.
    std::unique_ptr<Paster> pasterFor(bool reachesFront, const QString &targetClass)
    {
        reaches = reachesFront;
        target = targetClass;
        return std::make_unique<Paster>(desktop());
    }

    // "Ctrl+Shift+Left": the key and its modifier flags; none for a name not known here.
    static std::optional<std::pair<quint16, quint64>> keyOf(const QString &spelled)
    {
        static const QHash<QString, unsigned long> keysyms = {
            {u"o"_s, XK_o}, {u"a"_s, XK_a}, {u"c"_s, XK_c}, {u"v"_s, XK_v}, {u"x"_s, XK_x},
            {u"Left"_s, XK_Left}, {u"Right"_s, XK_Right}, {u"End"_s, XK_End}, {u"BackSpace"_s, XK_BackSpace},
            {u"Delete"_s, XK_Delete}};
        QStringList parts = spelled.split(QLatin1Char('+'));
        const std::optional<quint16> key = KeyTable::keyForKeysym(keysyms.value(parts.takeLast()));
        quint64 flags = 0;
        for (const QString &modifier : parts)
            flags |= modifier == u"Ctrl"_s ? KeyTable::Control : modifier == u"Shift"_s ? KeyTable::Shift : KeyTable::Alt;
        if (!key)
            return std::nullopt;
        return std::pair{*key, flags};
    }

private Q_SLOTS:
    void init()
    {
        posts = 0;
        reaches = false;
        target.clear();
        window = u"x11:0x1200007"_s;
        now = 0;
        primaryAt = 0;
        QVERIFY(ForeignSelection::seedClipboard(u"copie de l'utilisateur"_s));
    }

    void textStaysOnTheClipboard_data()
    {
        QTest::addColumn<bool>("reachesFront");
        QTest::addColumn<QString>("targetClass");
        QTest::addColumn<bool>("earlierPasteWaiting"); // a restore of an earlier paste is due
        QTest::addColumn<QByteArray>("clipboardAfter");
        const QString unknown = QString::fromLatin1(Paster::kUnknownKind);
        QTest::newRow("keys reach the window: the user's copy comes back")
            << true << u"gedit"_s << false << "copie de l'utilisateur"_ba;
        QTest::newRow("no keys: the text stays") << false << u"gedit"_s << false << "Texte dicté, à coller"_ba;
        QTest::newRow("no keys, an earlier restore waiting: the text stays all the same")
            << false << u"gedit"_s << true << "Texte dicté, à coller"_ba;
        QTest::newRow("a window of unknown kind: the text stays")
            << true << unknown << false << "Texte dicté, à coller"_ba;
        QTest::newRow("a window of unknown kind, an earlier restore waiting: the text stays")
            << true << unknown << true << "Texte dicté, à coller"_ba;
    }
    void textStaysOnTheClipboard()
    {
        QFETCH(bool, reachesFront);
        QFETCH(QString, targetClass);
        QFETCH(bool, earlierPasteWaiting);
        QFETCH(QByteArray, clipboardAfter);
        Paster paster(desktop());
        paster.setRestoreDelay(60000);
        if (earlierPasteWaiting) {
            reaches = true;
            QVERIFY(QCoro::waitFor(paster.paste(u"dictée précédente"_s, true)).posted);
            posts = 0;
        }
        reaches = reachesFront;
        target = targetClass;
        const bool pastes = reachesFront && targetClass != QLatin1String(Paster::kUnknownKind);

        const PasteOutcome outcome = QCoro::waitFor(paster.paste(u"Texte dicté, à coller"_s, true));
        QCOMPARE(outcome.posted, pastes);
        QCOMPARE(outcome.leftOnClipboard, !pastes);
        QCOMPARE(posts, pastes ? 1 : 0);
        QCOMPARE(readClipboard().out, "Texte dicté, à coller"_ba);
        paster.flushRestore();
        QCOMPARE(readClipboard().out, clipboardAfter);
    }

    // Without keys, or into a window that may be a terminal, the posted copy is
    // not tried: the clipboard is not cleared for a Ctrl+C that never goes out.
    void copyPostedOnlyWhereKeysReach_data()
    {
        QTest::addColumn<bool>("reachesFront");
        QTest::addColumn<QString>("targetClass");
        QTest::addColumn<int>("posted");
        QTest::addColumn<QByteArray>("clipboardAfter");
        QTest::newRow("keys reach the window: cleared for the copy") << true << u"gedit"_s << 1 << QByteArray();
        QTest::newRow("no keys: left alone") << false << u"gedit"_s << 0 << "copie de l'utilisateur"_ba;
        // It may be a terminal, where Ctrl+C ends the user's job.
        QTest::newRow("a window of unknown kind: left alone")
            << true << QString::fromLatin1(Paster::kUnknownKind) << 0 << "copie de l'utilisateur"_ba;
    }
    void copyPostedOnlyWhereKeysReach()
    {
        QFETCH(bool, reachesFront);
        QFETCH(QString, targetClass);
        QFETCH(int, posted);
        QFETCH(QByteArray, clipboardAfter);
        const std::unique_ptr<Paster> paster = pasterFor(reachesFront, targetClass);
        std::optional<std::optional<QString>> result;
        [](Paster *p, std::optional<std::optional<QString>> *out) -> QCoro::Task<> {
            QCoro::Task<std::optional<QString>> copying = p->copySelection(true);
            *out = co_await std::move(copying);
        }(paster.get(), &result);
        QVERIFY(TestEnv::waitForState([&] { return result.has_value(); }));
        QCOMPARE(*result, std::nullopt);
        QCOMPARE(posts, posted);
        QCOMPARE(readClipboard().out, clipboardAfter);
    }

    // The last dictation pasted again: where no keys reach, it waits on the
    // clipboard and the capsule says so instead of a failure.
    void lastDictationPastedAgain_data()
    {
        QTest::addColumn<bool>("reachesFront");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QByteArray>("clipboardAfter");
        QTest::newRow("keys reach the window") << true << u"show Dernière dictée recollée"_s
                                               << "copie de l'utilisateur"_ba;
        QTest::newRow("no keys") << false << u"show Texte copié : colle-le avec Ctrl+V"_s << "Dernière dictée"_ba;
    }
    void lastDictationPastedAgain()
    {
        QFETCH(bool, reachesFront);
        QFETCH(QString, told);
        QFETCH(QByteArray, clipboardAfter);
        reaches = reachesFront;
        Dictation entry;
        entry.id = QUuid::createUuid();
        entry.date = QDateTime::currentDateTime();
        entry.finalText = u"Dernière dictée"_s;
        TestEnv::store()->add(entry);
        Paster paster(desktop());
        FakeSelectionHost host;
        host.pasterInUse = &paster;
        SelectionActions::pasteLast(&host);
        QVERIFY(TestEnv::waitForState([&] { return !host.calls.isEmpty(); }));
        QCOMPARE(host.calls, QStringList{told});
        paster.flushRestore();
        QCOMPARE(readClipboard().out, clipboardAfter);
    }

    // Where the character before the caret cannot be read, the end of our own
    // paste into the window stands for it, also where the user's keys are not
    // seen (a compositor's shortcuts): steps "paste WINDOW", "type" (an arrow),
    // "letter", "front WINDOW".
    void ownPasteStandsForTheTextBefore_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<std::optional<QString>>("before");
        const std::optional<QString> dot = u"."_s;
        QTest::newRow("an X11 window") << QStringList{u"paste x11:0x1200007"_s} << dot;
        QTest::newRow("a Wayland window, its keys unseen") << QStringList{u"paste wayland:12"_s} << dot;
        QTest::newRow("the user moved the caret since")
            << QStringList{u"paste wayland:12"_s, u"type"_s} << std::optional<QString>();
        QTest::newRow("the user typed a word since")
            << QStringList{u"paste wayland:12"_s, u"type"_s, u"letter"_s} << std::optional<QString>(u"a"_s);
        QTest::newRow("another window in front")
            << QStringList{u"paste wayland:12"_s, u"front wayland:13"_s} << std::optional<QString>();
    }
    void ownPasteStandsForTheTextBefore()
    {
        QFETCH(QStringList, steps);
        QFETCH(std::optional<QString>, before);
        reaches = true;
        target = u"foot"_s;
        Paster paster(desktop());
        for (const QString &step : steps) {
            window = step.section(QLatin1Char(' '), 1).isEmpty() ? window : step.section(QLatin1Char(' '), 1);
            if (step.startsWith(u"paste"_s))
                QVERIFY(QCoro::waitFor(paster.paste(u"Troisième morceau de la dictée."_s, true)).posted);
            else if (step == u"type"_s)
                paster.userTyped(KeyTable::Left, 0);
            else if (step == u"letter"_s)
                paster.userTyped(*KeyTable::keyForKeysym(XK_o), 0);
        }
        QCOMPARE(paster.lastInserted(), before);
        paster.flushRestore();
    }

    // Where accessibility tells nothing, PRIMARY is the selection, unless the
    // user's keys replaced it since (or we pasted there): some applications
    // keep it after their selection is gone. Steps at server time T:
    // "select T" (PRIMARY taken), "paste T", "front WINDOW", or a key as
    // X names it, with its modifiers ("Ctrl+BackSpace T").
    void typingOverPrimaryLeavesNoSelection_data()
    {
        QTest::addColumn<QString>("targetClass");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("selected");
        const QString browser = u"chromium"_s;
        const auto row = [&browser](const char *name, const QString &steps, bool selected) {
            QTest::newRow(name) << browser << steps.split(u", "_s) << selected;
        };
        row("selected after typing", u"o 10, select 20"_s, true);
        row("typed over the selection", u"select 10, o 20"_s, false);
        row("our paste over it", u"select 10, paste 20"_s, false);
        row("typed in another window", u"select 10, front x11:0x1400001, o 20, front x11:0x1200007"_s, true);
        QTest::newRow("a terminal keeps its selection") << u"xterm"_s << QStringList{u"select 10"_s, u"o 20"_s} << true;
        row("the key's time unknown", u"select 10, o 0"_s, true);
        // Keys that delete the selection.
        row("all selected, then erased", u"o 10, Ctrl+a 20, select 20, BackSpace 30"_s, false);
        row("erased with Delete", u"select 10, Delete 20"_s, false);
        row("erased by word", u"select 10, Ctrl+BackSpace 20"_s, false);
        row("erased forward by word", u"select 10, Ctrl+Delete 20"_s, false);
        row("cut", u"select 10, Ctrl+x 20"_s, false);
        row("cut with Shift+Delete", u"select 10, Shift+Delete 20"_s, false);
        row("pasted over", u"select 10, Ctrl+v 20"_s, false);
        // Keys that move the caret off it.
        row("an arrow since", u"select 10, Left 20"_s, false);
        row("moved by word", u"select 10, Ctrl+Right 20"_s, false);
        row("moved to the line's end", u"select 10, End 20"_s, false);
        // Keys that keep it.
        row("Ctrl+A over the selection", u"select 10, Ctrl+a 20"_s, true);
        row("copied", u"select 10, Ctrl+c 20"_s, true);
        row("extended with Shift+arrows", u"select 10, Shift+Left 20"_s, true);
        row("extended to the line's end", u"select 10, Shift+End 20"_s, true);
        row("erased, then selected again with Shift+arrows", u"select 10, BackSpace 20, Shift+Left 30, select 31"_s,
            true);
        row("a browser's own Ctrl+Shift+Delete", u"select 10, Ctrl+Shift+Delete 20"_s, true);
        row("erased in another window", u"select 10, front x11:0x1400001, BackSpace 20, front x11:0x1200007"_s, true);
    }
    void typingOverPrimaryLeavesNoSelection()
    {
        QFETCH(QString, targetClass);
        QFETCH(QStringList, steps);
        QFETCH(bool, selected);
        const std::unique_ptr<Paster> paster = pasterFor(true, targetClass);
        for (const QString &step : steps) {
            const QString verb = step.section(QLatin1Char(' '), 0, 0);
            const QString arg = step.section(QLatin1Char(' '), 1);
            if (verb == u"front"_s) {
                window = arg;
                continue;
            }
            now = arg.toULongLong();
            if (verb == u"select"_s) {
                primaryAt = now;
            } else if (verb == u"paste"_s) {
                QVERIFY(QCoro::waitFor(paster->paste(u"Troisième morceau."_s, true)).posted);
            } else {
                const auto key = keyOf(verb);
                QVERIFY2(key, qPrintable(verb));
                paster->userTyped(key->first, key->second, now);
            }
        }
        QCOMPARE(paster->selectionIn(Accessibility::FocusRead{}).has_value(), selected);
        paster->flushRestore();
    }
};

OMBRY_TEST_GUI_MAIN(TestPasteUntyped)
#include "tst_paste_untyped.moc"
