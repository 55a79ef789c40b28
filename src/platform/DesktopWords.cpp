/*
 * Builds the French texts shown on GNOME and KDE about the keys and the typing, choosing each by
 * compositor name and portal answer. customShortcuts puts a reason in front of the steps for
 * adding two `--action` commands in the desktop's own settings. portalKeys hands the refused,
 * empty and keyless answers to it and writes its own lines otherwise. The program path goes
 * through CompositorAdvice::shellWord, so it can be pasted as one word.
 */
#include "platform/DesktopWords.h"

#include "platform/CompositorAdvice.h"

namespace DesktopWords {

using namespace Qt::StringLiterals;
using DesktopAnswers::Shortcuts;
using DesktopAnswers::Typing;

// Only "gnome" and "kde" get a menu path; any other name, the empty one included, gets a general
// phrase.
QString shortcutSettings(const QString &compositor)
{
    if (compositor == u"gnome"_s)
        return u"Paramètres › Clavier › Voir et personnaliser les raccourcis › Raccourcis personnalisés"_s;
    if (compositor == u"kde"_s)
        return u"Configuration du système › Raccourcis › Ajouter une nouvelle › Commande ou script"_s;
    return u"les réglages de raccourcis clavier de ton bureau"_s;
}

QString customShortcuts(const QString &compositor, const QString &program, Shortcuts answer)
{
    QString why;
    switch (answer) {
    case Shortcuts::Refused: why = u"Ton bureau a refusé les raccourcis d'Ombry Voice. "_s; break;
    case Shortcuts::Empty:
        why = u"Ton bureau n'a enregistré aucun raccourci d'Ombry Voice (sa réponse était vide) : "
              u"aucune touche ne lui parvient. "_s;
        break;
    case Shortcuts::Keyless:
        why = u"Ton bureau a enregistré le raccourci de dictée d'Ombry Voice sans touche (il ne lie pas une touche "
              u"de modification seule, comme Ctrl droit) : aucune touche ne lui parvient. "_s;
        break;
    // NotAsked, Pending and Bound land here: the reason then depends on the desktop and stays
    // empty for any other than gnome or kde.
    default:
        if (compositor == u"gnome"_s)
            why = u"GNOME offre les raccourcis globaux à partir de la version 48. "_s;
        else if (compositor == u"kde"_s)
            why = u"Ton bureau n'offre pas le portail des raccourcis globaux (xdg-desktop-portal-kde). "_s;
        break;
    }
    // The same quoted word is used in both commands, the toggle and the cancel.
    const QString word = CompositorAdvice::shellWord(program);
    return why + u"Dans "_s + shortcutSettings(compositor) + u", ajoute la commande « "_s + word
           + u" --action dictee-basculer » sur la touche de ton choix : une pression commence la dictée, "
             u"la suivante la finit. Ajoute aussi « "_s
           + word
           + u" --action annuler » sur une autre touche pour annuler une dictée en cours : Échap seul reste "
             u"aux applications."_s;
}

QString portalKeys(const QString &compositor, const QString &program, Shortcuts answer)
{
    // NotAsked and Pending leave the switch and reach the line that announces the coming request.
    switch (answer) {
    case Shortcuts::Refused:
    case Shortcuts::Empty:
    case Shortcuts::Keyless: return customShortcuts(compositor, program, answer);
    case Shortcuts::Bound:
        return u"Ton bureau a accepté les raccourcis ; tu peux changer leurs touches dans ses réglages de "
               u"raccourcis clavier. Pour annuler une dictée en cours, donne une touche à « Annuler la dictée "
               u"en cours » : Échap seul reste aux applications."_s;
    case Shortcuts::NotAsked:
    case Shortcuts::Pending: break;
    }
    return u"Ton bureau va te demander d'accepter les raccourcis d'Ombry Voice."_s;
}

QString portalTyping(Typing answer, bool remembered)
{
    // `remembered` changes only the Granted text. NotAsked and Pending share the notice about the
    // first dictation.
    switch (answer) {
    case Typing::Granted:
        return remembered ? u"Ton bureau a permis à Ombry Voice de taper et garde cette permission."_s
                          : u"Ton bureau a permis à Ombry Voice de taper pour cette fois seulement : il la "
                            u"redemandera à la première dictée après chaque démarrage."_s;
    case Typing::Refused:
        return u"Saisie refusée : le texte dicté reste dans le presse-papiers, colle-le avec Ctrl+V. Pour la "
               u"permettre, quitte Ombry Voice et relance-le : ton bureau la redemandera à la première dictée."_s;
    case Typing::NotAsked:
    case Typing::Pending: break;
    }
    return u"À la première dictée, ton bureau demande la permission de contrôler le clavier : accepte-la pour "
           u"que le texte s'écrive tout seul."_s;
}

} // namespace DesktopWords
