/*
 * Holds three QML models for the settings cards. PermissionsModel polls three permission checks,
 * plus whether a sound settings program exists, on a worker thread while its timer runs; a
 * QFutureWatcher carries each answer back to the main thread, where it is published through
 * changed() and explanationChanged(). It also turns the session's routes into service lines with
 * advice. ApiKeysModel checks typed keys and writes them to a KeyStore. HelpModel takes its
 * settings and store before componentComplete, shows the typing speed in fr_FR form, and exports
 * the journal through a temporary file using dialogs that do not block.
 */
#include "settings/SettingsCards.h"

#include "audio/MicrophoneList.h"
#include "core/SetOnce.h"
#include "engines/Services.h"

#include "model/AppSettings.h"
#include "model/DeviceProfile.h"
#include "core/PrivateFiles.h"
#include "model/KeyStore.h"
#include "core/Log.h"
#include "model/SettingsTypes.h"
#include "model/Store.h"
#include "model/TextUtil.h"
#include "platform/CompositorAdvice.h"
#include "platform/DesktopWords.h"
#include "platform/Permissions.h"
#include "platform/SessionRoutes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

// --- permissions

PermissionsModel::PermissionsModel(QObject *parent)
    : QObject(parent)
    , finder_([](const QString &program) { return !QStandardPaths::findExecutable(program).isEmpty(); })
{
    // Polls every two seconds by default; each timeout calls refresh(), which skips while a poll
    // is still running.
    timer_.setInterval(2000);
    connect(&timer_, &QTimer::timeout, this, &PermissionsModel::refresh);
    // The route lines depend on the portals' answers, so any change there re-notifies routes.
    connect(DesktopAnswers::notifier(), &DesktopAnswers::Notifier::changed, this, &PermissionsModel::routesChanged);
}

PermissionsModel::~PermissionsModel() = default;

MicrophoneList *PermissionsModel::microphoneList() const
{
    return list_;
}

void PermissionsModel::setMicrophoneList(MicrophoneList *microphones)
{
    // The list is taken once. Later calls, a null list, or a list without a pulse connection are
    // ignored. A probe already given through setProbe is kept.
    if (list_ || !microphones || !microphones->pulse())
        return;
    list_ = microphones;
    if (!probe_) {
        PulseContext *pulse = microphones->pulse();
        probe_ = [pulse] {
            // The order microphone, accessibility, systemAudio matches the state_ indexes 0, 1 and
            // 2 read by the getters.
            return std::array<bool, 3>{Permissions::microphone(*pulse), Permissions::accessibility(),
                                       Permissions::systemAudio(*pulse)};
        };
    }
    // Made active before the list was set: the first check is not left to the timer.
    if (active())
        refresh();
}

void PermissionsModel::setInterval(int ms)
{
    // Zero, negative and unchanged intervals are ignored, with no signal.
    if (ms == timer_.interval() || ms <= 0)
        return;
    timer_.setInterval(ms);
    Q_EMIT intervalChanged();
}

void PermissionsModel::setActive(bool active)
{
    // active mirrors the timer. Because a QTimer's first timeout only comes after a full interval,
    // refresh() runs at once so the rows do not wait.
    if (active == timer_.isActive())
        return;
    if (active) {
        timer_.start();
        refresh();
    } else {
        timer_.stop();
    }
    Q_EMIT activeChanged();
}

