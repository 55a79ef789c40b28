/*
 * Backs the onboarding's key step. The constructor starts an asynchronous probe of local speech
 * recognition. check() trims the typed key, falling back to the stored one, and starts an
 * asynchronous validation tied to a generation number, so a newer check discards an older result.
 * Every state change, including the key store's keysChanged, goes out through the single changed()
 * signal.
 */
#include "settings/OnboardingKey.h"

#include "audio/LocalRecogniser.h"
#include "engines/CloudFirst.h"
#include "engines/LocalSpeech.h"
#include "engines/OmbryAI.h"
#include "model/KeyStore.h"
#include "model/TextUtil.h"

#include <QPointer>

OnboardingKey::OnboardingKey(QObject *parent) : QObject(parent)
{
    // Runs from the constructor. localAnswers_ stays false until the probe answers, so canContinue
    // depends only on a stored key until then.
    askLocal();
}

void OnboardingKey::setKeyStore(KeyStore *keys)
{
    // Drops every connection from the previous store, so its keysChanged no longer reaches this
    // object.
    if (keys_)
        disconnect(keys_, nullptr, this, nullptr);
    keys_ = keys;
    if (keys_)
        connect(keys_, &KeyStore::keysChanged, this, &OnboardingKey::changed);
    // Emitted even when the same store is set again, because stored() and masked() both read
    // through keys_.
    Q_EMIT changed();
}

bool OnboardingKey::stored() const
{
    KeyStore *keys = keys_;
    return keys && keys->key(APIService::OpenRouter).has_value();
}

QString OnboardingKey::masked() const
{
    KeyStore *keys = keys_;
    return keys ? keys->masked(QStringLiteral("openRouter")) : QString();
}

QString OnboardingKey::localText() const
{
    if (!localAnswers_)
        return {};
    // The server text is chosen only when a server is set and no model path is known; otherwise
    // the on-disk model text is shown.
    if (LocalSpeech::serverSet() && LocalRecogniser::shared()->modelPath().isEmpty())
        return QStringLiteral("Un serveur local de reconnaissance répond : tu peux passer cette étape.");
    return QStringLiteral("Le modèle de reconnaissance est sur cet ordinateur : tu peux passer cette étape.");
}

void OnboardingKey::askLocal()
{
    // The QPointer goes into the coroutine frame by value. The object may be destroyed during the
    // co_await, so self is tested before any member is touched.
    auto probe = [](QPointer<OnboardingKey> self) -> QCoro::Task<void> {
        QCoro::Task<bool> asked = CloudFirst::localAnswers(CloudFirst::Local::Speech);
        const bool answers = co_await std::move(asked);
        // Emits only on a real change, so an answer of false at start-up emits nothing.
        if (self && answers != self->localAnswers_) {
            self->localAnswers_ = answers;
            Q_EMIT self->changed();
        }
    };
    // The task runs detached; the empty handlers complete it and swallow any std::exception from
    // the probe.
    probe(QPointer<OnboardingKey>(this)).then([] {}, [](const std::exception &) {});
}

void OnboardingKey::check(const QString &typed)
{
    KeyStore *keys = keys_;
    QString key = TextUtil::trimmed(typed);
    // A blank or whitespace-only field checks the stored key, if any.
    if (key.isEmpty() && keys)
        key = keys->key(APIService::OpenRouter).value_or(QString());
    // Incremented before the empty test, so even an empty check outdates a check in flight. For
    // example, check A takes round 1 and check B takes round 2; when A's result arrives, 2 != 1
    // and it is dropped.
    const quint64 generation = ++generation_;
    if (key.isEmpty()) {
        checking_ = false;
        accepted_ = false;
        verdict_ = QStringLiteral("Colle d'abord ta clé OpenRouter");
        Q_EMIT changed();
        return;
    }
    checking_ = true;
    accepted_ = false;
    verdict_ = QStringLiteral("Vérification…");
    Q_EMIT changed();

    // The key travels by value as typedKey, so it outlives the caller's string.
    auto run = [](QPointer<OnboardingKey> self, quint64 round, QString typedKey) -> QCoro::Task<void> {
        QCoro::Task<OmbryAI::KeyCheck> asked = OmbryAI::checkKey(typedKey);
        const OmbryAI::KeyCheck result = co_await std::move(asked);
        // A newer check (or a closed sheet) overtook this one.
        if (!self || self->generation_ != round)
            co_return;
        // A key that could not be checked is kept all the same: the service may
        // simply be down for a moment.
        const bool keep = result.verdict == OmbryAI::KeyVerdict::Valid
                          || result.verdict == OmbryAI::KeyVerdict::Unreachable;
        QString verdict = result.text;
        if (keep) {
            // A failed save only adds a notice to the verdict; accepted still follows the verdict.
            if (KeyStore *store = self->keys_; store && !store->save(typedKey, APIService::OpenRouter))
                verdict += QStringLiteral(" · non enregistrée sur le disque");
        }
        self->checking_ = false;
        // Unreachable saves the key but leaves accepted false; only Valid sets it.
        self->accepted_ = result.verdict == OmbryAI::KeyVerdict::Valid;
        self->verdict_ = verdict;
        Q_EMIT self->changed();
    };
    run(QPointer<OnboardingKey>(this), generation, key).then([] {}, [](const std::exception &) {});
}
