/*
 * Exposes the settings enums and each application service to the Ombry QML module, without the
 * service classes knowing QML. Every service gets a gadget wrapper that names the foreign type and
 * marks it a singleton. Its create() hands back the instance already installed through
 * rootService(), so QML and C++ share one object. Services must be installed before any view that
 * uses them loads, since the engine calls create() when QML first reaches the singleton.
 */
#pragma once

#include "audio/MicrophoneList.h"
#include "calls/CallTranslator.h"
#include "calls/MeetingRecorder.h"
#include "calls/SubtitleWindow.h"
#include "core/Installed.h"
#include "dictation/DictationController.h"
#include "dictation/Reader.h"
#include "engines/EngineReadiness.h"
#include "engines/ModelDownload.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "model/SettingsTypes.h"
#include "model/Store.h"
#include "pages/RecordingPlayer.h"
#include "shell/InterfaceKeys.h"
#include "shell/Navigation.h"
#include "shell/ShellActions.h"
#include "ui/kit/Kit.h"
#include "update/Updater.h"

#include <QJSEngine>
#include <QtQml/qqmlregistration.h>

// What the Ombry QML module takes from the layers below it, which know nothing
// of QML.

// The settings' enums, as Ombry.Theme.Dark.
namespace OmbryEnums {
// Q_NAMESPACE with QML_FOREIGN_NAMESPACE lends the enums of the OmbryEnums namespace to QML under
// the name Ombry. The class info set to false keeps enum classes scoped, so values are written
// with their enum's name, as Ombry.Theme.Dark.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(Ombry)
QML_NAMED_ELEMENT(Ombry)
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
}

// The one place QML gets the program's services: each is a singleton of the
// module whose instance is the object the application built and installed
// before loading any view. The application keeps ownership.
template <class T>
T *rootService()
{
    T *service = Installed<T>::current();
    // Marking it C++-owned stops the JavaScript garbage collector from deleting an object that a
    // singleton factory hands to the engine.
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

// Each wrapper carries only the registration macros and the factory; QML sees this one as
// AppSettings. The wrappers below follow the same pattern for their own service.
struct AppSettingsService
{
    Q_GADGET
    QML_FOREIGN(AppSettings)
    QML_NAMED_ELEMENT(AppSettings)
    QML_SINGLETON
public:
    // The engine arguments are unused: every engine gets the same installed object.
    static AppSettings *create(QQmlEngine *, QJSEngine *) { return rootService<AppSettings>(); }
};

struct StoreService
{
    Q_GADGET
    QML_FOREIGN(Store)
    QML_NAMED_ELEMENT(Store)
    QML_SINGLETON
public:
    static Store *create(QQmlEngine *, QJSEngine *) { return rootService<Store>(); }
};

struct KeyStoreService
{
    Q_GADGET
    QML_FOREIGN(KeyStore)
    QML_NAMED_ELEMENT(KeyStore)
    QML_SINGLETON
public:
    static KeyStore *create(QQmlEngine *, QJSEngine *) { return rootService<KeyStore>(); }
};

struct EngineReadinessService
{
    Q_GADGET
    QML_FOREIGN(EngineReadiness)
    QML_NAMED_ELEMENT(EngineReadiness)
    QML_SINGLETON
public:
    static EngineReadiness *create(QQmlEngine *, QJSEngine *) { return rootService<EngineReadiness>(); }
};

struct ModelDownloadService
{
    Q_GADGET
    QML_FOREIGN(ModelDownload)
    QML_NAMED_ELEMENT(ModelDownload)
    QML_SINGLETON
public:
    static ModelDownload *create(QQmlEngine *, QJSEngine *) { return rootService<ModelDownload>(); }
};

struct UpdaterService
{
    Q_GADGET
    QML_FOREIGN(Updater)
    QML_NAMED_ELEMENT(Updater)
    QML_SINGLETON
public:
    static Updater *create(QQmlEngine *, QJSEngine *) { return rootService<Updater>(); }
};

struct CallTranslatorService
{
    Q_GADGET
    QML_FOREIGN(CallTranslator)
    QML_NAMED_ELEMENT(CallTranslator)
    QML_SINGLETON
public:
    static CallTranslator *create(QQmlEngine *, QJSEngine *) { return rootService<CallTranslator>(); }
};

struct SubtitleWindowService
{
    Q_GADGET
    QML_FOREIGN(SubtitleWindow)
    QML_NAMED_ELEMENT(SubtitleWindow)
    QML_SINGLETON
public:
    static SubtitleWindow *create(QQmlEngine *, QJSEngine *) { return rootService<SubtitleWindow>(); }
};

struct MeetingRecorderService
{
    Q_GADGET
    QML_FOREIGN(MeetingRecorder)
    QML_NAMED_ELEMENT(MeetingRecorder)
    QML_SINGLETON
public:
    static MeetingRecorder *create(QQmlEngine *, QJSEngine *) { return rootService<MeetingRecorder>(); }
};

struct MicrophoneListService
{
    Q_GADGET
    QML_FOREIGN(MicrophoneList)
    QML_NAMED_ELEMENT(MicrophoneList)
    QML_SINGLETON
public:
    static MicrophoneList *create(QQmlEngine *, QJSEngine *) { return rootService<MicrophoneList>(); }
};

struct DictationControllerService
{
    Q_GADGET
    QML_FOREIGN(DictationController)
    QML_NAMED_ELEMENT(DictationController)
    QML_SINGLETON
public:
    static DictationController *create(QQmlEngine *, QJSEngine *) { return rootService<DictationController>(); }
};

struct ReaderService
{
    Q_GADGET
    QML_FOREIGN(Reader)
    QML_NAMED_ELEMENT(Reader)
    QML_SINGLETON
public:
    static Reader *create(QQmlEngine *, QJSEngine *) { return rootService<Reader>(); }
};

struct NavigationService
{
    Q_GADGET
    QML_FOREIGN(Navigation)
    QML_NAMED_ELEMENT(Navigation)
    QML_SINGLETON
public:
    static Navigation *create(QQmlEngine *, QJSEngine *) { return rootService<Navigation>(); }
};

struct InterfaceKeysService
{
    Q_GADGET
    QML_FOREIGN(InterfaceKeys)
    QML_NAMED_ELEMENT(InterfaceKeys)
    QML_SINGLETON
public:
    static InterfaceKeys *create(QQmlEngine *, QJSEngine *) { return rootService<InterfaceKeys>(); }
};

struct RecordingPlayerService
{
    Q_GADGET
    QML_FOREIGN(RecordingPlayer)
    QML_NAMED_ELEMENT(RecordingPlayer)
    QML_SINGLETON
public:
    static RecordingPlayer *create(QQmlEngine *, QJSEngine *) { return rootService<RecordingPlayer>(); }
};

// Registered under the name Shell, not ShellActions, so QML refers to it as Shell.
struct ShellService
{
    Q_GADGET
    QML_FOREIGN(ShellActions)
    QML_NAMED_ELEMENT(Shell)
    QML_SINGLETON
public:
    static ShellActions *create(QQmlEngine *, QJSEngine *) { return rootService<ShellActions>(); }
};

struct KitService
{
    Q_GADGET
    QML_FOREIGN(Kit)
    QML_NAMED_ELEMENT(Kit)
    QML_SINGLETON
public:
    // The last wrapper. A new service needs its own wrapper of this form and an instance installed
    // before views load.
    static Kit *create(QQmlEngine *, QJSEngine *) { return rootService<Kit>(); }
};
