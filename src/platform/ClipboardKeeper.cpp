/*
 * Hands the clipboard content this process still serves to a detached copy of the program, and
 * runs that copy. handOver writes the snapshot's formats and types to a temporary file, starts the
 * keeper with kSwitch, the route and the selection name as arguments and that file as its standard
 * input, then polls until the selection has changed owner or the budget has run out. run, inside
 * the keeper, reads the same two values back in the same order, takes the selection on X11 or
 * Wayland, and serves it until another owner takes over.
 */
#include "platform/ClipboardKeeper.h"

#include "core/Log.h"
#include "platform/WaylandClipboard.h"
#include "platform/WaylandDesktop.h"
#include "platform/X11Display.h"
#include "platform/X11SelectionServer.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <cstring>

#include <X11/Xlib.h>

namespace ClipboardKeeper {
namespace {

// Empty means the keeper is this program's own executable.
QString &program()
{
    static QString path;
    return path;
}

const char *selectionName(Clipboard::Mode mode)
{
    return mode == Clipboard::Mode::Primary ? "PRIMARY" : "CLIPBOARD";
}

} // namespace

void setProgram(const QString &path)
{
    program() = path;
}

bool handOver(const Clipboard::Snapshot &content, Clipboard::Mode mode, Route route, int budgetMs)
{
    // Nothing to keep counts as handed over.
    if (content.isEmpty())
        return true;
    QElapsedTimer clock;
    clock.start();
    // The content goes through a private file: the keeper reads it as its input.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Falls back to the system temp directory when XDG_RUNTIME_DIR is unset or does not exist.
    QTemporaryFile file((QDir(runtime).exists() && !runtime.isEmpty() ? runtime : QDir::tempPath())
                        + QStringLiteral("/ombry-presse-papiers-XXXXXX"));
    if (!file.open())
        return false;
    {
        QDataStream out(&file);
        // The order must match run's reads: formats first, then types.
        out << content.materialized() << content.types;
    }
    // Flushed so the keeper finds the whole content when it reads its input.
    file.flush();
    Display *dpy = route == Route::X11 ? X11::display() : nullptr;
    // The owner before launch, so taken() waits for a different window rather than our own.
    const unsigned long before = dpy ? XGetSelectionOwner(dpy, XInternAtom(dpy, selectionName(mode), False)) : 0;
    QProcess keeper;
    keeper.setProgram(program().isEmpty() ? QCoreApplication::applicationFilePath() : program());
    keeper.setArguments({QString::fromLatin1(kSwitch), route == Route::X11 ? QStringLiteral("x11") : QStringLiteral("wayland"),
                         mode == Clipboard::Mode::Primary ? QStringLiteral("primary") : QStringLiteral("clipboard")});
    keeper.setStandardInputFile(file.fileName());
    keeper.setStandardOutputFile(QProcess::nullDevice());
    // It outlives us: holding our caller's pipes would keep whoever reads them waiting.
    keeper.setStandardErrorFile(QProcess::nullDevice());
    if (!keeper.startDetached()) {
        Log::write(QStringLiteral("presse-papiers: gardien non lancé, contenu perdu à la fermeture"));
        return false;
    }
    // On X11, a new owner that is not None; on Wayland, after a roundtrip, we no longer own it.
    const auto taken = [&] {
        if (dpy) {
            const unsigned long owner = XGetSelectionOwner(dpy, XInternAtom(dpy, selectionName(mode), False));
            return owner != None && owner != before;
        }
        WaylandDesktop::roundtrip();
        return !WaylandClipboard::ownedHere(mode);
    };
    bool done = taken();
    // Polls every 5 ms, so a 300 ms budget allows about 60 checks.
    while (!done && clock.elapsed() < budgetMs) {
        QThread::msleep(5);
        done = taken();
    }
    const QString name = mode == Clipboard::Mode::Primary ? QStringLiteral("sélection") : QStringLiteral("presse-papiers");
    Log::write(done ? name + QStringLiteral(": confié au gardien en %1 ms").arg(clock.elapsed())
                    : name + QStringLiteral(": le gardien n'a pas pris le relais à temps, contenu perdu à la fermeture"));
    return done;
}

int run(int argc, char *argv[])
{
    // Any route but "wayland" means X11, and any selection but "primary" means CLIPBOARD.
    if (argc < 4)
        return 2;
    const bool wayland = std::strcmp(argv[2], "wayland") == 0;
    const Clipboard::Mode mode = std::strcmp(argv[3], "primary") == 0 ? Clipboard::Mode::Primary : Clipboard::Mode::Clipboard;
    QCoreApplication app(argc, argv);
    Clipboard::Snapshot content;
    {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return 1;
        QDataStream stream(&in);
        stream >> content.formats >> content.types;
    }
    if (content.isEmpty())
        return 1;
    if (!wayland) {
        std::unique_ptr<X11SelectionServer> server =
            X11SelectionServer::take(selectionName(mode), content.formats, content.types);
        if (!server)
            return 1;
        // Waits in one-hour slices until another owner takes the selection.
        while (!server->waitUntilLost(60 * 60 * 1000)) {
        }
        return 0;
    }
    WaylandClipboard::set(mode, content.formats);
    if (!WaylandClipboard::ownedHere(mode))
        return 1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [mode, &watch] {
        if (WaylandClipboard::ownedHere(mode))
            return;
        watch.stop();
        // Readers that began before the new owner came get their bytes.
        QTimer::singleShot(1000, qApp, &QCoreApplication::quit);
    });
    // Checks every 200 ms; once ownership is lost, quits one second later.
    watch.start(200);
    return app.exec();
}

} // namespace ClipboardKeeper
