// The parts of the corrector that need no engine: prompts, filtering, applying
// suggestions, the guard and the finishing pass.
#include "text/Corrector.h"

#include "engines/OpenRouter.h"
#include "model/TextUtil.h"
#include "text/Chars.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Corrector {

namespace {

// Words of `text` split at every character that is not a letter.
QStringList letterWords(const QString &text)
{
    QStringList words;
    QString current;
    // Steps by grapheme clusters and tests only each cluster's first code point, so a letter with
    // combining accents stays inside one word. Example: "jsp, mdr" gives "jsp" and "mdr".
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        const QString cluster = text.mid(from, next - from);
        if (Chars::isLetter(Chars::firstCodePoint(cluster))) {
            current += cluster;
        } else if (!current.isEmpty()) {
            words.append(current);
            current.clear();
        }
        from = next;
    }
    if (!current.isEmpty())
        words.append(current);
    return words;
}

QString trimmedBlanksAtEnd(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0) {
        const char32_t c = text.at(end - 1).unicode();
        // Stops at the first character that is not a blank, and also at a line break, so line
        // breaks at the end survive.
        if (!TextUtil::isWhiteSpace(c) || TextUtil::isLineBreak(c))
            break;
        --end;
    }
    return text.left(end);
}

bool endsSentence(QChar c)
{
    // A full stop, "!", "?" or the single ellipsis character.
    return c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?') || c == QChar(0x2026);
}

// The words of the last sentence of `text`, lower-cased, apostrophes straight,
// split at blanks; a comma is a word of its own.
QStringList lastSentenceWords(const QString &text)
{
    QString s = text.toLower();
    s.replace(QChar(0x2019), QLatin1Char('\''));
    qsizetype end = s.size();
    // Skips final marks and blanks, so "Tu viens ?" is read as "tu viens" and the sentence before
    // the last mark is not taken for an empty one.
    while (end > 0 && (endsSentence(s.at(end - 1)) || s.at(end - 1).isSpace()))
        --end;
    qsizetype start = end;
    // The sentence starts after the previous end mark or line break, or at the start of the text.
    while (start > 0 && !endsSentence(s.at(start - 1)) && !TextUtil::isLineBreak(s.at(start - 1).unicode()))
        --start;
    QString sentence = s.mid(start, end - start);
    sentence.replace(QLatin1Char(','), QStringLiteral(" , "));
    static const QRegularExpression blanks(QStringLiteral("[\\s«»\"“”()\\[\\]]+"));
    QStringList words = sentence.split(blanks, Qt::SkipEmptyParts);
    // Drops a leading dialogue dash, plain or long, so the first real word heads the sentence.
    while (!words.isEmpty() && (words.first() == QLatin1String("-") || words.first() == QChar(0x2014)))
        words.removeFirst();
    return words;
}

} // namespace

