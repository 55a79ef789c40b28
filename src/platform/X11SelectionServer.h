#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

struct _XDisplay;

// Serves an X selection exactly as another owner offered it: each target with
// its own bytes and property type (Latin-1 STRING stays Latin-1, COMPOUND_TEXT
// and an application's private formats stay as they were), which the toolkit's
// clipboard cannot do. It runs on a connection and a thread of its own, so it
// answers while the main thread waits on anything, including on the toolkit
// reading this very selection.
class X11SelectionServer
{
public:
    using Formats = QList<QPair<QString, QByteArray>>;

    // Takes `selection` ("CLIPBOARD", "PRIMARY"); null without an X server or
    // when the server did not give it.
    // `requested`, when given, hears of each request for a target, on the
    // server's thread, before it is answered.
    using Heard = std::function<void(const QString &target, unsigned long requestor)>;
    static std::unique_ptr<X11SelectionServer> take(const char *selection, Formats formats,
                                                    QHash<QString, QString> types = {}, Heard requested = {});
    // Gives the selection up, if still held.
    ~X11SelectionServer();

    // False once another client took the selection.
    bool held() const { return held_.load(); }
    const Formats &formats() const { return formats_; }
    const QHash<QString, QString> &types() const { return types_; }
    // Until the selection is taken away; false when `ms` ran out first.
    bool waitUntilLost(int ms) const;

private:
    X11SelectionServer() = default;
    void run();

    _XDisplay *dpy_ = nullptr;
    unsigned long window_ = 0;
    unsigned long selection_ = 0;
    unsigned long since_ = 0;
    Formats formats_;
    QHash<QString, QString> types_;
    Heard heard_;
    std::atomic<bool> held_{false};
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

// The targets a selection server offers for `formats`: each as it is and, for
// a text that names no X11 text target, the names X11 clients ask text by.
QStringList servedTargets(const QList<QPair<QString, QByteArray>> &formats);
