/*
 * Judges from a field's character counts whether a paste was kept whole, in part, or cannot be
 * told, and turns that verdict into a journal line. The caller reads again while the verdict asks
 * for it.
 */
#include "dictation/PasteCheck.h"

#include "model/TextUtil.h"

#include <algorithm>

namespace PasteCheck {

Verdict judge(const Read &before, int sent, const QList<Read> &after)
{
    Verdict verdict;
    verdict.sent = sent;
    // With no element, no count, or nothing sent, the verdict stays Unknown.
    if (before.element.isEmpty() || !before.characters || sent <= 0)
        return verdict;
    if (after.isEmpty()) {
        verdict.step = Step::ReadAgain;
        return verdict;
    }
    const Read &last = after.last();
    // Focus elsewhere: the count is another field's.
    if (last.element != before.element || !last.characters)
        return verdict;
    // The count is settled only when the last two reads name the same element and give the same
    // count.
    if (after.size() < 2 || after.at(after.size() - 2).characters != last.characters
        || after.at(after.size() - 2).element != last.element) {
        verdict.step = Step::ReadAgain;
        return verdict;
    }
    const int grown = *last.characters - *before.characters;
    if (grown < 0)
        return verdict;
    if (grown == 0) {
        // Not there yet: more reads tell.
        verdict.step = Step::ReadAgain;
        return verdict;
    }
    // With 10 characters before and 25 after, sending 12 keeps 12 (Whole), while sending 20 keeps
    // 15 (Part).
    verdict.kept = std::min(grown, sent);
    verdict.step = grown >= sent ? Step::Whole : Step::Part;
    return verdict;
}

QString line(const Verdict &verdict)
{
    const QString sent = TextUtil::counted(verdict.sent, QStringLiteral("caractère"), QStringLiteral("caractères"));
    switch (verdict.step) {
    case Step::Whole:
        return QStringLiteral("collage vérifié: ") + sent + QStringLiteral(" dans le champ");
    case Step::Part:
        return QStringLiteral("collé en partie: le champ n'a gardé que ") + QString::number(verdict.kept)
               + QStringLiteral(" des ") + sent;
    // Verdicts that are not final give an empty line.
    case Step::ReadAgain:
    case Step::Unknown:
        break;
    }
    return {};
}

} // namespace PasteCheck
