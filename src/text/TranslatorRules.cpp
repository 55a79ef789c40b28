#include "text/Translator.h"

#include "platform/LanguageDetection.h"

#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace Translator {

const QList<QPair<QString, QString>> &codes()
{
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("anglais"), QStringLiteral("en")},
        {QStringLiteral("français"), QStringLiteral("fr")},
        {QStringLiteral("espagnol"), QStringLiteral("es")},
        {QStringLiteral("allemand"), QStringLiteral("de")},
        {QStringLiteral("italien"), QStringLiteral("it")},
        {QStringLiteral("portugais"), QStringLiteral("pt")},
        {QStringLiteral("néerlandais"), QStringLiteral("nl")},
        {QStringLiteral("japonais"), QStringLiteral("ja")},
        {QStringLiteral("chinois"), QStringLiteral("zh-Hans")},
    };
    return table;
}

namespace {

// Up to this many words, the recogniser often takes French for English ("Bon
// week-end !", "Cool, on se voit au brunch").
constexpr qsizetype kShortWords = 8;

// French words that English does not use, and English words that French does not
// use; words both use ("on", "a", "super", "week-end") are in neither.
const QSet<QString> &frenchWords()
{
    static const QSet<QString> words = {
        u"le"_s, u"la"_s, u"les"_s, u"l"_s, u"un"_s, u"une"_s, u"des"_s, u"du"_s, u"de"_s, u"d"_s, u"au"_s,
        u"aux"_s, u"je"_s, u"j"_s, u"tu"_s, u"il"_s, u"elle"_s, u"nous"_s, u"vous"_s, u"ils"_s, u"elles"_s,
        u"se"_s, u"ce"_s, u"c"_s, u"ça"_s, u"est"_s, u"et"_s, u"ou"_s, u"pour"_s, u"avec"_s, u"dans"_s,
        u"sur"_s, u"mais"_s, u"pas"_s, u"ne"_s, u"n"_s, u"qui"_s, u"que"_s, u"qu"_s, u"mon"_s, u"ma"_s, u"mes"_s,
        u"ton"_s, u"ta"_s, u"tes"_s, u"son"_s, u"sa"_s, u"ses"_s, u"bon"_s, u"bonne"_s, u"bons"_s, u"bonnes"_s,
        u"merci"_s, u"oui"_s, u"non"_s, u"bien"_s, u"suis"_s, u"es"_s, u"sont"_s, u"ai"_s, u"as"_s, u"avez"_s,
        u"ont"_s, u"cette"_s, u"ces"_s, u"moi"_s, u"toi"_s, u"lui"_s, u"chez"_s, u"demain"_s, u"hier"_s,
        u"salut"_s, u"bonjour"_s, u"bonsoir"_s, u"alors"_s, u"donc"_s, u"aussi"_s, u"tout"_s, u"tous"_s,
        u"toute"_s, u"voit"_s, u"fait"_s, u"faire"_s, u"m"_s};
    return words;
}

const QSet<QString> &englishWords()
{
    static const QSet<QString> words = {
        u"the"_s, u"an"_s, u"is"_s, u"are"_s, u"was"_s, u"were"_s, u"be"_s, u"been"_s, u"you"_s, u"your"_s,
        u"i"_s, u"it"_s, u"its"_s, u"to"_s, u"of"_s, u"and"_s, u"have"_s, u"has"_s, u"had"_s, u"do"_s,
        u"does"_s, u"did"_s, u"not"_s, u"yes"_s, u"this"_s, u"that"_s, u"with"_s, u"for"_s, u"from"_s, u"at"_s,
        u"by"_s, u"my"_s, u"me"_s, u"we"_s, u"they"_s, u"he"_s, u"she"_s, u"his"_s, u"her"_s, u"our"_s,
        u"will"_s, u"would"_s, u"can"_s, u"could"_s, u"should"_s, u"good"_s, u"nice"_s, u"thanks"_s,
        u"thank"_s, u"please"_s, u"hello"_s, u"hi"_s, u"happy"_s, u"see"_s, u"tomorrow"_s, u"today"_s,
        u"what"_s, u"how"_s, u"why"_s, u"when"_s, u"where"_s, u"who"_s, u"just"_s, u"all"_s, u"so"_s,
        u"but"_s, u"if"_s, u"there"_s, u"here"_s, u"get"_s, u"got"_s, u"lot"_s, u"very"_s, u"much"_s,
        u"love"_s, u"great"_s, u"morning"_s, u"night"_s, u"everyone"_s, u"time"_s, u"leave"_s};
    return words;
}

// Whether a short text reads as French by its words: more French words than
// English ones, a letter of French's own (é, ç, œ…) counting as one.
bool readsFrench(const QString &text)
{
    static const QRegularExpression split(QStringLiteral("[^\\p{L}]+"));
    const QStringList words = text.toLower().split(split, Qt::SkipEmptyParts);
    if (words.isEmpty() || words.size() > kShortWords)
        return false;
    static const QRegularExpression ownLetters(QStringLiteral("[éèêëàâçîïôûùüÿœæ]"));
    int french = 0;
    int english = 0;
    for (const QString &word : words) {
        if (frenchWords().contains(word) || ownLetters.match(word).hasMatch())
            ++french;
        else if (englishWords().contains(word))
            ++english;
    }
    return french > english;
}

} // namespace

std::optional<QString> detect(const QString &text)
{
    // French, the user's language, is the prior: short French is often taken for
    // another language without it.
    std::optional<QString> code = LanguageDetection::dominantLanguage(text, QStringLiteral("fr"));
    // Even with it, a few French words still come out as English or as nothing.
    if ((!code || *code == QLatin1String("en")) && readsFrench(text))
        code = QStringLiteral("fr");
    if (!code)
        return std::nullopt;
    if (*code == QLatin1String("zh-Hant"))
        return QStringLiteral("chinois");
    for (const auto &[name, language] : codes())
        if (language == *code)
            return name;
    return std::nullopt;
}

QString resolvedTarget(const QString &text, const QString &target, bool autoReverse)
{
    if (!autoReverse)
        return target;
    const std::optional<QString> detected = detect(text);
    if (detected && *detected == target)
        return target == QStringLiteral("français") ? QStringLiteral("anglais") : QStringLiteral("français");
    return target;
}

QString systemPrompt(const QString &target)
{
    return QStringLiteral("Traduis ce texte en ") + target
           + QStringLiteral(".\nTraduis de façon naturelle, comme l'écrirait quelqu'un dont c'est la langue maternelle : "
                            "garde le ton\n(familier reste familier, l'argot devient de l'argot équivalent), les emojis, "
                            "les noms propres, les liens\net la mise en forme. Renvoie uniquement la traduction, sans "
                            "guillemets ni commentaire.");
}

QString cloudModel(const TextSettings &settings)
{
    return settings.rewriteEngine == RewriteEngine::OpenRouter ? settings.openRouterModel
                                                               : QStringLiteral("google/gemini-2.5-flash-lite");
}

} // namespace Translator
