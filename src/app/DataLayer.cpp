#include "app/DataLayer.h"

#include "audio/LocalRecogniser.h"
#include "audio/SpeechModels.h"
#include "engines/EngineReadiness.h"
#include "model/AppSettings.h"
#include "model/Defaults.h"
#include "model/KeyStore.h"
#include "model/Store.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>

DataLayer::DataLayer(Readiness readiness)
    : settings_(std::make_unique<AppSettings>(Defaults::standard()))
    , settingsInstalled_(settings_.get())
    , store_(std::make_unique<Store>(Store::folder()))
    , storeInstalled_(store_.get())
    , keys_(std::make_unique<KeyStore>(Store::folder() + QStringLiteral("/keys.json")))
    , keysInstalled_(keys_.get())
{
    // Otherwise the next saved key would write every erased key back.
    QObject::connect(store_.get(), &Store::erased, keys_.get(), &KeyStore::forgetAll);

    // The on-device recogniser runs the chosen model once it is on disk, and
    // loads it ahead as soon as something will want it (on-device recognition
    // chosen, or the live words on) and it is there: at start, at the choice, at
    // the end of its download.
    LocalRecogniser *recogniser = LocalRecogniser::shared();
    QPointer<AppSettings> settings(settings_.get());
    const QString folder = store_->dataFolder();
    recogniser->setModelLocator([settings, folder] {
        return settings ? SpeechModels::readyPath(folder, settings->localSpeechModel()) : QString();
    });
    const auto preloadWanted = [settings, recogniser] {
        if (settings && (settings->transcriptionEngine() == TranscriptionEngine::Local || settings->livePreview()))
            recogniser->preload();
    };
    QObject::connect(settings_.get(), &AppSettings::transcriptionEngineChanged, recogniser, preloadWanted);
    QObject::connect(settings_.get(), &AppSettings::livePreviewChanged, recogniser, preloadWanted);
    QObject::connect(settings_.get(), &AppSettings::localSpeechModelChanged, recogniser, &LocalRecogniser::refreshModel);
    QObject::connect(recogniser, &LocalRecogniser::modelChanged, settings_.get(), preloadWanted);
    recogniser->refreshModel();
    preloadWanted();

    models_ = std::make_unique<QFileSystemWatcher>();
    const QString models = SpeechModels::folder(folder);
    const auto watch = [watcher = models_.get(), folder, models] {
        const QString wanted = QFileInfo(models).isDir() ? models : folder;
        if (watcher->directories() != QStringList{wanted}) {
            if (!watcher->directories().isEmpty())
                watcher->removePaths(watcher->directories());
            watcher->addPath(wanted);
        }
    };
    watch();
    QObject::connect(models_.get(), &QFileSystemWatcher::directoryChanged, recogniser, [watch, recogniser] {
        watch();
        recogniser->refreshModel();
    });

    readiness_ = std::make_unique<EngineReadiness>(readiness == Readiness::FollowKeys ? access() : OmbryAI::Access{});
    readinessInstalled_.emplace(readiness_.get());
}

DataLayer::~DataLayer()
{
    readinessInstalled_.reset();
    LocalRecogniser::shared()->setModelLocator({});
}

OmbryAI::Access DataLayer::access() const
{
    return OmbryAI::Access{settings_.get(), keys_.get(), store_.get()};
}
