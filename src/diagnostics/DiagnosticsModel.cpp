/*
 * Builds one-line French status reports for the diagnostics commands. One says whether the chosen
 * on-device speech model is on disk and how big it is. The other gives the speed of the last
 * measured local run.
 */
#include "diagnostics/CommandLine.h"

#include "audio/SpeechModels.h"

#include <QFileInfo>

namespace Diagnostics {

QString localModelLine(const QString &dataFolder, const QString &id)
{
    const SpeechModels::Model &model = SpeechModels::find(id);
    const QString path = SpeechModels::readyPath(dataFolder, model.id);
    QString line = QStringLiteral("reconnaissance locale: modèle ") + model.id + QStringLiteral(", sur le disque: ");
    // An empty ready path means the model is not on disk. The line then gives the model's declared
    // download size. Otherwise it gives the real size of the file found.
    if (path.isEmpty())
        return line + QStringLiteral("non (") + SpeechModels::sizeText(model.bytes) + QStringLiteral(" à télécharger)");
    return line + QStringLiteral("oui, ") + SpeechModels::sizeText(QFileInfo(path).size());
}

QString speedLine()
{
    const std::optional<SpeechModels::Run> run = SpeechModels::lastRun();
    // No recorded run yet gives a fixed line instead of numbers.
    if (!run)
        return QStringLiteral("vitesse: pas encore mesurée");
    return QStringLiteral("vitesse: ") + seconds(run->audioSeconds) + QStringLiteral(" s d'audio en ")
        + seconds(run->seconds) + QStringLiteral(" s (") + run->model + QLatin1Char(')');
}

} // namespace Diagnostics
