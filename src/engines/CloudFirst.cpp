/*
 * Decides, for the cloud-then-local rule, whether a local text or speech server can stand in, and
 * turns engine and network errors into short French failures shown to the user. Probe results are
 * kept in a map keyed by kind and current address. A yes or no is kept for a fixed time, and a
 * late probe for a time that doubles while the server stays late. A second map remembers clouds
 * that timed out. localAnswers fills the probe map; localMayServe, askAgainInMs, lastAnswer and
 * refreshLocal read it, and forgetLocal clears both maps and the refused keys.
 */
#include "engines/CloudFirst.h"

#include "audio/LocalRecogniser.h"
#include "engines/EngineReadiness.h"
#include "engines/KeyRefusals.h"
#include "engines/LocalSpeech.h"
#include "engines/LocalRewrite.h"
#include "engines/Net.h"
#include "engines/OmbryAI.h"
#include "engines/Services.h"
#include "core/Log.h"

#include <QDeadlineTimer>
#include <QHash>

#include <algorithm>

namespace CloudFirst {

namespace {

// Long enough for the few requests of one dictation or correction, short enough
// that a server started meanwhile is soon found.
constexpr qint64 kKeptMs = 30'000;

// One probe result: whether the server answered, until when that holds, and whether the probe ran
// out of time.
struct Kept
{
    bool answers = false;
    // Once expired, localAnswers probes again instead of reusing the entry.
    QDeadlineTimer until;
    bool late = false; // no answer in time: neither yes nor no
    int lateRun = 0;   // late answers in a row
};

// A server still late is asked less and less often, up to once a minute.
constexpr qint64 kLateMostMs = 60'000;

// Starts at kLateKeptMs and doubles once per late answer after the first, capped at kLateMostMs.
// With 3000 ms, run 1 gives 3 s, run 2 gives 6 s, run 5 gives 48 s, and run 6 (48 s doubled to 96
// s) or any later run gives 60 s. Run 0 also gives 3 s.
qint64 lateKeptMs(int run)
{
    qint64 ms = kLateKeptMs;
    for (int i = 1; i < run && ms < kLateMostMs; ++i)
        ms *= 2;
    return std::min(ms, kLateMostMs);
}

// Only the main thread probes (the engines run there).
QHash<QString, Kept> &kept()
{
    // A function-local static, built on first use and shared by every caller with no locking,
    // hence the main-thread rule above.
    static QHash<QString, Kept> answers;
    return answers;
}

// The configured address of that kind's server. It is part of the map key, so after an address
// change the old answers are no longer found.
QString address(Local local)
{
    return local == Local::Text ? Services::localLanguageModel().toString() : Services::localSpeech().toString();
}

// How long a cloud that left a request unanswered is passed over.
constexpr qint64 kHungMs = 60'000;

QHash<QString, QDeadlineTimer> &hung()
{
    static QHash<QString, QDeadlineTimer> clouds;
    return clouds;
}

// Names an EngineError may carry for the cloud route; explain shows the plan's provider instead,
// so the user sees the service whose key they set.
bool isCloudLabel(const QString &service)
{
    return service == QLatin1String("OpenRouter") || service == QLatin1String("Gemini");
}

} // namespace

// The short text is also set on the base, so readers of the base text and description() see the
// same words.
Failure::Failure(Cause cause, const QString &shown, const QString &detail)
    : cause_(cause), shown_(shown), detail_(detail)
{
    setText(shown_);
}

// Handles cases in order: a Failure passes through unchanged; an EngineError maps by kind and HTTP
// status (401 or 403 refused, 0 unreachable, otherwise "erreur N"); a NetworkError maps by reason;
// anything else becomes Other. The detail is always describe(error). For example, an EngineError
// from Gemini with status 403 and provider "OpenRouter" gives "Clé OpenRouter refusée".
Failure explain(const std::exception &error, const QString &provider)
{
    if (const auto *done = dynamic_cast<const Failure *>(&error))
        return *done;
    const QString whole = describe(error);
    if (const auto *engine = dynamic_cast<const EngineError *>(&error)) {
        if (engine->kind() == EngineError::Kind::MissingKey)
            return Failure(Failure::Cause::MissingKey, whole, whole);
        const QString who = isCloudLabel(engine->service()) ? provider : engine->service();
        const int status = engine->status();
        if (status == 401 || status == 403)
            return Failure(Failure::Cause::RefusedKey, QStringLiteral("Clé ") + who + QStringLiteral(" refusée"), whole);
        if (status == 0)
            return Failure(Failure::Cause::Unreachable, who + QStringLiteral(" injoignable"), whole);
        return Failure(Failure::Cause::Other, who + QStringLiteral(" : erreur ") + QString::number(status), whole);
    }
    if (const auto *network = dynamic_cast<const NetworkError *>(&error)) {
        switch (network->reason()) {
        case NetworkError::Reason::Offline:
            return Failure(Failure::Cause::Unreachable, whole, whole);
        case NetworkError::Reason::TimedOut:
            return Failure(Failure::Cause::Unreachable, provider + QStringLiteral(" ne répond pas"), whole);
        case NetworkError::Reason::TooLarge:
            return Failure(Failure::Cause::Other, whole, whole);
        // Any other network reason counts as unreachable and names the provider.
        default:
            return Failure(Failure::Cause::Unreachable, provider + QStringLiteral(" injoignable"), whole);
        }
    }
    return Failure(Failure::Cause::Other, whole, whole);
}

namespace {
// For example, the kind's number, a space and the address, so Text and Speech at one address keep
// separate entries.
QString keyOf(Local local)
{
    return QString::number(int(local)) + QLatin1Char(' ') + address(local);
}

// The embedded recogniser needs no probe: its model is on disk or it is not,
// and that is known now, not half a minute later. Only a server is asked.
std::optional<bool> speechKnownNow(Local local)
{
    if (local != Local::Speech)
        return std::nullopt;
    if (!LocalRecogniser::shared()->modelPath().isEmpty())
        return true;
    if (!LocalSpeech::serverSet())
        return false;
    return std::nullopt;
}
} // namespace

// Checks in order: an answer known at once for the embedded recogniser, then a kept answer not yet
// expired, then a fresh probe. Only the speech probe can be late: it yields no value when the
// server misses its bound, which counts as no answer but is marked late.
QCoro::Task<bool> localAnswers(Local local)
{
    if (const std::optional<bool> now = speechKnownNow(local))
        co_return *now;
    const QString key = keyOf(local);
    if (const auto it = kept().constFind(key); it != kept().constEnd() && !it->until.hasExpired())
        co_return it->answers;
    bool answers = false;
    bool late = false;
    if (local == Local::Text) {
        QCoro::Task<bool> probe = LocalRewrite::isAvailable();
        answers = co_await std::move(probe);
    } else {
        QCoro::Task<std::optional<bool>> probe = EngineReadiness::onDeviceSpeech();
        const std::optional<bool> heard = co_await std::move(probe);
        answers = heard.value_or(false);
        late = !heard;
    }
    // Looked up after the await because the map may have changed during the probe. A late run
    // continues only if the previous entry was late too, otherwise it restarts at 1; an answered
    // probe resets it to 0.
    const auto before = kept().constFind(key);
    const int lateRun = !late ? 0 : (before != kept().constEnd() && before->late ? before->lateRun + 1 : 1);
    const qint64 keptMs = late ? lateKeptMs(lateRun) : kKeptMs;
    // Said each time the wait grows, not once more when it stays at its longest.
    if (late && (lateRun == 1 || keptMs != lateKeptMs(lateRun - 1)))
        Log::write(QStringLiteral("reconnaissance locale: %1 n'a pas répondu en %2 s, nouvel essai dans %3 s")
                       .arg(address(local))
                       .arg(EngineReadiness::kProbeSeconds)
                       .arg(keptMs / 1000));
    // Replaces any earlier entry; a late entry always holds answers false.
    kept().insert(key, Kept{answers, QDeadlineTimer(keptMs), late, lateRun});
    co_return answers;
}

// The late flag is read after the probe, so a server that missed the probe's bound still counts as
// one that may serve.
QCoro::Task<bool> localMayServe(Local local)
{
    QCoro::Task<bool> probe = localAnswers(local);
    const bool answers = co_await std::move(probe);
    const auto it = kept().constFind(keyOf(local));
    co_return answers || (it != kept().constEnd() && it->late);
}

// Also zero when nothing was ever probed. The kept waits are at most a minute, well within int.
int askAgainInMs(Local local)
{
    const auto it = kept().constFind(keyOf(local));
    if (it == kept().constEnd() || it->until.hasExpired())
        return 0;
    return int(it->until.remainingTime());
}

// Also clears the hung clouds and the refused keys, so the next request probes and tries every
// cloud afresh.
void forgetLocal()
{
    kept().clear();
    hung().clear();
    KeyRefusals::shared()->forget();
}

void forgetLocal(Local local)
{
    kept().remove(keyOf(local));
}

// An expired answer is still returned; only a late entry, or no entry at all, gives none.
std::optional<bool> lastAnswer(Local local)
{
    if (const std::optional<bool> now = speechKnownNow(local))
        return now;
    const auto it = kept().constFind(keyOf(local));
    if (it == kept().constEnd() || it->late)
        return std::nullopt;
    return it->answers;
}

// Returns at once when the answer is known now or still fresh. Otherwise it starts localAnswers
// and drops its result and any exception, so the kept map is its only outcome.
void refreshLocal(Local local)
{
    if (speechKnownNow(local))
        return;
    const auto it = kept().constFind(keyOf(local));
    if (it != kept().constEnd() && !it->until.hasExpired())
        return;
    localAnswers(local).then([](bool) {}, [](const std::exception &) {});
}

bool dictationPossible(const OmbryAI::Access &access)
{
    return EngineReadiness::cause(EngineReadiness::situation(access)) == EngineReadiness::Cause::None;
}

bool cloudPossible(const OmbryAI::Access &access)
{
    return OmbryAI::usesOwnKey(access) || Services::hosted().has_value();
}

// Only a timeout marks the cloud hung, for kHungMs. Other errors leave an earlier mark in place
// until it expires or the cloud answers.
void noteCloudFailure(const QString &cloudName, const std::exception &error)
{
    const auto *network = dynamic_cast<const NetworkError *>(&error);
    if (network && network->reason() == NetworkError::Reason::TimedOut)
        hung().insert(cloudName, QDeadlineTimer(kHungMs));
}

bool cloudHung(const QString &cloudName)
{
    const auto it = hung().constFind(cloudName);
    return it != hung().constEnd() && !it->hasExpired();
}

namespace detail {

// Called after a cloud answer, so the local server stops being tried first at once rather than a
// minute later.
void cloudAnswered(const QString &cloudName)
{
    hung().remove(cloudName);
}

// Deepgram uses its stored key whenever access.keys holds one. OpenRouter uses a key only on the
// user's own-key route. Any other provider, such as Gemini, gets none, so keyAnswered ignores it.
std::optional<UsedKey> usedKey(const Plan &plan, const OmbryAI::Access &access)
{
    if (plan.provider == QLatin1String("Deepgram")) {
        const std::optional<QString> key = access.keys ? access.keys->key(APIService::Deepgram) : std::nullopt;
        return key ? std::optional<UsedKey>(UsedKey{APIService::Deepgram, *key}) : std::nullopt;
    }
    if (plan.provider != QLatin1String("OpenRouter") || !OmbryAI::usesOwnKey(access))
        return std::nullopt;
    const std::optional<QString> key = OmbryAI::openRouterKey(access);
    return key ? std::optional<UsedKey>(UsedKey{APIService::OpenRouter, *key}) : std::nullopt;
}

// With no key (the hosted route), nothing is recorded.
void keyAnswered(const std::optional<UsedKey> &used, bool refused)
{
    if (!used)
        return;
    if (refused)
        KeyRefusals::shared()->refused(used->service, used->key);
    else
        KeyRefusals::shared()->accepted(used->service, used->key);
}

// The engine's name replaces the provider in explain. A 401 or 403 from the local server is
// rewritten as Other with its status, for example "Modèle local : erreur 403". The full detail is
// logged before returning.
Failure localFailed(const Plan &plan, const std::exception &error)
{
    const QString name = plan.local == Local::Text ? QStringLiteral("Modèle local") : QStringLiteral("Reconnaissance locale");
    Failure failure = explain(error, name);
    // A local server holds no key of the user's: a refusal is its own error.
    if (const auto *engine = dynamic_cast<const EngineError *>(&error); engine && failure.cause() == Failure::Cause::RefusedKey)
        failure = Failure(Failure::Cause::Other, name + QStringLiteral(" : erreur ") + QString::number(engine->status()),
                          failure.detail());
    log(plan, Step::LocalFailed, failure.detail());
    return failure;
}

// For example, what "correction", cloudName "OpenRouter", Step::ToLocal and why "timeout" give
// "correction: OpenRouter indisponible, modèle local prend le relais (timeout)". SkipHung leaves
// out why.
QString journalLine(const Plan &plan, Step step, const QString &why)
{
    const QString head = plan.what + QStringLiteral(": ");
    const QString tail = why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')');
    switch (step) {
    case Step::ToLocal:
        return head + plan.cloudName + QStringLiteral(" indisponible, modèle local prend le relais") + tail;
    case Step::LocalDown:
        // A speech server that is not set up is reported as a model not downloaded rather than an
        // unreachable one.
        if (plan.local == Local::Speech && !LocalSpeech::serverSet())
            return head + QStringLiteral("modèle de reconnaissance non téléchargé") + tail;
        return head + (plan.local == Local::Text ? QStringLiteral("modèle local injoignable")
                                                 : QStringLiteral("reconnaissance locale injoignable"))
            + tail;
    case Step::SkipHung:
        return head + plan.cloudName + QStringLiteral(" n'a pas répondu à l'instant, modèle local d'abord");
    case Step::LocalFailed:
        return head + (plan.local == Local::Text ? QStringLiteral("modèle local en échec")
                                                 : QStringLiteral("reconnaissance locale en échec"))
            + tail;
    case Step::NoFallback:
        return head + plan.cloudName
            + (!plan.localFallback ? QStringLiteral(" indisponible")
                                                        : QStringLiteral(" indisponible, aucun modèle local"))
            + tail;
    }
    // Reached only for a value outside the enum.
    return head + why;
}

void log(const Plan &plan, Step step, const QString &why)
{
    Log::write(journalLine(plan, step, why));
}

// For text, the shown words are fixed and the detail comes from LocalRewrite; for speech, the
// detail comes from LocalSpeech.
Failure localMissing(Local local)
{
    if (local == Local::Text)
        return Failure(Failure::Cause::Unreachable, QStringLiteral("Modèle local injoignable"),
                       LocalRewrite::unavailable().description());
    const LocalSpeech::Unavailable error = LocalSpeech::unavailable();
    // Without a server the whole text is short and says what to do.
    const QString shown = LocalSpeech::serverSet() ? QStringLiteral("Reconnaissance locale injoignable") : error.description();
    return Failure(Failure::Cause::Unreachable, shown, error.description());
}

} // namespace detail

} // namespace CloudFirst
