// Adds a dictation and a cost to the store in the folder given, and ends the
// process with exit(1) before their saves are due, as Qt does when its X
// connection breaks: only a flush at exit writes them, after Qt's own globals
// that were first used late in the run are gone.

#include "model/Store.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdlib>

namespace {
Store *gStore = nullptr;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    gStore = new Store(QString::fromLocal8Bit(argv[1]));
    std::atexit([] { gStore->flush(); });
    // Dates shown after the exit handler was set up, as any page shows them.
    std::fputs(qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate) + u'\n'), stdout);
    Dictation d;
    d.date = QDateTime::currentDateTime();
    d.appName = QStringLiteral("Notes");
    d.finalText = QStringLiteral("collé juste avant");
    d.rawText = d.finalText;
    d.duration = 2;
    gStore->add(d);
    gStore->addCost(0.5);
    std::exit(1);
}
