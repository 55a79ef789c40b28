/*
 * Builds the French start-up notice and prints it on standard error. `gather` fills a `Situation`
 * from the settings, the key store and the configured services; only when there is neither an
 * OpenRouter key nor a hosted service does it await the local text and speech probes and then
 * refresh `readiness`. When the controller reports a key gap it waits 1.5 s so the compositor's
 * answer can arrive, then reads the gap again. `lines` turns the finished `Situation` into text,
 * and `print` starts the coroutine without waiting for it.
 */
#include "app/StartupNotice.h"

#include "dictation/DictationController.h"
#include "engines/CloudFirst.h"
#include "engines/EngineReadiness.h"
#include "engines/LocalSpeech.h"
#include "engines/Services.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "core/Log.h"
#include "platform/DesktopAnswers.h"
#include "platform/SessionRoutes.h"
#include "settings/SettingsCards.h"

#include <QCoroTask>
#include <qcoro/qcorotimer.h>
#include <QPointer>

#include <cstdio>

namespace StartupNotice {

// The first line depends on `gapAdvice` and `toggles`: with no gap and a toggling shortcut it says
// to press twice; with no gap otherwise it names `keyLabel` to hold; with a gap it carries
// `gapAdvice`, followed by `bindingAdvice` when that is set. The journal line always follows.
QStringList lines(const Situation &s)
{
    QStringList out;
    if (s.gapAdvice.isEmpty() && s.toggles) {
        out << QStringLiteral("Ombry Voice est lancé : appuie sur ton raccourci pour dicter, puis de nouveau pour "
                              "coller le texte.");
    } else if (s.gapAdvice.isEmpty()) {
        out << QStringLiteral("Ombry Voice est lancé : maintiens %1 pour dicter, relâche pour coller le texte.")
                   .arg(s.keyLabel);
    } else {
        out << QStringLiteral("Ombry Voice est lancé. ") + s.gapAdvice;
        if (!s.bindingAdvice.isEmpty())
            out << s.bindingAdvice;
    }
    out << QStringLiteral("Journal : %1").arg(s.journal);
    // `localChat` and `localSpeech` mean something only when there is no cloud route, because
    // `gather` probes local servers only then; in every other case they stay false and are never
    // read here.
    const bool cloud = s.cloudKey || s.hosted;
    if (!cloud) {
        const QString where = s.speechServer
            ? QStringLiteral("par le serveur de reconnaissance locale (%1)").arg(s.localSpeechUrl)
            : QStringLiteral("sur cet ordinateur");
        out << QStringLiteral("Il manque une clé OpenRouter et aucun service hébergé n'est configuré : la dictée sera "
                              "transcrite %1. Ajoute ta clé dans OPENROUTER_API_KEY ou dans keys.json.")
                   .arg(where);
        // The order matters: a server with no recorded answer yet (`localSpeechLate`) gets the
        // retry line instead of the hard failure. Without a server, the model's missing text gets
        // the closing sentence appended.
        if (!s.localSpeech && s.speechServer && s.localSpeechLate)
            out << QStringLiteral("La reconnaissance locale (%1) ne répond pas encore : elle sera interrogée de nouveau.")
                       .arg(s.localSpeechUrl);
        else if (!s.localSpeech && s.speechServer)
            out << QStringLiteral("Aucune reconnaissance locale ne répond (%1) : la dictée ne peut pas fonctionner.")
                       .arg(s.localSpeechUrl);
        else if (!s.localSpeech)
            out << s.speechModelMissing + QStringLiteral(". Sans lui, la dictée ne peut pas fonctionner.");
        if (!s.localChat)
            out << QStringLiteral("Aucun modèle local ne répond (%1) : le texte ne sera pas mis au propre.")
                       .arg(s.localChatUrl);
    }
    return out;
}

namespace {

// `readiness` and `controller` are `QPointer`s because the coroutine suspends during the probes
// and the sleep; either object may be gone when it resumes.
QCoro::Task<> gather(AppSettings *settings, KeyStore *keys, QPointer<EngineReadiness> readiness,
                     QPointer<DictationController> controller)
{
    Situation s;
    s.keyLabel = Ombry::label(settings->key());
    s.journal = Log::path();
    s.cloudKey = keys->key(APIService::OpenRouter).has_value();
    s.hosted = Services::hosted().has_value();
    s.localChatUrl = Services::localLanguageModel().toString();
    s.localSpeechUrl = Services::localSpeech().toString();
    s.speechServer = LocalSpeech::serverSet();
    s.speechModelMissing = LocalSpeech::modelMissingText(settings->localSpeechModel());
    if (!s.cloudKey && !s.hosted) {
        // The two probes run one after the other, text first, then speech.
        QCoro::Task<bool> chat = CloudFirst::localAnswers(CloudFirst::Local::Text);
        s.localChat = co_await std::move(chat);
        QCoro::Task<bool> speech = CloudFirst::localAnswers(CloudFirst::Local::Speech);
        s.localSpeech = co_await std::move(speech);
        s.localSpeechLate = !CloudFirst::lastAnswer(CloudFirst::Local::Speech).has_value();
        // Gone when the program quit meanwhile.
        if (!readiness)
            co_return;
        // Lets the readiness object take in the answers the probes just gathered.
        readiness->refresh();
    }
    // The compositor is asked for its bindings at start: its answer counts.
    if (controller && !controller->keyGap().isEmpty())
        co_await QCoro::sleepFor(std::chrono::milliseconds(1500));
    if (!controller)
        co_return;
    // The gap is read again after the wait, so an answer from the compositor that arrived during
    // it is taken into account.
    const QVariantMap gap = controller->keyGap();
    s.toggles = !controller->keyHint().isEmpty();
    s.gapAdvice = gap.value(QStringLiteral("advice")).toString();
    if (!s.gapAdvice.isEmpty()) {
        const QString keysym = PermissionsModel::keysymOf(settings->key());
        // Each route line whose kind matches the gap overwrites `bindingAdvice`, so the last match
        // wins. When `keys` is true, only lines whose service is "Touches" match; otherwise only
        // the others do.
        for (const PermissionsModel::RouteLine &line :
             PermissionsModel::routeLines(SessionRoutes::current(), SessionRoutes::offered(), {}, keysym, s.keyLabel,
                                         DesktopAnswers::current()))
            // The card's row for what is missing: the key's, or the typing's.
            if ((line.service == QLatin1String("Touches")) == gap.value(QStringLiteral("keys")).toBool())
                s.bindingAdvice = line.advice;
    }
    // Nothing is printed when the program quit during the probes or the controller is gone.
    for (const QString &line : lines(s))
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

} // namespace

// Returns at once. The empty handlers let the task run to its end, and any `std::exception` it
// throws is dropped silently.
void print(AppSettings *settings, KeyStore *keys, EngineReadiness *readiness, DictationController *controller)
{
    gather(settings, keys, readiness, controller).then([] {}, [](const std::exception &) {});
}

} // namespace StartupNotice
