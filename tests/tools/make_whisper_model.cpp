// Writes a whisper.cpp model file with random weights:
//   make_whisper_model FILE [tiny|small|large-v3-turbo-q5_0]
#include "support/WhisperModelFile.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

// Writes a model with random weights at the path given first, in the shape given second, which is
// "tiny" when omitted.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Exit code 2 means no output path was given.
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: make_whisper_model FILE [tiny|small|large-v3-turbo-q5_0]\n");
        return 2;
    }
    const QString shape = args.size() > 2 ? args.at(2) : QStringLiteral("tiny");
    // Exit code 1 means WhisperModelFile::write reported failure.
    if (!WhisperModelFile::write(args.at(1), WhisperModelFile::named(shape))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(1)));
        return 1;
    }
    return 0;
}
