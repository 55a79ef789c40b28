// Waits on the X display of DISPLAY until it goes away, through Qt's own
// connection ("qt") or an Xlib connection of ours ("xlib"), with the display
// loss watch installed: it writes "perdu" to the file given and the process ends.

#include "platform/DisplayLoss.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>

#include <X11/Xlib.h>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const bool viaQt = qstrcmp(argv[1], "qt") == 0;
    const QString marker = QString::fromLocal8Bit(argv[2]);
    std::unique_ptr<QCoreApplication> app;
    if (viaQt) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    Display *dpy = viaQt ? nullptr : XOpenDisplay(nullptr);
    if (!viaQt && !dpy)
        return 3;
    std::unique_ptr<QSocketNotifier> events;
    if (dpy) {
        events = std::make_unique<QSocketNotifier>(ConnectionNumber(dpy), QSocketNotifier::Read);
        QObject::connect(events.get(), &QSocketNotifier::activated, [dpy] {
            while (XPending(dpy)) {
                XEvent event;
                XNextEvent(dpy, &event);
            }
        });
    }
    DisplayLoss::install([marker] {
        QFile file(marker);
        if (file.open(QIODevice::WriteOnly))
            file.write("perdu");
    });
    std::puts("prêt");
    std::fflush(stdout);
    return app->exec();
}
