/*
 * Loads every preference from the Defaults store when AppSettings is built, and writes each later
 * assignment back, converting values to and from JSON. The constructor reads each key through a
 * helper that overwrites the field only when the stored value has the expected JSON type and, for
 * enums, a known raw value; otherwise the member initialisers in the header stand. Every setter
 * except the two microphone ones ends in assign, which stores the value under its key and emits
 * the matching change signal only when the value differs. The model tables and cost estimates are
 * static and need no instance.
 */
#include "model/AppSettings.h"


#include "model/Defaults.h"

#include <QApplication>
#include <QJsonArray>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <limits>

namespace {

// One overload per field type; assign picks the right one from the type of the value it stores.
QJsonValue toJson(bool v) { return v; }
QJsonValue toJson(qint64 v) { return v; }
// JSON numbers hold 53 exact bits as doubles: an unsigned value above the signed
// range is kept exact as the signed integer of the same bits, which reads back
// as the same unsigned value.
QJsonValue toJson(quint64 v) { return qint64(v); }
QJsonValue toJson(const QString &v) { return v; }
QJsonValue toJson(const QStringList &v) { return QJsonArray::fromStringList(v); }
// A correction scope is stored as its raw integer, which the constructor reads back with
// readInteger.
QJsonValue toJson(CorrectionScope v) { return v.rawValue; }
// Only enum types that have a RawValues list take this overload; they are stored as rawValue(v),
// the form that fromRawValue parses in readEnum.
template<typename E, typename = decltype(RawValues<E>::list)>
QJsonValue toJson(E v) { return rawValue(v); }

// An absent key, a non-string value or a string that matches no enum value leaves the field at its
// default.
template<typename E>
void readEnum(const Defaults &d, const char *key, E &field)
{
    if (const auto s = d.string(QLatin1String(key)))
        if (const auto e = fromRawValue<E>(*s))
            field = *e;
}

// Like readEnum, this and the two readers below leave the field untouched unless the key holds a
// value of the right JSON type.
void readBool(const Defaults &d, const char *key, bool &field)
{
    if (const auto b = d.boolean(QLatin1String(key)))
        field = *b;
}

void readString(const Defaults &d, const char *key, QString &field)
{
    if (const auto s = d.string(QLatin1String(key)))
        field = *s;
}

void readInteger(const Defaults &d, const char *key, qint64 &field)
{
    if (const auto i = d.integer(QLatin1String(key)))
        field = *i;
}

// Any number as its unsigned 64-bit value: an integer by its bits (a negative one
// wraps), other numbers truncated and kept within range.
quint64 unsignedValue(const QJsonValue &v, double d)
{
    // The signed minimum doubles as the "not an integer" marker, so a stored −2^63 is told apart
    // by its double value.
    constexpr qint64 kNoInteger = std::numeric_limits<qint64>::min();
    const qint64 i = v.toInteger(kNoInteger);
    // Integral values within the signed range, and exactly −2^63, keep their bits: −1 becomes
    // 0xFFFFFFFFFFFFFFFF.
    if (i != kNoInteger || d == -9223372036854775808.0)
        return quint64(i);
    // Values of 2^64 and above saturate to the maximum.
    if (d >= 18446744073709551616.0)
        return std::numeric_limits<quint64>::max();
    // Non-negative values below 2^64 are truncated: 2.7 gives 2, and 1e19 gives
    // 10000000000000000000.
    if (d >= 0)
        return quint64(d);
    // Values below −2^63 clamp to the bits of −2^63.
    if (d < -9223372036854775808.0)
        return quint64(kNoInteger);
    // A non-integer between −2^63 and 0 truncates toward zero and then wraps: −2.7 gives −2, that
    // is 0xFFFFFFFFFFFFFFFE.
    return quint64(qint64(d));
}

} // namespace


