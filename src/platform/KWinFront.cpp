/*
 * Keeps track of the window KWin reports as active. follow exports a Receiver on the connection
 * and writes the JavaScript built by script to a temporary file in the runtime directory. It then
 * asks KWin to unload any script under kPlugin and load this one, and runs it once KWin answers
 * with the script's id. The script calls the Receiver's activated slot, which forwards to
 * activated. activated stores the window in gActive under gLock, so active can read it from any
 * thread. When the application quits, the script is unloaded again.
 */
#include "platform/KWinFront.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QMutex>
#include <QObject>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace KWinFront {
namespace {

// The object path where the Receiver is exported and that the script calls back.
const QString kPath = QStringLiteral("/KWinFront");
// Must match the Q_CLASSINFO interface of Receiver, because the script calls the slot by this
// interface name.
const QString kInterface = QStringLiteral("com.corvanel.ombryvoice.KWinFront");
// The plugin name for both loadScript and unloadScript, so a later unload finds the script loaded
// under it.
const QString kPlugin = QStringLiteral("ombry-voice-front");

// Guards gActive, which activated writes and active copies.
QMutex gLock;
// Stays empty until KWin names a window with a positive pid, and is emptied again by any report
// without one.
std::optional<Window> gActive;

// Exported with ExportScriptableSlots, so only its Q_SCRIPTABLE slot can be called over the bus.
class Receiver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.corvanel.ombryvoice.KWinFront")

public:
    using QObject::QObject;

public Q_SLOTS:
    // KWin's script sends all three values as strings, with a pid of "0" when no window is active.
    Q_SCRIPTABLE void activated(const QString &pid, const QString &resourceClass, const QString &desktopFile)
    {
        KWinFront::activated(pid, resourceClass, desktopFile);
    }
};

// Backslashes are doubled before quotes are escaped, so the backslash added in front of a quote is
// not doubled again; for example, a"b becomes "a\"b".
QString jsString(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Calls run on both possible object paths without knowing KWin's version: the path that does not
// exist answers with an error, and only a success is logged.
void run(QDBusConnection bus, int id)
{
    // KWin 6 names a loaded script's object by its id under /Scripting, KWin 5 at the root.
    for (const QString &path : {QStringLiteral("/Scripting/Script%1").arg(id), QStringLiteral("/%1").arg(id)}) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), path,
                                                           QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"));
        // Each watcher is parented to the application and deletes itself when its reply arrives,
        // with a 3000 ms timeout.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), QCoreApplication::instance());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, path] {
            watcher->deleteLater();
            if (!watcher->isError())
                Log::write(QStringLiteral("premier plan: KWin suit la fenêtre active (%1)").arg(path));
        });
    }
}

} // namespace

// Fills %1 to %4 with quoted JavaScript strings. report sends a pid of "0" and empty texts when no
// window is given, which activated turns into no active window. The script hooks whichever
// activation signal exists and reports the current window at once, so active has a value before
// the first switch.
QString script(const QString &service, const QString &path, const QString &interface, const QString &method)
{
    // KWin 5 hands the class over as bytes.
    return QStringLiteral(
               "function text(v) {\n"
               "    if (v === undefined || v === null) return \"\";\n"
               "    if (v instanceof ArrayBuffer) {\n"
               "        var bytes = new Uint8Array(v), s = \"\";\n"
               "        for (var i = 0; i < bytes.length; ++i) s += String.fromCharCode(bytes[i]);\n"
               "        return s;\n"
               "    }\n"
               "    return String(v);\n"
               "}\n"
               "function report(w) {\n"
               "    callDBus(%1, %2, %3, %4, w ? String(w.pid) : \"0\", w ? text(w.resourceClass) : \"\",\n"
               "             w ? text(w.desktopFileName) : \"\");\n"
               "}\n"
               "(workspace.windowActivated || workspace.clientActivated).connect(report);\n"
               "report(workspace.activeWindow || workspace.activeClient);\n")
        .arg(jsString(service), jsString(path), jsString(interface), jsString(method));
}

// On an unconnected bus it returns without doing anything.
void follow(QDBusConnection bus)
{
    if (!bus.isConnected())
        return;
    // The receiver is the parent of the file and the watcher and the context of both lambdas, so
    // all of them live as long as it does.
    auto *receiver = new Receiver(QCoreApplication::instance());
    // Followed already on this connection.
    if (!bus.registerObject(kPath, receiver, QDBusConnection::ExportScriptableSlots)) {
        // Registration failed, so the new receiver is deleted here and nothing else is set up.
        delete receiver;
        return;
    }
    // KWin reads the file when it loads the script: it stays ours till we quit.
    auto *file = new QTemporaryFile(QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                                        .filePath(QStringLiteral("ombry-voice-kwin-XXXXXX.js")),
                                    receiver);
    // The receiver stays registered, so a later follow on this connection stops at registerObject.
    if (!file->open()) {
        Log::write(QStringLiteral("premier plan: KWin non suivi (script non écrit)"));
        return;
    }
    // baseService is this connection's unique name, so the script calls back this very connection.
    file->write(script(bus.baseService(), kPath, kInterface, QStringLiteral("activated")).toUtf8());
    // The file stays open, so the content is flushed for KWin to read it by name.
    file->flush();
    // One of ours left by an earlier run would refuse a second of that name.
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                            QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("unloadScript"))
                 << kPlugin,
             QDBus::NoBlock);
    QDBusMessage load = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                       QStringLiteral("org.kde.kwin.Scripting"),
                                                       QStringLiteral("loadScript"));
    // loadScript takes the script file's path and the plugin name.
    load << file->fileName() << kPlugin;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(load, 3000), receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver, [bus, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<int> reply = *watcher;
        // KWin returns a negative id for a script it did not load.
        if (reply.isError() || reply.value() < 0) {
            Log::write(QStringLiteral("premier plan: KWin non suivi (%1)")
                           .arg(reply.isError() ? reply.error().message() : QStringLiteral("script refusé")));
            return;
        }
        run(bus, reply.value());
    });
    // Connected with the receiver as its context, so the unload is sent before the receiver (and
    // the temporary file it owns) is destroyed.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, receiver, [bus] {
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                QStringLiteral("org.kde.kwin.Scripting"),
                                                QStringLiteral("unloadScript"))
                     << kPlugin,
                 QDBus::NoBlock);
    });
}

// Returns a copy taken under the lock.
std::optional<Window> active()
{
    const QMutexLocker locked(&gLock);
    return gActive;
}

// A pid that is not a number, or is 0 or less, clears the active window. For example, "0" gives
// none and "1234" gives Window{1234, class, desktop entry}.
void activated(const QString &pid, const QString &resourceClass, const QString &desktopFile)
{
    const QMutexLocker locked(&gLock);
    bool ok = false;
    const qint64 number = pid.toLongLong(&ok);
    if (!ok || number <= 0) {
        gActive.reset();
        return;
    }
    gActive = Window{number, resourceClass, desktopFile};
}

} // namespace KWinFront

#include "KWinFront.moc"
