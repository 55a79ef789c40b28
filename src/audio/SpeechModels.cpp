#include "audio/SpeechModels.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace SpeechModels {

const QList<Model> &catalog()
{
    static const QList<Model> models = {
        {QStringLiteral("small"), QStringLiteral("Small"),
         QStringLiteral("rapide, bonne précision en français"), 466LL << 20,
         QByteArrayLiteral("55356645c2b361a969dfd0ef2c5a50d530afd8d5")},
        {QStringLiteral("large-v3-turbo-q5_0"), QStringLiteral("Large v3 Turbo"),
         QStringLiteral("plus précis, environ deux fois plus lent"), 547LL << 20,
         QByteArrayLiteral("e050f7970618a659205450ad97eb95a18d69c9ee")},
    };
    return models;
}

const Model &find(const QString &id)
{
    for (const Model &m : catalog())
        if (m.id == id)
            return m;
    return catalog().first();
}

QString folder(const QString &dataFolder) { return QDir(dataFolder).filePath(QStringLiteral("models")); }

QString filePath(const QString &dataFolder, const Model &model)
{
    return QDir(folder(dataFolder)).filePath(model.file());
}

QString readyPath(const QString &dataFolder, const QString &id)
{
    const QString path = filePath(dataFolder, find(id));
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink() ? path : QString();
}

QUrl baseUrl()
{
    const QByteArray env = qgetenv("OMBRY_WHISPER_MODELS_URL");
    return QUrl(env.isEmpty() ? QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/main")
                              : QString::fromUtf8(env));
}

QUrl url(const Model &model)
{
    QUrl u = baseUrl();
    QString path = u.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    u.setPath(path + model.file());
    return u;
}

namespace {
std::mutex runMutex;
std::optional<Run> last;
} // namespace

void noteRun(const Run &run)
{
    const std::lock_guard lock(runMutex);
    last = run;
}

std::optional<Run> lastRun()
{
    const std::lock_guard lock(runMutex);
    return last;
}

} // namespace SpeechModels
