#pragma once

#include "engines/OmbryAI.h"
#include "model/SettingsTypes.h"

#include <QObject>
#include <QTimer>
#include <QCoroTask>

#include <optional>

class KeyStore;

// Whether a dictation can be served with the engines the user chose, for the
// status card, the tray and the key press: when it cannot, they name the cause
// ("Clé OpenRouter manquante", "Modèle Small non téléchargé (466 Mo) : …")
// rather than "Prêt". Right from construction, and again at every change of
// keys, engine, chosen model or model file.
class EngineReadiness final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool keyMissing READ keyMissing NOTIFY changed)
    Q_PROPERTY(QString missingText READ missingText NOTIFY changed)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)

public:
    // Follows the keys and settings of `access`; without keys (a part tested
    // alone) it always reads ready.
    explicit EngineReadiness(OmbryAI::Access access, QObject *parent = nullptr);

    // True when no chosen engine can serve a dictation.
    bool keyMissing() const { return cause_ != Cause::None; }
    // The cause, as the status card and the tray say it; "" when ready.
    QString missingText() const { return text_; }
    // A dictation can be served, but not as chosen: the cloud refused the key
    // and this computer transcribes ("Clé OpenRouter refusée : …"); "" otherwise.
    QString noticeText() const { return notice_; }
    // Reads the key store, the model on disk and the last local probe again;
    // probes a local server anew when its answer is stale.
    Q_INVOKABLE void refresh();
    // As refresh(), and a local server's kept answer is asked again at once: a
    // press that was refused must not be refused on an old answer.
    void recheck();

    // Whether the on-device recogniser can transcribe now, without a download:
    // its model on disk, or a local server at a set address that answers; none
    // when the server did not answer within kProbeSeconds. Every check of the
    // on-device recogniser's availability goes through here.
    static QCoro::Task<std::optional<bool>> onDeviceSpeech();
    // A server on this computer answers its model list at once, but a busy
    // machine may keep it waiting this long.
    static constexpr double kProbeSeconds = 2.0;
    // Its last known answer, for checks that cannot wait; none before the first.
    static std::optional<bool> onDeviceSpeechKnown();

    enum class Cause {
        None,
        OpenRouterKey,
        DeepgramKey,
        SpeechModel,  // on this computer, and its model is not downloaded
        SpeechServer, // on a transcription server that does not answer
        OpenRouterRefused, // the service refused the key (401, 403) and
        DeepgramRefused,   // nothing on this computer can stand in
    };
    struct Situation
    {
        TranscriptionEngine transcription = TranscriptionEngine::Gemini;
        bool cloud = false;       // an own OpenRouter key, or the hosted service
        bool deepgramKey = false;
        // The key in use was refused by its service, and not changed since.
        bool openRouterRefused = false;
        bool deepgramRefused = false;
        std::optional<bool> onDeviceSpeech; // unknown before a server's first probe
        bool speechServer = false;          // OMBRY_LOCAL_ASR_URL is the engine
        QString speechModel;                // the chosen model's id
    };
    // What keeps a dictation from being served in `s`: the transcription engine
    // chosen, then the fallback that could stand in for it. An unknown local
    // answer does not block the on-device engine the user chose (the road tells).
    static Cause cause(const Situation &s);
    // The refused key that this computer stands in for, when cause() is None:
    // OpenRouterRefused, DeepgramRefused, or None.
    static Cause standIn(const Situation &s);
    static QString noticeText(Cause standIn);
    // `model` is the chosen model's id, named when it is what is missing.
    static QString cardText(Cause cause, const QString &model = {});
    // What the key press says instead of recording.
    static QString pressText(Cause cause, const QString &model = {});
    // The situation as it stands for `access`.
    static Situation situation(const OmbryAI::Access &access);

Q_SIGNALS:
    void changed();

private:
    void update();

    OmbryAI::Access access_;
    Cause cause_ = Cause::None;
    QString text_;
    QString notice_;
    QTimer again_; // a server that did not answer in time is asked again
};
