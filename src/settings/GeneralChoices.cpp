/*
 * Backs the general settings tab. It turns the stored dictation key and microphone into the rows
 * and indexes a view shows, writes back the row the user picks, and tracks the launch-at-login
 * entry. The settings, the microphone list and the controller are handed in first. Then
 * componentComplete, or the test constructor directly, calls start, which links their change
 * signals to keysChanged and microphonesChanged. Launch at login is read at construction and read
 * again whenever a QFileSystemWatcher sees the entry or its folders change.
 */
#include "settings/GeneralChoices.h"

#include "platform/CompositorAdvice.h"
#include "platform/SessionRoutes.h"

#include "core/SetOnce.h"
#include "shell/LoginItem.h"
#include "audio/MicrophoneList.h"
#include "dictation/DictationController.h"
#include "model/AppSettings.h"

#include <QFileInfo>
#include <QVariantMap>

using namespace Qt::StringLiterals;

GeneralChoices::GeneralChoices(QObject *parent) : QObject(parent)
{
    followAutostart();
}

// Calls start at once, so started_ is already set when componentComplete runs, and the restartKeys
// given here is kept.
GeneralChoices::GeneralChoices(AppSettings *settings, MicrophoneList *microphones, std::function<void()> restartKeys,
                               QObject *parent)
    : QObject(parent), settings_(settings), list_(microphones), restartKeys_(std::move(restartKeys))
{
    start();
    followAutostart();
}

AppSettings *GeneralChoices::settings() const
{
    return settings_;
}

MicrophoneList *GeneralChoices::microphoneList() const
{
    return list_;
}

DictationController *GeneralChoices::controller() const
{
    return controller_;
}

void GeneralChoices::setSettings(AppSettings *settings)
{
    if (!setOnce(settings_, settings, started_))
        return;
    Q_EMIT keysChanged();
    Q_EMIT microphonesChanged();
}

void GeneralChoices::setMicrophoneList(MicrophoneList *microphones)
{
    if (setOnce(list_, microphones, started_))
        Q_EMIT microphonesChanged();
}

void GeneralChoices::setController(DictationController *controller)
{
    setOnce(controller_, controller, started_);
}

void GeneralChoices::componentComplete()
{
    if (started_)
        return;
    // The lambda holds its own QPointer copy, so a controller deleted later is skipped rather than
    // called. With no controller, restartKeys_ stays as it was.
    if (controller_)
        restartKeys_ = [controller = controller_] {
            if (controller)
                controller->hotkey().restart();
        };
    start();
}

void GeneralChoices::start()
{
    started_ = true;
    if (settings_) {
        connect(settings_, &AppSettings::keyChanged, this, &GeneralChoices::keysChanged);
        connect(settings_, &AppSettings::microphoneUIDChanged, this, &GeneralChoices::microphonesChanged);
    }
    if (list_) {
        // Connected before refresh, so a devicesChanged that the refresh emits reaches
        // microphonesChanged.
        connect(list_, &MicrophoneList::devicesChanged, this, &GeneralChoices::microphonesChanged);
        list_->refresh();
    }
}

void GeneralChoices::followAutostart()
{
    launchAtLogin_ = LoginItem::isEnabled();
    connect(&autostart_, &QFileSystemWatcher::fileChanged, this, &GeneralChoices::refreshLaunchAtLogin);
    connect(&autostart_, &QFileSystemWatcher::directoryChanged, this, &GeneralChoices::refreshLaunchAtLogin);
    watchAutostart();
}

void GeneralChoices::watchAutostart()
{
    // The entry, its folder and the folder above: a removed or renamed-over entry
    // drops its watch, and the folder itself may come and go.
    const QFileInfo entry(LoginItem::entryPath());
    QStringList paths{entry.absoluteFilePath(), entry.absolutePath(), QFileInfo(entry.absolutePath()).absolutePath()};
    // addPath cannot watch a missing path, so missing ones are dropped now and picked up on a
    // later call. With no autostart folder yet, only the folder above is watched; creating the
    // folder fires directoryChanged, refreshLaunchAtLogin calls this again, and the folder joins
    // the watch.
    paths.removeIf([](const QString &path) { return !QFileInfo::exists(path); });
    // This runs on every refresh, so only paths not yet watched are added.
    const QStringList watched = autostart_.files() + autostart_.directories();
    for (const QString &path : paths)
        if (!watched.contains(path))
            autostart_.addPath(path);
}

