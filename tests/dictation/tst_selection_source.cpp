/*
 * Drives one Paster against a fake desktop whose callbacks read this class's fields, to check
 * where the selected text comes from, which keys get posted, and the formatted copy fetched for a
 * replacement. Each row resets the clipboard to stale text, sets the fields, then runs a Paster
 * coroutine and waits for its result. The post callback stands in for the application: a posted C
 * key either puts new content on the clipboard and sets taken, or leaves the stale text.
 * clipboardTakenSince reports taken only for the fixed server time 1000, and the title mode makes
 * a second copy differ once a Left key was posted.
 */
#include "dictation/Paster.h"
#include "platform/Clipboard.h"
#include "platform/KeyTable.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QFile>

// Where the selection is read from, with the desktop replaced: the focused
// element, the front application's PRIMARY, and a posted Ctrl+C that counts
// only when the clipboard changed hands after it and is never sent to a terminal.
class TestSelectionSource : public QObject
{
    Q_OBJECT

    // What the fake desktop holds for one row.
    QString targetClass;
    // Empty when PRIMARY does not belong to the front application.
    std::optional<QString> primary;
    // What the accessibility read answers; selected left unset means it tells nothing.
    Accessibility::FocusRead focus;
    // Whether the application answers a posted Ctrl+C by taking the clipboard.
    bool copyTakesClipboard = false;
    // The HTML the application's copy offers too (none when empty).
    QString copyHtml;
    // HTML served alongside PRIMARY; empty when it has none.
    QByteArray primaryHtml;
    // A browser's triple-clicked title, selected up to the next paragraph
    // (forwards, or backwards from there); Shift+Left moves the selection's end.
    enum class Title { None, Forwards, Backwards } title = Title::None;
    // Set once a Left key is posted; picks which copy the next C gives in title mode. Reset by
    // hand per row.
    bool movedLeft = false;
    static constexpr const char *kMark = "<br class=\"Apple-interchange-newline\">";
    // The only source of clipboardTakenSince's answer; reset at the start of each row.
    bool taken = false;
    // Every key posted, in order, compared with the row's expected keys.
    QList<quint16> posted;
    // Built once in initTestCase and shared by all rows; its callbacks capture this, so fields
    // changed per row are seen live.
    std::unique_ptr<Paster> paster;

    // The clipboard's text before each row; a read that returns it took an old copy for the
    // selection.
    const QString stale = QStringLiteral("Mot de passe du wifi : hunter2");

    std::optional<QString> read(bool mayPostCopy)
    {
        // The outer optional stays empty until the coroutine finishes; the inner one is
        // copySelection's own answer.
        std::optional<std::optional<QString>> result;
        // The arguments are lambda parameters, not captures: a coroutine keeps its parameters in
        // its frame, while captures would live in the temporary lambda that is gone after this
        // statement.
        auto task = [](Paster *p, bool mayPost, std::optional<std::optional<QString>> *out) -> QCoro::Task<> {
            QCoro::Task<std::optional<QString>> copying = p->copySelection(mayPost);
            *out = co_await std::move(copying);
        }(paster.get(), mayPostCopy, &result);
        // QVERIFY returns void on failure, so it sits in a lambda; on a timeout result stays empty
        // and read yields nullopt.
        [&] { QVERIFY(TestEnv::waitForState([&] { return result.has_value(); })); }();
        return result.value_or(std::nullopt);
    }

private Q_SLOTS:
    void initTestCase()
    {
        PasteDesktop desktop;
        desktop.post = [this](quint16 key, quint64) {
            posted << key;
            // Only in title mode does this change anything: it turns the next copy into the
            // narrowed or the backwards variant.
            if (key == KeyTable::Left)
                movedLeft = true;
            // Before any Left the copy is the whole title with a trailing newline and kMark; after
            // it, a forwards selection gives the bare heading, a backwards one an extra empty
            // paragraph in front.
            if (key == Paster::kKeyC && title != Title::None) {
                taken = true;
                const QString mark = QString::fromLatin1(kMark);
                if (!movedLeft)
                    Clipboard::setRichText(QStringLiteral("Titre\n"), QStringLiteral("<h2>Titre</h2><ul></ul>") + mark);
                else if (title == Title::Forwards)
                    Clipboard::setRichText(QStringLiteral("Titre"), QStringLiteral("<h2>Titre</h2>"));
                else
                    Clipboard::setRichText(QStringLiteral("\nTitre\n"),
                                           QStringLiteral("<p></p><h2>Titre</h2><ul></ul>") + mark);
            } else if (key == Paster::kKeyC) {
                // An application that copies takes the clipboard; one that ignores
                // the key leaves the old owner serving its old text.
                taken = copyTakesClipboard;
                // HTML goes on the clipboard only when the row gives some; otherwise plain text,
                // the stale text when the key is ignored.
                if (copyTakesClipboard && !copyHtml.isEmpty())
                    Clipboard::setRichText(QStringLiteral("texte copié"), copyHtml);
                else
                    Clipboard::setText(copyTakesClipboard ? QStringLiteral("texte copié") : stale);
            }
            // Posting never fails here.
            return true;
        };
        desktop.targetClass = [this] { return targetClass; };
        desktop.modifiers = [] { return quint64(0); };
        desktop.frontmostName = [] { return QStringLiteral("Test"); };
        desktop.frontPrimary = [this] { return primary; };
        desktop.frontPrimaryHtml = [this] { return primaryHtml; };
        desktop.readFocus = [this]() -> QCoro::Task<Accessibility::FocusRead> { co_return focus; };
        desktop.serverTime = [] { return quint64(1000); };
        // Paster's copy counts only if it asks since 1000, the time serverTime gave, and a copy
        // took the clipboard.
        desktop.clipboardTakenSince = [this](quint64 since) { return since == 1000 && taken; };
        paster = std::make_unique<Paster>(desktop);
    }