void PermissionsModel::refresh()
{
    // polling_ keeps polls from overlapping. Without a probe nothing runs, so checked stays false.
    if (polling_ || !probe_)
        return;
    polling_ = true;
    using Answer = std::pair<std::array<bool, 3>, bool>;
    auto *watcher = new QFutureWatcher<Answer>(this);
    // Runs on this object's thread when the worker finishes.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        polling_ = false;
        const auto [now, canOpen] = watcher->result();
        // A repeated identical answer emits nothing, so steady polling stays silent.
        if (checked_ && now == state_ && canOpen == canOpenSound_)
            return;
        // explanation() depends on checked_ and state_[1], so it is read before and after the
        // update. For example, a first poll answering accessibility false switches it from empty
        // to the session text and emits explanationChanged.
        const QString before = explanation();
        checked_ = true;
        state_ = now;
        canOpenSound_ = canOpen;
        Q_EMIT changed();
        if (explanation() != before)
            Q_EMIT explanationChanged();
    });
    // The probe and the finder are copied: a poll outliving the card touches nothing
    // of it. Looking along PATH is file system work too.
    watcher->setFuture(QtConcurrent::run([probe = probe_, finder = finder_] {
        const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
        // canOpenSound is whether the microphone case finds any settings program.
        return Answer{probe(), !settingsCommand(desktop, u"microphone"_s, finder).program.isEmpty()};
    }));
}

QString PermissionsModel::explanation() const
{
    // Text set by openSettings takes precedence over the derived session text.
    if (!explanation_.isEmpty())
        return explanation_;
    // No settings program grants it: say why, without waiting for a press.
    return checked_ && !state_[1] ? sessionExplanation() : QString();
}

PermissionsModel::Launch PermissionsModel::settingsCommand(const QString &desktop, const QString &which,
                                                           const Finder &installed)
{
    // Accessibility has no settings program, so an empty Launch is returned.
    if (which == u"accessibility"_s)
        return {};
    // XDG_CURRENT_DESKTOP may be a colon-separated list: "ubuntu:GNOME" gives ["ubuntu", "gnome"],
    // which matches gnome.
    const QStringList desktops = desktop.toLower().split(u':', Qt::SkipEmptyParts);
    const auto on = [&](const char16_t *name) { return desktops.contains(QString::fromUtf16(name)); };
    Launch launch;
    // Desktop-specific programs are tried first, each only when installed; pavucontrol is the
    // fallback on any desktop. For example, KDE without systemsettings but with pavucontrol gets
    // pavucontrol.
    if ((on(u"gnome") || on(u"unity")) && installed(u"gnome-control-center"_s))
        launch = {u"gnome-control-center"_s, {u"sound"_s}};
    else if (on(u"kde") && installed(u"systemsettings"_s))
        launch = {u"systemsettings"_s, {u"kcm_pulseaudio"_s}};
    else if (on(u"x-cinnamon") && installed(u"cinnamon-settings"_s))
        launch = {u"cinnamon-settings"_s, {u"sound"_s}};
    else if (installed(u"pavucontrol"_s))
        // Tab 4: input devices; tab 2: what applications record.
        launch = {u"pavucontrol"_s, {which == u"microphone"_s ? u"--tab=4"_s : u"--tab=2"_s}};
    // program stays empty when no branch matched.
    return launch;
}

QString PermissionsModel::soundExplanation()
{
    return u"Ombry Voice a besoin d'un serveur de son en marche (PulseAudio ou PipeWire) pour entendre "
           u"ton micro et le son des applications. Aucun réglage du son n'est installé : démarre ou installe "
           u"l'un de ces serveurs."_s;
}

QString PermissionsModel::sessionExplanation()
{
    return u"Ombry Voice a besoin d'une session X11 pour écouter ta touche de dictée et écrire là où se "
           u"trouve ton curseur. Une session Wayland sans X11 ne peut pas donner de touches globales : "
           u"choisis une session X11 à l'ouverture de session."_s;
}

void PermissionsModel::openSettings(const QString &which)
{
    if (which == u"accessibility"_s) {
        setExplanation(sessionExplanation());
        return;
    }
    const Launch launch = settingsCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), which, finder_);
    // An empty program or a failed detached start both show the sound explanation.
    if (launch.program.isEmpty() || !QProcess::startDetached(launch.program, launch.arguments)) {
        setExplanation(soundExplanation());
        return;
    }
    // On success the explicit text is cleared, so the derived session text can show again.
    setExplanation({});
}