QList<DictationKey> GeneralChoices::offeredKeys(DictationKey stored)
{
    // X11 has no Fn key event: it is listed only to show what is stored.
    QList<DictationKey> out{DictationKey::RightAlt, DictationKey::RightSuper, DictationKey::RightControl};
    if (stored == DictationKey::Fn)
        out << DictationKey::Fn;
    return out;
}

QVariantList GeneralChoices::keys() const
{
    QVariantList out;
    if (!settings_)
        return out;
    for (DictationKey key : offeredKeys(settings_->key()))
        out << QVariantMap{{u"value"_s, int(key)}, {u"label"_s, Ombry::label(key)}};
    return out;
}

int GeneralChoices::keyIndex() const
{
    // With Fn stored, the list is RightAlt, RightSuper, RightControl, Fn, so the index is 3.
    return settings_ ? int(offeredKeys(settings_->key()).indexOf(settings_->key())) : -1;
}

QString GeneralChoices::keyHint() const
{
    if (settings_ && settings_->key() == DictationKey::Fn)
        return u"La touche Fn n'est pas visible sous Linux : choisis-en une autre"_s;
    return {};
}

QVariantList GeneralChoices::microphones() const
{
    // Row 0 is the system default with an empty uid, so device rows and indexes below are shifted
    // by one.
    QVariantList out{QVariantMap{{u"uid"_s, QString()}, {u"name"_s, u"Micro du système"_s}}};
    if (list_)
        for (const Microphones::Device &device : list_->devices())
            out << QVariantMap{{u"uid"_s, device.uid}, {u"name"_s, device.name}};
    return out;
}

int GeneralChoices::microphoneIndex() const
{
    if (!settings_)
        return -1;
    const std::optional<QString> uid = settings_->microphoneUID();
    if (!uid)
        return 0;
    if (list_) {
        const QList<Microphones::Device> &devices = list_->devices();
        for (qsizetype i = 0; i < devices.size(); ++i)
            if (devices.at(i).uid == *uid)
                return int(i) + 1;
    }
    // A stored device that is absent from the list selects no row.
    return -1;
}

void GeneralChoices::chooseKey(int index)
{
    if (!settings_)
        return;
    // This is built from the stored key just as keys() is, so the index maps to the row the view
    // shows.
    const QList<DictationKey> offered = offeredKeys(settings_->key());
    if (index < 0 || index >= offered.size())
        return;
    const DictationKey key = offered.at(index);
    // Taken before setKey so that it compares against the old key.
    const bool changed = key != settings_->key();
    settings_->setKey(key);
    if (changed && restartKeys_)
        restartKeys_();
}

void GeneralChoices::chooseMicrophone(int index)
{
    if (!settings_)
        return;
    // Handled before the list check, so clearing works without a microphone list.
    if (index == 0) {
        settings_->setMicrophoneUID(std::nullopt);
        return;
    }
    if (!list_ || index < 1 || index > list_->devices().size())
        return;
    settings_->setMicrophoneUID(list_->devices().at(index - 1).uid);
}

QString GeneralChoices::launchAtLoginNote() const
{
    const SessionRoutes::Offer &offer = SessionRoutes::offered();
    return offer.wayland ? CompositorAdvice::loginNote(offer.compositor, QCoreApplication::applicationFilePath())
                         : QString();
}

void GeneralChoices::setLaunchAtLogin(bool on)
{
    LoginItem::set(on);
    // Reads the entry back rather than trusting `on`.
    refreshLaunchAtLogin();
}

void GeneralChoices::refreshLaunchAtLogin()
{
    // Watches again first, so an entry or folder this change created is followed from now on.
    watchAutostart();
    const bool now = LoginItem::isEnabled();
    if (now == launchAtLogin_)
        return;
    launchAtLogin_ = now;
    Q_EMIT launchAtLoginChanged();
}
