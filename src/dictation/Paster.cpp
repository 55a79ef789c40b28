#include "dictation/Paster.h"

#include "dictation/HotkeyMonitor.h"
#include "core/Log.h"
#include "model/ServiceText.h"
#include "model/TextUtil.h"
#include "platform/Accessibility.h"
#include "platform/EmbeddedText.h"
#include "platform/FrontSelection.h"
#include "platform/FrontmostApp.h"
#include "platform/KeyPoster.h"
#include "platform/KeyTable.h"
#include "platform/SelectionOwners.h"
#include "platform/SessionRoutes.h"
#include "text/RichReplace.h"
#include "text/SelectionSource.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

bool isFirefox(const QString &wmClass)
{
    const QString name = wmClass.trimmed().toLower();
    return name == QLatin1String("firefox") || name.startsWith(QLatin1String("firefox-"))
           || name == QLatin1String("org.mozilla.firefox");
}

// Chromium's address bar trims what is pasted into it, a separating space
// too; its pages take a typed space as they take a pasted one.
bool isChromium(const QString &wmClass)
{
    const QString name = wmClass.trimmed().toLower();
    return name == QLatin1String("chromium") || name.startsWith(QLatin1String("chromium-"))
           || name.startsWith(QLatin1String("google-chrome"));
}

QString withoutTrailingSpace(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

PasteDesktop completed(PasteDesktop desktop)
{
    if (!desktop.frontPrimary)
        desktop.frontPrimary = []() -> std::optional<QString> {
            const std::optional<RunningApp> app = FrontmostApp::current();
            if (!app || !FrontSelection::primaryHeldBy(*app))
                return std::nullopt;
            return Clipboard::snapshot(Clipboard::Mode::Primary).text();
        };
    if (!desktop.frontPrimaryHtml)
        desktop.frontPrimaryHtml = []() -> QByteArray {
            const std::optional<RunningApp> app = FrontmostApp::current();
            if (!app || !FrontSelection::primaryHeldBy(*app))
                return {};
            return Clipboard::snapshot(Clipboard::Mode::Primary).data(QStringLiteral("text/html"));
        };
    if (!desktop.readFocus)
        desktop.readFocus = [] { return Accessibility::readFocus(); };
    if (!desktop.serverTime)
        desktop.serverTime = SelectionOwners::serverTime;
    if (!desktop.clipboardTakenSince)
        desktop.clipboardTakenSince = FrontSelection::clipboardTakenSince;
    if (!desktop.clipboardHeldBy)
        desktop.clipboardHeldBy = [](unsigned long window) {
            return SelectionOwners::ownedByClientOf("CLIPBOARD", window);
        };
    if (!desktop.primaryTakenSince)
        desktop.primaryTakenSince = SelectionOwners::primaryTakenSince;
    if (!desktop.copySeriesStart)
        desktop.copySeriesStart = HotkeyMonitor::copySeriesStart;
    if (!desktop.targetWindow)
        desktop.targetWindow = []() -> unsigned long {
            const std::optional<RunningApp> app = FrontmostApp::current();
            return app ? app->window : 0;
        };
    if (!desktop.reachesFront)
        desktop.reachesFront = KeyPoster::reachesFront;
    if (!desktop.windowName)
        desktop.windowName = []() -> QString {
            const std::optional<RunningApp> app = FrontmostApp::current();
            if (!app)
                return QString();
            if (app->window)
                return QStringLiteral("x11:") + QString::number(app->window);
            if (app->toplevel)
                return QStringLiteral("wayland:") + QString::number(app->toplevel);
            return QString();
        };
    return desktop;
}

} // namespace

