/*
 * Sends HTTP requests on one shared QNetworkAccessManager and turns each reply into a Reply or a
 * NetworkError. send() wraps the new reply in an owning pointer and hands it to finish(). finish()
 * arms a total and an idle timer, a cap on the body size, the Stop's watch and, for a request
 * carrying a key, a same-origin redirect guard. It then waits for the reply's finished signal and
 * checks the flags those set in a fixed order. stream() serves long GETs the same way but passes
 * the body to the caller's write callback as it arrives, bounded by silence and a minimum rate
 * instead of a deadline. A process-wide time scale multiplies every scaled limit.
 */
#include "engines/Net.h"

#include "engines/EngineError.h"
#include "engines/Services.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

// Read through the atomic from any thread; setTimeScale stores 1.0 for a zero or negative scale,
// so timers are never switched off or given a negative interval.
std::atomic<double> g_timeScale{1.0};

// Seconds to a timer interval in milliseconds, multiplied by the time scale and clamped to
// 1..INT_MAX: 30 s at scale 0.01 gives 300 ms, and 0.0005 s gives 1 ms rather than a zero
// interval.
int scaledMs(double seconds)
{
    const double ms = seconds * 1000.0 * g_timeScale.load();
    if (ms <= 1)
        return 1;
    if (ms >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(ms);
}


// Errors of the transport itself and of proxies: the request got no (whole) answer.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // Qt numbers connection, proxy and other network-layer errors below 200 and content or
    // protocol errors from 200 on, so an HTTP 4xx or 5xx answer is not a transport failure here
    // and reaches the caller as a status.
    return error != QNetworkReply::NoError && int(error) < 200;
}

struct ReplyDeleter
{
    // deleteLater rather than delete, so the reply is destroyed from the event loop and not while
    // one of its own signals may still be delivered.
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Arms the total and idle timers on `reply`; when one fires, the reply is aborted
// and `timedOut` is set. The timers are children of the reply and go with it.
void armTimers(QNetworkReply *reply, Net::Timeouts timeouts, std::shared_ptr<bool> timedOut)
{
    // Shared by both timers; a reply that has already finished is left alone, so a late timeout
    // never marks a completed request as timed out.
    auto expire = [reply, timedOut] {
        if (reply->isFinished())
            return;
        *timedOut = true;
        reply->abort();
    };
    auto *total = new QTimer(reply);
    total->setSingleShot(true);
    total->setTimerType(Qt::PreciseTimer);
    QObject::connect(total, &QTimer::timeout, reply, expire);
    // Unscaled totals are capped at 2e9 ms so the int conversion cannot overflow; a local probe
    // with a total of 5 s waits 5000 ms whatever the time scale.
    total->start(timeouts.scaled ? scaledMs(timeouts.total) : int(std::min(timeouts.total * 1000, 2e9)));

    // An idle limit is armed only when it is positive and shorter than the total; otherwise the
    // total timer would always fire first.
    if (timeouts.idle > 0 && timeouts.idle < timeouts.total) {
        auto *idle = new QTimer(reply);
        idle->setSingleShot(true);
        QObject::connect(idle, &QTimer::timeout, reply, expire);
        const int idleMs = timeouts.scaled ? scaledMs(timeouts.idle) : int(timeouts.idle * 1000);
        // A byte sent, a byte received or the arrival of headers restarts the countdown, so only a
        // silence of idleMs aborts the reply.
        auto touch = [idle, idleMs] { idle->start(idleMs); };
        QObject::connect(reply, &QNetworkReply::uploadProgress, idle, touch);
        QObject::connect(reply, &QNetworkReply::downloadProgress, idle, touch);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, idle, touch);
        idle->start(idleMs);
    }
}

// Either header means the request holds a credential, which sets the redirect policy in guarded()
// and the redirect guard in finish().
bool carriesKey(const QNetworkRequest &request)
{
    return request.hasRawHeader("Authorization") || request.hasRawHeader("Proxy-Authorization");
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const QString scheme = a.scheme().toLower();
    const int port = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(port) == b.port(port);
}

// A redirect that was not followed: its status is the answer.
struct Refusal
{
    bool refused = false;
    int status = 0;
};

