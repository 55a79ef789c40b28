/*
 * apply sends a spoken instruction and a text to a model. The prompts are built once and shared by
 * a cloud call and an on-device call, and CloudFirst::run chooses between the two.
 */
#include "text/VoiceCommand.h"

#include "engines/LocalRewrite.h"
#include "engines/CloudFirst.h"
#include "engines/EngineChoice.h"
#include "model/AppSettings.h"
#include "engines/OpenRouter.h"

namespace VoiceCommand {

QCoro::Task<QString> apply(OmbryAI::Access access, QString instruction, QString text)
{
    const QString system = systemPrompt();
    const QString user = userMessage(instruction, text);
    const QString cloudModel = QString::fromLatin1(model);
    // Without settings in access, onDevice is false; otherwise EngineChoice decides for command
    // work from the rewrite engine setting.
    const bool onDevice = access.settings
                          && EngineChoice::onDevice(EngineChoice::Work::Command, {.rewrite = access.settings->rewriteEngine()});
    const CloudFirst::Plan plan{QStringLiteral("commande"), QStringLiteral("OpenRouter"), CloudFirst::Local::Text, onDevice};
    QCoro::Task<QString> asked = CloudFirst::run<QString>(
        plan, access,
        [access, system, user, cloudModel] { return OpenRouter::complete(access, system, user, cloudModel); },
        [system, user] { return LocalRewrite::run(system, user); });
    co_return co_await std::move(asked);
}

} // namespace VoiceCommand
