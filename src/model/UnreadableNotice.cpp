/*
 * Builds the French notice shown when a store collection was set aside because it could not be
 * read. It is empty when nothing was set aside, and a partial-read sentence when some records
 * survived. Otherwise it is a sentence whose verb and past participle agree with the subject's
 * number and gender from wording().
 */
#include "model/UnreadableNotice.h"

namespace {

// The subject phrase and its grammatical number and gender, which choose "était" or "étaient" and
// "mis", "mise" or "mises".
struct Wording
{
    const char *subject;
    bool plural;
    bool feminine;
};

Wording wording(Store::Collection collection)
{
    switch (collection) {
    case Store::Collection::History: return {"L'historique", false, false};
    case Store::Collection::Fixes: return {"L'historique des corrections", false, false};
    case Store::Collection::Words: return {"La liste des mots", false, true};
    case Store::Collection::Corrections: return {"Les corrections du dictionnaire", true, true};
    case Store::Collection::Snippets: return {"Les raccourcis vocaux", true, false};
    case Store::Collection::Costs: return {"Les dépenses", true, true};
    case Store::Collection::Meetings: return {"Les réunions", true, true};
    }
    // Reached only for a value outside the listed enumerators.
    return {"Les données", true, true};
}

// Some records of the file did not read; the others are shown.
QString partText(const Store *store, Store::Collection collection, const QString &subject)
{
    // "Les réunions" → "des réunions", "L'historique" → "de l'historique".
    const QString of = subject.startsWith(QLatin1String("Les "))
                           ? QString(QStringLiteral("des ") + subject.mid(4))
                           : QString(QStringLiteral("de ") + subject.left(1).toLower() + subject.mid(1));
    // With no set-aside name the sentence says the file stays as it is.
    const QString name = store->setAsideName(collection);
    const QString where = name.isEmpty() ? QStringLiteral("le fichier reste tel quel, rien n'y sera écrit")
                                         : QString(QStringLiteral("le fichier complet est mis de côté dans ") + name);
    return QStringLiteral("Des entrées ") + of + QStringLiteral(" étaient illisibles, les autres sont affichées : ")
           + where;
}

} // namespace

namespace UnreadableNotice {

QString text(const Store *store, Store::Collection collection)
{
    if (!store || !store->wasSetAside(collection))
        return {};
    const Wording w = wording(collection);
    const QString subject = QString::fromUtf8(w.subject);
    if (store->wasPartlyRead(collection))
        return partText(store, collection, subject);
    const QString was = w.plural ? QStringLiteral(" étaient illisibles : ") : QStringLiteral(" était illisible : ");
    const QString name = store->setAsideName(collection);
    if (name.isEmpty()) // it stays where it is, never overwritten
        return subject + was + QStringLiteral("impossible à mettre de côté, rien n'y sera écrit");
    // Masculine stays "mis" in both numbers; feminine adds "e", and "s" when plural. Costs gives
    // "Les dépenses étaient illisibles : mises de côté dans " followed by the name.
    const QString put = QStringLiteral("mis") + (w.feminine ? QStringLiteral("e") : QString())
                        + (w.plural && w.feminine ? QStringLiteral("s") : QString());
    return subject + was + put + QStringLiteral(" de côté dans ") + name;
}

} // namespace UnreadableNotice