// A request that carries a key follows redirects within its own origin only:
// elsewhere the key would go to a host the user never gave it to.
void guardRedirects(QNetworkReply *reply, std::shared_ptr<Refusal> refusal)
{
    const QUrl origin = reply->request().url();
    // Under UserVerifiedRedirectPolicy Qt follows a redirect only after redirectAllowed();
    // aborting without emitting it keeps the request and its Authorization header away from the
    // new host.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, origin, refusal](const QUrl &target) {
        if (sameOrigin(origin, target)) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        refusal->refused = true;
        // The 3xx status is read before abort() so that finish() can return it as the answer.
        refusal->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        Log::write(QStringLiteral("réseau: redirection de %1 vers %2 refusée, la clé reste chez %1")
                       .arg(origin.authority(), target.authority()));
        reply->abort();
    });
}

QNetworkRequest guarded(QNetworkRequest request)
{
    // Only keyed requests switch to user-verified redirects; the rest keep the session's
    // NoLessSafeRedirectPolicy.
    if (carriesKey(request))
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    return request;
}

// Aborts `reply` once its body passes `maxBytes`; `tooLarge` is then set.
void boundBody(QNetworkReply *reply, qint64 maxBytes, std::shared_ptr<bool> tooLarge)
{
    if (maxBytes <= 0)
        return;
    // Checks the announced total as well as the bytes read, so a large Content-Length stops the
    // reply before its body arrives; an unknown total is -1 and passes. The tooLarge test makes
    // the abort happen only once.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes, tooLarge](qint64 received, qint64 total) {
        if (*tooLarge || (received <= maxBytes && total <= maxBytes))
            return;
        *tooLarge = true;
        reply->abort();
    });
}

QCoro::Task<Net::Reply> finish(ReplyPtr reply, Net::Timeouts timeouts, qint64 bodyBytes,
                               std::shared_ptr<Net::Stop> stop = {})
{
    auto timedOut = std::make_shared<bool>(false);
    auto tooLarge = std::make_shared<bool>(false);
    // For a total of 0, idle 30 and a 10 KB body this gives 4×30 + 10240/16384 ≈ 120.6 s.
    if (timeouts.total <= 0)
        timeouts.total = Net::totalFor(timeouts, bodyBytes);
    armTimers(reply.get(), timeouts, timedOut);
    boundBody(reply.get(), timeouts.maxBytes, tooLarge);
    if (stop) {
        stop->watch(reply.get());
        // Its own progress, told to whoever waits on this work (read when it fires).
        auto tell = [weak = std::weak_ptr<Net::Stop>(stop)] {
            if (const std::shared_ptr<Net::Stop> owner = weak.lock(); owner && owner->moved)
                owner->moved();
        };
        // Qt can report upload progress of 0 before any byte goes; only a byte actually sent
        // counts as progress.
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(), [tell](qint64 sent, qint64) {
            if (sent > 0)
                tell();
        });
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), tell);
        QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(), tell);
    }
    auto refusal = std::make_shared<Refusal>();
    if (carriesKey(reply->request()))
        guardRedirects(reply.get(), refusal);
    // A reply that has already finished emits no further finished signal, so awaiting it would
    // never return.
    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);

    const QNetworkReply::NetworkError error = reply->error();
    // Order matters: a refused redirect and the size and time limits all abort the reply, which
    // reports OperationCanceledError. Their flags are therefore checked before the transport
    // error, which would otherwise read as Cancelled.
    if (refusal->refused) {
        Net::Reply out;
        out.status = refusal->status;
        out.headers = reply->rawHeaderPairs();
        co_return out;
    }
    if (*tooLarge)
        throw NetworkError(NetworkError::Reason::TooLarge);
    if (*timedOut)
        throw NetworkError(NetworkError::Reason::TimedOut);
    if (isTransportError(error))
        throw NetworkError(Net::reasonFor(error), int(error));

    Net::Reply out;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // 0 when the reply carried no HTTP status, as for a non-HTTP URL.
    out.status = status.isValid() ? status.toInt() : 0;
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    co_return out;
}

} // namespace

namespace Net {

// Maps Qt's errors to the reasons the user sees; any code not listed, content and protocol errors
// included, is Other.
NetworkError::Reason reasonFor(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError: // e.g. no route to the host
        return NetworkError::Reason::Offline;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return NetworkError::Reason::Unreachable;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return NetworkError::Reason::TimedOut;
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::InsecureRedirectError:
        return NetworkError::Reason::Secure;
    case QNetworkReply::OperationCanceledError:
        return NetworkError::Reason::Cancelled;
    default:
        return NetworkError::Reason::Other;
    }
}