bool isQuestionInForm(const QString &text)
{
    static const QSet<QString> leading = {u"et"_s, u"mais"_s, u"alors"_s, u"donc"_s, u"bon"_s, u"ok"_s, u"dis"_s,
                                          u"dites"_s, u"sinon"_s, u"puis"_s};
    static const QSet<QString> prepositions = {u"à"_s, u"de"_s, u"pour"_s, u"avec"_s, u"depuis"_s, u"par"_s,
                                               u"en"_s, u"chez"_s, u"sur"_s, u"dans"_s, u"vers"_s, u"jusqu'à"_s};
    // At the head, these make a question ("Où tu vas"); "quand", "que" and
    // "quel" also open statements and exclamations ("Quand tu pars, …", "Quelle
    // belle journée") and count only with an inversion or "est-ce".
    static const QSet<QString> askingAlone = {u"pourquoi"_s, u"comment"_s, u"combien"_s, u"où"_s, u"qui"_s,
                                              u"quoi"_s};
    static const QSet<QString> asking = {u"quand"_s, u"que"_s, u"qu'"_s, u"quel"_s, u"quelle"_s, u"quels"_s,
                                         u"quelles"_s, u"lequel"_s, u"laquelle"_s, u"lesquels"_s, u"lesquelles"_s};
    // Literary inversion after these adverbs is a statement ("Peut-être viendra-t-il").
    static const QSet<QString> statementInversion = {u"peut-être"_s, u"sans"_s, u"aussi"_s, u"ainsi"_s,
                                                     u"encore"_s, u"à"_s, u"rarement"_s, u"du"_s};
    // Verbs whose "-vous"/"-nous" is a subject, never an imperative's object.
    static const QSet<QString> askingWithYou = {
        u"pouvez"_s, u"voulez"_s, u"avez"_s, u"êtes"_s, u"savez"_s, u"devez"_s, u"allez"_s, u"connaissez"_s,
        u"croyez"_s, u"pensez"_s, u"aimez"_s, u"préférez"_s, u"souhaitez"_s, u"comptez"_s, u"venez"_s,
        u"voyez"_s, u"serez"_s, u"aurez"_s, u"pourrez"_s, u"viendrez"_s, u"ferez"_s, u"irez"_s, u"voudrez"_s,
        u"devrez"_s, u"saurez"_s, u"pouvons"_s, u"voulons"_s, u"avons"_s, u"sommes"_s, u"savons"_s, u"devons"_s,
        u"allons"_s, u"serons"_s, u"aurons"_s, u"pourrons"_s, u"irons"_s, u"ferons"_s};
    static const QRegularExpression inverted(QStringLiteral("^\\p{L}+(?:-t)?-(?:je|tu|il|elle|on|ils|elles|ce)$"));
    static const QRegularExpression invertedYou(QStringLiteral("^(\\p{L}+)-(?:nous|vous)$"));

    QStringList words = lastSentenceWords(text);
    // A closing "n'est-ce pas" makes a question, whatever comes before it.
    if (words.size() >= 2 && words.at(words.size() - 2) == QLatin1String("n'est-ce") && words.last() == QLatin1String("pas"))
        return true;
    // Leading fillers and commas are skipped: "Et, pourquoi tu pars" is read from "pourquoi".
    while (!words.isEmpty() && (leading.contains(words.first()) || words.first() == QLatin1String(",")))
        words.removeFirst();
    if (words.isEmpty())
        return false;
    const QString joined = words.join(QLatin1Char(' '));
    if (joined.startsWith(QLatin1String("est-ce qu")) || joined.startsWith(QLatin1String("est ce qu")))
        return true;

    // After an interrogative word, "-vous" is a subject whatever the verb
    // ("Quand partez-vous"): no imperative follows one.
    const auto isInversion = [&](const QString &word, bool asked) {
        if (inverted.match(word).hasMatch())
            return true;
        const QRegularExpressionMatch you = invertedYou.match(word);
        return you.hasMatch()
               && (asked || askingWithYou.contains(you.captured(1)) || you.captured(1).endsWith(QLatin1String("iez"))
                   || you.captured(1).endsWith(QLatin1String("ions")));
    };
    // The head of the sentence, up to its first comma: an inversion after a comma
    // is an incise ("…, dit-il").
    const qsizetype comma = words.indexOf(QStringLiteral(","));
    const QStringList head = words.mid(0, comma < 0 ? words.size() : comma);
    // Looks at no more than four head words from `from`. A start past 0 means an interrogative
    // word came before, which lets any "-vous" count.
    const auto invertedNear = [&](qsizetype from) {
        for (qsizetype i = from; i < head.size() && i < from + 4; ++i)
            if (isInversion(head.at(i), from > 0) || head.at(i).startsWith(QLatin1String("est-ce")))
                return true;
        return false;
    };

    qsizetype at = 0;
    // Skips one leading preposition. Example: "À quelle heure est-il venu" reads "quelle" as
    // first, then finds "est-il" within reach.
    if (prepositions.contains(head.value(0)) && head.size() > 1)
        at = 1;
    QString first = head.value(at);
    // "d'où" and "jusqu'où" are reduced to "où".
    if (first.startsWith(QLatin1String("d'")) || first.startsWith(QLatin1String("jusqu'")))
        first = first.mid(first.indexOf(QLatin1Char('\'')) + 1);
    if (first.startsWith(QLatin1String("qu'")) && first != QLatin1String("qu'")) {
        if (first.startsWith(QLatin1String("qu'est-ce")))
            return true;
        // Any other "qu'…" is read as "qu'", so "Qu'il vienne" counts only with an inversion, and
        // there is none.
        first = QStringLiteral("qu'");
    }
    if (askingAlone.contains(first)) {
        // "Où que tu ailles, …", "Quoi qu'il arrive, …": concessive, not a question.
        const QString next = head.value(at + 1);
        return !(next == QLatin1String("que") || next.startsWith(QLatin1String("qu'"))) || invertedNear(at + 1);
    }
    if (asking.contains(first))
        return invertedNear(at + 1) || (at > 0 && first != QLatin1String("que") && first != QLatin1String("qu'"));
    // Checks the very first word, not the one after a preposition, so "Peut-être viendra-t-il" is
    // a statement.
    if (statementInversion.contains(words.first()))
        return false;
    // "Pouvez-vous…", "Votre frère vient-il…", "Y a-t-il…".
    return invertedNear(0);
}

