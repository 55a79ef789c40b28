#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

Q_MOC_INCLUDE("engines/ModelDownload.h")
Q_MOC_INCLUDE("model/AppSettings.h")

class AppSettings;
class ModelDownload;

// The on-device recogniser's models as the engine card and the onboarding show
// them: the two offered, the chosen one's state on disk or in download, the
// download's button and how fast recognition ran last. Made in QML, it is given
// the settings and the download, then starts.
class LocalModels : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(AppSettings *settings READ settings WRITE setSettings FINAL)
    Q_PROPERTY(ModelDownload *download READ download WRITE setDownload FINAL)
    // Re-reads the disk and the last run every 2 s while true.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

    // {id, label}: "Small · 466 Mo · rapide ; …"
    Q_PROPERTY(QVariantList options READ options CONSTANT)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    // Its word on speed and accuracy for French.
    Q_PROPERTY(QString note READ note NOTIFY changed)
    // "Sur cet ordinateur · 466 Mo", "Pas encore téléchargé", "Téléchargement…"
    Q_PROPERTY(QString stateText READ stateText NOTIFY changed)
    Q_PROPERTY(bool onDisk READ onDisk NOTIFY changed)
    // The chosen model is being fetched (or checked).
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    // 0 to 1; -1 while the length is unknown or the file is being checked.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    // "Télécharger (466 Mo)", "Reprendre (346 Mo restants)"; empty when on disk.
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    // "Supprimer (346 Mo reçus)" while an interrupted download waits; empty otherwise.
    Q_PROPERTY(QString discardText READ discardText NOTIFY changed)
    // False while another model is being fetched.
    Q_PROPERTY(bool canDownload READ canDownload NOTIFY changed)
    // "Dernière transcription : 5,0 s d'audio en 1,2 s (Small)", or empty.
    Q_PROPERTY(QString lastRunText READ lastRunText NOTIFY changed)
    // What recognition on this computer asks of it, with the figures of this one.
    Q_PROPERTY(QString needsText READ needsText NOTIFY changed)

public:
    explicit LocalModels(QObject *parent = nullptr);

    AppSettings *settings() const;
    ModelDownload *download() const;
    void setSettings(AppSettings *settings);
    void setDownload(ModelDownload *download);
    bool active() const { return poll_.isActive(); }
    void setActive(bool active);

    void classBegin() override {}
    void componentComplete() override;

    QVariantList options() const;
    int currentIndex() const;
    QString name() const;
    QString note() const;
    QString stateText() const;
    bool onDisk() const { return onDisk_; }
    bool downloading() const;
    double progress() const;
    bool failed() const;
    QString buttonText() const;
    QString discardText() const;
    bool canDownload() const;
    QString lastRunText() const;
    QString needsText() const;
    static QString needsFor(const QString &id, qint64 freeDisk, int memoryGB, int cores);

    // The text of a last run, as the card shows it.
    static QString runText(double audioSeconds, double seconds, const QString &model);

    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void startDownload();
    Q_INVOKABLE void cancelDownload();
    // Removes what an interrupted download of the chosen model left.
    Q_INVOKABLE void discardPartial();
    // Reads the disk and the last run again.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void changed();
    void activeChanged();

private:
    QString chosenId() const;
    bool mine() const;
    // The chosen model's size as best known.
    qint64 expectedBytes() const;

    QPointer<AppSettings> settings_;
    QPointer<ModelDownload> download_;
    bool started_ = false;
    bool onDisk_ = false;
    qint64 diskBytes_ = 0;
    qint64 partBytes_ = 0;
    QString lastRun_;
    qint64 freeDisk_ = -1;
    QTimer poll_;
};