double totalFor(const Timeouts &timeouts, qint64 bodyBytes)
{
    constexpr double kSlowUploadBytesPerSecond = 16 * 1024;
    // With idle 30 and a 160 KB body: 4×30 + 163840/16384 = 120 + 10 = 130 s. An idle below 1 s
    // counts as 1, and a negative body size as 0.
    return 4 * std::max(timeouts.idle, 1.0) + double(std::max<qint64>(bodyBytes, 0)) / kSlowUploadBytesPerSecond;
}

QNetworkAccessManager *session()
{
    // Built once by the static local's initialisation and never deleted; ReplyPtr owns and deletes
    // the replies, so auto-deletion is off.
    static QNetworkAccessManager *manager = [] {
        Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
                   "Net::session", "the network session lives on the main thread");
        auto *m = new QNetworkAccessManager();
        m->setCache(nullptr);
        m->setAutoDeleteReplies(false);
        m->setTransferTimeout(0); // our own timers decide
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return m;
    }();
    return manager;
}

QByteArray Reply::header(const QByteArray &name) const
{
    // The first header whose name matches, ignoring case, wins; an absent header gives an empty
    // array, the same as one sent empty.
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return {};
}

QNetworkRequest request(const QUrl &url)
{
    QNetworkRequest request(url);
    // Always goes to the network and stores nothing; Qt's transfer timeout is off, so only the
    // timers armed by finish() or stream() end a request.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(0);
    return request;
}

QCoro::Task<Reply> send(QNetworkRequest request, QByteArray verb, QByteArray body, Timeouts timeouts,
                        std::shared_ptr<Stop> stop)
{
    // A request after stop() fails before the reply is created, so nothing is sent.
    if (stop && stop->stopped())
        throw NetworkError(NetworkError::Reason::Cancelled);
    // guarded() picks the redirect policy; the body's size feeds the default total deadline.
    ReplyPtr reply(session()->sendCustomRequest(guarded(request), verb, body));
    co_return co_await finish(std::move(reply), timeouts, body.size(), std::move(stop));
}

void Stop::watch(QNetworkReply *reply)
{
    // Drops pointers to replies already destroyed, so the list does not grow with every request of
    // a long piece of work.
    replies_.removeAll(nullptr);
    replies_.append(reply);
    if (stopped_)
        reply->abort();
}

void Stop::stop()
{
    stopped_ = true;
    // The list is taken out of the member before aborting, so handlers run by abort() that watch
    // new replies do not change it under the loop.
    const QList<QPointer<QNetworkReply>> replies = std::exchange(replies_, {});
    for (const QPointer<QNetworkReply> &reply : replies)
        if (reply && !reply->isFinished())
            reply->abort();
}

QCoro::Task<Reply> send(QNetworkRequest request, QHttpMultiPart *multiPart, Timeouts timeouts,
                        std::shared_ptr<Stop> stop)
{
    if (stop && stop->stopped()) {
        // Ownership of the multipart only passes once a reply exists to parent it, so it is
        // deleted here.
        delete multiPart;
        throw NetworkError(NetworkError::Reason::Cancelled);
    }
    ReplyPtr reply(session()->post(guarded(request), multiPart));
    // The body lives as long as the reply and goes with it; 0 body bytes means the default total
    // counts only the idle limit.
    multiPart->setParent(reply.get());
    co_return co_await finish(std::move(reply), timeouts, 0, std::move(stop));
}