void PermissionsModel::setExplanation(const QString &text)
{
    if (text == explanation_)
        return;
    // Compares the visible explanation, not explanation_. Clearing a stored text equal to the
    // derived one changes nothing visible, so nothing is emitted.
    const QString before = explanation();
    explanation_ = text;
    if (explanation() != before)
        Q_EMIT explanationChanged();
}

// --- API keys

ApiKeysModel::ApiKeysModel(QObject *parent)
    : QObject(parent)
{
}

QString ApiKeysModel::shown(const QString &service) const
{
    KeyStore *keys = keys_;
    // An absent store and an empty masked key both show "Absente".
    const QString masked = keys ? keys->masked(service) : QString();
    return masked.isEmpty() ? u"Absente"_s : masked;
}

bool ApiKeysModel::acceptable(const QString &trimmed)
{
    // Any control, format, line or paragraph separator character rejects the key. A tab is
    // rejected, but an ordinary space inside the key passes.
    for (const QChar c : trimmed) {
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}

bool ApiKeysModel::rowsAlwaysShown() const
{
    // True exactly when Services::hosted() holds no value.
    return !Services::hosted().has_value();
}

QString ApiKeysModel::save(const QString &service, const QString &text)
{
    KeyStore *keys = keys_;
    // The service name must parse as an APIService raw value; this is checked before the text is
    // looked at.
    if (!keys || !fromRawValue<APIService>(service))
        return u"Service inconnu"_s;
    const QString trimmed = TextUtil::trimmed(text);
    // A blank field counts as success and writes nothing, so the stored key stays.
    if (trimmed.isEmpty())
        return {};
    if (!acceptable(trimmed))
        return u"Clé invalide"_s;
    if (!keys->write(trimmed, service))
        return u"La clé n'a pas pu être enregistrée sur le disque."_s;
    return {};
}

QString ApiKeysModel::remove(const QString &service)
{
    KeyStore *keys = keys_;
    if (!keys || !fromRawValue<APIService>(service))
        return u"Service inconnu"_s;
    // Removal writes an empty string through the same write call.
    if (!keys->write(QString(), service))
        return u"La clé n'a pas pu être retirée du disque."_s;
    return {};
}

// --- help card

HelpModel::HelpModel(QObject *parent)
    : QObject(parent)
{
}

AppSettings *HelpModel::settings() const
{
    return settings_;
}

Store *HelpModel::store() const
{
    return store_;
}

void HelpModel::setSettings(AppSettings *settings)
{
    // typingWPM reads through settings_, so views are told when setOnce reports that it took the
    // pointer.
    if (setOnce(settings_, settings, started_))
        Q_EMIT typingWPMChanged();
}

void HelpModel::setStore(Store *store)
{
    setOnce(store_, store, started_);
}

void HelpModel::componentComplete()
{
    // Guarded so that a repeated call cannot connect the signal twice.
    if (started_)
        return;
    started_ = true;
    if (settings_)
        connect(settings_, &AppSettings::typingWPMChanged, this, &HelpModel::typingWPMChanged);
}

int HelpModel::typingWPM() const
{
    // Clamped to 0..1000000 before the cast, so a larger stored value cannot overflow int. Without
    // settings it is 40.
    return settings_ ? int(qBound<qint64>(0, settings_->typingWPM(), qint64(1000000))) : 40;
}

void HelpModel::setTypingWPM(int wpm)
{
    if (settings_)
        settings_->setTypingWPM(wpm);
}

QString HelpModel::typingWPMText() const
{
    // The fr_FR form groups thousands with a space-like separator; parseWPM removes those again.
    return QLocale(QLocale::French, QLocale::France).toString(typingWPM());
}

std::optional<int> HelpModel::parseWPM(const QString &text)
{
    QString digits = text;
    // Group separators as fr_FR writes them, or as typed.
    digits.remove(u' ').remove(QChar(0x202F)).remove(QChar(0x00A0));
    bool ok = false;
    const int value = digits.toInt(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

void HelpModel::setTypingWPMText(const QString &text)
{
    if (const std::optional<int> wpm = parseWPM(text))
        setTypingWPM(*wpm);
    else
        Q_EMIT typingWPMChanged(); // the field shows the stored value again
}

QString HelpModel::version() const
{
    return QStringLiteral(OMBRY_VERSION);
}

QString HelpModel::deviceSummary() const
{
    return DeviceProfile::summary();
}

QUrl HelpModel::proposedFolder() const
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when the documents location is empty or is not a directory.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return QUrl::fromLocalFile(folder);
}

QString HelpModel::copyJournal(const QString &journal, const QString &destination)
{
    const QString failed = u"Le journal n'a pas pu être exporté ; aucun fichier n'a été modifié."_s;
    QFile source(journal);
    if (!source.open(QIODevice::ReadOnly))
        return failed;
    QSaveFile out(destination);
    // QSaveFile writes to a temporary file, so nothing at the destination changes before commit.
    if (!out.open(QIODevice::WriteOnly))
        return failed;
    // The journal names applications and files: owner-only, like the original.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    while (!source.atEnd()) {
        // Copies in chunks of 1 << 16 = 65536 bytes.
        const QByteArray chunk = source.read(1 << 16);
        // An empty chunk together with an error means a failed read. cancelWriting makes commit()
        // fail, so the destination keeps its old content.
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError) {
            out.cancelWriting();
            break;
        }
        // A short write is handled the same way.
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            break;
        }
    }
    // commit() renames the temporary file over the destination; it returns false after
    // cancelWriting or any earlier failure.
    if (!out.commit())
        return failed;
    PrivateFiles::tighten(destination);
    return {};
}

