/*
 * Transcribes, cleans or translates a WAV recording with a Gemini model reached through
 * OmbryAI::chat. Each entry point builds a French system prompt, and chatBody wraps it with the
 * base64 audio. modelText reads the reply, checks the chat shape and applies serviceText. The
 * clean and translate calls ask for a JSON object, cut the text to its outer braces with jsonCut
 * and decode two fields with decodePair; translation falls back to field() when that JSON does not
 * parse. Plain transcription on the hosted route splits long audio into slices and transcribes
 * them one by one.
 */
#include "engines/GeminiSpeech.h"

#include "audio/AudioRecorder.h"
#include "engines/EngineError.h"
#include "engines/Hallucination.h"
#include "engines/OmbryAI.h"
#include "engines/Services.h"
#include "core/Log.h"
#include "model/ServiceText.h"
#include "model/TextUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

const QString kLabel = QStringLiteral("Gemini");

// The model text of a chat reply: "choices"[0]."message"."content"; "" when there is
// no choice or no content. A reply of another shape fails.
QString modelText(const QByteArray &reply)
{
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    const QJsonValue choices = doc.object().value(QStringLiteral("choices"));
    if (!doc.isObject() || !choices.isArray())
        throw DecodingError(kLabel);
    const QJsonArray list = choices.toArray();
    QString first;
    // Every choice is checked, not only the first, so one malformed choice anywhere fails the
    // whole reply.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonValue message = list.at(i).toObject().value(QStringLiteral("message"));
        if (!list.at(i).isObject() || !message.isObject())
            throw DecodingError(kLabel);
        const QJsonValue content = message.toObject().value(QStringLiteral("content"));
        // Content may be null or absent, which gives "" through toString(); a number or an object
        // fails.
        if (!content.isString() && !content.isNull() && !content.isUndefined())
            throw DecodingError(kLabel);
        if (i == 0)
            first = content.toString();
    }
    // The cap and cleaning apply to the first choice's text, and an empty choices array gives "".
    return serviceText(first, kLabel);
}

// An object whose members `a` and `b` are strings, null or absent.
std::optional<std::pair<QString, QString>> decodePair(const QString &text, const QString &a, const QString &b)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Invalid JSON or a non-object gives nullopt instead of throwing, so each caller picks its own
    // fallback.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    for (const QString &name : {a, b}) {
        const QJsonValue v = object.value(name);
        if (!v.isString() && !v.isNull() && !v.isUndefined())
            return std::nullopt;
    }
    // Both values are cleaned and then trimmed; a null or absent member gives "".
    return std::make_pair(TextUtil::trimmed(ServiceText::cleaned(object.value(a).toString())),
                          TextUtil::trimmed(ServiceText::cleaned(object.value(b).toString())));
}

} // namespace

