/*
 * Builds the French rewriting prompt for a dictated transcript, sends it as one chat-completions
 * request through OmbryAI::chat and decodes the first reply choice. instructions assembles the
 * system prompt from the language, the punctuation level, a tone line and the user's spelling
 * words. complete sends that prompt with the transcript and falls back to the transcript when the
 * reply has no choices. basicCleanup strips hesitations without any model, and alreadyClean
 * reports whether a transcript shows no fillers and no stuttered words. The tone hint is
 * process-wide state behind a mutex, which the three-argument instructions reads at every call.
 */
#include "engines/OpenRouter.h"

#include "engines/EngineError.h"
#include "engines/OmbryAI.h"
#include "model/TextUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

// Guards g_tone, so setToneHint and toneHint may run on different threads; toneHint copies the
// string out while the lock is held.
QMutex g_toneMutex;
// The tone line that the three-argument instructions puts in every prompt; it starts empty until
// setToneHint is called.
QString g_tone;

// A letter, or a combining mark that belongs to the letter before it.
bool isWordCharacter(char32_t c)
{
    // The apostrophe counts as a word character too, so an elided form such as "c'est" stays one
    // word when alreadyClean splits text.
    if (c == U'\'')
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace OpenRouter {

// Normal, and any value outside the three named levels, falls through the switch to the normal
// paragraph at the end.
QString punctuationParagraph(PunctuationLevel level)
{
    switch (level) {
    case PunctuationLevel::Light:
        return QStringLiteral("Ponctuation légère : garde la ponctuation déjà présente, n'ajoute pas de virgules, "
                              "de deux-points ni de points-virgules. Mets seulement un point à la fin de chaque "
                              "phrase qui n'en a pas.");
    case PunctuationLevel::Normal:
        break;
    case PunctuationLevel::Full:
        return QStringLiteral("Ponctuation complète et soignée : virgules, deux-points, points-virgules et "
                              "guillemets selon les règles.");
    }
    return QStringLiteral("Ponctuation normale : points, virgules et points d'interrogation là où ils sont "
                          "nécessaires.");
}

// About three tokens per input word plus 200 of headroom, capped at 4000: 100 words give 500, 1266
// words give 3998, and 1267 words or more give 4000 (3 × 1267 + 200 = 4001).
int maxTokens(const QString &text)
{
    return int(std::min<qsizetype>(3 * TextUtil::wordCount(text) + 200, 4000));
}

// Errors thrown by OmbryAI::chat propagate unchanged. A reply that is not an object with a
// "choices" array throws DecodingError, and so does any choice without an object "message" holding
// a string "content", even when only a later choice is malformed.
QCoro::Task<QString> complete(OmbryAI::Access access, QString system, QString text, QString model)
{
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("temperature"), 0.2},
        {QStringLiteral("max_tokens"), maxTokens(text)},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}}}},
    };
    const QByteArray reply = co_await OmbryAI::chat(access, body, 60, QStringLiteral("OpenRouter"));

    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    const QJsonValue choices = doc.object().value(QStringLiteral("choices"));
    if (!doc.isObject() || !choices.isArray())
        throw DecodingError(QStringLiteral("OpenRouter"));
    const QJsonArray list = choices.toArray();
    QString first;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Every choice must have the shape, as a strict decoder would demand.
        const QJsonValue message = list.at(i).toObject().value(QStringLiteral("message"));
        const QJsonValue content = message.toObject().value(QStringLiteral("content"));
        if (!list.at(i).isObject() || !message.isObject() || !content.isString())
            throw DecodingError(QStringLiteral("OpenRouter"));
        if (i == 0)
            first = content.toString();
    }
    // An empty choices list is not an error: the transcript comes back unchanged.
    if (list.isEmpty())
        co_return text;
    // Only the first choice's content is used; it passes through serviceText and is then trimmed.
    co_return TextUtil::trimmed(serviceText(first, QStringLiteral("OpenRouter")));
}

QString toneHint()
{
    QMutexLocker lock(&g_toneMutex);
    return g_tone;
}

void setToneHint(const QString &tone)
{
    QMutexLocker lock(&g_toneMutex);
    g_tone = tone;
}

// Reads the shared tone hint at each call, so a setToneHint made between two prompts changes only
// the second one.
QString instructions(const QString &language, const QStringList &words, PunctuationLevel punctuation)
{
    return instructions(language, words, punctuation, toneHint());
}

