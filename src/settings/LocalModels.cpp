/*
 * Presents the chosen on-device speech model for a settings card: its catalog row, whether it is
 * on disk, a download that is running or was interrupted, the button texts, and a line on the last
 * transcription. refresh reads whether the model is on disk, the partial bytes, the free space and
 * the last run into cached fields, then emits changed. Most getters combine those fields with the
 * live state of the ModelDownload. refresh runs after componentComplete, when the chosen model or
 * the download changes, after each user action, and every 2 s while active.
 */
#include "settings/LocalModels.h"

#include "audio/LocalRecogniser.h"
#include "audio/SpeechModels.h"
#include "core/SetOnce.h"
#include "engines/ModelDownload.h"
#include "model/AppSettings.h"
#include "model/DeviceProfile.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <QLocale>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {

// Uses a French locale with one decimal, so 5.0 becomes "5,0 s".
QString seconds(double value)
{
    static const QLocale french(QLocale::French, QLocale::France);
    return french.toString(value, 'f', 1) + u" s"_s;
}

} // namespace

LocalModels::LocalModels(QObject *parent) : QObject(parent)
{
    poll_.setInterval(2000);
    connect(&poll_, &QTimer::timeout, this, &LocalModels::refresh);
}

AppSettings *LocalModels::settings() const
{
    return settings_;
}

ModelDownload *LocalModels::download() const
{
    return download_;
}

void LocalModels::setSettings(AppSettings *settings)
{
    setOnce(settings_, settings, started_);
}

void LocalModels::setDownload(ModelDownload *download)
{
    setOnce(download_, download, started_);
}

void LocalModels::setActive(bool active)
{
    if (active == poll_.isActive())
        return;
    // Starting also refreshes at once, so the view does not wait for the first 2 s tick.
    if (active) {
        poll_.start();
        refresh();
    } else {
        poll_.stop();
    }
    Q_EMIT activeChanged();
}

void LocalModels::componentComplete()
{
    // Runs once; a second call would connect every signal twice.
    if (started_)
        return;
    started_ = true;
    if (settings_)
        connect(settings_, &AppSettings::localSpeechModelChanged, this, &LocalModels::refresh);
    if (download_) {
        connect(download_, &ModelDownload::changed, this, &LocalModels::refresh);
        connect(download_, &ModelDownload::finished, this, &LocalModels::refresh);
    }
    refresh();
}

QString LocalModels::chosenId() const
{
    return SpeechModels::find(settings_ ? settings_->localSpeechModel() : QString()).id;
}

bool LocalModels::mine() const
{
    // The download's state counts for this card only while its modelId is the chosen one.
    return download_ && download_->modelId() == chosenId();
}

void LocalModels::refresh()
{
    const QString id = chosenId();
    const QString folder = download_ ? download_->dataFolder() : QString();
    const QString path = folder.isEmpty() ? QString() : SpeechModels::readyPath(folder, id);
    // An empty ready path counts as not on disk, with a size of 0.
    onDisk_ = !path.isEmpty();
    diskBytes_ = onDisk_ ? QFileInfo(path).size() : 0;
    partBytes_ = download_ ? download_->partBytes(id) : 0;
    // Free space is read again only when a data folder is known; otherwise the last value stays,
    // which is -1 at first.
    if (!folder.isEmpty()) {
        const QStorageInfo storage(folder);
        freeDisk_ = storage.isValid() ? storage.bytesAvailable() : -1;
    }
    const std::optional<SpeechModels::Run> run = SpeechModels::lastRun();
    lastRun_ = run ? runText(run->audioSeconds, run->seconds, SpeechModels::find(run->model).name) : QString();
    Q_EMIT changed();
}

QString LocalModels::runText(double audioSeconds, double secondsTaken, const QString &model)
{
    return u"Dernière transcription : "_s + seconds(audioSeconds) + u" d'audio en "_s + seconds(secondsTaken)
        + u" ("_s + model + u')';
}

QVariantList LocalModels::options() const
{
    QVariantList out;
    for (const SpeechModels::Model &m : SpeechModels::catalog())
        out << QVariantMap{{u"id"_s, m.id},
                           {u"label"_s, QString(m.name + u" · "_s + SpeechModels::sizeText(m.bytes) + u" · "_s + m.note)}};
    return out;
}

int LocalModels::currentIndex() const
{
    const QString id = chosenId();
    const QList<SpeechModels::Model> &models = SpeechModels::catalog();
    for (int i = 0; i < models.size(); ++i)
        if (models.at(i).id == id)
            return i;
    return -1;
}

QString LocalModels::name() const
{
    return SpeechModels::find(chosenId()).name;
}

QString LocalModels::note() const
{
    const SpeechModels::Model &model = SpeechModels::find(chosenId());
    return model.name + u" : "_s + model.note + u'.';
}

bool LocalModels::downloading() const
{
    return mine() && download_->running();
}

bool LocalModels::failed() const
{
    // A failure counts only once the download has stopped and the file is still absent, so a model
    // that did arrive shows as on disk instead.
    return mine() && !download_->running() && !download_->failure().isEmpty() && !onDisk_;
}