QString HelpModel::exportJournal(const QUrl &destination)
{
    // A destination that is not a local file gets the same message, and nothing is written.
    if (!destination.isLocalFile())
        return u"Le journal n'a pas pu être exporté ; aucun fichier n'a été modifié."_s;
    Log::waitUntilWritten();
    return copyJournal(Log::path(), destination.toLocalFile());
}

void HelpModel::confirmReplace(const QString &file, std::function<void()> replace)
{
    auto *box = new QMessageBox(QMessageBox::Warning, u"Remplacer le fichier ?"_s,
                                u"« "_s + QFileInfo(file).fileName() + u" » existe déjà. Le remplacer par le journal ?"_s,
                                QMessageBox::NoButton);
    // The box has no parent and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Plain text, so a file name containing markup shows as typed.
    box->setTextFormat(Qt::PlainText);
    QPushButton *yes = box->addButton(u"Remplacer"_s, QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(u"Annuler"_s, QMessageBox::RejectRole);
    yes->setAccessibleName(u"Remplacer"_s);
    cancel->setAccessibleName(u"Annuler"_s);
    // Cancel is both the default and the escape button: Enter or Escape never replaces the file.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // No nested event loop: the rest of the program goes on while it asks.
    connect(box, &QMessageBox::finished, box, [box, yes, replace = std::move(replace)] {
        if (box->clickedButton() == yes)
            replace();
    });
    // open() returns at once; the answer comes later through finished.
    box->open();
}

void HelpModel::chooseExport()
{
    // The widgets' dialog: the Qt Quick one needs a module that desktops often lack.
    auto *dialog = new QFileDialog(nullptr, u"Exporter le journal"_s, proposedFolder().toLocalFile());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The desktop's own dialog where the platform theme offers one (a portal).
    dialog->setOptions(QFileDialog::DontConfirmOverwrite);
    dialog->selectFile(u"Ombry Voice - journal.txt"_s);
    // The dialog has no parent and may outlive this model, so each step tests self.
    const QPointer<HelpModel> self(this);
    connect(dialog, &QFileDialog::fileSelected, dialog, [self](const QString &file) {
        if (!self)
            return;
        const auto write = [self, file] {
            // Tested again, because the confirmation may answer after the model is gone.
            if (self)
                Q_EMIT self->exported(self->exportJournal(QUrl::fromLocalFile(file)));
        };
        // Asked here, in French, whatever dialog the desktop gave us.
        if (QFileInfo::exists(file))
            confirmReplace(file, write);
        else
            write();
    });
    dialog->open();
}

void HelpModel::eraseEverything()
{
    // Without a store nothing is erased.
    if (store_)
        store_->eraseEverything();
}

namespace {

QString inputGroup()
{
    return u"ajoute-toi au groupe input (sudo usermod -aG input $USER), puis rouvre ta session"_s;
}

} // namespace

QList<PermissionsModel::RouteLine> PermissionsModel::routeLines(const SessionRoutes::Routes &routes,
                                                                const SessionRoutes::Offer &offer,
                                                                const QString &executable, const QString &keysym,
                                                                const QString &keyLabel,
                                                                const DesktopAnswers::State &answers)
{
    // Returns no lines outside Wayland, which is the X11 case.
    if (!offer.wayland)
        return {};
    const QStringList desktops = offer.desktop.toLower().split(u':', Qt::SkipEmptyParts);
    // Named by its own signs at start-up; a desktop name alone otherwise.
    const QString compositor = !offer.compositor.isEmpty()
                                   ? offer.compositor
                                   : CompositorAdvice::recognise(
                                         [&](const char *name) {
                                             // Only XDG_CURRENT_DESKTOP is given to the
                                             // recogniser, taken from the offer; any other
                                             // variable reads as empty.
                                             return qstrcmp(name, "XDG_CURRENT_DESKTOP") == 0 ? offer.desktop : QString();
                                         },
                                         false);
    // The path that runs, which the compositor's shell can find whatever its PATH.
    const QString program = executable.isEmpty() ? QCoreApplication::applicationFilePath() : executable;
    // Decides the advice given when no typing route exists.
    const bool portalDesktop = desktops.contains(u"gnome"_s) || desktops.contains(u"kde"_s);
    QList<RouteLine> lines;

    RouteLine keys{u"Touches"_s, {}, {}};
    switch (routes.keys) {
    case SessionRoutes::Keys::Portal: {
        using DesktopAnswers::Shortcuts;
        // Refused, Empty and Keyless all count as refused. Empty adds " (aucun raccourci
        // enregistré)" to the route and skips the Ctrl+C advice.
        const bool refused = answers.shortcuts == Shortcuts::Refused || answers.shortcuts == Shortcuts::Empty
                             || answers.shortcuts == Shortcuts::Keyless;
        keys.route = u"portail des raccourcis globaux"_s
                     + (answers.shortcuts == Shortcuts::Empty     ? u" (aucun raccourci enregistré)"_s
                        : answers.shortcuts == Shortcuts::Keyless ? u" (dictée sans touche)"_s
                        : refused                                 ? u" (refusé)"_s
                                                                  : QString());
        keys.advice = DesktopWords::portalKeys(compositor, program, answers.shortcuts);
        if (!refused)
            keys.advice += u" Pour Ctrl+C deux fois (corriger) et trois fois (traduire), "_s + inputGroup() + u'.';
        break;
    }
    case SessionRoutes::Keys::Evdev: keys.route = u"claviers lus directement (groupe input)"_s; break;
    case SessionRoutes::Keys::Actions:
        keys.route = u"raccourcis du compositeur (ombry-voice --action)"_s;
        // Only sway gets a configuration place on disk; other compositors get an empty
        // ConfigPlace.
        keys.advice = CompositorAdvice::bindingAdvice(compositor, program, keysym, keyLabel,
                                                      compositor == u"sway"_s ? CompositorAdvice::swayPlaceOnDisk()
                                                                              : CompositorAdvice::ConfigPlace{})
                      + u"\nOu "_s + inputGroup()
                      + u" : la touche tenue et Ctrl+C deux fois marcheront sans configuration."_s;
        break;
    case SessionRoutes::Keys::X11: keys.route = u"X11"_s; break;
    }
    // Each of the four lines is appended once, in a fixed order: keys, typing, clipboard, front
    // application.
    lines << keys;

    RouteLine typing{u"Saisie"_s, {}, {}};
    switch (routes.typing) {
    case SessionRoutes::Typing::RemoteDesktop:
        typing.route = u"portail Bureau à distance"_s
                       + (answers.typing == DesktopAnswers::Typing::Refused ? u" (refusé)"_s : QString());
        typing.advice = DesktopWords::portalTyping(answers.typing, answers.typingRemembered);
        break;
    case SessionRoutes::Typing::VirtualKeyboard: typing.route = u"clavier virtuel du compositeur"_s; break;
    case SessionRoutes::Typing::Uinput: typing.route = u"clavier virtuel du noyau (uinput)"_s; break;
    case SessionRoutes::Typing::X11: typing.route = u"XTEST"_s; break;
    case SessionRoutes::Typing::None:
        typing.route = u"aucune : le texte reste dans le presse-papiers, colle-le avec Ctrl+V"_s;
        // On GNOME or KDE the advice is to install the desktop portal; elsewhere it is the uinput
        // udev rule plus the input group.
        typing.advice = portalDesktop
                            ? u"Installe le portail de ton bureau (xdg-desktop-portal-gnome ou xdg-desktop-portal-kde), "
                              u"puis rouvre ta session : il te demandera une seule fois la permission de taper."_s
                            : u"Donne /dev/uinput au groupe input : écris KERNEL==\"uinput\", GROUP=\"input\", "
                              u"MODE=\"0660\" dans /etc/udev/rules.d/70-uinput.rules ; "_s + inputGroup() + u'.';
        break;
    }
    lines << typing;

    RouteLine clipboard{u"Presse-papiers"_s, {}, {}};
    switch (routes.clipboard) {
    case SessionRoutes::Clipboard::DataControl: clipboard.route = u"protocole data-control du compositeur"_s; break;
    case SessionRoutes::Clipboard::XwaylandBridge: clipboard.route = u"pont de Xwayland"_s; break;
    case SessionRoutes::Clipboard::X11: clipboard.route = u"X11"_s; break;
    }
    lines << clipboard;

    RouteLine front{u"Application au premier plan"_s, {}, {}};
    switch (routes.front) {
    case SessionRoutes::Front::ForeignToplevel: front.route = u"liste des fenêtres du compositeur"_s; break;
    case SessionRoutes::Front::Accessibility:
        front.route = u"bus d'accessibilité"_s;
        // Advice appears only when the session offers no accessibility bus.
        if (!offer.accessibilityBus)
            front.advice = u"Installe at-spi2-core, puis rouvre ta session : le bus d'accessibilité dit quelle "
                           u"application est devant, pour le ton et l'historique."_s;
        break;
    case SessionRoutes::Front::X11: front.route = u"X11"_s; break;
    }
    lines << front;
    return lines;
}

QString PermissionsModel::keysymOf(Ombry::DictationKey key)
{
    switch (key) {
    case Ombry::DictationKey::RightAlt: return u"ISO_Level3_Shift"_s; // AltGr on French layouts
    case Ombry::DictationKey::RightSuper: return u"Super_R"_s;
    case Ombry::DictationKey::RightControl: return u"Control_R"_s;
    case Ombry::DictationKey::Fn: return u"XF86Fn"_s;
    }
    // Any key value not listed falls back to Control_R, which is the default dictation key's
    // keysym.
    return u"Control_R"_s;
}

void PermissionsModel::setDictationKey(Ombry::DictationKey key)
{
    // The same key again emits nothing.
    if (dictationKey_ == key)
        return;
    dictationKey_ = key;
    Q_EMIT routesChanged();
}

QVariantList PermissionsModel::routes() const
{
    QVariantList list;
    // Recomputed on each read from the current routes, offer and portal answers. The empty
    // executable makes the lines name this program's own path.
    for (const RouteLine &line : routeLines(SessionRoutes::current(), SessionRoutes::offered(), {},
                                            keysymOf(dictationKey_), Ombry::label(dictationKey_),
                                            DesktopAnswers::current()))
        list.append(QVariantMap{{u"service"_s, line.service}, {u"route"_s, line.route}, {u"advice"_s, line.advice}});
    return list;
}
