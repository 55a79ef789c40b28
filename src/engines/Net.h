#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QPointer>
#include <QCoroTask>
#include <QObject>

#include "engines/EngineError.h"

#include <functional>
#include <memory>

class QHttpMultiPart;
class QNetworkAccessManager;

// The one network session of the process and the request helper every engine uses.
namespace Net {

// The shared session: created on first use on the main thread, never released.
// No cache; replies are owned and deleted by send(). Main thread only.
QNetworkAccessManager *session();

// Starts HEAD requests to the hosted service (or OpenRouter's model list when
// there is none) and to LanguageTool's language list, so that the connections
// are open for what follows. Returns at once; replies and errors are ignored.
void warmUp();

// A reply that arrived: status 0 when it was not an HTTP reply.
struct Reply
{
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray &name) const;
};

// Time limits of one request: `total` from the start to the last byte, `idle`
// between two bytes (sent or received); and the largest reply body taken, past
// which the request is aborted. Every request has a total: one given as 0 or less
// is totalFor() of its idle limit and body, so a reply that trickles ends too.
struct Timeouts
{
    double total = 60;
    double idle = 30;
    qint64 maxBytes = qint64(8) << 20;
    // False for a quick probe of a service on this computer: its short bound is
    // not one of the long waits that setTimeScale() shortens.
    bool scaled = true;
};

// The deadline of a request whose own total is not given: four times its idle
// limit, plus its body at 16 KB/s (a slow line's upload), in seconds.
double totalFor(const Timeouts &timeouts, qint64 bodyBytes);

// The requests of one piece of work (a dictation, its chunks). stop() aborts
// them at once: they are neither waited for nor left to run and be billed; they
// then fail with NetworkError Cancelled, and one sent after stop() fails without
// being sent. `moved` hears them make progress: a byte of the request sent, the
// answer's headers, an end (not the answer's body trickling in). Main thread.
class Stop
{
public:
    void stop();
    bool stopped() const { return stopped_; }
    // Called by send(): `reply` is aborted by stop() and told to `moved`.
    void watch(QNetworkReply *reply);

    std::function<void()> moved;

private:
    bool stopped_ = false;
    QList<QPointer<QNetworkReply>> replies_;
};

// A request ready to send: no cache, the session's defaults otherwise.
QNetworkRequest request(const QUrl &url);

// Sends `request` with `verb` and `body` on the shared session and waits for the
// whole reply. Any HTTP status comes back as a Reply; a request that got no
// answer (offline, refused, timed out) throws NetworkError.
// A request with an "Authorization" header follows redirects within its own
// origin (scheme, host, port) only; a redirect elsewhere is not followed and
// comes back as the Reply of its 3xx status (empty body).
// A reply body longer than `timeouts.maxBytes` throws NetworkError TooLarge.
QCoro::Task<Reply> send(QNetworkRequest request, QByteArray verb, QByteArray body, Timeouts timeouts = {},
                        std::shared_ptr<Stop> stop = {});
// The same with a multipart body; the request takes ownership of `multiPart`.
QCoro::Task<Reply> send(QNetworkRequest request, QHttpMultiPart *multiPart, Timeouts timeouts = {},
                        std::shared_ptr<Stop> stop = {});

// A long download streamed to its caller as it arrives, bounded by the pace of
// the line rather than by a deadline: it fails when nothing comes for `idle`
// seconds, or when less than `minRate` bytes a second came over the last
// `window` seconds.
struct Streaming
{
    double idle = 30;
    double window = 60;
    qint64 minRate = 4096;
    // Once the status and headers are known, before any of the body: false drops
    // the request.
    std::function<bool(const Reply &head)> accept;
    // Each piece of the body, in order: false drops the request (a failed write).
    std::function<bool(const QByteArray &piece)> write;
};

// The end of a streamed request: its status and headers, and whether a
// callback of Streaming dropped it. Any other end without a whole body throws
// NetworkError, as send() does (Cancelled after a Stop).
struct Streamed
{
    Reply head;
    bool dropped = false;
};

// GETs `request`, handing its body to `streaming.write` as it comes. Main thread.
QCoro::Task<Streamed> stream(QNetworkRequest request, Streaming streaming, std::shared_ptr<Stop> stop = {});

// What a transport error means to the user: offline, unreachable, timed out...
NetworkError::Reason reasonFor(QNetworkReply::NetworkError error);

// Same scheme, host and port (the scheme's default when none is given).
bool sameOrigin(const QUrl &a, const QUrl &b);

// Multiplies every time limit of send() and warmUp(); tests shorten them with it.
void setTimeScale(double scale);
double timeScale();

} // namespace Net