Paster::Paster(PasteDesktop desktop, QObject *parent) : QObject(parent), desktop_(completed(std::move(desktop)))
{
    // Owner changes are followed from now on: a copy series judged later needs them.
    SelectionOwners::watch();
    quiet_.setSingleShot(true);
    // A coarse timer may end the wait a twentieth early.
    quiet_.setTimerType(Qt::PreciseTimer);
    connect(&quiet_, &QTimer::timeout, this, [this] { runRestore(serial_, RestoreCause::Fetched); });
    if (Clipboard::Requests *requests = Clipboard::requests()) {
        connect(requests, &Clipboard::Requests::requested, this,
                [this](bool primary, const QString &target, unsigned long requestor) {
                    if (!primary)
                        offerAsked_ = true;
                    requested(target, requestor);
                });
        connect(requests, &Clipboard::Requests::offerRead, this, [this](bool primary, const QString &type) {
            if (pending_ && !primary
                && Clipboard::fetchesOffer(type, keySent_.isValid() ? std::optional<qint64>(keySent_.elapsed()) : std::nullopt))
                quiet_.start(kFetchQuietMs);
        });
    }
}

void Paster::requested(const QString &target, unsigned long requestor)
{
    const bool bridged = SessionRoutes::current().clipboard == SessionRoutes::Clipboard::XwaylandBridge;
    if (pending_
        && Clipboard::fetchesText(target, requestor, targetWindow_, Clipboard::clientMask(), bridged,
                                  keySent_.isValid() ? std::optional<qint64>(keySent_.elapsed()) : std::nullopt))
        quiet_.start(kFetchQuietMs);
}

QCoro::Task<bool> Paster::bridgeTakesOffer()
{
    QPointer<Paster> self(this);
    Clipboard::Requests *requests = Clipboard::requests();
    QElapsedTimer clock;
    clock.start();
    while (requests && !offerAsked_ && clock.elapsed() < kBridgeTakeMs) {
        co_await qCoro(requests, &Clipboard::Requests::requested,
                       std::chrono::milliseconds(kBridgeTakeMs - clock.elapsed()));
        if (!self)
            co_return false;
    }
    // Resumed from inside the request's delivery: its answer goes out first.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return self && offerAsked_;
}

Paster::~Paster()
{
    // A paste check waiting for the restore ends with us.
    closing_ = true;
    flushRestore();
}

void Paster::runRestore(quint64 serial, RestoreCause cause)
{
    if (!pending_ || serial_ != serial)
        return;
    pending_ = false;
    quiet_.stop();
    // Someone copied something in the meantime: theirs is newer than ours.
    const bool ours = Clipboard::ownedHere();
    if (ours)
        Clipboard::restore(saved_);
    if (!ours && cause != RestoreCause::Quit)
        Log::write(QStringLiteral("presse-papiers: une copie plus récente a remplacé le texte collé, rien n'est rendu"));
    else if (cause == RestoreCause::Fetched)
        Log::write(QStringLiteral("presse-papiers: texte lu par l'application, rendu après %1 ms").arg(waited_.elapsed()));
    else if (cause == RestoreCause::Bound)
        Log::write(QStringLiteral("presse-papiers: rendu après %1 ms sans que l'application ait lu le texte collé")
                       .arg(restoreDelayMs_));
    if (savedPrimary_ && Clipboard::ownedHere(Clipboard::Mode::Primary))
        Clipboard::restore(*savedPrimary_, Clipboard::Mode::Primary);
    saved_ = {};
    savedPrimary_.reset();
    Q_EMIT restoreEnded();
}

void Paster::endWait()
{
    if (!std::exchange(pending_, false))
        return;
    quiet_.stop();
    Q_EMIT restoreEnded();
}

// While our pasted text waits for its restore, the user's content is the saved one.
bool Paster::holdingPaste() const
{
    return pending_ && Clipboard::ownedHere();
}

