#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

// A file server on 127.0.0.1 standing for the model repository: it serves files
// by path, honours "Range: bytes=N-" unless told not to, and can cut a
// connection partway through a body or send it slowly. Requests are recorded.
class FakeFileServer : public QObject
{
public:
    struct Seen
    {
        QByteArray path;
        QByteArray range; // the Range header, empty when none
    };

    bool rangeSupported = true;
    // The next answer closes the connection after this many body bytes (-1: never).
    qint64 cutAfter = -1;
    // Body bytes sent per 10 ms tick; 0 sends everything at once.
    qint64 pace = 0;
    // Answers every request with this status and an empty body (0: none).
    int status = 0;
    // >= 0: answers every request with 200 and a body that never ends, said to
    // be this long (0: no Content-Length at all).
    qint64 endless = -1;

    explicit FakeFileServer(QObject *parent = nullptr) : QObject(parent)
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection())
                accept(socket);
        });
    }

    bool start() { return server_.listen(QHostAddress::LocalHost); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/models").arg(server_.serverPort()); }
    void serve(const QByteArray &path, const QByteArray &content) { files_.insert(path, content); }
    QList<Seen> seen() const { return seen_; }

private:
    void accept(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            buffer->remove(0, end + 4);
            answer(socket, head);
        });
    }

    void answer(QTcpSocket *socket, const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
        Seen seen{request.value(1), {}};
        for (const QByteArray &line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "range")
                seen.range = line.mid(colon + 1).trimmed();
        }
        seen_.append(seen);

        if (endless >= 0) {
            socket->write("HTTP/1.1 200 OK\r\n"
                          + (endless > 0 ? "Content-Length: " + QByteArray::number(endless) + "\r\n" : QByteArray())
                          + "Connection: close\r\n\r\n");
            // More as soon as the last went out, for as long as the client reads.
            const QByteArray piece(64 * 1024, 'x');
            connect(socket, &QTcpSocket::bytesWritten, socket, [socket, piece] {
                if (socket->bytesToWrite() < piece.size())
                    socket->write(piece);
            });
            socket->write(piece);
            return;
        }
        if (status != 0) {
            send(socket, "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Length: 0\r\n\r\n", {});
            return;
        }
        if (!files_.contains(seen.path)) {
            send(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", {});
            return;
        }
        const QByteArray file = files_.value(seen.path);
        static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d+)-$"));
        const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(seen.range));
        if (rangeSupported && m.hasMatch()) {
            const qint64 from = m.captured(1).toLongLong();
            if (from >= file.size()) {
                send(socket, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */"
                                 + QByteArray::number(file.size()) + "\r\nContent-Length: 0\r\n\r\n", {});
                return;
            }
            const QByteArray body = file.mid(from);
            send(socket, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + QByteArray::number(from) + '-'
                             + QByteArray::number(file.size() - 1) + '/' + QByteArray::number(file.size())
                             + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n",
                 body);
            return;
        }
        send(socket, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(file.size()) + "\r\n\r\n", file);
    }

    void send(QTcpSocket *socket, const QByteArray &head, QByteArray body)
    {
        const qint64 cut = std::exchange(cutAfter, -1);
        if (cut >= 0 && cut < body.size())
            body.truncate(cut);
        socket->write(head);
        const bool closeAtEnd = cut >= 0;
        if (pace <= 0) {
            socket->write(body);
            if (closeAtEnd)
                socket->disconnectFromHost();
            return;
        }
        auto *timer = new QTimer(socket);
        auto rest = std::make_shared<QByteArray>(body);
        const qint64 step = pace;
        connect(timer, &QTimer::timeout, socket, [socket, timer, rest, step, closeAtEnd] {
            const QByteArray piece = rest->left(step);
            rest->remove(0, piece.size());
            socket->write(piece);
            if (rest->isEmpty()) {
                timer->stop();
                if (closeAtEnd)
                    socket->disconnectFromHost();
            }
        });
        timer->start(10);
    }

    QTcpServer server_;
    QHash<QByteArray, QByteArray> files_;
    QList<Seen> seen_;
};