QString instructions(const QString &language, const QStringList &words, PunctuationLevel punctuation,
                     const QString &tone)
{
    // The tone goes in as its own line even when it is empty, which then leaves a blank line after
    // the punctuation paragraph.
    QStringList lines{
        QStringLiteral("Tu reçois la transcription brute d'une dictée vocale. Réécris-la proprement en ") + language
            + QStringLiteral(" :"),
        QStringLiteral("supprime les hésitations et mots parasites (euh, hum, ben, bah, genre…), les répétitions et "
                       "faux départs,"),
        QStringLiteral("ajoute la ponctuation et les majuscules, corrige l'orthographe et la grammaire."),
        punctuationParagraph(punctuation),
        tone,
        QStringLiteral("Garde tous les mots et toutes les idées de l'auteur, dans son ton : ne résume pas, ne "
                       "raccourcis pas,"),
        QStringLiteral("ne reformule pas ce qui est déjà correct. Retire seulement les hésitations."),
        QStringLiteral("N'ajoute rien, ne réponds pas aux questions du texte, ne commente pas. Renvoie uniquement le "
                       "texte final."),
    };
    // Only words that are not blank after trimming are listed, each kept as given; when none
    // remain, the spelling line is left out.
    QStringList selected;
    for (const QString &word : words) {
        if (!TextUtil::trimmedBlanks(word).isEmpty())
            selected.append(word);
    }
    if (!selected.isEmpty())
        lines.append(QStringLiteral("Orthographe à respecter pour ces mots : ") + selected.join(QStringLiteral(", "))
                     + QLatin1Char('.'));
    return lines.join(QLatin1Char('\n'));
}

// Works without a model: it removes hesitation words, narrows runs of spaces, trims blanks and
// upper-cases the first grapheme.
QString basicCleanup(const QString &text)
{
    // Case-insensitive and whole words only (no letter on either side), with one optional comma or
    // period and any whitespace after it: "Euh, je pense" becomes "je pense", while "heureux" is
    // left untouched.
    static const QRegularExpression hesitation(
        QStringLiteral("(?i)(?<![\\p{L}])(euh+|heu+|hum+|hmm+|bah|ben)(?![\\p{L}])[,.]?\\s*"),
        QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.remove(hesitation);

    // One left-to-right pass: three blanks become two, four become two.
    QString single;
    single.reserve(out.size());
    for (qsizetype i = 0; i < out.size(); ++i) {
        single.append(out.at(i));
        // On a space followed by another space, the second one is skipped, so a run of n spaces
        // keeps n/2 rounded up: two give one, five give three. Tabs are not touched.
        if (out.at(i) == QLatin1Char(' ') && i + 1 < out.size() && out.at(i + 1) == QLatin1Char(' '))
            ++i;
    }
    out = TextUtil::trimmedBlanks(single);
    if (out.isEmpty())
        return out;

    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, out);
    // The whole first grapheme cluster is upper-cased, so a letter written with a combining accent
    // keeps its mark. The max with 1 covers a negative result from the finder.
    const qsizetype end = std::max<qsizetype>(finder.toNextBoundary(), 1);
    return out.left(end).toUpper() + out.mid(end);
}

bool alreadyClean(const QString &transcript)
{
    static const char *const fillers[] = {
        " euh", " heu", " hum", " hmm", " bah ", " ben ", " genre ", " tu vois", " tu sais", " en mode ", " bref ",
        " du coup du coup", " enfin je veux dire", " c'est-à-dire que", " voilà voilà", " quoi.",
    };
    // Case and curly apostrophes are normalised before matching. Spaces are added at both ends so
    // that a filler at the very start or end still matches its leading or trailing space.
    QString text = transcript.toLower();
    text.replace(QChar(0x2019), QLatin1Char('\''));
    text = QLatin1Char(' ') + text + QLatin1Char(' ');
    for (const char *filler : fillers) {
        if (text.contains(QString::fromUtf8(filler)))
            return false;
    }

    QStringList words;
    QString current;
    const QList<uint> codes = text.toUcs4();
    // Walks UCS-4 code points, so characters outside the basic plane are not split; each run of
    // isWordCharacter code points becomes one word.
    for (const uint c : codes) {
        if (isWordCharacter(char32_t(c))) {
            current.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1));
        } else if (!current.isEmpty()) {
            words.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        words.append(current);

    // A word repeated right after itself (compared with TextUtil::sameText) counts as a stutter
    // unless it is one character long or is "nous" or "vous": "je je" returns false, while "a a"
    // and "nous nous" do not.
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (TextUtil::sameText(word, words.at(i - 1)) && TextUtil::characterCount(word) > 1 && word != QLatin1String("nous")
            && word != QLatin1String("vous"))
            return false;
    }
    return true;
}

} // namespace OpenRouter