bool Paster::isTerminal(const QString &wmClass)
{
    static const QSet<QString> terminals = {
        QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("urxvt"),
        QStringLiteral("rxvt"), QStringLiteral("gnome-terminal"), QStringLiteral("gnome-terminal-server"),
        QStringLiteral("konsole"), QStringLiteral("yakuake"), QStringLiteral("xfce4-terminal"),
        QStringLiteral("mate-terminal"), QStringLiteral("lxterminal"), QStringLiteral("qterminal"),
        QStringLiteral("terminator"), QStringLiteral("tilix"), QStringLiteral("alacritty"),
        QStringLiteral("kitty"), QStringLiteral("wezterm"), QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("st"), QStringLiteral("st-256color"), QStringLiteral("foot"),
        QStringLiteral("guake"), QStringLiteral("tilda"), QStringLiteral("terminology"),
        QStringLiteral("sakura"), QStringLiteral("kgx"), QStringLiteral("org.gnome.console"),
        QStringLiteral("ptyxis"), QStringLiteral("cool-retro-term"), QStringLiteral("deepin-terminal"),
        QStringLiteral("eterm"), QStringLiteral("hyper"), QStringLiteral("tabby"),
        QStringLiteral("roxterm"), QStringLiteral("termit"), QStringLiteral("termite"), QStringLiteral("stterm"),
        QStringLiteral("mlterm"), QStringLiteral("aterm"), QStringLiteral("kterm"), QStringLiteral("zutty"),
        QStringLiteral("contour"), QStringLiteral("blackbox"), QStringLiteral("com.raggesilver.blackbox"),
        QStringLiteral("footclient"), QStringLiteral("x-terminal-emulator"),
    };
    return terminals.contains(wmClass.trimmed().toLower());
}

QString Paster::pasteClass(const TargetClues &clues)
{
    // The instance first: it tells uxterm from xterm.
    for (const QString &name : {clues.wmInstance, clues.wmClass, clues.executable})
        if (isTerminal(name))
            return name.trimmed().toLower();
    // One started under a name of its own (foot -a, kitty --class) is still
    // known by its executable, above; one we do not know by name, by its entry.
    if (clues.categories.contains(QStringLiteral("TerminalEmulator")))
        return QString::fromLatin1(kAnyTerminal);
    if (clues.wayland && clues.executable.isEmpty() && !clues.described)
        return QString::fromLatin1(kUnknownKind);
    return clues.wmClass;
}

bool Paster::targetIsTerminal() const
{
    return desktop_.targetClass && isTerminal(desktop_.targetClass());
}

bool Paster::seriesCopied() const
{
    // A series of unknown start proves nothing about the clipboard.
    const quint64 start = desktop_.copySeriesStart();
    return start != 0 && desktop_.clipboardTakenSince(start);
}

QList<quint16> Paster::keysOutOfLink(const QString &targetClass, const Accessibility::FocusRead &focus)
{
    // A selection would be collapsed by the keys.
    if (!isFirefox(targetClass) || !focus.endOfInline || focus.selected != std::optional<QString>(QString())
        || !focus.afterInline)
        return {};
    const QString &after = *focus.afterInline;
    // Past the end of the line, Right then Left would come back into the link.
    if (after.isEmpty() || after == QLatin1String("\n"))
        return {KeyTable::End};
    // Another element right after: Right would enter it.
    if (after == QString(QChar(EmbeddedText::kObject)))
        return {};
    return {KeyTable::Right, KeyTable::Left};
}

qsizetype Paster::postKeys(const QList<quint16> &keys)
{
    qsizetype sent = 0;
    while (sent < keys.size() && desktop_.post && desktop_.post(keys.at(sent), 0))
        ++sent;
    return sent;
}

bool Paster::isXtermFamily(const QString &wmClass)
{
    static const QSet<QString> family = {QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("rxvt"),
                                         QStringLiteral("urxvt")};
    return family.contains(wmClass.trimmed().toLower());
}

Paster::Snapshot Paster::snapshot()
{
    return holdingPaste() ? saved_ : Clipboard::snapshot();
}

QCoro::Task<Paster::Snapshot> Paster::snapshotAsync()
{
    QPointer<Paster> self(this);
    if (holdingPaste())
        co_return saved_;
    QCoro::Task<Snapshot> reading = Clipboard::snapshotAsync();
    Snapshot read = co_await std::move(reading);
    // A paste that began meanwhile keeps the user's content itself.
    co_return self && self->holdingPaste() ? self->saved_ : read;
}

