/*
 * Runs a local HTTP server for tests that records every request and answers it from a script, and
 * provides helpers that read recorded requests and build replies. handleRequest turns each
 * incoming request into a RecordedRequest (method, decoded path, raw and parsed query, lower-cased
 * headers, body), stores it and emits requestReceived. replyFor then picks the answer: the first
 * queued one-shot reply for the method and path, else the handler, else the route default, else a
 * 404 text. The answer is written at once, after a delay, one byte per tick, on release(), or
 * never. Every deferred answer keeps its responder in held_, so it outlives handleRequest. start()
 * must succeed before url() carries a usable port.
 */
#include "FakeHttpService.h"

#include "support/TestEnv.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <utility>

// Gives {} when the body is not valid JSON or is not a top-level object, because object() of such
// a document is empty.
QJsonObject RecordedRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

QByteArray RecordedRequest::chatAudio() const
{
    // Walks the messages in order, and each one's content array. A message whose content is a
    // plain string yields an empty array here and is skipped.
    const QJsonArray messages = json().value(QStringLiteral("messages")).toArray();
    for (const QJsonValue &m : messages) {
        const QJsonArray parts = m.toObject().value(QStringLiteral("content")).toArray();
        for (const QJsonValue &p : parts) {
            const QJsonObject audio = p.toObject().value(QStringLiteral("input_audio")).toObject();
            // The first part with a non-empty input_audio object wins; its base64 "data" is
            // decoded. Later audio parts are ignored.
            if (!audio.isEmpty())
                return QByteArray::fromBase64(audio.value(QStringLiteral("data")).toString().toLatin1());
        }
    }
    // Empty when no part carries audio.
    return {};
}

QJsonObject chatCompletion(const QJsonValue &content)
{
    // Builds {"choices":[{"message":{"role":"assistant","content":content}}]}.
    return QJsonObject{{QStringLiteral("choices"),
                        QJsonArray{QJsonObject{{QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                                                     {QStringLiteral("content"), content}}}}}}};
}

ScriptedReply ScriptedReply::chat(const QJsonValue &content, int delayMs)
{
    // Goes through json(), so the reply has status 200, a compact body and the default
    // application/json type.
    ScriptedReply reply = json(chatCompletion(content));
    reply.delayMs = delayMs;
    return reply;
}

ScriptedReply ScriptedReply::json(const QJsonObject &object, int status)
{
    ScriptedReply r;
    r.status = status;
    // Compact output means no whitespace, so {"ok":true} comes back byte for byte as tests compare
    // it.
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return r;
}

ScriptedReply ScriptedReply::text(const QByteArray &body, int status)
{
    ScriptedReply r;
    r.status = status;
    r.body = body;
    // Only text replies change the content type; json() keeps the struct's application/json
    // default.
    r.contentType = "text/plain; charset=utf-8";
    return r;
}

ScriptedReply ScriptedReply::hanging()
{
    ScriptedReply r;
    // Status and body stay at their defaults; handleRequest never writes them for a hanging reply.
    r.hang = true;
    return r;
}

FakeHttpService::FakeHttpService(QObject *parent)
    : QAbstractHttpServer(parent)
{
}

FakeHttpService::~FakeHttpService() = default;

bool FakeHttpService::start()
{
    // Port 0 asks the system for any free port. Listening only on the loopback address keeps the
    // fake unreachable from other hosts.
    port_ = listen(QHostAddress::LocalHost, 0);
    return port_ != 0;
}