// The store is read only here, so later changes made to it directly are not seen by this object.
AppSettings::AppSettings(Defaults &store, QObject *parent)
    : QObject(parent)
    , d_(store)
{
    readEnum(d_, "key", key_);
    readEnum(d_, "language", language_);
    readBool(d_, "sounds", sounds_);
    readBool(d_, "restoreClipboard", restoreClipboard_);
    // Any stored theme string other than "dark", unknown ones included, gives Light.
    if (const auto s = d_.string(QStringLiteral("theme")))
        theme_ = *s == QLatin1String("dark") ? Theme::Dark : Theme::Light;
    readBool(d_, "correctionShortcut", correctionShortcut_);
    readInteger(d_, "correctionKeyCode", correctionKeyCode_);
    // Read only when the key holds a number; unsignedValue then converts the stored JSON value, so
    // a value written as its signed bits reads back as the same unsigned value.
    if (const auto n = d_.number(QStringLiteral("correctionModifiers")))
        correctionModifiers_ = unsignedValue(d_.object(QStringLiteral("correctionModifiers")), *n);
    readString(d_, "correctionLabel", correctionLabel_);
    readBool(d_, "correctionDoubleCopy", correctionDoubleCopy_);
    // The stored key is "correctorUsesApple", and setCorrectorUsesLocalModel writes that same key,
    // so loading and saving agree.
    readBool(d_, "correctorUsesApple", correctorUsesLocalModel_);
    readString(d_, "translateTarget", translateTarget_);
    if (const auto apps = d_.stringArray(QStringLiteral("translateApps")))
        translateApps_ = *apps;
    readBool(d_, "voiceCommands", voiceCommands_);
    readBool(d_, "adaptTone", adaptTone_);
    readBool(d_, "livePreview", livePreview_);
    readBool(d_, "ownKeyMode", ownKeyMode_);
    // Assigned directly: an absent or non-string value gives no microphone.
    microphoneUID_ = d_.string(QStringLiteral("microphoneUID"));
    readEnum(d_, "performanceMode", performanceMode_);
    readBool(d_, "useLanguageTool", useLanguageTool_);
    readEnum(d_, "punctuation", punctuation_);
    // A stored 0 becomes 15, and an absent key also stays 15 through the member default; any other
    // integer is kept as is.
    qint64 scope = correctionScope_.rawValue;
    readInteger(d_, "correctionScope", scope);
    correctionScope_ = CorrectionScope(scope == 0 ? 15 : scope);
    readInteger(d_, "typingWPM", typingWPM_);
    readEnum(d_, "transcriptionEngine", transcriptionEngine_);
    // Rewriting and reviewing go to the cloud with the user's key; the local model
    // is a choice the user makes (most run no local server).
    rewriteEngine_ = RewriteEngine::OpenRouter;
    // Overrides the header default of Local before the read, so an absent or unrecognised stored
    // engine means OpenRouter.
    readEnum(d_, "rewriteEngine", rewriteEngine_);
    readString(d_, "deepgramModel", deepgramModel_);
    readString(d_, "localSpeechModel", localSpeechModel_);
    readString(d_, "openRouterModel", openRouterModel_);
}

// The field is updated and written to the store before the signal fires, so connected slots
// already read the new value. T needs == and a matching toJson overload.
template<typename T, typename Signal>
void AppSettings::assign(T &field, const T &value, const char *key, Signal changed)
{
    const bool different = !(field == value);
    field = value;
    d_.set(QLatin1String(key), toJson(value));
    if (different)
        Q_EMIT(this->*changed)();
}

void AppSettings::setKey(DictationKey v) { assign(key_, v, "key", &AppSettings::keyChanged); }
void AppSettings::setLanguage(Language v) { assign(language_, v, "language", &AppSettings::languageChanged); }
void AppSettings::setSounds(bool v) { assign(sounds_, v, "sounds", &AppSettings::soundsChanged); }
void AppSettings::setRestoreClipboard(bool v) { assign(restoreClipboard_, v, "restoreClipboard", &AppSettings::restoreClipboardChanged); }
void AppSettings::setTheme(Theme v)
{
    assign(theme_, v, "theme", &AppSettings::themeChanged);
}
void AppSettings::setCorrectionShortcut(bool v) { assign(correctionShortcut_, v, "correctionShortcut", &AppSettings::correctionShortcutChanged); }
void AppSettings::setCorrectionKeyCode(qint64 v) { assign(correctionKeyCode_, v, "correctionKeyCode", &AppSettings::correctionKeyCodeChanged); }
void AppSettings::setCorrectionModifiers(quint64 v) { assign(correctionModifiers_, v, "correctionModifiers", &AppSettings::correctionModifiersChanged); }
void AppSettings::setCorrectionLabel(const QString &v) { assign(correctionLabel_, v, "correctionLabel", &AppSettings::correctionLabelChanged); }
void AppSettings::setCorrectionDoubleCopy(bool v) { assign(correctionDoubleCopy_, v, "correctionDoubleCopy", &AppSettings::correctionDoubleCopyChanged); }
void AppSettings::setCorrectorUsesLocalModel(bool v) { assign(correctorUsesLocalModel_, v, "correctorUsesApple", &AppSettings::correctorUsesLocalModelChanged); }
void AppSettings::setTranslateTarget(const QString &v) { assign(translateTarget_, v, "translateTarget", &AppSettings::translateTargetChanged); }
void AppSettings::setTranslateApps(const QStringList &v) { assign(translateApps_, v, "translateApps", &AppSettings::translateAppsChanged); }
void AppSettings::setVoiceCommands(bool v) { assign(voiceCommands_, v, "voiceCommands", &AppSettings::voiceCommandsChanged); }
void AppSettings::setAdaptTone(bool v) { assign(adaptTone_, v, "adaptTone", &AppSettings::adaptToneChanged); }
void AppSettings::setLivePreview(bool v) { assign(livePreview_, v, "livePreview", &AppSettings::livePreviewChanged); }
void AppSettings::setOwnKeyMode(bool v) { assign(ownKeyMode_, v, "ownKeyMode", &AppSettings::ownKeyModeChanged); }
// Handled apart from assign: no value removes the key from the store instead of writing one, so
// the next load also finds no microphone.
void AppSettings::setMicrophoneUID(const std::optional<QString> &v)
{
    const bool different = microphoneUID_ != v;
    microphoneUID_ = v;
    if (v)
        d_.set(QStringLiteral("microphoneUID"), *v);
    else
        d_.remove(QStringLiteral("microphoneUID"));
    if (different)
        Q_EMIT microphoneUIDChanged();
}
// An empty string from QML means the system default input and is stored as no value.
void AppSettings::setMicrophoneUIDText(const QString &v)
{
    setMicrophoneUID(v.isEmpty() ? std::nullopt : std::optional<QString>(v));
}
void AppSettings::setPerformanceMode(PerformanceMode v) { assign(performanceMode_, v, "performanceMode", &AppSettings::performanceModeChanged); }
void AppSettings::setUseLanguageTool(bool v) { assign(useLanguageTool_, v, "useLanguageTool", &AppSettings::useLanguageToolChanged); }
void AppSettings::setPunctuation(PunctuationLevel v) { assign(punctuation_, v, "punctuation", &AppSettings::punctuationChanged); }
void AppSettings::setCorrectionScope(CorrectionScope v) { assign(correctionScope_, v, "correctionScope", &AppSettings::correctionScopeChanged); }
void AppSettings::setTypingWPM(qint64 v) { assign(typingWPM_, v, "typingWPM", &AppSettings::typingWPMChanged); }
void AppSettings::setTranscriptionEngine(TranscriptionEngine v) { assign(transcriptionEngine_, v, "transcriptionEngine", &AppSettings::transcriptionEngineChanged); }
void AppSettings::setRewriteEngine(RewriteEngine v) { assign(rewriteEngine_, v, "rewriteEngine", &AppSettings::rewriteEngineChanged); }
void AppSettings::setDeepgramModel(const QString &v) { assign(deepgramModel_, v, "deepgramModel", &AppSettings::deepgramModelChanged); }
void AppSettings::setLocalSpeechModel(const QString &v) { assign(localSpeechModel_, v, "localSpeechModel", &AppSettings::localSpeechModelChanged); }
void AppSettings::setOpenRouterModel(const QString &v) { assign(openRouterModel_, v, "openRouterModel", &AppSettings::openRouterModelChanged); }