bool Paster::command(quint16 keyCode)
{
    if (keyCode == kKeyV)
        return postPaste(desktop_.targetClass ? desktop_.targetClass() : QString());
    return desktop_.post && desktop_.post(keyCode, KeyTable::Control);
}

bool Paster::postPaste(const QString &targetClass)
{
    if (!desktop_.post)
        return false;
    if (isXtermFamily(targetClass))
        return desktop_.post(KeyTable::Insert, KeyTable::Shift);
    return desktop_.post(kKeyV, KeyTable::Control | (isTerminal(targetClass) ? KeyTable::Shift : 0));
}

QCoro::Task<PasteOutcome> Paster::paste(QString text, bool restore, std::optional<Snapshot> saved, QString html)
{
    QPointer<Paster> self(this);
    ++pastes_;
    const bool reaches = desktop_.reachesFront();
    // Asked once: on sway it is a round trip to the compositor.
    const QString target = reaches && desktop_.targetClass ? desktop_.targetClass() : QString();
    const bool unknownKind = target == QLatin1String(kUnknownKind);
    // Whatever produced it, nothing pasted is a control, and into a terminal
    // nothing is a line break that would run what precedes it.
    text = ServiceText::cleaned(text, isTerminal(target) ? ServiceText::Target::Terminal : ServiceText::Target::Text);
    html = ServiceText::cleaned(html);
    leftOnClipboard_ = !reaches || unknownKind;
    if (leftOnClipboard_) {
        // The user pastes it: a restore, this one or one still waiting, would
        // take it away from under them.
        saved_ = {};
        savedPrimary_.reset();
        endWait();
        if (html.isEmpty())
            Clipboard::setText(text);
        else
            Clipboard::setRichText(text, html);
        lastInsertion_.forget();
        Log::write((unknownKind ? QStringLiteral("collage: fenêtre de type inconnu, ")
                                : QStringLiteral("collage: aucune saisie possible, "))
                   + TextUtil::counted(TextUtil::characterCount(text), QStringLiteral("caractère laissé"),
                                       QStringLiteral("caractères laissés"))
                   + QStringLiteral(" dans le presse-papiers"));
        PasteOutcome left;
        left.leftOnClipboard = true;
        co_return left;
    }
    // Text after a link, offered as HTML so a browser puts it past the link:
    // Firefox takes HTML into the link whatever its caret, plain text only
    // once its caret has been put out of it.
    if (!html.isEmpty() && isFirefox(target) && desktop_.readFocus && desktop_.post) {
        QCoro::Task<Accessibility::FocusRead> reading = desktop_.readFocus();
        const Accessibility::FocusRead focus = co_await std::move(reading);
        if (!self)
            co_return PasteOutcome{};
        const QList<quint16> keys = keysOutOfLink(target, focus);
        if (!keys.isEmpty() && postKeys(keys) == keys.size()) {
            html.clear();
            Log::write(QStringLiteral("collage: curseur sorti du lien, texte collé sans mise en forme"));
        }
    }
    Snapshot previous;
    if (saved) {
        previous = std::move(*saved);
    } else if (holdingPaste()) {
        // The clipboard still holds an earlier paste: the user's content is the
        // one that restore was keeping.
        previous = saved_;
    } else {
        // A slow owner (a browser encoding an image) answers in seconds: waited
        // for off the main thread.
        QCoro::Task<Snapshot> keeping = Clipboard::snapshotAsync();
        previous = co_await std::move(keeping);
        if (!self)
            co_return PasteOutcome{};
        if (holdingPaste())
            previous = saved_;
    }
    std::optional<Snapshot> previousPrimary;
    if (isXtermFamily(target)) {
        if (pending_ && savedPrimary_ && Clipboard::ownedHere(Clipboard::Mode::Primary)) {
            previousPrimary = *savedPrimary_;
        } else {
            QCoro::Task<Snapshot> keeping = Clipboard::snapshotAsync(Clipboard::Mode::Primary);
            previousPrimary = co_await std::move(keeping);
            if (!self)
                co_return PasteOutcome{};
        }
    } else if (pending_ && savedPrimary_ && Clipboard::ownedHere(Clipboard::Mode::Primary)) {
        // An earlier paste into an xterm still holds PRIMARY: it goes back all the same.
        previousPrimary = savedPrimary_;
    }
    // A newer paste owns the restore from now on.
    endWait();
    keySent_.invalidate();
    // The target's own copy of the selection (a correction, a translation).
    const unsigned long window = desktop_.targetWindow();
    const bool targetHeld = window != 0 && !Clipboard::ownedHere() && desktop_.clipboardHeldBy
                            && desktop_.clipboardHeldBy(window);

    // An office suite would drop the spaces its HTML starts with, Chromium's
    // address bar those of any paste: they go as keys (over a selection, the
    // first one replaces it), the rest as the paste.
    const qsizetype typed =
        isChromium(target) ? RichReplace::leadingSpaces(text) : RichReplace::typedSpaces(text, html);
    const QString rest = text.mid(typed);
    offerAsked_ = false;
    if (html.isEmpty())
        Clipboard::setText(rest);
    else
        Clipboard::setRichText(rest, html);
    if (isXtermFamily(target))
        Clipboard::setText(rest, Clipboard::Mode::Primary);
    // All is set before the key goes out: the target may fetch at once.
    QString note;
    if (restore) {
        pending_ = true;
        note = Clipboard::keptNote(previous);
        saved_ = std::move(previous);
        savedPrimary_ = std::move(previousPrimary);
        targetWindow_ = desktop_.targetWindow();
        waited_.start();
        const quint64 serial = ++serial_;
        QTimer::singleShot(restoreDelayMs_, this, [this, serial] { runRestore(serial, RestoreCause::Bound); });
    } else {
        saved_ = {};
        savedPrimary_.reset();
    }
    // An office suite hears late that its clipboard changed hands: a key before
    // that pastes its own copy back.
    if (targetHeld) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(kOwnerSettleMs));
        if (!self)
            co_return PasteOutcome{};
    }
    // Through Xwayland's bridge the compositor takes our selection up as its
    // own when it asks what we offer: a native Wayland window (no X window)
    // pasting before that gets nothing, while an X11 window reads ours itself.
    if (SessionRoutes::current().clipboard == SessionRoutes::Clipboard::XwaylandBridge && window == 0) {
        const bool taken = co_await bridgeTakesOffer();
        if (!self)
            co_return PasteOutcome{};
        if (!taken)
            Log::write(QStringLiteral("collage: le bureau n'a pas demandé le texte en %1 ms, touches envoyées quand même")
                           .arg(kBridgeTakeMs));
    }
    // Reads of our offer from now on are the target's (data-control tells no reader).
    keySent_.start();
    const qsizetype spaces = postKeys(QList<quint16>(typed, KeyTable::Space));
    if (typed > 0 && spaces == typed) {
        Log::write(html.isEmpty() ? QStringLiteral("collage: espace de début tapé au clavier, le reste collé")
                                  : QStringLiteral("collage: espace de début tapé au clavier, le reste collé avec sa mise en forme"));
    } else if (typed > 0) {
        // No space reaches the target this way: the plain text keeps it, at
        // the cost of the formatting.
        Clipboard::setText(text.mid(spaces));
        Log::write(html.isEmpty() ? QStringLiteral("collage: espace de début non tapé, collé avec le texte")
                                  : QStringLiteral("collage: espace de début non tapé, texte collé sans mise en forme"));
    }
    const bool posted = postPaste(target);
    if (posted) {
        lastInsertion_.inserted(desktop_.windowName(), text);
        collapsedIn_ = desktop_.windowName();
        collapsedAt_ = desktop_.serverTime ? desktop_.serverTime() : 0;
    } else
        lastInsertion_.forget();
    co_return PasteOutcome{posted, note};
}

