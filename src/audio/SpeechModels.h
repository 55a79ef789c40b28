#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The on-device recogniser's models: whisper.cpp's ggml files, fetched on first
// use into the data folder's "models/". A model's final file exists only once
// its download was complete and its SHA-1 checked: the download writes
// "<file>.part" and renames it only then, so the final file is never half-written.
namespace SpeechModels {

struct Model
{
    QString id;       // whisper.cpp's name, e.g. "small"; the setting "localSpeechModel"
    QString name;     // shown: "Small"
    QString note;     // shown: speed and accuracy for French
    qint64 bytes = 0; // size of the file, as whisper.cpp's table gives it (MiB)
    QByteArray sha1;  // hex, from whisper.cpp's models table
    qint64 most = 0;  // the largest file that size can stand for, given its rounding
    QString file() const { return QStringLiteral("ggml-") + id + QStringLiteral(".bin"); }
};

// The models offered, with their size and SHA-1 from whisper.cpp's models table;
// OMBRY_WHISPER_MODELS_TABLE may name a file in that table's format whose rows
// replace them (read once, at the first use), or an http(s) address of one,
// which the download reads before each start (tableAddress(), applyTable()).
// Main thread.
const QList<Model> &catalog();
// OMBRY_WHISPER_MODELS_TABLE when it is an http(s) address, else empty.
QUrl tableAddress();
// Its rows replace the catalog's sizes and SHA-1 (the first MiB of it is read,
// as of a file); returns how many offered models had a row.
int applyTable(const QByteArray &markdown);
// What is read of a table at most.
constexpr qint64 kTableMaxBytes = 1 << 20;
// The catalog's model of that id, or the first one for an unknown id.
const Model &find(const QString &id);

// "<dataFolder>/models"
QString folder(const QString &dataFolder);
QString filePath(const QString &dataFolder, const Model &model);
// Path of the model's verified file when it is on disk, else empty.
QString readyPath(const QString &dataFolder, const QString &id);

// Where the files are fetched from: OMBRY_WHISPER_MODELS_URL, else whisper.cpp's
// model repository; the file's name is appended.
QUrl baseUrl();
QUrl url(const Model &model);

// One row of whisper.cpp's models table (models/README.md): "| small | 466 MiB |
// `55356645…` |". Sizes are rounded there: "1.5 GiB".
struct TableRow
{
    QString id;
    qint64 bytes = 0;
    QByteArray sha1; // lower-case hex, 40 digits
    qint64 most = 0; // parseSize()'s `most`
};
QList<TableRow> parseTable(const QByteArray &markdown);
// "466 MiB", "1.5 GiB", "75 MiB" in bytes; 0 when it is none. `most`, when
// given, receives the largest size that rounds to it: half its last digit more
// ("466 MiB" up to 466.5 MiB, "1.5 GiB" up to 1.55 GiB).
qint64 parseSize(const QString &text, qint64 *most = nullptr);

// A size as the user reads it: "466 Mo", "1,5 Go", "850 ko".
QString sizeText(qint64 bytes);

// How fast the recogniser ran last in this process (shown by the engine card and
// --test): the audio's length and the time it took. Any thread.
struct Run
{
    QString model;
    double audioSeconds = 0;
    double seconds = 0;
    int tokens = 0;            // decoded, special ones included
    double encodeSeconds = 0;  // of `seconds`, the encoder's
};
void noteRun(const Run &run);
std::optional<Run> lastRun();

} // namespace SpeechModels
