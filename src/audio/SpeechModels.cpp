/*
 * Holds the offered speech models in a catalog that is built once, on first use, from a built-in
 * copy of whisper.cpp's table. A local table file named by OMBRY_WHISPER_MODELS_TABLE may override
 * those rows. parseTable() turns markdown rows into TableRow values through parseSize(), and
 * apply() copies the first row matching each model's id into that Model. applyTable() later does
 * the same on the same catalog for a fetched table. The other functions derive paths, download
 * addresses and shown sizes from a Model, and keep the last run under a mutex.
 */
#include "audio/SpeechModels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <mutex>

namespace SpeechModels {

namespace {

// The rows of whisper.cpp's models table (release v1.9.3) for the models offered.
const char kTable[] = R"(| Model               | Disk    | SHA                                        |
| ------------------- | ------- | ------------------------------------------ |
| small               | 466 MiB | `55356645c2b361a969dfd0ef2c5a50d530afd8d5` |
| large-v3-turbo-q5_0 | 547 MiB | `e050f7970618a659205450ad97eb95a18d69c9ee` |
)";

// Each model takes the first row of its id; returns how many found one.
int apply(QList<Model> &models, const QList<TableRow> &rows)
{
    // A model with no matching row keeps bytes 0 and an empty sha1. Breaking at the first match
    // means rows earlier in the list win over later duplicates.
    int found = 0;
    for (Model &m : models) {
        for (const TableRow &row : rows) {
            if (row.id == m.id) {
                m.bytes = row.bytes;
                m.sha1 = row.sha1;
                m.most = row.most;
                ++found;
                break;
            }
        }
    }
    return found;
}

QList<Model> buildCatalog()
{
    QList<Model> models = {
        {QStringLiteral("small"), QStringLiteral("Small"),
         QStringLiteral("rapide ; en français, bonne précision, noms propres parfois écorchés"), 0, {}},
        {QStringLiteral("large-v3-turbo-q5_0"), QStringLiteral("Large v3 Turbo"),
         QStringLiteral("plus précis en français, plusieurs fois plus lent sur le processeur"), 0, {}},
    };
    QList<TableRow> rows = parseTable(QByteArray(kTable));
    const QString other = qEnvironmentVariable("OMBRY_WHISPER_MODELS_TABLE");
    if (!other.isEmpty() && tableAddress().isEmpty()) {
        QFile file(other.startsWith(QLatin1String("file://")) ? QUrl(other).toLocalFile() : other);
        if (file.open(QIODevice::ReadOnly))
            rows = parseTable(file.read(kTableMaxBytes)) + rows; // its rows first: they win
    }
    apply(models, rows);
    return models;
}

QList<Model> &mutableCatalog()
{
    // This is a function-local static, built on the first call only, so the environment and any
    // table file are read once per process.
    static QList<Model> models = buildCatalog();
    return models;
}

} // namespace

const QList<Model> &catalog()
{
    return mutableCatalog();
}

QUrl tableAddress()
{
    const QString other = qEnvironmentVariable("OMBRY_WHISPER_MODELS_TABLE");
    const QUrl address(other);
    const QString scheme = address.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && address.isValid() ? address : QUrl();
}

int applyTable(const QByteArray &markdown)
{
    // Rows whose id is not offered are ignored. The result counts models, not rows, so 0 means the
    // table named none of them.
    const QList<TableRow> rows = parseTable(markdown.left(kTableMaxBytes));
    // Elements are changed in place: references callers hold stay valid.
    return apply(mutableCatalog(), rows);
}

qint64 parseSize(const QString &text, qint64 *most)
{
    // Only a plain decimal followed by one of four binary units matches. A header cell such as
    // "Disk" or a separator "---" gives 0, and parseTable() then skips that row.
    static const QRegularExpression pattern(QStringLiteral("^\\s*([0-9]+)(?:\\.([0-9]+))?\\s*(B|KiB|MiB|GiB)\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return 0;
    const QString unit = m.captured(3);
    const int shift = unit == QLatin1String("GiB") ? 30 : unit == QLatin1String("MiB") ? 20 : unit == QLatin1String("KiB") ? 10 : 0;
    const double scale = double(qint64(1) << shift);
    const double value = QString(m.captured(1) + QLatin1Char('.') + m.captured(2)).toDouble();
    // This adds half a unit of the last written digit. "1.5 GiB" has one decimal, so most is (1.5
    // + 0.05) × 2^30, which is 1.55 GiB. "466 MiB" has none, so most is 466.5 MiB.
    if (most)
        *most = qint64((value + 0.5 * std::pow(10.0, -double(m.captured(2).size()))) * scale);
    return qint64(value * scale + 0.5);
}

QList<TableRow> parseTable(const QByteArray &markdown)
{
    static const QRegularExpression sha(QStringLiteral("^`?([0-9a-fA-F]{40})`?$"));
    QList<TableRow> rows;
    for (const QByteArray &rawLine : markdown.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (!line.startsWith(u'|'))
            continue;
        QStringList cells = line.split(u'|');
        // "| a | b | c |" splits into "", a, b, c, "".
        if (cells.size() < 5)
            continue;
        const QString id = cells.at(1).trimmed();
        qint64 most = 0;
        const qint64 bytes = parseSize(cells.at(2), &most);
        const QRegularExpressionMatch hash = sha.match(cells.at(3).trimmed());
        // A row is kept only when it has an id, a positive size and a 40-digit hex hash, with or
        // without backticks. The hash is stored lower-cased, as TableRow's sha1 states.
        if (id.isEmpty() || bytes <= 0 || !hash.hasMatch())
            continue;
        rows.append({id, bytes, hash.captured(1).toLower().toLatin1(), most});
    }
    return rows;
}

QString sizeText(qint64 bytes)
{
    static const QLocale french(QLocale::French, QLocale::France);
    // From 1000 Mo upward the size is shown in Go with one decimal: 1.5 GiB is 1536 Mo, shown as
    // "1,5 Go". Below 1 MiB it rounds up to whole ko, so 1 byte reads "1 ko".
    const double mo = double(bytes) / double(1 << 20);
    if (mo >= 1000)
        return french.toString(mo / 1024.0, 'f', 1) + QStringLiteral(" Go");
    if (bytes >= (1 << 20))
        return french.toString(qint64(mo + 0.5)) + QStringLiteral(" Mo");
    return french.toString(qint64((bytes + 1023) / 1024)) + QStringLiteral(" ko");
}

const Model &find(const QString &id)
{
    for (const Model &m : catalog())
        if (m.id == id)
            return m;
    // The catalog is always built with the two models above, so first() has an element even when
    // the id is unknown.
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
    // A symbolic link is refused. Only a regular file at the final name counts as ready.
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
    // A base given without its trailing slash still gets one, so the file name becomes a new path
    // segment rather than being glued to the last one.
    if (!path.endsWith(u'/'))
        path += u'/';
    u.setPath(path + model.file());
    return u;
}

namespace {
// noteRun() and lastRun() may be called from any thread; this mutex guards the shared optional,
// and lastRun() returns a copy taken under it.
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
