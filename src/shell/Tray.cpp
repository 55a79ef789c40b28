/*
 * Drives the system tray. It gathers settings, the newest dictation, call, meeting, microphone and
 * readiness state into StatusMenu::Sources, builds entries with StatusMenu::build and fills a
 * QMenu from them. Each triggered action is mapped back to a command in run(). Source changes go
 * through scheduleRebuild, which merges them into one rebuild on a later event-loop turn and holds
 * off while the menu is open. The icon and tooltip follow the dictation controller's state, and
 * the seams replace the symbol lookup and the delay before selection actions.
 */
#include "shell/Tray.h"

#include "shell/OmbryIcon.h"
#include "audio/MicrophoneList.h"
#include "calls/CallTranslator.h"
#include "calls/MeetingRecorder.h"
#include "dictation/HotkeyMonitor.h"
#include "engines/EngineReadiness.h"
#include "model/AppSettings.h"
#include "core/Log.h"
#include "model/Store.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

QIcon paintedStateIcon(const QColor &accent, OmbryIcon::Marks marks)
{
    QIcon icon;
    // The same drawing is added at several sizes, so the tray can choose the size closest to its
    // slot.
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(OmbryIcon::image(size, accent, OmbryIcon::Glyph::Bubble, marks)));
    return icon;
}

// Freedesktop names close to each symbol, for the menu items' icons.
QIcon themeSymbol(const QString &symbol)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("arrow.uturn.down"), QStringLiteral("edit-paste")},
        {QStringLiteral("macwindow"), QStringLiteral("window-new")},
        {QStringLiteral("captions.bubble"), QStringLiteral("media-view-subtitles")},
        {QStringLiteral("person.2.wave.2"), QStringLiteral("system-users")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("tools-check-spelling")},
        {QStringLiteral("speaker.wave.2"), QStringLiteral("audio-volume-high")},
        {QStringLiteral("globe"), QStringLiteral("preferences-desktop-locale")},
        {QStringLiteral("mic"), QStringLiteral("audio-input-microphone")},
        {QStringLiteral("keyboard"), QStringLiteral("input-keyboard")},
    };
    // Unknown symbols, including an empty one, get a null icon instead of a theme lookup.
    const QString name = names.value(symbol);
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

// A menu shows "&" as a mnemonic marker unless it is doubled.
QString menuText(const QString &text)
{
    QString out = text;
    // For example, a dictation "A & B" becomes "A && B", which the menu displays with a single
    // ampersand.
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

StatusMenu::Meeting meetingOf(MeetingRecorder::State state)
{
    switch (state) {
    case MeetingRecorder::State::Recording:
        return StatusMenu::Meeting::Recording;
    case MeetingRecorder::State::Processing:
        return StatusMenu::Meeting::Processing;
    case MeetingRecorder::State::Idle:
        break;
    }
    // Idle, and any value outside the listed cases, map to Idle.
    return StatusMenu::Meeting::Idle;
}

} // namespace

Tray::Tray(AppSettings *settings, Store *store, DictationController *controller, MicrophoneList *microphones,
           EngineReadiness *readiness, CallTranslator *calls, MeetingRecorder *meetings, Seams seams, QObject *parent)
    : QObject(parent)
    , settings_(settings)
    , store_(store)
    , controller_(controller)
    , microphones_(microphones)
    , readiness_(readiness)
    , calls_(calls)
    , meetings_(meetings)
    , seams_(std::move(seams))
    , menu_(std::make_unique<QMenu>())
{
    // Seams left empty get the real behaviour: theme icons, and timers whose context is this
    // object, so pending work is dropped if the tray is destroyed first.
    if (!seams_.symbol)
        seams_.symbol = themeSymbol;
    if (!seams_.after)
        seams_.after = [this](int ms, std::function<void()> work) { QTimer::singleShot(ms, this, std::move(work)); };
    menu_->setTitle(QStringLiteral("Ombry Voice"));
    // Each opening rebuilds from the current sources, so the menu is current even when scheduled
    // rebuilds were held back. menuOpen_ then keeps later changes from rebuilding it while it is
    // shown.
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        menuOpen_ = true;
        rebuild();
    });
    connect(menu_.get(), &QMenu::aboutToHide, this, [this] {
        menuOpen_ = false;
        // A change that came while the menu was open shows at the next opening.
        if (rebuildPending_)
            scheduleRebuild();
    });
    connect(settings_, &AppSettings::languageChanged, this, &Tray::scheduleRebuild);
    connect(settings_, &AppSettings::keyChanged, this, &Tray::scheduleRebuild);
    connect(settings_, &AppSettings::microphoneUIDChanged, this, &Tray::scheduleRebuild);
    connect(store_, &Store::dictationsChanged, this, &Tray::scheduleRebuild);
    if (microphones_)
        connect(microphones_, &MicrophoneList::devicesChanged, this, &Tray::scheduleRebuild);
    if (controller_)
        connect(controller_, &DictationController::stateChanged, this, &Tray::followState);
    // Sources the menu shows but cannot see change while it is closed.
    if (meetings_)
        connect(meetings_, &MeetingRecorder::stateChanged, this, &Tray::scheduleRebuild);
    if (calls_)
        connect(calls_, &CallTranslator::runningChanged, this, &Tray::scheduleRebuild);
    if (readiness_)
        connect(readiness_, &EngineReadiness::changed, this, [this] {
            scheduleRebuild();
            followState();
        });
    // Built once here, so the menu exists before show() attaches it to the icon.
    rebuild();
}

