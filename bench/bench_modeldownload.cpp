// The model download against a server on 127.0.0.1 that never stops sending
// and gives no length: how much reaches the disk, how long it takes to stop,
// and how far the program's memory grows meanwhile (it should stay flat: the
// file is written as it comes, never held).
#include "audio/SpeechModels.h"
#include "engines/ModelDownload.h"
#include "fakes/FakeFileServer.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
qint64 statusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnv::isolate();
    QCoreApplication app(argc, argv);
    StandardData data;
    constexpr int kMiB = 512;
    const QByteArray table = "| Model | Disk | SHA |\n| --- | --- | --- |\n| small | " + QByteArray::number(kMiB)
        + " MiB | `0000000000000000000000000000000000000000` |\n";
    SpeechModels::applyTable(table);

    FakeFileServer server;
    server.start();
    server.endless = 0;
    qputenv("OMBRY_WHISPER_MODELS_URL", server.url().toUtf8());
    QTemporaryDir folder;
    ModelDownload download(folder.path());
    download.setFreeSpace([](const QString &) { return qint64(1) << 40; });

    const qint64 rssBefore = statusKb("VmRSS");
    qint64 rssMost = rssBefore;
    qint64 partMost = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        rssMost = std::max(rssMost, statusKb("VmRSS"));
        partMost = std::max(partMost, download.partBytes(QStringLiteral("small")));
    });
    sample.start(20);
    QElapsedTimer clock;
    clock.start();
    download.start(QStringLiteral("small"));
    TestEnv::waitFor([&] { return !download.running(); }, 600000);
    sample.stop();

    std::printf("Téléchargement sans fin, table de %d Mio, sans longueur annoncée :\n", kMiB);
    std::printf("  arrêté après            %8.1f s\n", clock.nsecsElapsed() / 1e9);
    std::printf("  plus grand .part vu     %8.1f Mio (borne %.1f Mio)\n", partMost / 1048576.0,
                SpeechModels::find(QStringLiteral("small")).most / 1048576.0);
    std::printf("  mémoire résidente       %8.1f Mio avant, %.1f Mio au plus pendant\n", rssBefore / 1024.0,
                rssMost / 1024.0);
    std::printf("  fin                     %s\n", download.failure().toUtf8().constData());
    return 0;
}