void Paster::checkKept(Accessibility::FocusRead before, QString text)
{
    if (before.element.isEmpty() || !before.characters || !desktop_.readFocus
        || (before.selected && !before.selected->isEmpty()))
        return;
    // The count fields give is of code points (UTF-16 units in some toolkits,
    // which only ever count more).
    const int sent = int(text.toUcs4().size());
    readKept(PasteCheck::Read{before.element, before.characters}, sent).then([] {}, [](const std::exception &) {});
}

QCoro::Task<> Paster::readKept(PasteCheck::Read before, int sent)
{
    QPointer<Paster> self(this);
    const quint64 paste = pastes_;
    const quint64 typed = typed_;
    const auto current = [&self, paste, typed] {
        return self && !self->closing_ && self->pastes_ == paste && self->typed_ == typed;
    };
    // Once the restore ran, the target has fetched the text (or never will);
    // without one to wait for, the time the target is given to fetch.
    if (pending_) {
        co_await qCoro(this, &Paster::restoreEnded);
    } else {
        co_await QCoro::sleepFor(std::chrono::milliseconds(kFetchQuietMs));
    }
    if (!current())
        co_return;
    QList<PasteCheck::Read> after;
    PasteCheck::Verdict verdict;
    do {
        if (!after.isEmpty())
            co_await QCoro::sleepFor(std::chrono::milliseconds(PasteCheck::kReadIntervalMs));
        if (!current())
            co_return;
        QCoro::Task<Accessibility::FocusRead> reading = desktop_.readFocus();
        const Accessibility::FocusRead read = co_await std::move(reading);
        if (!current())
            co_return;
        after.append(PasteCheck::Read{read.element, read.characters});
        verdict = PasteCheck::judge(before, sent, after);
    } while (verdict.step == PasteCheck::Step::ReadAgain && after.size() < PasteCheck::kReads);
    if (const QString line = PasteCheck::line(verdict); !line.isEmpty())
        Log::write(line);
}