QString instructions(const QString &language, const QStringList &words, CorrectionScope scope,
                     PunctuationLevel punctuation)
{
    QStringList fix;
    QStringList keep;
    // Each of the four bits sends its area either to the list to correct or to the list to leave
    // alone, with wording suited to each list.
    const auto sort = [&](qint64 bit, const char *whenSet, const char *whenClear) {
        if (scope.contains(bit))
            fix.append(QString::fromUtf8(whenSet));
        else
            keep.append(QString::fromUtf8(whenClear));
    };
    sort(1, "l'orthographe", "l'orthographe des mots");
    sort(2, "la grammaire, la conjugaison et les accords", "la grammaire");
    sort(4, "la ponctuation", "la ponctuation exactement telle quelle");
    sort(8, "les majuscules et les espaces", "les majuscules et les espaces");

    QString prompt = QStringLiteral("Corrige ce texte en ") + language + QStringLiteral(". Corrige uniquement : ")
                     + fix.join(QStringLiteral(", ")) + QStringLiteral(".");
    if (!keep.isEmpty())
        prompt += QStringLiteral(" Ne touche pas à : ") + keep.join(QStringLiteral(", ")) + QStringLiteral(".");
    if (scope.contains(CorrectionScope::punctuation))
        prompt += QLatin1Char(' ') + OpenRouter::punctuationParagraph(punctuation);
    if (scope.contains(CorrectionScope::style))
        prompt += QStringLiteral(" Tu peux rendre les phrases un peu plus fluides, sans changer le sens ni le ton.");
    else
        prompt += QStringLiteral(" Ne change ni le sens, ni le ton, ni la structure, ni les mots justes. Ne reformule pas.");
    prompt += QStringLiteral(
        "\nGarde tels quels les abréviations, le langage familier et l'argot (jsp, mdr, ptdr, tkt, stp…),\n"
        "les noms propres et les mots que tu ne connais pas. Ne change pas le type de phrase (n'ajoute pas de « ? »).\n"
        "Ne raccourcis pas, n'ajoute rien, garde les retours à la ligne.\n"
        "Renvoie uniquement le texte corrigé, sans guillemets ni commentaire.");
    QStringList listed;
    // Blank entries are dropped, so the spelling line appears only when there is a real word to
    // list.
    for (const QString &word : words)
        if (!TextUtil::trimmedBlanks(word).isEmpty())
            listed.append(word);
    if (!listed.isEmpty())
        prompt += QStringLiteral("\nOrthographe à respecter pour ces mots : ") + listed.join(QStringLiteral(", "))
                  + QStringLiteral(".");
    return prompt;
}

