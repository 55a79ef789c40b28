#pragma once

#include "platform/Accessibility.h"
#include "dictation/LastInsertion.h"
#include "dictation/PasteCheck.h"
#include "platform/Clipboard.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What the paster needs of the desktop. The composition root hands in the real
// one; tests hand in their own.
struct PasteDesktop
{
    // Posts one key (KeyTable vocabulary) with the modifier flags; false when the
    // key could not be posted (no key code, no XTEST).
    std::function<bool(quint16 key, quint64 modifiers)> post;
    // WM_CLASS of the window that will receive the keys (the instance name for
    // terminals, which is what tells xterm from uxterm).
    std::function<QString()> targetClass;
    // The modifier flags the user holds (HotkeyMonitor's vocabulary).
    std::function<quint64()> modifiers;
    // Localised name of the frontmost application, for log lines.
    std::function<QString()> frontmostName;

    // Left unset, the ones below are the real desktop's.
    // Whether posted keys can reach the window in front (no typing route in a
    // Wayland session: they cannot).
    std::function<bool()> reachesFront;
    // PRIMARY's text when the X client that owns it made the active window.
    std::function<std::optional<QString>()> frontPrimary;
    // PRIMARY's HTML on the same terms; empty when it offers none.
    std::function<QByteArray()> frontPrimaryHtml;
    // The focused element through AT-SPI.
    std::function<QCoro::Task<Accessibility::FocusRead>()> readFocus;
    // The server's time now, and whether another client took the clipboard at
    // that time or later.
    std::function<quint64()> serverTime;
    std::function<bool(quint64 since)> clipboardTakenSince;
    // Server time of the first key of the user's latest copy series.
    std::function<quint64()> copySeriesStart;
    // The X window that receives the paste (0 when unknown): its client's
    // fetch of our text lets the user's clipboard come back.
    std::function<unsigned long()> targetWindow;
    // Names the window in front, whatever the session (empty when unknown).
    std::function<QString()> windowName;
    // Whether the client of X window `window` holds the clipboard.
    std::function<bool(unsigned long window)> clipboardHeldBy;
    // Whether PRIMARY changed hands at that server time or later.
    std::function<bool(quint64 since)> primaryTakenSince;
};

// What one paste did: whether its key went out, and what the capsule tells of
// the user's clipboard (empty when it comes back whole, or is not to come back).
struct PasteOutcome
{
    bool posted = false;
    QString clipboardNote;
    // Not posted because no keys reach the window in front: the text waits on
    // the clipboard for the user.
    bool leftOnClipboard = false;
    // Not posted because the paste would have destroyed part of the
    // selection: why, for the user (the document stays as it was).
    QString leftAsIs = {};
};

// How text goes in and out of the frontmost application: the clipboard plus a
// posted Ctrl+V (Ctrl+Shift+V into terminals) or Ctrl+C, and AT-SPI for reading
// the selection and telling whether the focused element takes text. Main thread;
// the AT-SPI questions wait on the accessibility worker, never here.
class Paster final : public QObject
{
    Q_OBJECT

public:
    using Snapshot = Clipboard::Snapshot;

    // Key codes of the system's own vocabulary.
    static constexpr quint16 kKeyV = 9;
    static constexpr quint16 kKeyC = 8;
    // Shift, Control, Option, Command.
    static constexpr quint64 kModifierMask = 0x1E0000;

    explicit Paster(PasteDesktop desktop, QObject *parent = nullptr);
    ~Paster() override;

    // Deep copy of the clipboard (the user's content while a restore waits).
    Snapshot snapshot();
    // The same, another owner read off the main thread with the longer bounds.
    QCoro::Task<Snapshot> snapshotAsync();

    // Posts `keyCode` (kKeyV or kKeyC) with Control into the frontmost window;
    // paste into a terminal adds Shift, into the xterm family it is Shift+Insert
    // (which pastes PRIMARY). False when the key could not be posted.
    bool command(quint16 keyCode);

    // Puts `text` on the clipboard (and on PRIMARY for the xterm family) and posts
    // paste. With `restore`, the clipboard goes back to `saved`, or to what it
    // held before when none is given (read off the main thread first), and
    // PRIMARY to what it held: once the target has fetched the text, or after
    // the restore delay when it does not. When no keys reach the window in
    // front, the text stays on the clipboard for the user to paste and nothing
    // is put back over it (`leftOnClipboard`); nor when the window's kind is
    // unknown (a terminal would take Ctrl+V as a control character).
    // With `html`, the text is offered as that HTML as well; where that HTML
    // leaves the text's leading spaces out (RichReplace::typedSpaces), they
    // are typed before the paste key.
    QCoro::Task<PasteOutcome> paste(QString text, bool restore, std::optional<Snapshot> saved = std::nullopt,
                                    QString html = {});
    // Whether the latest paste left its text on the clipboard that way.
    bool leftOnClipboard() const { return leftOnClipboard_; }

