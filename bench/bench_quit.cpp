// Time from SIGTERM to the end of an idle program (pending saves written, keys
// released, audio stopped), on the private desktop: the user waits for this at
// logout and when quitting from the tray. Also with GTK applications open, whose
// accessibility trees the program reads at start-up, and right after a paste,
// with and without a clipboard manager to hand the clipboard to.
#include "BenchTiming.h"
#include "model/Records.h"
#include "support/TestEnv.h"
#include "tools/gtk_apps.h"
#include "tools/test_editor_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <optional>
#include <cstdio>

#include <csignal>

namespace {

// Reads the whole journal on each call and reports true once it holds "ordinateur: ", the line
// taken here as the sign that start-up has finished. A missing or unreadable journal counts as not
// started yet.
bool started(const QString &journal)
{
    QFile file(journal);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("ordinateur: ");
}

} // namespace

// Skips with exit 0 when DISPLAY is empty. Otherwise it measures after a paste, first without and
// then with a clipboard keeper, then at rest, then with GTK applications open. A measure whose
// program fails to start or to paste ends the bench with exit 1. A GTK desktop that cannot start
// ends it with 0, after the earlier figures are printed.
int main(int argc, char *argv[])
{
    TestEnv::isolate();
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("arrêt: ignoré (pas de bureau privé)\n");
        return 0;
    }
    // The journal lives under the isolated home. Both lambdas delete it before each launch, so
    // started() only sees lines written by the new process.
    const QString journal = TestEnv::home() + QStringLiteral("/.local/share/Ombry Voice/journal.log");
    // SIGTERM → end of the process, in ms, over `runs` starts; none when one did not start.
    const auto measure = [&](int runs) -> std::optional<QList<double>> {
        QList<double> times;
        for (int run = 0; run < runs; ++run) {
            // A journal left by the previous run already holds the start line and would let the
            // wait below pass at once.
            QFile::remove(journal);
            QProcess program;
            program.setProgram(QStringLiteral(OMBRY_BINARY));
            // The program's standard output reaches this terminal; its error output is discarded.
            program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
            program.setStandardErrorFile(QProcess::nullDevice());
            program.start();
            // Polls started() for up to 10 s. Either failure returns nullopt for the whole
            // measure, and the times already gathered are dropped.
            if (!program.waitForStarted() || !TestEnv::waitFor([&] { return started(journal); }, 10000))
                return std::nullopt;
            // Idle: the warm-ups have settled.
            QTest::qWait(800);
            // The clock starts just before the signal, so the figure covers shutdown alone and not
            // start-up or the 800 ms settle.
            QElapsedTimer clock;
            clock.start();
            ::kill(pid_t(program.processId()), SIGTERM);
            // A program still running after 10 s is killed. Its recorded time then includes that
            // 10 s wait, so a hang shows as a max above 10000 ms rather than as a failure.
            if (!program.waitForFinished(10000)) {
                program.kill();
                program.waitForFinished(2000);
            }
            times << clock.nsecsElapsed() / 1e6;
        }
        // Sorted ascending so callers read the median at size/2 and the max as last(). With 7 runs
        // the median is index 3; with 5 it is index 2.
        std::sort(times.begin(), times.end());
        return times;
    };
    // SIGTERM right after Ctrl+Alt+V pasted the last dictation again (the
    // clipboard still holds the pasted text, its restore due later).
    const auto measureAfterPaste = [&](int runs, bool manager) -> std::optional<QList<double>> {
        const QString pasted = QStringLiteral("La dernière dictée, collée à nouveau.");
        // The history is seeded with one dictation dated 10 s ago so Ctrl+Alt+V has a last
        // dictation to paste again. Raw and final texts are both the pasted string, so the
        // clipboard check matches either one.
        Dictation last;
        last.date = QDateTime::currentDateTimeUtc().addSecs(-10);
        last.finalText = pasted;
        last.rawText = pasted;
        const QString folder = TestEnv::home() + QStringLiteral("/.local/share/Ombry Voice");
        QDir().mkpath(folder);
        // A failed write ends the measure before any program is started.
        if (!TestEnv::writeFile(folder + QStringLiteral("/history.json"), Records::encodeArray(QList<Dictation>{last})))
            return std::nullopt;
        QList<double> times;
        for (int run = 0; run < runs; ++run) {
            QProcess keeper;
            // With a manager, a fresh clip_keeper is started for each run and must print exactly
            // "ready\n" within 5 s. canReadLine keeps readLine from taking a partial line.
            if (manager) {
                keeper.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/clip_keeper"), {});
                if (!keeper.waitForStarted(3000)
                    || !TestEnv::waitFor([&] { return keeper.canReadLine() && keeper.readLine() == "ready\n"; }, 5000))
                    return std::nullopt;
            }
            QFile::remove(journal);
            QProcess program;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The variable is added only to the child's environment; the bench's own environment
            // is left unchanged.
            env.insert(QStringLiteral("OMBRY_TEST_ACCEPT_XTEST"), QStringLiteral("1"));
            program.setProcessEnvironment(env);
            program.setProgram(QStringLiteral(OMBRY_BINARY));
            program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
            program.setStandardErrorFile(QProcess::nullDevice());
            program.start();
            if (!program.waitForStarted() || !TestEnv::waitFor([&] { return started(journal); }, 10000))
                return std::nullopt;
            QTest::qWait(800);
            // Seeding a different text first means the clipboard can only come to hold the pasted
            // text if the paste actually happened.
            if (!DesktopTools::seedClipboard(QStringLiteral("à moi")))
                return std::nullopt;
            bool pasting = false;
            // Up to ten presses, each followed by a wait of up to 500 ms for the clipboard to hold
            // the pasted text. A press that is not acted on is retried, for at most about 5 s in
            // all.
            for (int attempt = 0; attempt < 10 && !pasting; ++attempt) {
                DesktopTools::key(QStringLiteral("ctrl+alt+v"));
                pasting = TestEnv::waitFor([&] { return DesktopTools::readClipboard().out == pasted.toUtf8(); }, 500);
            }
            if (!pasting)
                return std::nullopt;
            QElapsedTimer clock;
            clock.start();
            ::kill(pid_t(program.processId()), SIGTERM);
            if (!program.waitForFinished(10000)) {
                program.kill();
                program.waitForFinished(2000);
            }
            times << clock.nsecsElapsed() / 1e6;
            // The keeper is closed only after the program has ended, so it is present for the
            // whole shutdown. It gets 3 s to exit before the next run starts another.
            if (manager) {
                keeper.closeWriteChannel();
                keeper.waitForFinished(3000);
            }
        }
        std::sort(times.begin(), times.end());
        return times;
    };
    for (const bool manager : {false, true}) {
        const std::optional<QList<double>> after = measureAfterPaste(5, manager);
        if (!after) {
            std::printf("arrêt après un collage: le programme n'a pas démarré ou n'a pas collé\n");
            return 1;
        }
        // overGoal receives whether the median exceeds 300 ms. Its result is printed as the
        // trailing text.
        std::printf("arrêt juste après un collage, %s, %lld essais : médiane %.0f ms, max %.0f ms (objectif ≤ 300 ms)%s\n",
                    manager ? "avec gestionnaire de presse-papiers" : "sans gestionnaire de presse-papiers",
                    qint64(after->size()), after->at(after->size() / 2), after->last(),
                    BenchTiming::overGoal(after->at(after->size() / 2) > 300));
    }
    // The seeded history is removed so the idle and GTK runs start with nothing to paste.
    QFile::remove(TestEnv::home() + QStringLiteral("/.local/share/Ombry Voice/history.json"));

    const std::optional<QList<double>> idle = measure(7);
    if (!idle) {
        std::printf("arrêt: le programme n'a pas démarré\n");
        return 1;
    }
    std::printf("arrêt au repos (SIGTERM → fin du processus), %lld essais : médiane %.0f ms, max %.0f ms "
                "(objectif ≤ 300 ms)%s\n",
                qint64(idle->size()), idle->at(idle->size() / 2), idle->last(),
                BenchTiming::overGoal(idle->at(idle->size() / 2) > 300));

    // If the GTK editor and terminal cannot be started, the bench skips this part and still exits
    // 0.
    DesktopTools::GtkDesktop desktop;
    if (!desktop.start()) {
        std::printf("arrêt avec applications GTK: ignoré (mousepad ou lxterminal absent)\n");
        return 0;
    }
    // Ten runs with the applications open, judged against a 1000 ms goal instead of 300 ms.
    const std::optional<QList<double>> gtk = measure(10);
    if (!gtk) {
        std::printf("arrêt avec applications GTK: le programme n'a pas démarré\n");
        return 1;
    }
    std::printf("arrêt avec un éditeur et un terminal GTK ouverts, %lld essais : médiane %.0f ms, max %.0f ms "
                "(objectif ≤ 1000 ms)%s\n",
                qint64(gtk->size()), gtk->at(gtk->size() / 2), gtk->last(),
                BenchTiming::overGoal(gtk->at(gtk->size() / 2) > 1000));
    return 0;
}
