// A program with Ombry Voice's handling of termination signals, bounded at one
// second, whose quit after the signal lasts as its argument says:
//   working MS  the main thread computes for MS of wall time, as a quit does on
//               a machine whose processors other programs keep busy;
//   blocked     it waits for something that never comes;
//   spinning    it computes for ever;
//   signalled N it takes the signals as the program's start does and raises
//               signal N before its application object exists.
// Prints "prêt" once a signal may come, and exits 0 when its quit ends.

#include "app/QuitSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    if (std::strcmp(argv[1], "signalled") == 0 && argc > 2) {
        QuitSignals::early();
        ::raise(std::atoi(argv[2]));
    }
    QCoreApplication app(argc, argv);
    QuitSignals::install(&app, std::chrono::seconds(1));
    std::puts("prêt");
    std::fflush(stdout);
    app.exec();

    volatile unsigned long work = 0;
    if (std::strcmp(argv[1], "working") == 0 && argc > 2) {
        const qint64 ms = std::atoll(argv[2]);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            for (int i = 0; i < 10000; ++i)
                work = work + 1;
    } else if (std::strcmp(argv[1], "blocked") == 0) {
        for (;;)
            ::pause();
    } else if (std::strcmp(argv[1], "spinning") == 0) {
        for (;;)
            work = work + 1;
    }
    return 0;
}
