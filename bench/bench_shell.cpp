// The shell as the user meets it on the private desktop: time from launch to
// live hotkeys and to an icon in the tray, the cost of rebuilding the tray
// menu, and the processor time of an idle program with its window closed.
#include "engines/EngineReadiness.h"
#include "shell/Tray.h"
#include "audio/MicrophoneList.h"
#include "model/AppSettings.h"
#include "model/Defaults.h"
#include "model/Store.h"
#include "support/TestEnv.h"
#include "BenchTiming.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>

#include <X11/Xlib.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

using BenchTiming::median;

QString journalPath()
{
    return TestEnv::home() + QStringLiteral("/.local/share/Ombry Voice/journal.log");
}

// Milliseconds from `start` to the log line holding `needle`; -1 when absent.
qint64 logged(const QDateTime &start, const QString &needle)
{
    // Returns at the first line that contains needle. Its timestamp is the first space-separated
    // field, parsed as ISO with milliseconds; a field that does not parse gives −1.
    QFile file(journalPath());
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (!text.contains(needle))
            continue;
        const QDateTime at = QDateTime::fromString(text.section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs);
        return at.isValid() ? start.msecsTo(at) : -1;
    }
    return -1;
}

qint64 pidOf(Display *display, Window window)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    qint64 pid = -1;
    // Asks for one CARDINAL of _NET_WM_PID. Xlib returns format-32 data as an array of long, hence
    // the unsigned long read. A missing property or a wrong type leaves −1.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success && data && count == 1)
        pid = qint64(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

// Whether a window of `app` sits inside a window of `host`.
bool embedded(Display *display, qint64 app, qint64 host)
{
    // A breadth-first walk over every window from the root. Children are queued before the pid
    // test, so windows inside non-matching windows are still visited.
    const Window root = DefaultRootWindow(display);
    QList<Window> queue{root};
    while (!queue.isEmpty()) {
        const Window w = queue.takeFirst();
        Window r, parent, *list = nullptr;
        unsigned int n = 0;
        if (XQueryTree(display, w, &r, &parent, &list, &n)) {
            for (unsigned int i = 0; i < n; ++i)
                queue << list[i];
            if (list)
                XFree(list);
        }
        // The root, and any window not owned by app, is skipped.
        if (w == root || pidOf(display, w) != app)
            continue;
        // Climbs through the ancestors until one has host's pid. The climb stops at the root or
        // when XQueryTree fails. Each child list is freed at once, since only the parent is
        // needed.
        for (Window up = parent; up && up != root;) {
            if (pidOf(display, up) == host)
                return true;
            Window r2, p2, *l2 = nullptr;
            unsigned int n2 = 0;
            if (!XQueryTree(display, up, &r2, &p2, &l2, &n2))
                break;
            if (l2)
                XFree(l2);
            up = p2;
        }
    }
    return false;
}

double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QString text = QString::fromLatin1(stat.readAll());
    // Splits after the last ')' because the process name may contain spaces or parentheses; +2
    // skips ") ".
    const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

void menuRebuild()
{
    QTemporaryDir dir;
    // Everything lives in a temporary directory: one 200-character dictation and six microphones
    // served by a list function, with no sound server.
    Defaults defaults(QStringLiteral("bench"), dir.path());
    AppSettings settings(defaults);
    Store store(dir.filePath(QStringLiteral("data")));
    Dictation d;
    d.finalText = QString(200, QLatin1Char('a'));
    store.setDictations({d});
    QList<Microphones::Device> devices;
    for (int i = 0; i < 6; ++i)
        devices.append({quint32(i), QStringLiteral("source.%1").arg(i), QStringLiteral("Micro %1").arg(i)});
    MicrophoneList microphones([devices] { return devices; }, [](std::function<void()>) { return false; });
    microphones.refresh();
    // The rebuilds wait until the refresh has settled, so the six devices are in place.
    TestEnv::waitFor([&] { return !microphones.busy(); });
    // The tray reads whether the engines can serve.
    EngineReadiness readiness(OmbryAI::Access{});
    Tray tray(&settings, &store, nullptr, &microphones, &readiness, nullptr, nullptr);
    QList<double> times;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer clock;
        clock.start();
        tray.rebuild();
        times << clock.nsecsElapsed() / 1e6;
        // Objects queued with deleteLater are deleted between timings, outside the clock, so they
        // do not pile up over 200 rebuilds.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("menu de la barre d'état: reconstruit en %.3f ms (médiane de 200, max %.3f ms ; objectif < 10 ms)%s\n",
                median(times), *std::max_element(times.begin(), times.end()), BenchTiming::overGoal(median(times) >= 10));
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnv::isolate();
    QApplication app(argc, argv);
    // Runs before the DISPLAY check, so this figure is printed even without a private desktop.
    menuRebuild();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("démarrage: ignoré (pas de bureau privé)\n");
        return 0;
    }
    Display *display = XOpenDisplay(nullptr);
    QProcess trayer;
    // trayer provides the system tray at the top edge that the icon embeds into. The 500 ms wait
    // lets it appear first.
    trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--height"),
                                            QStringLiteral("32"), QStringLiteral("--widthtype"), QStringLiteral("request")});
    trayer.waitForStarted(5000);
    QTest::qWait(500);

    QList<double> hotkeys, trays;
    for (int run = 0; run < 5; ++run) {
        TestEnv::isolate();
        QProcess program;
        program.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        program.setStandardErrorFile(QProcess::nullDevice());
        // start is wall-clock UTC, to compare with journal timestamps; clock times the tray
        // embedding.
        const QDateTime start = QDateTime::currentDateTimeUtc();
        QElapsedTimer clock;
        clock.start();
        program.start(QStringLiteral(OMBRY_BINARY), {});
        program.waitForStarted(5000);
        double trayMs = -1;
        // Polls every 5 ms for up to 10 s; trayMs stays −1 if the icon never embeds.
        while (clock.elapsed() < 10000 && trayMs < 0) {
            if (embedded(display, program.processId(), trayer.processId()))
                trayMs = double(clock.elapsed());
            else
                QTest::qWait(5);
        }
        // Waits for the journal's start line. logged is called with a null start only to test
        // whether the line is present.
        TestEnv::waitFor([] { return QFile(journalPath()).size() > 0 && logged(QDateTime(), QStringLiteral(" ordinateur: ")) != -1; }, 10000);
        // The journal's timestamp of the hotkey line minus the launch time. −1 when the line is
        // absent, and that −1 still goes into the median.
        const qint64 hotkeyMs = logged(start, QStringLiteral(" démarrage: micro="));
        hotkeys << double(hotkeyMs);
        trays << trayMs;
        // Only on the fifth run: Ctrl+W closes the window, 3 s pass to settle, then the CPU time
        // used over 60 s is sampled. For example, 0.3 s used gives 0.50 %.
        if (run == 4) {
            // Idle with the window closed: nothing but the program's own timers.
            QProcess::execute(QStringLiteral(OMBRY_TEST_BIN_DIR "/xkeys"),
                              {QStringLiteral("+Control_L"), QStringLiteral("w"), QStringLiteral("-Control_L")});
            QTest::qWait(3000);
            const double before = cpuSeconds(program.processId());
            QTest::qWait(60000);
            const double used = cpuSeconds(program.processId()) - before;
            std::printf("au repos, fenêtre fermée: %.2f s de processeur en 60 s (%.2f %%)\n", used, used / 60 * 100);
        }
        ::kill(pid_t(program.processId()), SIGTERM);
        program.waitForFinished(10000);
    }
    // Both figures are medians of the five runs.
    std::printf("démarrage jusqu'aux touches actives: %.0f ms (médiane de 5 ; objectif < 300 ms)%s\n", median(hotkeys),
                BenchTiming::overGoal(median(hotkeys) >= 300));
    std::printf("démarrage jusqu'à l'icône dans la barre d'état: %.0f ms (médiane de 5 ; objectif < 700 ms)%s\n",
                median(trays), BenchTiming::overGoal(median(trays) >= 700));
    // The tray host and the display connection are released only after every run has ended.
    trayer.terminate();
    trayer.waitForFinished(3000);
    XCloseDisplay(display);
    return 0;
}
