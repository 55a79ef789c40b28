#pragma once

#include "engines/EngineError.h"
#include "engines/Net.h"
#include "engines/OmbryAI.h"
#include "model/KeyStore.h"

#include <QString>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

// The one rule for "cloud, then local" that dictation, the corrector, the
// translator, the analyzer and voice commands share. Most users run no local
// server: it is a fallback only where one answers, and otherwise the user is told
// why the cloud failed, in a few words.
namespace CloudFirst {

// Which local server stands in for the cloud.
enum class Local { Text, Speech };

// A cloud (or chosen local) failure with no engine left to try. description() is
// the short cause shown to the user; detail() the whole text, for the journal.
class Failure : public EngineFailure
{
public:
    enum class Cause { MissingKey, RefusedKey, Unreachable, Other };

    Failure(Cause cause, const QString &shown, const QString &detail);
    Cause cause() const { return cause_; }
    QString detail() const { return detail_; }
    QString description() const override { return shown_; }

private:
    Cause cause_;
    QString shown_;
    QString detail_;
};

// What a failure of the cloud behind `provider` ("OpenRouter", "Deepgram") tells
// the user: "Clé OpenRouter absente", "Clé OpenRouter refusée", "OpenRouter
// injoignable", "OpenRouter : erreur 500"…
Failure explain(const std::exception &error, const QString &provider);

// Whether the local server answers. The answer is kept for a short while per
// address, so a dictation does not wait on a probe that just failed; the probe
// itself is an asynchronous request and never blocks the caller's thread.
QCoro::Task<bool> localAnswers(Local local);
// As localAnswers(), but also true for a server that did not answer the probe in
// time: it may only be slow on a busy machine, so the work is sent and its own
// bound (or the user's Escape) decides.
QCoro::Task<bool> localMayServe(Local local);
// How long a server that did not answer a probe in time is first left before it
// is asked again; the wait doubles while it stays late.
constexpr int kLateKeptMs = 3000;
// Time left before the kept answer of that server is stale (0 when it is).
int askAgainInMs(Local local);
// Drops the kept answers and refused keys (a server was started, a test changed
// addresses).
void forgetLocal();
// Drops the kept answer of one local server only.
void forgetLocal(Local local);
// The last answer of the local server at the current address, however old; none
// before the first probe or after one it did not answer in time. For checks
// that cannot wait, such as a key press.
std::optional<bool> lastAnswer(Local local);
// Starts a probe when the kept answer is stale; returns at once.
void refreshLocal(Local local);

// Whether the engines the user chose can serve a dictation (EngineReadiness).
bool dictationPossible(const OmbryAI::Access &access);

// Whether a cloud request can leave at all: an own key, or a hosted service.
bool cloudPossible(const OmbryAI::Access &access);

// How one request is to be served.
struct Plan
{
    QString what;        // journal prefix: "correction", "traduction", …
    QString cloudName;   // named in the journal: "OpenRouter", "Gemini", "Deepgram"
    Local local = Local::Text;
    bool localChosen = false; // the user picked the local engine for this work
    bool localFallback = true; // false where a cloud failure must reach the caller
    QString provider = QStringLiteral("OpenRouter"); // whose key and service the user is told of
};

// Runs the request by the plan: the cloud first, and the local server when the
// cloud fails and a server answers; or, when the user chose the local engine, it
// alone: the user chose this computer, so nothing goes to the cloud when it does
// not answer. A cloud that has just left a request unanswered is not waited on
// again while a local server stands in. Every hand-over is written to the
// journal. Throws Failure when nothing could serve it, its shown text never
// carrying a server's reply; a refused or missing key outranks what the local
// engine said after it, since that is what the user can mend.
template<typename T>
QCoro::Task<T> run(Plan plan, OmbryAI::Access access, std::function<QCoro::Task<T>()> cloud,
                   std::function<QCoro::Task<T>()> local);

// What served() answered, and the cloud's failure when the local engine stood in
// for it: a refused key is still the user's to mend.
template<typename T>
struct Served
{
    T value;
    std::optional<Failure> recovered;
};
// As run(), telling the caller what the local engine recovered from.
template<typename T>
QCoro::Task<Served<T>> served(Plan plan, OmbryAI::Access access, std::function<QCoro::Task<T>()> cloud,
                              std::function<QCoro::Task<T>()> local);

// Notes how a request to `cloudName` failed: one that got no answer in time
// makes the next requests to it start with the local server for a minute.
void noteCloudFailure(const QString &cloudName, const std::exception &error);
// Whether `cloudName` left a request unanswered in the last minute.
bool cloudHung(const QString &cloudName);

namespace detail {
enum class Step { ToLocal, LocalDown, NoFallback, SkipHung, LocalFailed };
// "correction: OpenRouter indisponible, modèle local prend le relais (…)" and the like.
QString journalLine(const Plan &plan, Step step, const QString &why);
void log(const Plan &plan, Step step, const QString &why);
Failure localMissing(Local local);
// What the local engine's own failure tells the user, without the server's reply;
// the whole text goes to the journal.
Failure localFailed(const Plan &plan, const std::exception &error);
void cloudAnswered(const QString &cloudName);
// The user's own key a cloud request of `plan` goes out with; none on the
// hosted route.
struct UsedKey
{
    APIService service;
    QString key;
};
std::optional<UsedKey> usedKey(const Plan &plan, const OmbryAI::Access &access);
// Tells KeyRefusals what the service said of that key.
void keyAnswered(const std::optional<UsedKey> &used, bool refused);
} // namespace detail

template<typename T>
QCoro::Task<Served<T>> served(Plan plan, OmbryAI::Access access, std::function<QCoro::Task<T>()> cloud,
                              std::function<QCoro::Task<T>()> local)
{
    std::optional<Failure> failure;
    if (plan.localChosen) {
        QCoro::Task<bool> probe = localMayServe(plan.local);
        const bool answers = co_await std::move(probe);
        if (!answers) {
            detail::log(plan, detail::Step::LocalDown, {});
            throw detail::localMissing(plan.local);
        }
        try {
            QCoro::Task<T> task = local();
            T answer = co_await std::move(task);
            co_return Served<T>{std::move(answer), std::nullopt};
        } catch (const std::exception &error) {
            failure = detail::localFailed(plan, error);
        }
        throw *failure;
    }

    bool triedLocal = false;
    if (plan.localFallback && cloudHung(plan.cloudName)) {
        QCoro::Task<bool> probe = localAnswers(plan.local);
        if (co_await std::move(probe)) {
            triedLocal = true;
            detail::log(plan, detail::Step::SkipHung, {});
            try {
                QCoro::Task<T> task = local();
                T answer = co_await std::move(task);
                co_return Served<T>{std::move(answer), std::nullopt};
            } catch (const std::exception &error) {
                detail::localFailed(plan, error);
            }
        }
    }
    // Read before the request: a key changed meanwhile is not the one answered.
    const std::optional<detail::UsedKey> used = detail::usedKey(plan, access);
    try {
        QCoro::Task<T> task = cloud();
        T answer = co_await std::move(task);
        detail::cloudAnswered(plan.cloudName);
        detail::keyAnswered(used, false);
        co_return Served<T>{std::move(answer), std::nullopt};
    } catch (const std::exception &error) {
        // Stopped on purpose (Escape): nothing takes over, and the cloud is not held to be down.
        if (access.stop && access.stop->stopped())
            throw;
        failure = explain(error, plan.provider);
        noteCloudFailure(plan.cloudName, error);
        if (failure->cause() == Failure::Cause::RefusedKey)
            detail::keyAnswered(used, true);
    }
    if (plan.localFallback && !triedLocal) {
        QCoro::Task<bool> probe = localMayServe(plan.local);
        const bool answers = co_await std::move(probe);
        if (answers) {
            detail::log(plan, detail::Step::ToLocal, failure->detail());
            std::optional<Failure> localFailure;
            try {
                QCoro::Task<T> task = local();
                T answer = co_await std::move(task);
                co_return Served<T>{std::move(answer), failure};
            } catch (const std::exception &error) {
                localFailure = detail::localFailed(plan, error);
            }
            const bool key = failure->cause() == Failure::Cause::MissingKey
                             || failure->cause() == Failure::Cause::RefusedKey;
            throw key ? *failure : *localFailure;
        }
    }
    detail::log(plan, detail::Step::NoFallback, failure->detail());
    throw *failure;
}

template<typename T>
QCoro::Task<T> run(Plan plan, OmbryAI::Access access, std::function<QCoro::Task<T>()> cloud,
                   std::function<QCoro::Task<T>()> local)
{
    QCoro::Task<Served<T>> serving = served<T>(std::move(plan), std::move(access), std::move(cloud), std::move(local));
    Served<T> answer = co_await std::move(serving);
    co_return std::move(answer.value);
}

} // namespace CloudFirst