QString guardChanges(const QString &original, const QString &corrected)
{
    QString result = TextUtil::trimmed(corrected);

    // Short lower-case words the model wrote in capitals ("jsp" → "JSP") come back.
    QStringList shortWords;
    QSet<QString> seen;
    // Collects each distinct lower-case word of fewer than six characters, counted by
    // TextUtil::characterCount. Example: original "jsp mdr", reply "JSP, MDR" gives "jsp, mdr".
    for (const QString &word : letterWords(original)) {
        if (TextUtil::characterCount(word) >= 6 || word != word.toLower() || seen.contains(word))
            continue;
        seen.insert(word);
        shortWords.append(word);
    }
    for (const QString &word : std::as_const(shortWords)) {
        // One-letter words are left alone, so an "A" or "Y" that opens a sentence is not lowered.
        if (TextUtil::characterCount(word) < 2)
            continue;
        const QString upper = word.toUpper();
        if (!result.contains(upper))
            continue; // nothing to undo: spare the pattern
        // The look-arounds keep the match whole-word, so the capitals inside a longer capitalised
        // word stay as they are.
        const QRegularExpression pattern(QStringLiteral("(?<![\\p{L}])") + QRegularExpression::escape(upper)
                                         + QStringLiteral("(?![\\p{L}])"));
        if (!pattern.isValid())
            continue;
        result.replace(pattern, word);
    }

    // An empty reply invents nothing, not even the original's question mark.
    if (result.isEmpty())
        return result;
    const QString trimmedOriginal = TextUtil::trimmed(original);
    const QChar question = QLatin1Char('?');
    // A question by its form keeps the mark the model gave it, and gets one when
    // the original had none of its own ("Est-ce que vous pouvez…").
    const bool asked = trimmedOriginal.endsWith(question)
                       || (isQuestionInForm(trimmedOriginal)
                           && (trimmedOriginal.isEmpty() || !endsSentence(trimmedOriginal.back())
                               || trimmedOriginal.endsWith(QLatin1Char('.'))));
    // A statement must not become a question…
    if (result.endsWith(question) && !asked) {
        // Example: original "Tu viens.", reply "Tu viens ?" gives "Tu viens" once trailing blanks
        // are gone, then "Tu viens.".
        result.chop(1);
        result = trimmedBlanksAtEnd(result);
        if (result.isEmpty() || !endsSentence(result.back()))
            result += QLatin1Char('.');
    }
    // …nor a question a statement: its own final mark gives way to the question mark.
    if (asked && !result.endsWith(question)) {
        // Strips every final mark and space before adding " ?", so "Tu viens." becomes "Tu viens
        // ?", never "Tu viens. ?".
        qsizetype end = result.size();
        while (end > 0 && (endsSentence(result.at(end - 1)) || result.at(end - 1) == QLatin1Char(' ')))
            --end;
        result = result.left(end) + QStringLiteral(" ?");
    }
    return result;
}

QString finish(const QString &text, CorrectionScope scope)
{
    QString result = TextUtil::trimmed(text);
    if (result.isEmpty())
        return result;
    if (scope.contains(CorrectionScope::typography)) {
        const char32_t first = Chars::firstCodePoint(result);
        if (Chars::isLetter(first) && Chars::isLower(first)) {
            // A code point outside the BMP takes two UTF-16 units, so exactly those units are
            // replaced by its capital.
            const qsizetype width = QChar::requiresSurrogates(first) ? 2 : 1;
            result = QString::fromUcs4(&first, 1).toUpper() + result.mid(width);
        }
    }
    if (scope.contains(CorrectionScope::punctuation)) {
        const char32_t last = Chars::lastCluster(result);
        // A mark is added only when Chars::lastCluster reports a letter or digit, so text ending
        // in ")", "…" or any existing mark is left as is.
        if (Chars::isLetter(last) || Chars::isNumeric(last))
            result += isQuestionInForm(result) ? QStringLiteral(" ?") : QStringLiteral(".");
    }
    return result;
}

QList<LanguageTool::Match> keepMatches(const QList<LanguageTool::Match> &matches, const QStringList &words,
                                       CorrectionScope scope, PunctuationLevel punctuation)
{
    // The comparison ignores case and uses the whole flagged text, so a multi-word finding is
    // dropped only when that exact phrase is listed.
    QSet<QString> dictionary;
    for (const QString &word : words)
        dictionary.insert(word.toLower());
    QList<LanguageTool::Match> kept;
    for (const LanguageTool::Match &match : matches) {
        if (!LanguageTool::allowed(match, scope, punctuation))
            continue;
        if (dictionary.contains(match.original.toLower()))
            continue;
        kept.append(match);
    }
    return kept;
}

