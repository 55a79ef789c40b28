/*
 * Checks Corrector's offline rules. guardChanges undoes what a model should not have changed:
 * short words it put in capitals, and question marks it added or lost. finish tidies a text
 * according to a CorrectionScope, and isQuestionInForm judges the last sentence by its wording.
 * instructions builds the prompt, keepMatches and applyMatches filter and apply grammar-check
 * findings, and cleanReply strips framing from a reply. applyMatches returns the new text together
 * with hints, the findings it left, which modelUser lists for a model.
 */
#include "support/TestEnv.h"
#include "text/Corrector.h"

using LanguageTool::Match;

namespace {

// start is the first occurrence of original at or after from, or -1 if it is absent; length counts
// UTF-16 units. The message "message " + original is what modelUser's expected text shows.
Match at(const QString &text, const QString &original, const QStringList &replacements, const QString &kind,
         qsizetype from = 0)
{
    Match m;
    m.start = text.indexOf(original, from);
    m.length = original.size();
    m.original = original;
    m.replacements = replacements;
    m.kind = kind;
    m.message = QStringLiteral("message ") + original;
    return m;
}

} // namespace

class TestCorrectorRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void guardChanges_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<QString>("guarded");
        // Short words the model wrote in capitals go back to lower case. They stay as written if
        // only the first letter changed, the original already had capitals, the word is one letter
        // or longer like "bonjour", or it is part of a longer word. An added question mark becomes
        // a stop unless the sentence reads as a question. A dropped one comes back in place of the
        // stop, exclamation or ellipsis, and trailing dots and blanks are removed.
        QTest::newRow("slang back to lower") << "jsp ce qu'il veut" << "JSP ce qu'il veut." << "jsp ce qu'il veut.";
        QTest::newRow("capitalised first letter kept") << "jsp ce qu'il veut" << "Jsp ce qu'il veut." << "Jsp ce qu'il veut.";
        QTest::newRow("inside a longer word untouched") << "mdr" << "MDRR mdr" << "MDRR mdr";
        QTest::newRow("long word left") << "bonjour" << "BONJOUR" << "BONJOUR";
        QTest::newRow("one letter left") << "a" << "A" << "A";
        QTest::newRow("original in capitals left") << "OK tkt" << "OK TKT" << "OK tkt";
        QTest::newRow("accented word") << "ça va" << "ÇA va" << "ça va";
        QTest::newRow("added question") << "tu viens" << "Tu viens ?" << "Tu viens.";
        QTest::newRow("added question no blank") << "tu viens" << "Tu viens?" << "Tu viens.";
        QTest::newRow("lost question") << "tu viens ?" << "Tu viens." << "Tu viens ?";
        QTest::newRow("lost question dots") << "tu viens?  " << "Tu viens. . " << "Tu viens ?";
        // An empty reply gives "", even though the original was a question.
        QTest::newRow("empty reply invents nothing") << "quoi ?" << "  " << "";
        QTest::newRow("lost question after an exclamation") << "tu viens ?" << "Tu viens !" << "Tu viens ?";
        QTest::newRow("lost question after an ellipsis") << "tu viens ?" << "Tu viens…" << "Tu viens ?";
        QTest::newRow("added question after a stop") << "c'est fini" << "C'est fini.?" << "C'est fini.";
        QTest::newRow("added question after an exclamation") << "super" << "Super !?" << "Super !";
        QTest::newRow("question kept") << "tu viens ?" << "Tu viens ?" << "Tu viens ?";
        QTest::newRow("trimmed") << "x" << "\n  Bonjour.\n" << "Bonjour.";
        // The mark is swapped where it stands, so the line break before it stays.
        QTest::newRow("line break before mark") << "tu viens" << "Tu viens\n?" << "Tu viens\n.";
        QTest::newRow("est-ce que keeps its mark")
            << "Est-ce que vous pouvez m'appeler quand vous serez disponible"
            << "Est-ce que vous pouvez m'appeler quand vous serez disponible ?"
            << "Est-ce que vous pouvez m'appeler quand vous serez disponible ?";
        QTest::newRow("est-ce que gets its mark") << "est-ce que vous pouvez m'appeler"
                                                  << "Est-ce que vous pouvez m'appeler." << "Est-ce que vous pouvez m'appeler ?";
        QTest::newRow("inversion keeps its mark") << "pouvez-vous me rappeler demain" << "Pouvez-vous me rappeler demain ?"
                                                  << "Pouvez-vous me rappeler demain ?";
        QTest::newRow("interrogative word keeps its mark") << "pourquoi tu pars si tôt" << "Pourquoi tu pars si tôt ?"
                                                           << "Pourquoi tu pars si tôt ?";
        QTest::newRow("question after a statement") << "Je suis là. Est-ce que tu viens"
                                                    << "Je suis là. Est-ce que tu viens ?" << "Je suis là. Est-ce que tu viens ?";
        // Each sentence is judged on its own: only the mark added after "Je pars" becomes a stop.
        QTest::newRow("statement after a question") << "Est-ce que tu viens. Je pars" << "Est-ce que tu viens ? Je pars ?"
                                                    << "Est-ce que tu viens ? Je pars.";
        // A leading "quand" whose clause ends in a comma is subordinate, so the added mark becomes
        // a stop.
        QTest::newRow("subordinate quand stays a statement") << "quand vous serez disponible, appelez-moi"
                                                             << "Quand vous serez disponible, appelez-moi ?"
                                                             << "Quand vous serez disponible, appelez-moi.";
        QTest::newRow("exclamation left alone") << "est-ce que tu plaisantes !" << "Est-ce que tu plaisantes !"
                                                << "Est-ce que tu plaisantes !";
    }
    void guardChanges()
    {
        QFETCH(QString, original);
        QFETCH(QString, corrected);
        QFETCH(QString, guarded);
        QCOMPARE(Corrector::guardChanges(original, corrected), guarded);
    }

    void finish_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("scope");
        QTest::addColumn<QString>("finished");
        // Scope 15 trims, capitalises and ends with a stop; 0 only trims; 8 only capitalises; and
        // 4 only adds the final mark. A leading digit gets no capital and an emoji gets no stop
        // after it, but a combining accent does. A question by its form ends with " ?", and an
        // existing mark is kept.
        QTest::newRow("full") << "  bonjour à tous \n" << qint64(15) << "Bonjour à tous.";
        QTest::newRow("exclamation") << "bonjour !" << qint64(15) << "Bonjour !";
        QTest::newRow("number") << "il en a 12" << qint64(15) << "Il en a 12.";
        QTest::newRow("scope 0") << "  bonjour  " << qint64(0) << "bonjour";
        QTest::newRow("capitals only") << "été" << qint64(8) << "Été";
        QTest::newRow("punctuation only") << "été" << qint64(4) << "été.";
        QTest::newRow("empty") << " \n " << qint64(15) << "";
        QTest::newRow("starts with digit") << "3 chats" << qint64(15) << "3 chats.";
        QTest::newRow("emoji end") << "ok 😀" << qint64(15) << "Ok 😀";
        QTest::newRow("decomposed accent end") << "ete\u0301" << qint64(4) << "ete\u0301.";
        QTest::newRow("question by its form") << "est-ce que tu viens" << qint64(15) << "Est-ce que tu viens ?";
        QTest::newRow("inversion") << "viendrez-vous demain" << qint64(4) << "viendrez-vous demain ?";
        QTest::newRow("a question keeps its own mark") << "tu viens ?" << qint64(15) << "Tu viens ?";
    }
    void finish()
    {
        QFETCH(QString, text);
        QFETCH(qint64, scope);
        QFETCH(QString, finished);
        QCOMPARE(Corrector::finish(text, CorrectionScope(scope)), finished);
    }

    void questionInForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("question");
        // Questions are recognised by est-ce que, a verb-pronoun inversion, an interrogative word
        // or a tag. Imperatives, rendez-vous, incises, inversions after "peut-être" or "sans
        // doute", a subordinate "quand", an exclamative "quelle", a subjunctive "que", a relative
        // "qui" after a comma and "où que" are not questions. Curly apostrophes count like
        // straight ones, and only the last sentence is judged.
        QTest::newRow("est-ce que") << "Est-ce que vous pouvez m'appeler quand vous serez disponible" << true;
        QTest::newRow("est-ce qu'") << "est-ce qu'il pleut" << true;
        QTest::newRow("qu'est-ce que") << "Qu'est-ce que tu fais ce soir" << true;
        QTest::newRow("after a conjunction") << "Et est-ce que tu as fini" << true;
        QTest::newRow("inversion -vous") << "Pouvez-vous m'envoyer le dossier" << true;
        QTest::newRow("conditional -vous") << "Auriez-vous un moment demain" << true;
        QTest::newRow("inversion -t-il") << "Y a-t-il encore du café" << true;
        QTest::newRow("inversion -tu") << "Viens-tu avec nous samedi" << true;
        QTest::newRow("subject then inversion") << "Ton frère vient-il ce soir" << true;
        QTest::newRow("inversion -on") << "Peut-on se voir lundi" << true;
        QTest::newRow("pourquoi") << "Pourquoi tu ne m'as pas appelé" << true;
        QTest::newRow("où") << "Où tu as mis les clés" << true;
        QTest::newRow("d'où") << "D'où vient ce bruit" << true;
        QTest::newRow("à quelle heure") << "À quelle heure commence la réunion" << true;
        QTest::newRow("quand with inversion") << "Quand partez-vous en vacances" << true;
        QTest::newRow("quand est-ce que") << "Quand est-ce que tu rentres" << true;
        QTest::newRow("quelle with inversion") << "Quelle heure est-il" << true;
        QTest::newRow("que with inversion") << "Que voulez-vous dire" << true;
        QTest::newRow("tag") << "C'est joli, n'est-ce pas" << true;
        QTest::newRow("curly apostrophe") << "Qu’est-ce qu’on mange" << true;
        QTest::newRow("last sentence only") << "Je suis arrivé. Est-ce que tu es là ?" << true;
        QTest::newRow("statement") << "Je vous appellerai quand je serai disponible" << false;
        QTest::newRow("subordinate quand") << "Quand tu arrives, appelle-moi" << false;
        QTest::newRow("quand without comma") << "Quand tu arrives tu m'appelles" << false;
        QTest::newRow("exclamative quelle") << "Quelle belle journée" << false;
        QTest::newRow("subjunctive que") << "Que tu viennes me fait plaisir" << false;
        QTest::newRow("imperative -vous") << "Asseyez-vous s'il vous plaît" << false;
        QTest::newRow("imperative -nous") << "Appelez-nous demain" << false;
        QTest::newRow("rendez-vous") << "Rendez-vous à dix heures" << false;
        QTest::newRow("incise") << "Il viendra demain, dit-il" << false;
        QTest::newRow("literary inversion") << "Peut-être viendra-t-il demain" << false;
        QTest::newRow("sans doute") << "Sans doute a-t-il raison" << false;
        QTest::newRow("qui after a comma is a relative") << "Mon ami, qui habite à Lyon, arrive demain" << false;
        QTest::newRow("question before the last sentence") << "Est-ce que tu viens ? Je pars demain." << false;
        QTest::newRow("concessive où que") << "Où que tu ailles, je te suivrai" << false;
        QTest::newRow("qui before an incise") << "Qui, selon toi, va gagner" << true;
        QTest::newRow("peut-être alone") << "Peut-être demain" << false;
        // Empty text is not a question.
        QTest::newRow("empty") << "" << false;
    }
    void questionInForm()
    {
        QFETCH(QString, text);
        QFETCH(bool, question);
        QCOMPARE(Corrector::isQuestionInForm(text), question);
    }

    void instructionsScope()
    {
        // Scope 31 corrects everything, so nothing is listed as untouched and fluency is allowed;
        // Full punctuation adds its own sentence.
        const QString all = Corrector::instructions(QStringLiteral("français"), {}, CorrectionScope(31), PunctuationLevel::Full);
        QVERIFY(!all.contains(QStringLiteral("Ne touche pas à")));
        QVERIFY(all.contains(QStringLiteral(" Tu peux rendre les phrases un peu plus fluides")));
        QVERIFY(all.contains(QStringLiteral("Ponctuation complète et soignée")));

        // Scope 1 names spelling as the only target and lists the rest as untouched; with Normal
        // punctuation it adds no punctuation sentence.
        const QString spelling = Corrector::instructions(QStringLiteral("anglais"), {}, CorrectionScope(1), PunctuationLevel::Normal);
        QVERIFY(spelling.startsWith(QStringLiteral("Corrige ce texte en anglais. Corrige uniquement : l'orthographe. "
                                                   "Ne touche pas à : la grammaire, la ponctuation exactement telle quelle, "
                                                   "les majuscules et les espaces. Ne change ni le sens")));
        QVERIFY(!spelling.contains(QStringLiteral("Ponctuation")));
        QVERIFY(spelling.endsWith(QStringLiteral("sans guillemets ni commentaire.")));
    }

    void instructionsWords()
    {
        const auto prompt = [](const QStringList &words) {
            return Corrector::instructions(QStringLiteral("français"), words, CorrectionScope(15), PunctuationLevel::Light);
        };
        // Words that are empty or blank once trimmed are dropped, and with none left no word line
        // is added.
        QVERIFY(prompt({QStringLiteral(""), QStringLiteral(" \t ")}).endsWith(QStringLiteral("ni commentaire.")));
        // Kept words are written as given, so " Kesso" keeps its blank after the label's own,
        // which makes two spaces.
        QVERIFY(prompt({QStringLiteral(" Kesso"), QStringLiteral(""), QStringLiteral("Murel")})
                    .endsWith(QStringLiteral("ni commentaire.\nOrthographe à respecter pour ces mots :  Kesso, Murel.")));
    }

    // Of four findings, only the conjugation on "dit" is kept. The others are, in turn, on a
    // listed word given in other capitals, a punctuation finding under Light punctuation, and a
    // style finding.
    void keepMatches()
    {
        const QString text = QStringLiteral("Kesso a dit , ok");
        const QList<Match> matches = {
            at(text, QStringLiteral("Kesso"), {QStringLiteral("Kessa")}, QStringLiteral("orthographe")),
            at(text, QStringLiteral(" ,"), {QStringLiteral(",")}, QStringLiteral("ponctuation")),
            at(text, QStringLiteral("ok"), {QStringLiteral("OK")}, QStringLiteral("style")),
            at(text, QStringLiteral("dit"), {QStringLiteral("dis")}, QStringLiteral("conjugaison")),
        };
        const auto kept = Corrector::keepMatches(matches, {QStringLiteral("KESSO")}, CorrectionScope(15), PunctuationLevel::Light);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0].original, QStringLiteral("dit"));
    }

    void appliesFromTheEnd()
    {
        // Two findings at 3 and 10: the later one first, both land where they belong.
        const QString text = QStringLiteral("le Ecole et Etudes");
        const QList<Match> matches = {
            at(text, QStringLiteral("Ecole"), {QStringLiteral("École")}, QStringLiteral("orthographe")),
            at(text, QStringLiteral("Etudes"), {QStringLiteral("Études")}, QStringLiteral("orthographe")),
        };
        // Even with a model, these single-suggestion findings are applied directly and leave no
        // hint.
        const auto applied = Corrector::applyMatches(text, matches, true);
        QCOMPARE(applied.text, QStringLiteral("le École et Études"));
        QVERIFY(applied.hints.isEmpty());
    }

    void withoutModel()
    {
        const QString text = QStringLiteral("les chat dort ok");
        const QList<Match> matches = {
            at(text, QStringLiteral("les chat"), {QStringLiteral("le chat"), QStringLiteral("les chats")}, QStringLiteral("accord")),
            at(text, QStringLiteral("dort"), {QStringLiteral("dorment")}, QStringLiteral("conjugaison")),
            at(text, QStringLiteral("ok"), {QStringLiteral("OK")}, QStringLiteral("style")), // no acceptable suggestion
        };
        // Without a model, "les chat" takes "les chats" of its two suggestions and "dort" becomes
        // "dorment"; "ok" is left as it was and one hint comes back.
        const auto applied = Corrector::applyMatches(text, matches, false);
        QCOMPARE(applied.text, QStringLiteral("les chats dorment ok"));
        QCOMPARE(applied.hints.size(), 1);
    }

    void withModelHintsLastFirst()
    {
        const QString text = QStringLiteral("il a manger des pomme");
        const QList<Match> matches = {
            at(text, QStringLiteral("manger"), {QStringLiteral("mangé")}, QStringLiteral("conjugaison")),
            at(text, QStringLiteral("des pomme"), {QStringLiteral("des pommes")}, QStringLiteral("accord")),
        };
        // With a model neither finding is applied. Both become hints, the later one ("des pomme"
        // at 12) before "manger" at 5.
        const auto applied = Corrector::applyMatches(text, matches, true);
        QCOMPARE(applied.text, text);
        QCOMPARE(applied.hints.size(), 2);
        QCOMPARE(applied.hints[0].original, QStringLiteral("des pomme"));
        QCOMPARE(Corrector::modelUser(applied.text, applied.hints),
                 QStringLiteral("Texte à corriger :\n<<<\nil a manger des pomme\n>>>\n\nFautes repérées :\n"
                                "- « des pomme » : message des pomme (propositions : des pommes)\n"
                                "- « manger » : message manger (propositions : mangé)"));
        // With no hints, modelUser returns the text alone, without the framing.
        QCOMPARE(Corrector::modelUser(text, {}), text);
    }

    void overlapping_data()
    {
        QTest::addColumn<bool>("withModel");
        QTest::addColumn<int>("hints");
        QTest::newRow("hinted with a model") << true << 1;
        QTest::newRow("skipped without") << false << 0;
    }
    void overlapping()
    {
        QFETCH(bool, withModel);
        QFETCH(int, hints);
        // "Etat" is fixed first (later start); the earlier finding spans into it.
        const QString text = QStringLiteral("un bel Etat");
        const QList<Match> matches = {
            at(text, QStringLiteral("bel Etat"), {QStringLiteral("bel état")}, QStringLiteral("style")),
            at(text, QStringLiteral("Etat"), {QStringLiteral("État")}, QStringLiteral("typographie")),
        };
        // Either way "Etat" becomes "État"; the spanning finding becomes a hint with a model and
        // is dropped without one.
        const auto applied = Corrector::applyMatches(text, matches, withModel);
        QCOMPARE(applied.text, QStringLiteral("un bel État"));
        QCOMPARE(applied.hints.size(), hints);
    }

    void touchingReplacementKeepsCharacters()
    {
        // The later replacement starts with a combining accent: the earlier finding
        // would now end inside a character, so it is not applied.
        const QString text = QStringLiteral("cafe x");
        Match accent;
        accent.start = 4;
        accent.length = 2;
        accent.original = QStringLiteral(" x");
        accent.replacements = {QStringLiteral("\u0301 x")};
        accent.kind = QStringLiteral("typographie");
        const Match word = at(text, QStringLiteral("cafe"), {QStringLiteral("cafés")}, QStringLiteral("style"));
        // Without a model, "cafe" would end at 4, where the accent now sits, so only the accent is
        // applied.
        const auto applied = Corrector::applyMatches(text, {word, accent}, false);
        QCOMPARE(applied.text, QStringLiteral("cafe\u0301 x"));

        // Ends exactly where a plain replacement begins: applied.
        const Match x = at(text, QStringLiteral("x"), {QStringLiteral("y")}, QStringLiteral("typographie"));
        const Match blank = at(text, QStringLiteral("cafe "), {QStringLiteral("café ")}, QStringLiteral("typographie"));
        // "cafe " ends at 5, exactly where "x" starts, so both apply and give "café y".
        QCOMPARE(Corrector::applyMatches(text, {blank, x}, false).text, QStringLiteral("café y"));
    }

    void sameStartKeepsServiceOrder()
    {
        const QString text = QStringLiteral("ab");
        Match insert;
        insert.start = 0;
        insert.length = 0;
        insert.replacements = {QStringLiteral("«")};
        insert.kind = QStringLiteral("typographie");
        Match word = at(text, QStringLiteral("ab"), {QStringLiteral("AB")}, QStringLiteral("typographie"));
        // Service order: the insertion first, then the word that would cut it.
        const auto applied = Corrector::applyMatches(text, {insert, word}, true);
        // The word would cut through the inserted «, so only the insertion is applied and the word
        // becomes the one hint.
        QCOMPARE(applied.text, QStringLiteral("«ab"));
        QCOMPARE(applied.hints.size(), 1);
    }

    void cleanReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("guarded");
        // A label followed by a <<< >>> block keeps only the block's text. A label with no block
        // stays, trimmed, and a plain reply passes through. guardChanges then runs against a
        // lower-case original and leaves each result as shown.
        QTest::newRow("fenced with label") << "Texte à corriger :\n<<<\nJe suis allé à la plage.\n>>>" << "Je suis allé à la plage.";
        QTest::newRow("blank before label") << " Texte à corriger : Oui." << "Texte à corriger : Oui.";
        QTest::newRow("plain") << "Je suis allé à la plage." << "Je suis allé à la plage.";
    }
    void cleanReply()
    {
        QFETCH(QString, reply);
        QFETCH(QString, guarded);
        QCOMPARE(Corrector::guardChanges(QStringLiteral("je suis allé a la plage"), Corrector::cleanReply(reply)), guarded);
    }

    void modelSystem()
    {
        // Without hints, the system prompt comes back unchanged; with hints, a paragraph about the
        // checker's findings follows on a new line.
        QCOMPARE(Corrector::modelSystem(QStringLiteral("P"), false), QStringLiteral("P"));
        QVERIFY(Corrector::modelSystem(QStringLiteral("P"), true)
                    .startsWith(QStringLiteral("P\nUn vérificateur a repéré des fautes possibles.")));
    }
};

OMBRY_TEST_MAIN(TestCorrectorRules)
#include "tst_corrector_rules.moc"