void Paster::flushRestore()
{
    runRestore(serial_, RestoreCause::Quit);
}

QCoro::Task<> Paster::waitForModifiers()
{
    const std::function<quint64()> modifiers = desktop_.modifiers;
    const auto held = [&modifiers] { return modifiers && (modifiers() & kModifierMask) != 0; };
    for (int polls = 0; polls < 80 && held(); ++polls)
        co_await QCoro::sleepFor(25ms);
    co_await QCoro::sleepFor(60ms);
}

QCoro::Task<Accessibility::FocusRead> Paster::readTarget()
{
    QPointer<Paster> self(this);
    QCoro::Task<Accessibility::FocusRead> reading = desktop_.readFocus();
    Accessibility::FocusRead read = co_await std::move(reading);
    if (!read.beforeCaret && self)
        read.beforeCaret = self->lastInserted();
    co_return read;
}

std::optional<QString> Paster::lastInserted() const
{
    if (lastInsertion_.empty())
        return std::nullopt;
    return lastInsertion_.lastCharacter(desktop_.windowName());
}

void Paster::userTyped(quint16 key, quint64 flags, quint64 time)
{
    ++typed_;
    const std::optional<QString> character = LastInsertion::typedBy(key, flags);
    const bool collapses = time != 0 && LastInsertion::leavesNoSelection(key, flags);
    // Asked only when there is something to remember or to forget.
    if (!character && !collapses && lastInsertion_.empty())
        return;
    const QString window = desktop_.windowName();
    lastInsertion_.typed(window, character);
    if (collapses) {
        collapsedIn_ = window;
        collapsedAt_ = time;
    }
}

bool Paster::primaryIsStale(const Accessibility::FocusRead &focus, bool terminal) const
{
    // A terminal keeps its selection while the user types; an accessible
    // answer tells the selection itself.
    if (terminal || focus.selected || collapsedAt_ == 0 || !desktop_.primaryTakenSince
        || collapsedIn_ != desktop_.windowName())
        return false;
    return !desktop_.primaryTakenSince(collapsedAt_);
}