    // After a paste of `text` into the field that `before` describes (read
    // before the paste): once the field's application has taken it, its
    // count is read again until it settles, and the journal tells whether the
    // field kept all of it. Nothing waits for this; it gives up when another
    // paste comes or the user types meanwhile. A selection replaced is not
    // judged: where a document spans elements it is read in part.
    void checkKept(Accessibility::FocusRead before, QString text);

    // Waits while a modifier is held (25 ms polls, 2.0 s at most), then 60 ms more.
    QCoro::Task<> waitForModifiers();

    // The selection of the application in front: AT-SPI, else PRIMARY when that
    // application holds it, else (with `mayPostCopy`, never into a terminal) a
    // posted Ctrl+C whose result counts only if the clipboard changed hands
    // after it. The clipboard is not put back: when the copy is posted,
    // `savedBeforeCopy` (if given) receives the clipboard as it was, and
    // `copiedHtml` (if given) the copy's HTML when it offered some. An office
    // suite's list labels, which its HTML shows as no text, are left out.
    QCoro::Task<std::optional<QString>> copySelection(bool mayPostCopy = true,
                                                      std::optional<Snapshot> *savedBeforeCopy = nullptr,
                                                      QByteArray *copiedHtml = nullptr);

    // The formatted copy of the selection already read as text, for a
    // replacement that keeps the formatting of the words it leaves unchanged:
    // PRIMARY's HTML when the application in front offers some there, else
    // that of a posted Ctrl+C on the terms of copySelection(). `saved` holds
    // the clipboard as it was when the copy was posted (it is not put back).
    // A selection that a browser's copy shows running to the start of the next
    // paragraph (a triple click) is narrowed by one character first, when that
    // leaves its own paragraphs whole (`narrowed`): replaced as it was, the
    // paragraph it ends in would be merged into the next one.
    // `text` is the copy's own text (without an office suite's list labels),
    // none when no copy was read.
    struct RichCopy
    {
        QByteArray html;
        std::optional<Snapshot> saved;
        bool narrowed = false;
        std::optional<QString> text;
    };
    QCoro::Task<RichCopy> copyRich();

    // The selection as `focus` and PRIMARY of the application in front tell it
    // (the rule of SelectionSource::choose), logged with its source; none when
    // neither holds one.
    std::optional<QString> selectionIn(const Accessibility::FocusRead &focus);

    // Whether the user's own copy series put something new on the clipboard:
    // otherwise what it holds is older than the selection.
    bool seriesCopied() const;

    // Whether the window that receives the keys is a terminal.
    bool targetIsTerminal() const;
    // What AT-SPI tells of the focused element (whether it takes text, none
    // when it cannot tell; the character before the caret). Where AT-SPI cannot
    // read that character, what was last put into the same window (our own
    // paste, or a letter, space or line break the user typed) stands for it.
    QCoro::Task<Accessibility::FocusRead> readTarget();
    // The last character put into the window in front by our own last paste
    // or the user's last key, when that key's effect is known. Where the
    // user's keys are not seen (a compositor's shortcuts), the paste is all
    // that is known.
    std::optional<QString> lastInserted() const;
    // The user pressed a key (with its modifier flags, at that X server time,
    // 0 when unknown): it typed a known character before the caret, or the
    // caret may have moved; a key that replaced a selection left none.
    void userTyped(quint16 key, quint64 flags, quint64 time = 0);

Q_SIGNALS:
    // The restore that was waiting ran, or a newer paste took its place.
    void restoreEnded();

public:
    // Pending restores run now (tests, quitting).
    void flushRestore();
    // The longest wait for the target's fetch before the restore goes ahead.
    void setRestoreDelay(int ms) { restoreDelayMs_ = ms; }
    static constexpr int kRestoreDelayMs = 3000;
    // After the target's last request for our text, this long without another
    // one: it has what it pastes. A browser reads the text once as the key
    // comes and again when its page gets to the paste, hundreds of
    // milliseconds later on a busy machine.
    static constexpr int kFetchQuietMs = 1000;
    // How long a target that held the clipboard is given to hear of our paste.
    static constexpr int kOwnerSettleMs = 200;
    // How long a paste waits for the compositor to ask for our offer through
    // Xwayland's bridge before its keys go all the same.
    static constexpr int kBridgeTakeMs = 500;