Tray::~Tray() = default;

void Tray::show()
{
    // A second call keeps the existing icon.
    if (icon_)
        return;
    icon_ = std::make_unique<QSystemTrayIcon>();
    icon_->setToolTip(QStringLiteral("Ombry Voice"));
    icon_->setContextMenu(menu_.get());
    // Sets the state icon and tooltip before the icon is shown.
    followState();
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a Trigger activation shows the window; other activation reasons are ignored here.
        if (reason == QSystemTrayIcon::Trigger)
            Q_EMIT windowRequested();
    });
    // The icon is still created and shown when no tray area exists; the log only records it.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        Log::write(QStringLiteral("barre d'état: aucune zone de notification, la fenêtre et un second lancement "
                                  "restent l'accès"));
    icon_->show();
    // Refreshed when the tray appears, so the microphone submenu starts from the current device
    // list.
    if (microphones_)
        microphones_->refresh();
}

bool Tray::shown() const
{
    return icon_ && icon_->isVisible();
}

QString Tray::stateSymbol(DictationController::State state)
{
    switch (state) {
    case DictationController::State::Idle:
        return QStringLiteral("waveform");
    case DictationController::State::Recording:
        return QStringLiteral("waveform.circle.fill");
    case DictationController::State::Processing:
    case DictationController::State::Correcting:
        // Processing and Correcting share one symbol. A value outside the cases gives an empty
        // string.
        return QStringLiteral("ellipsis.circle");
    }
    return {};
}

QIcon Tray::stateIcon(DictationController::State state)
{
    // The three icons are painted once on first use and shared after that. Processing and
    // Correcting share the working icon.
    static const QIcon idle = paintedStateIcon(OmbryIcon::accent(), OmbryIcon::Marks::Bars);
    // Recording is red, as a microphone that is live usually is.
    static const QIcon recording = paintedStateIcon(QColor::fromRgbF(0.898f, 0.282f, 0.302f), OmbryIcon::Marks::Bars);
    static const QIcon working = paintedStateIcon(OmbryIcon::accent(), OmbryIcon::Marks::Dots);
    switch (state) {
    case DictationController::State::Idle:
        return idle;
    case DictationController::State::Recording:
        return recording;
    case DictationController::State::Processing:
    case DictationController::State::Correcting:
        return working;
    }
    return idle;
}

void Tray::followState()
{
    if (!icon_ || !controller_)
        return;
    icon_->setIcon(stateIcon(controller_->state()));
    const QString engines = readinessText();
    // The readiness text, such as the missing-key text, is appended after a separator when there
    // is any. Otherwise the tooltip is just the name.
    icon_->setToolTip(engines.isEmpty() ? QStringLiteral("Ombry Voice") : QStringLiteral("Ombry Voice · ") + engines);
}

StatusMenu::Sources Tray::sources() const
{
    StatusMenu::Sources s;
    // Only the newest dictation that has text counts. With none, lastDictation stays empty and the
    // menu has no last-dictation section.
    if (const std::optional<Dictation> last = Records::newestWithText(store_->dictations()))
        s.lastDictation = last->finalText;
    // An absent object leaves its field at the default: no call state, so the call item is
    // disabled; meeting Unavailable; and an empty device list.
    if (calls_)
        s.callRunning = calls_->running();
    if (meetings_)
        s.meeting = meetingOf(meetings_->state());
    s.language = settings_->language();
    s.microphoneUID = settings_->microphoneUID();
    if (microphones_)
        s.microphones = microphones_->devices();
    s.key = settings_->key();
    s.missingText = readinessText();
    // Derived from the same text as the tooltip, so a readiness notice with no missing key still
    // produces the warning item.
    s.keyMissing = !s.missingText.isEmpty();
    return s;
}

QString Tray::readinessText() const
{
    if (!readiness_)
        return {};
    // Missing-key text wins when a key is missing. Otherwise any notice text is returned, which
    // may be empty.
    return readiness_->keyMissing() ? readiness_->missingText() : readiness_->noticeText();
}