Applied applyMatches(const QString &text, const QList<LanguageTool::Match> &matches, bool withModel)
{
    QList<LanguageTool::Match> order = matches;
    // Latest start first, stable, so equal starts keep the service's order. Each replacement then
    // only changes text after the next finding, and the earlier offsets stay valid.
    std::stable_sort(order.begin(), order.end(),
                     [](const LanguageTool::Match &a, const LanguageTool::Match &b) { return a.start > b.start; });

    Applied applied;
    applied.text = text;
    // Everything from `changedFrom` on may differ from `text`; what lies before it is intact.
    qsizetype changedFrom = text.size() + 1;
    const auto replace = [&](const LanguageTool::Match &match, const QString &by) {
        applied.text.replace(match.start, match.length, by);
        changedFrom = match.start;
    };
    const auto reachesChange = [&](const LanguageTool::Match &match) {
        if (match.end() > changedFrom)
            return true;
        // Touching the change: its first character may have merged with what precedes it.
        if (match.end() == changedFrom && changedFrom <= applied.text.size())
            return !Chars::isBoundary(applied.text, match.end()) || !Chars::isBoundary(applied.text, match.start);
        return false;
    };

    for (const LanguageTool::Match &match : std::as_const(order)) {
        if (reachesChange(match)) {
            if (withModel)
                applied.hints.append(match);
            continue;
        }
        // A safe first suggestion is always applied. With a model, every other finding is hinted.
        // Without one, the best replacement is applied when there is one, and otherwise the
        // finding becomes a hint.
        const QString first = match.replacements.value(0);
        if (!first.isEmpty() && LanguageTool::isSafe(match, first)) {
            replace(match, first);
            continue;
        }
        if (withModel) {
            applied.hints.append(match);
            continue;
        }
        if (const auto best = LanguageTool::bestReplacement(match))
            replace(match, *best);
        else
            applied.hints.append(match);
    }
    return applied;
}

QString modelSystem(const QString &instructions, bool hasHints)
{
    // The hint paragraph is added only when there are hints, which is also when modelUser wraps
    // the text in fences.
    if (!hasHints)
        return instructions;
    return instructions
           + QStringLiteral("\nUn vérificateur a repéré des fautes possibles. Elles peuvent être incomplètes ou fausses :\n"
                            "pour chacune, choisis la correction juste selon le contexte, et corrige aussi toute autre faute.");
}

QString modelUser(const QString &working, const QList<LanguageTool::Match> &hints)
{
    // Without hints, the model gets the bare text. With hints, it gets the fenced text followed by
    // one line per finding, in the hints' order, with its suggestions.
    if (hints.isEmpty())
        return working;
    QStringList lines;
    for (const LanguageTool::Match &hint : hints) {
        QString line = QStringLiteral("- « ") + hint.original + QStringLiteral(" » : ") + hint.message;
        if (!hint.replacements.isEmpty())
            line += QStringLiteral(" (propositions : ") + hint.replacements.join(QStringLiteral(" / ")) + QLatin1Char(')');
        lines.append(line);
    }
    return QStringLiteral("Texte à corriger :\n<<<\n") + working + QStringLiteral("\n>>>\n\nFautes repérées :\n")
           + lines.join(QLatin1Char('\n'));
}

QString cleanReply(const QString &reply)
{
    QString cleaned = reply;
    // Fences are removed anywhere in the reply, but the label only at its very start. The blanks
    // this leaves are trimmed later by guardChanges.
    cleaned.remove(QStringLiteral("<<<"));
    cleaned.remove(QStringLiteral(">>>"));
    const QString label = QStringLiteral("Texte à corriger :");
    if (cleaned.startsWith(label))
        cleaned.remove(0, label.size());
    return cleaned;
}

} // namespace Corrector