    void chooses_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QVariant>("primaryText"); // invalid: PRIMARY is not the front application's
        QTest::addColumn<QVariant>("focusedText"); // invalid: AT-SPI tells nothing
        QTest::addColumn<bool>("copies");
        QTest::addColumn<bool>("mayPostCopy");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QList<quint16>>("keys");
        const QVariant none;
        const QList<quint16> noKey, copyKey{Paster::kKeyC};
        QTest::newRow("terminal: its PRIMARY") << "xterm" << QVariant(QStringLiteral("sleep 30")) << none << true << true
                                               << QVariant(QStringLiteral("sleep 30")) << noKey;
        // With copies true, no key is still expected: a terminal without PRIMARY gets no Ctrl+C.
        QTest::newRow("terminal without PRIMARY: no Ctrl+C") << "lxterminal" << none << none << true << true << none
                                                             << noKey;
        // An empty string from AT-SPI differs from no answer, and PRIMARY still wins in a
        // terminal.
        QTest::newRow("terminal whose AT-SPI shows no selection: its PRIMARY")
            << "lxterminal" << QVariant(QStringLiteral("ls -l")) << QVariant(QString()) << true << true
            << QVariant(QStringLiteral("ls -l")) << noKey;
        QTest::newRow("editor without AT-SPI: its PRIMARY") << "mousepad" << QVariant(QStringLiteral("Bonjour")) << none
                                                            << true << true << QVariant(QStringLiteral("Bonjour")) << noKey;
        // In an editor the focused selection beats an older PRIMARY.
        QTest::newRow("AT-SPI's selection over an older PRIMARY") << "featherpad" << QVariant(QStringLiteral("ancienne"))
                                                                  << QVariant(QStringLiteral("nouvelle")) << true << true
                                                                  << QVariant(QStringLiteral("nouvelle")) << noKey;
        // The focus text ends with the next item's bullet, so PRIMARY's text is expected.
        QTest::newRow("browser heading read with the next item's bullet: its PRIMARY")
            << "chromium" << QVariant(QStringLiteral("Sous-titre pour essayer"))
            << QVariant(QStringLiteral("Sous-titre pour essayer\n• ")) << true << true
            << QVariant(QStringLiteral("Sous-titre pour essayer")) << noKey;
        // An empty focused selection makes PRIMARY stale; a Ctrl+C is posted, ignored, and nothing
        // is read.
        QTest::newRow("PRIMARY kept after deselecting") << "featherpad" << QVariant(QStringLiteral("ancienne sélection"))
                                                        << QVariant(QString()) << false << true << none << copyKey;
        QTest::newRow("copy taken") << "mousepad" << none << none << true << true << QVariant(QStringLiteral("texte copié"))
                                    << copyKey;
        // The stale clipboard text must not come back as the selection.
        QTest::newRow("copy ignored: the old clipboard is not the selection") << "mousepad" << none << none << false
                                                                             << true << none << copyKey;
        // With mayPostCopy false no key is sent, and nothing is found without PRIMARY or AT-SPI.
        QTest::newRow("after the user's own copy: no key") << "mousepad" << none << none << true << false << none << noKey;
    }
    void chooses()
    {
        QFETCH(QString, target);
        QFETCH(QVariant, primaryText);
        QFETCH(QVariant, focusedText);
        QFETCH(bool, copies);
        QFETCH(bool, mayPostCopy);
        QFETCH(QVariant, expected);
        QFETCH(QList<quint16>, keys);
        Clipboard::setText(stale);
        targetClass = target;
        // An invalid QVariant in the row maps to an empty optional.
        primary = primaryText.isValid() ? std::optional<QString>(primaryText.toString()) : std::nullopt;
        focus = {};
        if (focusedText.isValid())
            focus.selected = focusedText.toString();
        copyTakesClipboard = copies;
        taken = false;
        posted.clear();
        // this-> is needed because the local variable shadows the method.
        const std::optional<QString> read = this->read(mayPostCopy);
        QCOMPARE(read, expected.isValid() ? std::optional<QString>(expected.toString()) : std::nullopt);
        QCOMPARE(posted, keys);
    }

    // An office suite: its paragraph in focus tells only its own part of the
    // selection, and PRIMARY carries the list labels its HTML shows as no text.
    void officeSelection_data()
    {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("name"); // the copy in tests/text/office
        QTest::addColumn<QString>("expected");
        QTest::newRow("two paragraphs, the second in focus") << "Le vent soufflait tres" << "two-paragraphs-middle"
                                                            << "tres longtemps dans la foret.\nLe vent soufflait tres";
        QTest::newRow("list items without their labels") << "\u2022 prendre le journal du matin" << "list-whole-items"
                                                         << "acheter du pain a la boulangerie\nprendre le journal du matin";
        QTest::newRow("one paragraph read whole") << "Consultez le site officiel pour les detail du projet."
                                                  << "link-and-bold"
                                                  << "Consultez le site officiel pour les detail du projet.";
    }
    void officeSelection()
    {
        QFETCH(QString, focused);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // Returns an empty array when the file cannot be opened; the QVERIFY below then fails
        // instead of comparing against nothing.
        const auto fixture = [&name](const char *ext) {
            QFile file(QStringLiteral(OMBRY_SOURCE_DIR "/tests/text/office/") + name + QLatin1String(ext));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        Clipboard::setText(stale);
        targetClass = QStringLiteral("libreoffice-writer");
        primary = QString::fromUtf8(fixture(".txt"));
        primaryHtml = fixture(".html");
        QVERIFY(!primary->isEmpty() && !primaryHtml.isEmpty());
        focus = {};
        focus.selected = focused;
        posted.clear();
        const std::optional<QString> read = this->read(true);
        // Cleared before comparing, since a failed QCOMPARE returns early and would leave HTML on
        // PRIMARY for later slots.
        primaryHtml.clear();
        QCOMPARE(read, std::optional<QString>(expected));
        // The office suite is read from PRIMARY and focus alone, with no key.
        QCOMPARE(posted, QList<quint16>());
    }

    // A selection read as text has its formatted copy fetched for the
    // replacement: from PRIMARY where it has one, else by a Ctrl+C on the same
    // terms as a copy of the selection, the clipboard as it was kept for after.
    void richCopy_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("onPrimary");
        QTest::addColumn<bool>("copies");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QList<quint16>>("keys");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<int>("titleSelected");
        QTest::addColumn<bool>("narrowed");
        const QList<quint16> noKey, copyKey{Paster::kKeyC};
        // The Title enum travels through the table as an int and is cast back in richCopy.
        const int none = int(Title::None);
        const QByteArray bold = "<b>chat</b> noir";
        // PRIMARY's HTML is used directly: no key, and no clipboard saved because none was
        // touched.
        QTest::newRow("office suite's PRIMARY carries it: no key")
            << "libreoffice" << bold << true << QString() << bold << noKey << false << none << false;
        // Chromium's PRIMARY has no HTML, so a Ctrl+C fetches it and the previous clipboard is
        // saved.
        QTest::newRow("browser's PRIMARY is plain: its copy") << "chromium" << QByteArray() << true
                                                              << QString::fromLatin1(bold) << bold << copyKey << true << none << false;
        // A copy without HTML still posted the key, so the old clipboard is saved even though html
        // is empty.
        QTest::newRow("plain editor's copy: no HTML, clipboard kept")
            << "kwrite" << QByteArray() << true << QString() << QByteArray() << copyKey << true << none << false;
        QTest::newRow("copy ignored: no HTML") << "mousepad" << QByteArray() << false << QString::fromLatin1(bold)
                                               << QByteArray() << copyKey << true << none << false;
        // A terminal and a window of unknown kind both get no Ctrl+C, so nothing is saved.
        QTest::newRow("terminal: no Ctrl+C") << "xterm" << QByteArray() << true << QString::fromLatin1(bold)
                                             << QByteArray() << noKey << false << none << false;
        QTest::newRow("window of unknown kind: no Ctrl+C")
            << QString::fromLatin1(Paster::kUnknownKind) << QByteArray() << true << QString::fromLatin1(bold)
            << QByteArray() << noKey << false << none << false;
        const QByteArray narrowedTitle = "<h2>Titre</h2>";
        const QByteArray wholeTitle = "<h2>Titre</h2><ul></ul>" + QByteArray(kMark);
        // First C gives the whole title with kMark, Left then C gives just the heading, which is
        // kept and marked narrowed.
        QTest::newRow("browser title selected up to the next item: ends with its paragraph")
            << "chromium" << QByteArray() << true << QString() << narrowedTitle
            << QList<quint16>{Paster::kKeyC, KeyTable::Left, Paster::kKeyC} << true << int(Title::Forwards) << true;
        // Backwards, the second copy gains a leading empty paragraph; a Right is posted to restore
        // the selection and the first HTML is kept, not narrowed.
        QTest::newRow("the same selected backwards: left as it was")
            << "chromium" << QByteArray() << true << QString() << wholeTitle
            << QList<quint16>{Paster::kKeyC, KeyTable::Left, Paster::kKeyC, KeyTable::Right} << true
            << int(Title::Backwards) << false;
    }
    void richCopy()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, onPrimary);
        QFETCH(bool, copies);
        QFETCH(QString, copied);
        QFETCH(QByteArray, expected);
        QFETCH(QList<quint16>, keys);
        QFETCH(bool, kept);
        QFETCH(int, titleSelected);
        QFETCH(bool, narrowed);
        Clipboard::setText(stale);
        title = Title(titleSelected);
        movedLeft = false;
        targetClass = target;
        primaryHtml = onPrimary;
        copyTakesClipboard = copies;
        copyHtml = copied;
        taken = false;
        posted.clear();
        std::optional<Paster::RichCopy> result;
        // Same parameter-passing form as in read, so the coroutine frame owns its arguments.
        auto task = [](Paster *p, std::optional<Paster::RichCopy> *out) -> QCoro::Task<> {
            QCoro::Task<Paster::RichCopy> copying = p->copyRich();
            *out = co_await std::move(copying);
        }(paster.get(), &result);
        QVERIFY(TestEnv::waitForState([&] { return result.has_value(); }));
        // Fields are reset before the checks, as a failing check returns early and later rows
        // share them.
        primaryHtml.clear();
        copyHtml.clear();
        title = Title::None;
        // An empty html is compared as an empty array.
        QCOMPARE(result->html.isEmpty() ? QByteArray() : result->html, expected);
        QCOMPARE(posted, keys);
        QCOMPARE(result->saved.has_value(), kept);
        QCOMPARE(result->narrowed, narrowed);
        // The saved clipboard must be the text that was there before the Ctrl+C.
        if (kept)
            QCOMPARE(result->saved->text(), std::optional<QString>(stale));
    }

    void terminals_data()
    {
        QTest::addColumn<QString>("wmClass");
        QTest::addColumn<bool>("terminal");
        for (const char *name : {"UXTerm", "gnome-terminal-server", "Alacritty"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        // The empty class is given a readable row name.
        for (const char *name : {"mousepad", ""})
            QTest::newRow(*name ? name : "no class") << QString::fromLatin1(name) << false;
    }
    void terminals()
    {
        QFETCH(QString, wmClass);
        QFETCH(bool, terminal);
        QCOMPARE(Paster::isTerminal(wmClass), terminal);
    }
};

OMBRY_TEST_GUI_MAIN(TestSelectionSource)
#include "tst_selection_source.moc"