namespace GeminiSpeech {

QString wordLine(const QStringList &words)
{
    QStringList selected;
    for (const QString &word : words) {
        // Blank words are dropped, but the words kept are written untrimmed. Example: {"Qt", " ",
        // "QCoro"} gives a line ending in "ainsi : Qt, QCoro.".
        if (!TextUtil::trimmedSpaces(word).isEmpty())
            selected << word;
    }
    // With no words left the result is "", so the prompts carry no word line.
    if (selected.isEmpty())
        return {};
    return QStringLiteral("\nMots à reconnaître et à écrire ainsi : ") + selected.join(QStringLiteral(", "))
        + QLatin1Char('.');
}

QString transcribePrompt(const QString &language, const QStringList &words)
{
    return QStringLiteral("Transcris exactement cet enregistrement en ") + language
        + QStringLiteral(", mot pour mot, avec la ponctuation.\n"
                         "N'invente rien ; si l'audio est vide ou inaudible, renvoie une chaîne vide. "
                         "Renvoie uniquement la transcription.")
        + wordLine(words);
}

QString cleanPrompt(const QString &language, const QStringList &words, const QString &tone,
                    const QString &punctuation)
{
    return QStringLiteral("Tu entends une dictée vocale en ") + language + QStringLiteral(".\n")
        + QStringLiteral("1) \"raw\" : transcris exactement ce qui est dit, mot pour mot.\n")
        + QStringLiteral("2) \"clean\" : la même chose écrite proprement en ") + language
        + QStringLiteral(" : sans hésitations ni mots parasites (euh, ben, genre…),\n")
        + QStringLiteral("sans répétitions ni faux départs, avec l'orthographe, la grammaire et les majuscules justes. ")
        + punctuation + QLatin1Char(' ') + tone + QLatin1Char('\n')
        + QStringLiteral("Garde tous les mots et toutes les idées, dans le ton de l'auteur ; ne résume pas, n'ajoute rien,\n")
        + QStringLiteral("ne réponds pas aux questions dictées. Garde l'argot et les abréviations.\n")
        + QStringLiteral("Si l'audio est vide ou inaudible, renvoie des chaînes vides.\n")
        + QStringLiteral("Réponds uniquement en JSON : {\"raw\": \"...\", \"clean\": \"...\"}") + wordLine(words);
}

QString translatePrompt(const QString &context)
{
    // An empty context is written as "aucun", so the context sentence never ends with nothing.
    return QStringLiteral("Tu entends un extrait d'appel en anglais, souvent avec un accent britannique "
                          "(argot et expressions comprises).\n"
                          "1) Transcris exactement ce qui est dit, mot pour mot, en anglais, avec la ponctuation.\n"
                          "2) Traduis-le en français naturel et fidèle, en gardant le sens des expressions "
                          "(pas mot à mot).\n"
                          "Contexte des phrases précédentes, pour t'aider à comprendre : ")
        + (context.isEmpty() ? QStringLiteral("aucun") : context)
        + QStringLiteral("\nSi l'extrait est inaudible ou ne contient pas de parole, renvoie des chaînes vides.\n"
                         "Réponds uniquement en JSON : {\"en\": \"...\", \"fr\": \"...\"}");
}

QJsonObject chatBody(const QString &system, const QByteArray &wav, bool jsonReply)
{
    // The whole WAV, header included, travels as base64 text inside the JSON body.
    const QJsonObject audio{
        {QStringLiteral("type"), QStringLiteral("input_audio")},
        {QStringLiteral("input_audio"),
         QJsonObject{{QStringLiteral("data"), QString::fromLatin1(wav.toBase64())},
                     {QStringLiteral("format"), QStringLiteral("wav")}}},
    };
    QJsonObject body{
        {QStringLiteral("model"), QString::fromLatin1(kModel)},
        {QStringLiteral("temperature"), 0},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("content"), QJsonArray{audio}}}}},
    };
    // Only the clean and translate calls set this; plain transcription expects free text.
    if (jsonReply)
        body.insert(QStringLiteral("response_format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}});
    return body;
}

QString jsonCut(const QString &text)
{
    const qsizetype open = text.indexOf(QLatin1Char('{'));
    const qsizetype close = text.lastIndexOf(QLatin1Char('}'));
    // Without a brace pair in order, the text is returned whole and the decoder rejects it.
    // Example: 'Voici {"raw": "a"} merci' gives '{"raw": "a"}'.
    if (open < 0 || close < 0 || close < open)
        return text;
    return text.mid(open, close - open + 1);
}

QCoro::Task<QString> transcribe(OmbryAI::Access access, QByteArray wav, QString language, QStringList words)
{
    // Slicing applies only on the hosted route, never when the user's own key is in use.
    const bool hostedRoute = !OmbryAI::usesOwnKey(access) && Services::hosted().has_value();
    // The first 44 bytes are taken as the WAV header, and the route splits only when the PCM after
    // them is longer than one slice of kSliceBytes.
    if (hostedRoute && wav.size() >= kSliceBytes + 45) {
        const QByteArray pcm = wav.mid(44);
        QStringList texts;
        for (qsizetype at = 0; at < pcm.size(); at += kSliceBytes) {
            // Each slice is rewrapped as a WAV and transcribed by a recursive call, in order and
            // one after the other. Example: PCM of two and a half slices makes three calls; empty
            // texts are dropped and the rest are joined with spaces.
            const QByteArray slice = AudioRecorder::wav(pcm.mid(at, kSliceBytes));
            const QString text = co_await transcribe(access, slice, language, words);
            if (!text.isEmpty())
                texts << text;
        }
        co_return texts.join(QLatin1Char(' '));
    }
    const QByteArray reply =
        co_await OmbryAI::chat(access, chatBody(transcribePrompt(language, words), wav, false), 30, kLabel);
    const QString text = TextUtil::trimmed(modelText(reply));
    // Hallucination::clean may strip an invented phrase; the log line records only that something
    // was removed, not the text itself.
    const QString cleaned = Hallucination::clean(text);
    if (cleaned != text)
        Log::write(QStringLiteral("transcription: phrase inventée retirée"));
    co_return cleaned;
}

QCoro::Task<Cleaned> transcribeAndClean(OmbryAI::Access access, QByteArray wav, QString language, QStringList words,
                                        QString tone, QString punctuation)
{
    const QByteArray reply = co_await OmbryAI::chat(
        access, chatBody(cleanPrompt(language, words, tone, punctuation), wav, true), 20, kLabel);
    // A reply that is not such an object, even after cutting, fails as unreadable; unlike
    // translation, there is no field-by-field fallback here.
    const auto pair = decodePair(jsonCut(modelText(reply)), QStringLiteral("raw"), QStringLiteral("clean"));
    if (!pair)
        throw DecodingError(kLabel);
    co_return Cleaned{pair->first, pair->second};
}

QCoro::Task<Translated> transcribeAndTranslate(OmbryAI::Access access, QByteArray wav, QString context)
{
    const QByteArray reply =
        co_await OmbryAI::chat(access, chatBody(translatePrompt(context), wav, true), 20, kLabel);
    const QString kept = jsonCut(modelText(reply));
    if (const auto pair = decodePair(kept, QStringLiteral("en"), QStringLiteral("fr")))
        co_return Translated{pair->first, pair->second};
    // A reply whose JSON does not parse, such as one cut off in the middle of a string, is scanned
    // field by field, and a field that is not found gives "".
    co_return Translated{field(QStringLiteral("en"), kept), field(QStringLiteral("fr"), kept)};
}

QString field(const QString &name, const QString &text)
{
    // The pattern finds the quoted name, a colon and the opening quote of its value, with spaces
    // allowed around the colon; only the first match is used.
    const QRegularExpression pattern(QLatin1Char('"') + QRegularExpression::escape(name)
                                     + QStringLiteral("\"\\s*:\\s*\""));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    QString value;
    bool escaped = false;
    for (qsizetype i = match.capturedEnd(); i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (escaped) {
            // After a backslash, the letter n becomes a newline and any other character is kept as
            // it is, so an escaped quote gives a quote and a doubled backslash gives one
            // backslash.
            value += c == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : c;
            escaped = false;
        } else if (c == QLatin1Char('\\')) {
            escaped = true;
        } else if (c == QLatin1Char('"')) {
            // An unescaped quote ends the value; without one, the value runs to the end of the
            // text.
            break;
        } else {
            value += c;
        }
    }
    return TextUtil::trimmed(value);
}

} // namespace GeminiSpeech