double LocalModels::progress() const
{
    // A value of -1 asks the view for an indeterminate bar. For example, 233 MB received of 466 MB
    // gives 0.5, and the clamp holds an overshoot at 1.
    if (!downloading() || download_->verifying() || download_->total() <= 0)
        return -1;
    return std::clamp(double(download_->received()) / double(download_->total()), 0.0, 1.0);
}

QString LocalModels::stateText() const
{
    const qint64 total = expectedBytes();
    if (downloading()) {
        if (download_->verifying())
            return u"Vérification du fichier…"_s;
        // Taking the max with 1 avoids dividing by zero when no size is known.
        const int percent = int(100.0 * double(download_->received()) / double(std::max<qint64>(total, 1)));
        return u"Téléchargement… "_s + SpeechModels::sizeText(download_->received()) + u" sur "_s
            + SpeechModels::sizeText(total) + u" ("_s + QString::number(std::clamp(percent, 0, 100)) + u" %)"_s;
    }
    // A running download wins, then a model on disk, then a failure, then leftover partial bytes.
    if (onDisk_)
        return u"Sur cet ordinateur · "_s + SpeechModels::sizeText(diskBytes_);
    if (failed())
        return u"Échec : "_s + download_->failure();
    if (partBytes_ > 0)
        return u"Téléchargement interrompu · "_s + SpeechModels::sizeText(partBytes_) + u" sur "_s
            + SpeechModels::sizeText(total) + u" reçus"_s;
    return u"Pas encore téléchargé"_s;
}

QString LocalModels::buttonText() const
{
    if (onDisk_ || downloading())
        return {};
    const qint64 total = expectedBytes();
    // Resume is offered only while the partial file is smaller than the expected size; a partial
    // that reaches or passes it gets the full download label.
    if (partBytes_ > 0 && partBytes_ < total)
        return u"Reprendre ("_s + SpeechModels::sizeText(total - partBytes_) + u" restants)"_s;
    return u"Télécharger ("_s + SpeechModels::sizeText(total) + u')';
}

qint64 LocalModels::expectedBytes() const
{
    // The server's length, once it told it, rather than the table's rounded one.
    return mine() && download_->total() > 0 ? download_->total() : SpeechModels::find(chosenId()).bytes;
}

QString LocalModels::discardText() const
{
    // There is nothing to discard while the model is on disk or still downloading, or when no
    // partial bytes remain.
    if (onDisk_ || downloading() || partBytes_ <= 0)
        return {};
    return u"Supprimer ("_s + SpeechModels::sizeText(partBytes_) + u" reçus)"_s;
}

void LocalModels::discardPartial()
{
    if (download_)
        download_->discard(chosenId());
    refresh();
}

bool LocalModels::canDownload() const
{
    // running() is checked whatever model is being fetched, so another model's download blocks
    // this one.
    return download_ && !download_->running() && !onDisk_;
}

QString LocalModels::needsText() const
{
    return needsFor(chosenId(), freeDisk_, DeviceProfile::memoryGB(), DeviceProfile::cores());
}

QString LocalModels::needsFor(const QString &id, qint64 freeDisk, int memoryGB, int cores)
{
    const SpeechModels::Model &model = SpeechModels::find(id);
    QString text = u"Le modèle "_s + model.name + u" occupe "_s + SpeechModels::sizeText(model.bytes)
        + u" sur le disque"_s;
    // A negative freeDisk, as when no folder was ever known, leaves out the free space.
    if (freeDisk >= 0)
        text += u" (il reste "_s + SpeechModels::sizeText(freeDisk) + u')';
    // whisper.cpp's own figure for Small is about 850 MB; the quantised Large needs more.
    text += u", et environ "_s + (model.id == u"small"_s ? u"1 Go"_s : u"1,5 Go"_s)
        + u" de mémoire pendant une transcription"_s;
    if (memoryGB > 0)
        text += u" (cet ordinateur en a "_s + QString::number(memoryGB) + u" Go)"_s;
    // Without a core count, the thread figure is given in words instead of computed.
    if (cores <= 0)
        return text + u". Elle occupe jusqu'aux trois quarts des cœurs du processeur (6 au plus) le temps de transcrire, "
                      "moins quand d'autres programmes les occupent."_s;
    // The figure shown is what LocalRecogniser::dictationThreads returns for `cores` and 0.
    return text + u". Elle occupe jusqu'à "_s + QString::number(LocalRecogniser::dictationThreads(cores, 0))
        + u" des "_s + QString::number(cores) + u" cœurs du processeur le temps de transcrire, moins quand d'autres "
                                                "programmes les occupent."_s;
}

QString LocalModels::lastRunText() const
{
    return lastRun_;
}

void LocalModels::choose(int index)
{
    const QList<SpeechModels::Model> &models = SpeechModels::catalog();
    // Out-of-range indexes are ignored. A valid choice reaches refresh through
    // localSpeechModelChanged, once componentComplete has connected it.
    if (settings_ && index >= 0 && index < models.size())
        settings_->setLocalSpeechModel(models.at(index).id);
}

void LocalModels::startDownload()
{
    if (download_)
        download_->start(chosenId());
    // Refreshes right away, so the card shows the new state without waiting for the download's own
    // signals.
    refresh();
}

void LocalModels::cancelDownload()
{
    if (download_)
        download_->cancel();
    refresh();
}