// Built on the first call and shared afterwards; prices are in dollars per million input and
// output tokens.
const QList<AppSettings::Model> &AppSettings::openRouterModels()
{
    static const QList<Model> models = {
        {QStringLiteral("google/gemini-2.5-flash-lite"), QStringLiteral("Gemini 2.5 Flash Lite"), QStringLiteral("le meilleur rapport, très rapide"), 0.1, 0.4},
        {QStringLiteral("nvidia/nemotron-3-super-120b-a12b:free"), QStringLiteral("Nemotron 3 Super"), QStringLiteral("gratuit, plus lent"), 0, 0},
        {QStringLiteral("google/gemma-4-31b-it:free"), QStringLiteral("Gemma 4 31B"), QStringLiteral("gratuit, souvent saturé"), 0, 0},
        {QStringLiteral("mistralai/mistral-small-3.2-24b-instruct"), QStringLiteral("Mistral Small 3.2"), QStringLiteral("très bon en français"), 0.094, 0.25},
        {QStringLiteral("mistralai/mistral-nemo"), QStringLiteral("Mistral Nemo"), QStringLiteral("le moins cher"), 0.029, 0.03},
        {QStringLiteral("anthropic/claude-haiku-5.5"), QStringLiteral("Claude Haiku 5.5"), QStringLiteral("la meilleure qualité"), 0.1, 0.5},
        {QStringLiteral("openai/gpt-4o-mini"), QStringLiteral("GPT-4o mini"), QString(), 0.15, 0.6},
    };
    return models;
}

const QList<AppSettings::Model> &AppSettings::deepgramModels()
{
    static const QList<Model> models = {
        {QStringLiteral("nova-3"), QStringLiteral("Nova-3"), QStringLiteral("le plus précis"), 0.0043, 0},
        {QStringLiteral("nova-2"), QStringLiteral("Nova-2"), QStringLiteral("ancien modèle"), 0.0043, 0},
    };
    return models;
}

// An id that is not in the table falls back to 0.0043 per minute. Each dictation counts as a
// quarter minute: 0.0043 × 0.25 × 1000 = 1.075 dollars.
double AppSettings::costPer1000Deepgram(const QString &id)
{
    double price = 0.0043;
    for (const Model &m : deepgramModels())
        if (m.id == id) {
            price = m.priceIn;
            break;
        }
    return price * 0.25 * 1000;
}

// Each dictation counts as 350 input and 80 output tokens: priceIn 0.1 and priceOut 0.4 give (35 +
// 32) / 1,000,000 × 1000 = 0.067 dollars. Free entries give 0, and an unknown id gives no value.
std::optional<double> AppSettings::costPer1000OpenRouter(const QString &id)
{
    for (const Model &m : openRouterModels())
        if (m.id == id)
            return (m.priceIn * 350 + m.priceOut * 80) / 1000000 * 1000;
    return std::nullopt;
}
