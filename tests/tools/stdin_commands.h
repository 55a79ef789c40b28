#pragma once

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>

#include <functional>
#include <unistd.h>

// Hands each line of standard input, split at blanks, to `command`; quits the
// application when the test closes it or goes away.
inline QSocketNotifier *readCommands(QCoreApplication &app, std::function<void(const QStringList &)> command)
{
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(input, &QSocketNotifier::activated, &app, [&app, input, pending, command] {
        char chunk[512];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            input->setEnabled(false);
            app.quit();
            return;
        }
        pending->append(chunk, n);
        qsizetype end;
        while ((end = pending->indexOf('\n')) >= 0) {
            const QByteArray line = pending->left(end);
            pending->remove(0, end + 1);
            command(QString::fromUtf8(line).trimmed().split(QLatin1Char(' ')));
        }
    });
    return input;
}
