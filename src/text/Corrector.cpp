/*
 * Runs one correction from start to finish. The grammar check's findings are filtered by
 * keepMatches and partly applied by applyMatches. Unless the check's own suggestions are enough, a
 * language model is then asked, with the remaining findings sent as hints. The reply goes through
 * guardChanges and finish. Without a model, the applied text goes straight to finish. A failing
 * grammar check is only logged, and the text continues with no findings.
 */
#include "text/Corrector.h"

#include "engines/LocalRewrite.h"
#include "engines/CloudFirst.h"
#include "engines/EngineError.h"
#include "engines/OpenRouter.h"
#include "core/Log.h"
#include "model/TextUtil.h"

namespace Corrector {

QCoro::Task<Result> correctDetailed(OmbryAI::Access access, QString text, QString language, QStringList words,
                                    TextSettings settings)
{
    const bool grammarCheck = settings.useLanguageTool;

    QList<LanguageTool::Match> kept;
    if (grammarCheck) {
        QString failure;
        try {
            const QList<LanguageTool::Match> found = co_await LanguageTool::check(text, rawValue(settings.language));
            kept = keepMatches(found, words, settings.correctionScope, settings.punctuation);
            Log::write(QStringLiteral("languagetool: ")
                       + TextUtil::counted(kept.size(), QStringLiteral("faute repérée"), QStringLiteral("fautes repérées")));
        } catch (const std::exception &error) {
            // Only the message is kept. `kept` stays empty after a failure, so the rest goes on as
            // if nothing had been found.
            failure = describe(error);
        }
        if (!failure.isNull())
            Log::write(QStringLiteral("languagetool: ") + failure);
    }

    const RewriteEngine engine = settings.rewriteEngine;
    // The only case without a model is a grammar check that is on, an engine other than
    // OpenRouter, and the corrector not set to the local model. There the checker's own
    // suggestions are final.
    const bool withModel = engine == RewriteEngine::OpenRouter || settings.correctorUsesLocalModel || !grammarCheck;
    const Applied applied = applyMatches(text, kept, withModel);
    if (!withModel)
        co_return Result{finish(applied.text, settings.correctionScope), kept};

    const QString prompt = instructions(language, words, settings.correctionScope, settings.punctuation);
    const QString system = modelSystem(prompt, !applied.hints.isEmpty());
    const QString user = modelUser(applied.text, applied.hints);
    const QString model = settings.openRouterModel;
    const CloudFirst::Plan plan{QStringLiteral("correction"), QStringLiteral("OpenRouter"), CloudFirst::Local::Text,
                                engine != RewriteEngine::OpenRouter};
    // Both the OpenRouter call and the local rewrite are handed over. The lambdas capture by
    // value, so the prompts and model stay alive for as long as the task needs them.
    QCoro::Task<QString> asked = CloudFirst::run<QString>(
        plan, access, [access, system, user, model] { return OpenRouter::complete(access, system, user, model); },
        [system, user] { return LocalRewrite::run(system, user); });
    const QString reply = co_await std::move(asked);
    // The guard compares the reply with the text as it was before any suggestion was applied. The
    // findings are returned whether they were applied or sent as hints.
    co_return Result{finish(guardChanges(text, cleanReply(reply)), settings.correctionScope), kept};
}

} // namespace Corrector
