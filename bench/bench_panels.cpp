// The floating panels on the private desktop: how soon the overlay's first
// frame is on screen after a recording begins and the bubble after its request
// (the first one included), what the animating overlay costs in CPU, and that
// nothing is drawn while idle.
#include "app/Application.h"
#include "dictation/BubbleController.h"
#include "dictation/DictationController.h"
#include "dictation/OverlayController.h"
#include "model/AppSettings.h"
#include "support/TestEnv.h"
#include "BenchTiming.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

namespace {

using BenchTiming::median;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Milliseconds from `start` until `window` has drawn a frame.
double untilFrame(QQuickWindow *window, const std::function<void()> &start)
{
    bool drawn = false;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { drawn = true; });
    QElapsedTimer timer;
    timer.start();
    start();
    TestEnv::waitFor([&] { return drawn; }, 3000);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    return drawn ? ms : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnv::isolate();
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("panneaux: ignoré (pas de bureau privé)\n");
        return 0;
    }
    Application root;
    TestEnv::settings()->setSounds(false);
    DictationController *controller = root.controller();
    OverlayController *overlay = root.overlay();
    // As start-up does, before the first key press.
    overlay->prepare();
    BubbleController *bubble = root.bubble();

    // The overlay: the state a key press sets, to the first frame on screen.
    QList<double> overlayMs;
    for (int i = 0; i < 9; ++i) {
        overlayMs << untilFrame(overlay->window(), [&] {
            overlay->position();
            controller->setState(DictationController::State::Recording);
        });
        controller->setState(DictationController::State::Idle);
        TestEnv::waitFor([&] { return !overlay->window()->isVisible(); }, 2000);
    }
    const QSGRendererInterface *renderer = overlay->window()->rendererInterface();
    std::printf("rendu: %s\n", renderer && renderer->graphicsApi() == QSGRendererInterface::Software ? "logiciel" : "OpenGL");
    std::printf("overlay, première image: première %.1f ms, médiane %.1f ms (objectif ≤ 50)%s\n", overlayMs.first(),
                median(overlayMs), BenchTiming::overGoal(overlayMs.first() > 50));

    // The bubble: the request to its first frame.
    QList<double> bubbleMs;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer timer;
        timer.start();
        bubble->show(QStringLiteral("Traduit en anglais"), QStringLiteral("Le chat dort."), QStringLiteral("The cat is asleep."));
        bool drawn = false;
        const auto c = QObject::connect(bubble->window(), &QQuickWindow::frameSwapped, bubble->window(), [&] { drawn = true; });
        TestEnv::waitFor([&] { return drawn; }, 3000);
        bubbleMs << double(timer.nsecsElapsed()) / 1e6;
        QObject::disconnect(c);
        bubble->close();
        TestEnv::waitFor([] { return false; }, 50);
    }
    std::printf("bulle, première image: première %.1f ms, médiane %.1f ms (objectif ≤ 100)%s\n", bubbleMs.first(),
                median(bubbleMs), BenchTiming::overGoal(bubbleMs.first() > 100));

    // Recording with the overlay animating: CPU of the whole process.
    controller->setState(DictationController::State::Recording);
    TestEnv::waitFor([] { return false; }, 500);
    const quint64 framesBefore = overlay->frames();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    TestEnv::waitFor([] { return false; }, 5000);
    const double cpu = (cpuSeconds() - cpuBefore) / (double(wall.nsecsElapsed()) / 1e9) * 100;
    const double fps = double(overlay->frames() - framesBefore) / (double(wall.nsecsElapsed()) / 1e9);
    std::printf("enregistrement animé: CPU %.1f %% d'un cœur, %.1f images/s (objectif < 5 %%)%s\n", cpu, fps,
                BenchTiming::overGoal(cpu >= 5));
    controller->setState(DictationController::State::Idle);
    TestEnv::waitFor([&] { return !overlay->window()->isVisible(); }, 2000);

    // A real recording: the dictation key held, the microphone captured, the
    // overlay animating; the whole process's CPU.
    qputenv("OMBRY_TEST_ACCEPT_XTEST", "1");
    // A hosted service that refuses: enough to start recording, nothing leaves the machine.
    qputenv("OMBRY_HOSTED_URL", "http://127.0.0.1:9/");
    TestEnv::settings()->setTranscriptionEngine(TranscriptionEngine::Gemini);
    TestEnv::settings()->setRewriteEngine(RewriteEngine::OpenRouter);
    controller->start();
    TestEnv::waitFor([&] { return controller->hotkey().active(); }, 5000);
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Control_R")});
    if (TestEnv::waitFor([&] { return controller->state() == DictationController::State::Recording; }, 3000)) {
        TestEnv::waitFor([] { return false; }, 500);
        const double realCpuBefore = cpuSeconds();
        QElapsedTimer realWall;
        realWall.start();
        TestEnv::waitFor([] { return false; }, 5000);
        const double realCpu = (cpuSeconds() - realCpuBefore) / (double(realWall.nsecsElapsed()) / 1e9) * 100;
        std::printf("dictée réelle (micro + overlay): CPU %.1f %% d'un cœur (objectif < 5 %%)%s\n", realCpu,
                    BenchTiming::overGoal(realCpu >= 5));
    } else {
        std::printf("dictée réelle: pas d'enregistrement (%s)\n", qPrintable(controller->lastErrorText()));
    }
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Control_R")});
    TestEnv::waitFor([&] { return controller->state() == DictationController::State::Idle && !controller->flash(); }, 15000);
    TestEnv::waitFor([&] { return !overlay->window()->isVisible(); }, 2000);

    // Idle: nothing drawn.
    const quint64 idleBefore = overlay->frames();
    const double idleCpuBefore = cpuSeconds();
    TestEnv::waitFor([] { return false; }, 10000);
    const quint64 idleFrames = overlay->frames() - idleBefore;
    std::printf("repos 10 s: %llu images, CPU %.2f %% (objectif 0 image)%s\n", static_cast<unsigned long long>(idleFrames),
                (cpuSeconds() - idleCpuBefore) / 10 * 100, BenchTiming::overGoal(idleFrames > 0));
    std::printf("fils du processus: %d\n", int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()));
    return 0;
}