QString FakeHttpService::url(const QString &path) const
{
    // The path is appended as given, so it may carry a query string, as in
    // "/v1/listen?model=nova-3".
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

QString FakeHttpService::routeKey(const QByteArray &method, const QString &path)
{
    // Only the method is upper-cased. on("post", "/x") and a POST to /x both give the key "POST
    // /x", but the path stays case-sensitive.
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + path;
}

void FakeHttpService::on(const QByteArray &method, const QString &path, const ScriptedReply &reply)
{
    // A second on() for the same method and path replaces the earlier default.
    routes_.insert(routeKey(method, path), reply);
}

void FakeHttpService::enqueue(const QByteArray &method, const QString &path, const ScriptedReply &reply)
{
    // Replies for one key are consumed first in, first out by replyFor, one per request.
    queued_[routeKey(method, path)].append(reply);
}

void FakeHttpService::setHandler(Handler handler)
{
    // Once a handler is set, it answers every request that has no queued reply, so on() routes are
    // never reached.
    handler_ = std::move(handler);
}

QList<RecordedRequest> FakeHttpService::requests() const
{
    return requests_;
}

QList<RecordedRequest> FakeHttpService::requests(const QString &path) const
{
    QList<RecordedRequest> out;
    // Compares the decoded path exactly; the query is not part of the match.
    for (const auto &r : requests_)
        if (r.path == path)
            out.append(r);
    return out;
}

int FakeHttpService::count(const QString &path) const
{
    // An empty path counts every recorded request.
    return path.isEmpty() ? int(requests_.size()) : int(requests(path).size());
}

void FakeHttpService::clear()
{
    // Forgets only the recorded requests; routes, queued replies, the handler and held answers
    // stay.
    requests_.clear();
}

bool FakeHttpService::waitForRequests(int n, int timeoutMs, const QString &path) const
{
    // The lambda re-reads count() on every poll, so requests that arrive while waiting are seen.
    return TestEnv::waitFor([&] { return count(path) >= n; }, timeoutMs);
}

ScriptedReply FakeHttpService::replyFor(const RecordedRequest &request)
{
    const QString key = routeKey(request.method, request.path);
    auto queued = queued_.find(key);
    // A drained queue stays in the hash as an empty list, hence the isEmpty check before
    // takeFirst.
    if (queued != queued_.end() && !queued->isEmpty())
        return queued->takeFirst();
    if (handler_)
        return handler_(request);
    if (routes_.contains(key))
        return routes_.value(key);
    return ScriptedReply::text("not found", 404);
}

bool FakeHttpService::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    RecordedRequest rec;
    // Methods outside this list are recorded as "OTHER", and only a route registered as "OTHER"
    // can match them.
    switch (request.method()) {
    case QHttpServerRequest::Method::Get: rec.method = "GET"; break;
    case QHttpServerRequest::Method::Put: rec.method = "PUT"; break;
    case QHttpServerRequest::Method::Delete: rec.method = "DELETE"; break;
    case QHttpServerRequest::Method::Post: rec.method = "POST"; break;
    case QHttpServerRequest::Method::Head: rec.method = "HEAD"; break;
    case QHttpServerRequest::Method::Options: rec.method = "OPTIONS"; break;
    case QHttpServerRequest::Method::Patch: rec.method = "PATCH"; break;
    default: rec.method = "OTHER"; break;
    }
    rec.path = request.url().path();
    // rawQuery keeps the percent-encoding as sent, e.g. "keyterm=C%2B%2B"; query holds the parsed
    // items.
    rec.rawQuery = request.url().query(QUrl::FullyEncoded);
    rec.query = request.query();
    // Names are lower-cased so header() lookups ignore case. With a repeated name, the last value
    // inserted wins.
    for (const auto &[name, value] : request.headers())
        rec.headers.insert(name.toLower(), value);
    rec.body = request.body();
    // The request is recorded and signalled before a reply is chosen. A slot connected directly to
    // requestReceived can therefore still enqueue the answer to this same request.
    requests_.append(rec);
    Q_EMIT requestReceived(rec);

    const ScriptedReply reply = replyFor(rec);
    // Shared ownership keeps the responder alive for as long as held_ or any copy of send refers
    // to it.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    // Writes the status line, Content-Type, the scripted headers, a Content-Length taken from the
    // body size, then the body.
    auto send = [responder, reply] {
        responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
        responder->writeHeader("Content-Type", reply.contentType);
        for (const auto &h : reply.headers)
            responder->writeHeader(h.first, h.second);
        responder->writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        responder->writeBody(reply.body);
    };
    // The responder is kept but never written, so the client waits until it gives up or aborts.
    if (reply.hang) {
        held_.push_back(responder);
    } else if (reply.held) {
        held_.push_back(responder);
        waiting_.push_back(send);
    } else if (reply.dripMs > 0) {
        held_.push_back(responder);
        responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
        responder->writeHeader("Content-Type", reply.contentType);
        if (!reply.noLength)
            responder->writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        auto *drip = new QTimer(this);
        // The count of bytes sent is shared, so it survives from one timeout to the next.
        auto sent = std::make_shared<qsizetype>(0);
        // A client that went away (a process ended mid-download) takes the socket with it.
        const QPointer<QTcpSocket> connection(socket);
        connect(drip, &QTimer::timeout, drip, [responder, reply, sent, drip, connection] {
            // The timer deletes itself when the socket is gone or disconnected, or once every byte
            // is out. The last check comes one tick after the last byte.
            if (!connection || connection->state() != QAbstractSocket::ConnectedState || *sent >= reply.body.size()) {
                drip->deleteLater();
                return;
            }
            responder->writeBody(reply.body.constData() + *sent, 1);
            ++*sent;
        });
        drip->start(reply.dripMs);
    } else if (reply.delayMs > 0) {
        held_.push_back(responder);
        QTimer::singleShot(reply.delayMs, this, send);
    } else {
        send();
    }
    // Every request is reported as handled, whichever way it is answered.
    return true;
}

void FakeHttpService::release()
{
    // exchange empties waiting_ before the sends run, so each held answer goes out once, in
    // arrival order. A second release() sends only answers held since.
    for (const std::function<void()> &send : std::exchange(waiting_, {}))
        send();
}

void FakeHttpService::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}