QCoro::Task<Streamed> stream(QNetworkRequest request, Streaming streaming, std::shared_ptr<Stop> stop)
{
    if (stop && stop->stopped())
        throw NetworkError(NetworkError::Reason::Cancelled);
    // Shared with the reply's handlers, which may outlive this frame a little.
    auto sink = std::make_shared<Streaming>(std::move(streaming));
    ReplyPtr reply(session()->get(request));
    QNetworkReply *r = reply.get();
    // The network is read only as fast as the caller takes it: a server quicker
    // than the disk never piles up in memory.
    r->setReadBufferSize(qint64(1) << 20);
    if (stop)
        stop->watch(r);

    // Shared between the handlers and this frame: whether the head was offered to accept, whether
    // a callback dropped the request, whether a timer aborted it, and the byte counts the pace
    // timer compares.
    struct State
    {
        bool headSeen = false;
        bool dropped = false;
        bool timedOut = false;
        qint64 received = 0;
        qint64 atWindowStart = 0;
    };
    auto state = std::make_shared<State>();
    auto expire = [r, state] {
        if (r->isFinished())
            return;
        state->timedOut = true;
        r->abort();
    };
    auto *idle = new QTimer(r);
    idle->setSingleShot(true);
    QObject::connect(idle, &QTimer::timeout, r, expire);
    // Unlike finish(), there is no total deadline: only silence and a slow pace end a download.
    const int idleMs = scaledMs(sink->idle);
    idle->start(idleMs);
    // The pace: what came during each window must reach the minimum rate.
    auto *pace = new QTimer(r);
    if (sink->minRate > 0 && sink->window > 0) {
        // With minRate 4096 and window 60, at least 245,760 bytes must come in each 60-second
        // window, else the download is aborted as timed out; the window start moves on either way.
        const qint64 needed = qint64(double(sink->minRate) * sink->window);
        QObject::connect(pace, &QTimer::timeout, r, [state, needed, expire] {
            if (state->received - state->atWindowStart < needed)
                expire();
            state->atWindowStart = state->received;
        });
        pace->start(scaledMs(sink->window));
    }

    // Offers status and headers to accept once, on the first body bytes or at the end; later calls
    // repeat that first verdict.
    auto takeHead = [r, state, sink]() -> bool {
        if (state->headSeen)
            return !state->dropped;
        state->headSeen = true;
        Reply head;
        const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        head.status = status.isValid() ? status.toInt() : 0;
        head.headers = r->rawHeaderPairs();
        if (sink->accept && !sink->accept(head)) {
            state->dropped = true;
            r->abort();
            return false;
        }
        return true;
    };
    // Headers count as activity for the idle limit, like bytes.
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [idle, idleMs] { idle->start(idleMs); });
    QObject::connect(r, &QNetworkReply::readyRead, r, [r, state, idle, idleMs, takeHead, sink] {
        idle->start(idleMs);
        if (state->dropped || !takeHead())
            return;
        // Reading everything frees the 1 MiB buffer so the network resumes; the speed of the
        // caller's write sets the pace.
        const QByteArray piece = r->readAll();
        state->received += piece.size();
        if (!piece.isEmpty() && sink->write && !sink->write(piece)) {
            state->dropped = true;
            r->abort();
        }
    });
    if (!r->isFinished())
        co_await qCoro(r, &QNetworkReply::finished);
    // No countdown runs while the result is read; both timers are children of the reply and go
    // with it.
    idle->stop();
    pace->stop();

    if (state->dropped) {
        Streamed out;
        out.dropped = true;
        const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        out.head.status = status.isValid() ? status.toInt() : 0;
        out.head.headers = r->rawHeaderPairs();
        co_return out;
    }
    const QNetworkReply::NetworkError error = r->error();
    if (state->timedOut || isTransportError(error)) {
        // What came before the break is good: the caller keeps it to resume.
        const QByteArray rest = state->headSeen && r->isOpen() ? r->readAll() : QByteArray();
        if (!rest.isEmpty() && sink->write)
            sink->write(rest);
        // A timer abort shows as OperationCanceledError, so the flag, not the error, tells a
        // timeout apart; a Stop's abort maps to Cancelled.
        if (state->timedOut)
            throw NetworkError(NetworkError::Reason::TimedOut);
        throw NetworkError(Net::reasonFor(error), int(error));
    }
    // A reply whose body was empty, or whose last bytes came with the end.
    if (!takeHead()) {
        Streamed out;
        out.dropped = true;
        co_return out;
    }
    const QByteArray rest = r->readAll();
    if (!rest.isEmpty() && sink->write && !sink->write(rest)) {
        Streamed out;
        out.dropped = true;
        co_return out;
    }
    // The success path: the body went to write() in pieces, so only the status and headers come
    // back.
    Streamed out;
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    out.head.status = status.isValid() ? status.toInt() : 0;
    out.head.headers = r->rawHeaderPairs();
    co_return out;
}

void warmUp()
{
    // Each HEAD deletes itself when it finishes and is aborted after 60 scaled seconds at most;
    // nothing is awaited.
    QList<QUrl> urls;
    if (const auto hosted = Services::hosted())
        urls.append(*hosted);
    else
        urls.append(Services::appending(Services::openRouter(), QStringLiteral("/api/v1/models?limit=1")));
    urls.append(Services::appending(Services::languageTool(), QStringLiteral("/v2/languages")));

    for (const QUrl &url : urls) {
        QNetworkReply *reply = session()->head(request(url));
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
        timer->start(scaledMs(60));
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // Exposes the helper that the redirect guard uses, with the same rules.
    return ::sameOrigin(a, b);
}

void setTimeScale(double scale)
{
    g_timeScale.store(scale > 0 ? scale : 1.0);
}

double timeScale()
{
    return g_timeScale.load();
}

} // namespace Net