    // Whether a window of this WM_CLASS is a terminal (paste is Ctrl+Shift+V there).
    static bool isTerminal(const QString &wmClass);
    // What is known of the window that receives the keys.
    struct TargetClues
    {
        QString wmInstance;
        QString wmClass;    // or the Wayland app_id
        QString executable; // empty when its process is not known
        QStringList categories;
        bool described = false; // a desktop entry describes it
        // A native Wayland window: its app_id is whatever name it was started
        // under, so that name alone does not tell a terminal.
        bool wayland = false;
    };
    // The name the paste keys are chosen by: a known terminal's own name (the
    // xterm family pastes its own way), kAnyTerminal for one known only by its
    // desktop entry, kUnknownKind for a Wayland window known by its app_id
    // alone, else the window's class.
    static QString pasteClass(const TargetClues &clues);
    static constexpr const char *kAnyTerminal = "x-terminal-emulator";
    // Neither Ctrl+V nor Ctrl+Shift+V is safe there: the text waits on the clipboard.
    static constexpr const char *kUnknownKind = "?";
    // The keys that take Firefox's caret at the end of a link (`focus`, with
    // nothing selected) out of it without moving it: End where the link ends
    // its line, Right then Left where text follows. At that place Firefox
    // pastes into the link, HTML even after those keys, plain text after them
    // lands past it. None for another target, or where what follows is unknown.
    static QList<quint16> keysOutOfLink(const QString &targetClass, const Accessibility::FocusRead &focus);
    // Whether a copy's HTML ends with a browser's mark of a selection that runs
    // to the start of the next paragraph.
    static bool endsAtNextParagraph(const QByteArray &html);
    // Whether it is one of the xterm family, which binds no Ctrl+Shift+V by default
    // and pastes PRIMARY on Shift+Insert.
    static bool isXtermFamily(const QString &wmClass);

private:
    // What ends the wait: the target's fetch, the bound, or a flush.
    enum class RestoreCause { Fetched, Bound, Quit };
    void runRestore(quint64 serial, RestoreCause cause);
    // No restore waits any more.
    void endWait();
    bool holdingPaste() const;
    // Whether a Ctrl+C may go to the window of class `target` (logged when not).
    bool mayPostCopyInto(const QString &target) const;
    // Posts Ctrl+C; the copied text when the clipboard changed hands after it.
    QCoro::Task<std::optional<QString>> postCopy(std::optional<Snapshot> *savedBeforeCopy, QByteArray *copiedHtml);
    bool postPaste(const QString &targetClass);
    // Posts `keys` one after the other, without modifiers: how many went out
    // before one could not.
    qsizetype postKeys(const QList<quint16> &keys);
    void requested(const QString &target, unsigned long requestor);
    // True once the clipboard was asked for after our text went on it, false
    // when kBridgeTakeMs passed first.
    QCoro::Task<bool> bridgeTakesOffer();
    QCoro::Task<> readKept(PasteCheck::Read before, int sent);

    const PasteDesktop desktop_;
    // The one restore waiting to run: while it waits, the clipboard holds our
    // pasted text, and the user's own content lives only here.
    quint64 serial_ = 0;
    int restoreDelayMs_ = kRestoreDelayMs;
    bool pending_ = false;
    bool closing_ = false;
    // The window whose client's fetch ends the wait, and the wait since the paste.
    unsigned long targetWindow_ = 0;
    QElapsedTimer waited_;
    // Since the paste key went out; invalid before.
    QElapsedTimer keySent_;
    // The clipboard was asked for since our text last went on it.
    bool offerAsked_ = false;
    QTimer quiet_;
    bool leftOnClipboard_ = false;
    // Pastes made and keys the user typed, so far.
    quint64 pastes_ = 0;
    quint64 typed_ = 0;
    // Where and when (server time) the user's keys or our paste last left
    // the caret without a selection.
    QString collapsedIn_;
    quint64 collapsedAt_ = 0;
    // PRIMARY still holds a selection that typing there has since replaced.
    bool primaryIsStale(const Accessibility::FocusRead &focus, bool terminal) const;
    LastInsertion lastInsertion_;
    Snapshot saved_;
    // PRIMARY as it was, when the paste went to the xterm family.
    std::optional<Snapshot> savedPrimary_;
};