std::optional<QString> Paster::selectionIn(const Accessibility::FocusRead &focus)
{
    const bool terminal = targetIsTerminal();
    std::optional<QString> primary;
    if (SelectionSource::needsPrimary(focus.selected, terminal)) {
        // Some applications keep PRIMARY after the user typed over its selection.
        if (primaryIsStale(focus, terminal))
            Log::write(QStringLiteral("sélection: sélection primaire antérieure à la dernière frappe, ignorée"));
        else
            primary = desktop_.frontPrimary();
    }
    const SelectionSource::Choice choice = SelectionSource::choose(focus.selected, primary, terminal);
    switch (choice.from) {
    case SelectionSource::From::Accessibility:
        Log::write(QStringLiteral("sélection lue par accessibilité (") + TextUtil::characters(choice.text)
                   + QStringLiteral(")"));
        return choice.text;
    case SelectionSource::From::Primary: {
        Log::write(QStringLiteral("sélection lue dans la sélection primaire (")
                   + TextUtil::characters(choice.text) + QStringLiteral(")"));
        // An office suite's list items come with their labels, which are no text.
        if (RichReplace::labelled(choice.text))
            return RichReplace::withoutLabels(choice.text, RichReplace::decode(desktop_.frontPrimaryHtml()));
        return choice.text;
    }
    case SelectionSource::From::Nothing:
        break;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> Paster::copySelection(bool mayPostCopy, std::optional<Snapshot> *savedBeforeCopy,
                                                          QByteArray *copiedHtml)
{
    QPointer<Paster> self(this);
    QCoro::Task<> waiting = waitForModifiers();
    co_await std::move(waiting);
    if (!self)
        co_return std::nullopt;
    const QString app = desktop_.frontmostName ? desktop_.frontmostName() : QString();
    const quint64 flags = desktop_.modifiers ? desktop_.modifiers() : 0;
    Log::write(QStringLiteral("sélection: appli ") + (app.isEmpty() ? QStringLiteral("?") : app)
               + QStringLiteral(", touches 0x") + QString::number(flags, 16));

    QCoro::Task<Accessibility::FocusRead> reading = desktop_.readFocus();
    const Accessibility::FocusRead focus = co_await std::move(reading);
    if (!self)
        co_return std::nullopt;
    if (const std::optional<QString> chosen = selectionIn(focus))
        co_return chosen;
    const QString target = desktop_.targetClass ? desktop_.targetClass() : QString();
    if (!mayPostCopyInto(target) || !mayPostCopy)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> copying = postCopy(savedBeforeCopy, copiedHtml);
    co_return co_await std::move(copying);
}

bool Paster::mayPostCopyInto(const QString &target) const
{
    // Ctrl+C is an interrupt in a terminal: it would end the user's job.
    if (isTerminal(target)) {
        Log::write(QStringLiteral("sélection: terminal, pas de Ctrl+C envoyé"));
        return false;
    }
    // A window that may be one is not risked either.
    if (target == QLatin1String(kUnknownKind)) {
        Log::write(QStringLiteral("sélection: fenêtre de type inconnu, pas de Ctrl+C envoyé"));
        return false;
    }
    return true;
}

QCoro::Task<std::optional<QString>> Paster::postCopy(std::optional<Snapshot> *savedBeforeCopy, QByteArray *copiedHtml)
{
    QPointer<Paster> self(this);
    // A copy key that cannot be posted would leave only our clear behind.
    if (!desktop_.reachesFront()) {
        Log::write(QStringLiteral("sélection: aucune saisie possible, pas de Ctrl+C envoyé"));
        co_return std::nullopt;
    }

    if (savedBeforeCopy) {
        QCoro::Task<Snapshot> keeping = snapshotAsync();
        Snapshot before = co_await std::move(keeping);
        if (!self)
            co_return std::nullopt;
        *savedBeforeCopy = std::move(before);
    }
    const quint64 mark = desktop_.serverTime();
    Clipboard::clear();
    command(kKeyC);
    // Only a clipboard taken after the key holds the selection: one left as it
    // was (the key ignored, our clear refused) holds something older.
    const std::function<bool(quint64)> takenSince = desktop_.clipboardTakenSince;
    const auto copied = [&takenSince, mark] { return takenSince(mark) && Clipboard::text(); };
    co_await QCoro::sleepFor(25ms);
    for (int polls = 1; polls < 40 && !copied(); ++polls)
        co_await QCoro::sleepFor(25ms);
    if (!self)
        co_return std::nullopt;

    std::optional<QString> text;
    if (takenSince(mark)) {
        if (copiedHtml) {
            // The formatted copy too: a replacement keeps the formatting of
            // the words it leaves unchanged.
            QCoro::Task<Snapshot> reading = Clipboard::snapshotAsync();
            const Snapshot copy = co_await std::move(reading);
            if (!self)
                co_return std::nullopt;
            *copiedHtml = copy.data(QStringLiteral("text/html"));
            text = copy.text();
            if (text)
                text = RichReplace::withoutLabels(*text, RichReplace::decode(*copiedHtml));
        } else {
            text = Clipboard::text();
        }
    }
    if (!takenSince(mark))
        Log::write(QStringLiteral("sélection: presse-papiers inchangé après Ctrl+C"));
    Log::write(QStringLiteral("sélection copiée par Ctrl+C (")
               + TextUtil::characters(text.value_or(QString())) + QStringLiteral(")"));
    co_return text;
}

QCoro::Task<Paster::RichCopy> Paster::copyRich()
{
    QPointer<Paster> self(this);
    RichCopy copy;
    // Some applications offer their selection's HTML on PRIMARY: no key needed.
    copy.html = desktop_.frontPrimaryHtml ? desktop_.frontPrimaryHtml() : QByteArray();
    if (!copy.html.isEmpty()) {
        Log::write(QStringLiteral("sélection: mise en forme lue dans la sélection primaire"));
        if (const std::optional<QString> primary = desktop_.frontPrimary())
            copy.text = RichReplace::withoutLabels(*primary, RichReplace::decode(copy.html));
        co_return copy;
    }
    const QString target = desktop_.targetClass ? desktop_.targetClass() : QString();
    if (!mayPostCopyInto(target))
        co_return copy;
    std::optional<Snapshot> saved;
    QByteArray html;
    QCoro::Task<std::optional<QString>> copying = postCopy(&saved, &html);
    const std::optional<QString> text = co_await std::move(copying);
    if (!self)
        co_return RichCopy{};
    copy.html = html;
    copy.saved = std::move(saved);
    copy.text = text;
    if (!text || !endsAtNextParagraph(html))
        co_return copy;
    // Shift+Left ends a selection made forwards one character earlier, at the
    // end of its own paragraph; one made backwards grows instead, and is put back.
    const QString whole = withoutTrailingSpace(*text);
    desktop_.post(KeyTable::Left, KeyTable::Shift);
    QByteArray narrowedHtml;
    QCoro::Task<std::optional<QString>> again = postCopy(nullptr, &narrowedHtml);
    const std::optional<QString> narrowed = co_await std::move(again);
    if (!self)
        co_return RichCopy{};
    if (narrowed && !endsAtNextParagraph(narrowedHtml) && withoutTrailingSpace(*narrowed) == whole
        && narrowed->size() < text->size()) {
        Log::write(QStringLiteral("sélection: arrêtée à la fin de son paragraphe"));
        copy.html = narrowedHtml;
        copy.narrowed = true;
        copy.text = narrowed;
    } else {
        desktop_.post(KeyTable::Right, KeyTable::Shift);
        Log::write(QStringLiteral("sélection: laissée jusqu'au paragraphe suivant"));
    }
    co_return copy;
}

bool Paster::endsAtNextParagraph(const QByteArray &html)
{
    QByteArray tail = html;
    while (!tail.isEmpty() && (tail.back() == '\0' || QChar::isSpace(uchar(tail.back()))))
        tail.chop(1);
    return tail.endsWith("<br class=\"Apple-interchange-newline\">");
}
