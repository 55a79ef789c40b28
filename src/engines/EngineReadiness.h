#pragma once

#include "engines/OmbryAI.h"
#include "model/SettingsTypes.h"

#include <QObject>
#include <QCoroTask>

#include <optional>

class KeyStore;

// Whether a dictation can be served with the engines the user chose, for the
// status card, the tray and the key press: when it cannot, they name the cause
// ("Clé OpenRouter manquante", "Reconnaissance locale injoignable"…) rather
// than "Prêt".
class EngineReadiness final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool keyMissing READ keyMissing NOTIFY changed)
    Q_PROPERTY(QString missingText READ missingText NOTIFY changed)

public:
    // Follows the keys and settings of `access`; without keys (a part tested
    // alone) it always reads ready.
    explicit EngineReadiness(OmbryAI::Access access, QObject *parent = nullptr);

    // True when no chosen engine can serve a dictation.
    bool keyMissing() const { return cause_ != Cause::None; }
    // The cause, as the status card and the tray say it; "" when ready.
    QString missingText() const { return cardText(cause_); }
    // Reads the key store and the last local probe again; probes anew when stale.
    Q_INVOKABLE void refresh();

    // Whether the on-device recogniser can transcribe now, without a download:
    // its model on disk, or a local server at a set address that answers. Every
    // check of the on-device recogniser's availability goes through here.
    static QCoro::Task<bool> onDeviceSpeech();
    // Its last known answer, for checks that cannot wait; none before the first.
    static std::optional<bool> onDeviceSpeechKnown();

    enum class Cause { None, OpenRouterKey, DeepgramKey, OnDeviceSpeech };
    struct Situation
    {
        TranscriptionEngine transcription = TranscriptionEngine::Gemini;
        bool cloud = false;       // an own OpenRouter key, or the hosted service
        bool deepgramKey = false;
        std::optional<bool> onDeviceSpeech; // unknown before the first probe
    };
    // What keeps a dictation from being served in `s`: the transcription engine
    // chosen, then the fallback that could stand in for it. An unknown local
    // answer does not block the on-device engine the user chose (the road tells).
    static Cause cause(const Situation &s);
    static QString cardText(Cause cause);
    // What the key press says instead of recording.
    static QString pressText(Cause cause);
    // The situation as it stands for `access`.
    static Situation situation(const OmbryAI::Access &access);

Q_SIGNALS:
    void changed();

private:
    void update();

    OmbryAI::Access access_;
    Cause cause_ = Cause::None;
};