void Tray::scheduleRebuild()
{
    if (menuOpen_) {
        // While the menu is open, a change only sets the flag, and aboutToHide schedules the
        // rebuild once the menu closes.
        rebuildPending_ = true;
        return;
    }
    // Several changes in one event-loop turn each start a timer. The first timer to fire rebuilds
    // and clears the flag, so the rest do nothing.
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Checked again because the menu may have opened, and rebuilt itself, before the timer
        // fired.
        if (rebuildPending_ && !menuOpen_)
            rebuild();
    });
}

void Tray::rebuild()
{
    rebuildPending_ = false;
    // Submenus are children of the menu, not of its actions: clear() leaves them.
    const QList<QMenu *> submenus = menu_->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    menu_->clear();
    // deleteLater removes the detached submenus on a later event-loop turn, so old ones do not
    // pile up under the menu.
    for (QMenu *submenu : submenus)
        submenu->deleteLater();
    fill(menu_.get(), StatusMenu::build(sources()));
    Q_EMIT rebuilt();
}

void Tray::fill(QMenu *menu, const QList<StatusMenu::Entry> &entries)
{
    for (const StatusMenu::Entry &entry : entries) {
        if (entry.kind == StatusMenu::Entry::Kind::Separator) {
            menu->addSeparator();
            continue;
        }
        // Entries without a symbol skip the seam, so the seam only receives real symbol names.
        const QIcon icon = entry.symbol.isEmpty() ? QIcon() : seams_.symbol(entry.symbol);
        if (!entry.children.isEmpty()) {
            // An entry with children becomes a submenu. Its own command, value, check state and
            // shortcut are not used.
            QMenu *sub = menu->addMenu(icon, menuText(entry.title));
            sub->setEnabled(entry.enabled);
            fill(sub, entry.children);
            continue;
        }
        QAction *action = menu->addAction(icon, menuText(entry.title));
        action->setEnabled(entry.enabled);
        action->setCheckable(entry.checkable);
        action->setChecked(entry.checked);
        if (!entry.shortcut.isEmpty())
            action->setShortcut(QKeySequence(entry.shortcut));
        if (entry.command != StatusMenu::Command::None) {
            // Command and value are copied into the lambda because the entries list does not
            // outlive fill.
            const StatusMenu::Command command = entry.command;
            const QVariant value = entry.value;
            connect(action, &QAction::triggered, this, [this, command, value] { run(command, value); });
        }
    }
}

void Tray::run(StatusMenu::Command command, const QVariant &value)
{
    using StatusMenu::Command;
    // A guarded copy, so a delayed action does nothing if the controller is destroyed before the
    // delay ends.
    QPointer<DictationController> controller = controller_;
    // The selection actions wait for the menu to close and focus to return.
    constexpr int kSettleMs = 300;
    switch (command) {
    case Command::None:
        break;
    case Command::PasteLast:
        seams_.after(kSettleMs, [controller] { if (controller) controller->pasteLast(); });
        break;
    case Command::Correct:
        seams_.after(kSettleMs, [controller] { if (controller) controller->correctSelection(false, false); });
        break;
    case Command::ReadAloud:
        seams_.after(kSettleMs, [controller] { if (controller) controller->speakSelection(); });
        break;
    case Command::ShowWindow:
        Q_EMIT windowRequested();
        break;
    case Command::ToggleCall:
        Q_EMIT callToggleRequested();
        break;
    case Command::ToggleMeeting:
        Q_EMIT meetingToggleRequested();
        break;
    case Command::PickLanguage:
        // Applied only when the value is a string naming a known language. Anything else leaves
        // the setting unchanged.
        if (const auto language = fromRawValue<Language>(value.toString()); value.typeId() == QMetaType::QString && language)
            settings_->setLanguage(*language);
        break;
    case Command::PickMicrophone:
        // A string value is a device UID. The system microphone's invalid QVariant becomes no UID.
        settings_->setMicrophoneUID(value.typeId() == QMetaType::QString ? std::optional<QString>(value.toString())
                                                                         : std::nullopt);
        break;
    case Command::PickKey:
        // The same string check as for languages applies, and an unknown key name changes nothing
        // and does not restart the hotkey monitor.
        if (const auto key = fromRawValue<DictationKey>(value.toString()); value.typeId() == QMetaType::QString && key) {
            settings_->setKey(*key);
            // Also when the key is unchanged: the user asked for a fresh start.
            if (controller_)
                controller_->hotkey().restart();
        }
        break;
    case Command::OpenSettings:
        Q_EMIT settingsRequested();
        break;
    case Command::Quit:
        // Quit is only signalled here. The receiver decides how the program actually quits.
        Q_EMIT quitRequested();
        break;
    }
}
