/*
 * Checks the texts LocalModels gives the engine card. The chosen model's state, button and discard
 * labels depend on which files ModelDownload finds in the data folder. The last-run line comes
 * from what SpeechModels::noteRun recorded, and needsFor builds the resource sentence from free
 * disk, memory and core counts. Each instance is wired to the test settings, and to a download
 * where needed, then componentComplete is called before any text is read.
 */
#include "audio/SpeechModels.h"
#include "engines/ModelDownload.h"
#include "model/AppSettings.h"
#include "settings/LocalModels.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// What the engine card says of the chosen model, from what the data folder holds.
class TestLocalModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saysTheModelsState_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("discard"); // the offer to let an interrupted download go

        QTest::newRow("nothing") << u"small"_s << QString() << qint64(0) << u"Pas encore téléchargé"_s
                                 << u"Télécharger (466 Mo)"_s << QString();
        // A .part file of 100 Mo for the 466 Mo model reports both sizes. The button offers to
        // resume the remaining 366 Mo, and this is the only row with a discard offer.
        QTest::newRow("interrupted") << u"small"_s << u"ggml-small.bin.part"_s << (qint64(100) << 20)
                                     << u"Téléchargement interrompu · 100 Mo sur 466 Mo reçus"_s
                                     << u"Reprendre (366 Mo restants)"_s << u"Supprimer (100 Mo reçus)"_s;
        // A complete file reports its real size on disk, 3 Mo here, rather than the model's listed
        // size, and there is no button.
        QTest::newRow("on disk") << u"large-v3-turbo-q5_0"_s << u"ggml-large-v3-turbo-q5_0.bin"_s << (qint64(3) << 20)
                                 << u"Sur cet ordinateur · 3 Mo"_s << QString() << QString();
        // The other model's file says nothing of the chosen one.
        QTest::newRow("other model on disk") << u"large-v3-turbo-q5_0"_s << u"ggml-small.bin"_s << (qint64(3) << 20)
                                             << u"Pas encore téléchargé"_s << u"Télécharger (547 Mo)"_s << QString();
    }

    void saysTheModelsState()
    {
        QFETCH(QString, model);
        QFETCH(QString, file);
        QFETCH(qint64, bytes);
        QFETCH(QString, state);
        QFETCH(QString, button);
        QFETCH(QString, discard);
        QTemporaryDir data;
        if (!file.isEmpty()) {
            // The file goes under SpeechModels::folder of the temporary data path, the same path
            // ModelDownload is given below.
            QVERIFY(QDir().mkpath(SpeechModels::folder(data.path())));
            QFile f(SpeechModels::folder(data.path()) + u'/' + file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(bytes)); // sparse: the size is what counts
        }
        ModelDownload download(data.path());
        // The chosen model comes from the shared test settings, so it is set before LocalModels
        // reads them.
        TestEnv::settings()->setLocalSpeechModel(model);
        LocalModels models;
        models.setSettings(TestEnv::settings());
        models.setDownload(&download);
        models.componentComplete();
        QCOMPARE(models.stateText(), state);
        QCOMPARE(models.buttonText(), button);
        QCOMPARE(models.discardText(), discard);
        // canDownload follows the button: an empty button text means there is nothing to offer.
        QCOMPARE(models.canDownload(), !button.isEmpty());
        QVERIFY(!models.downloading());
        // progress is -1.0 when no download is running.
        QCOMPARE(models.progress(), -1.0);
    }

    void lastRunInFrench()
    {
        // runText writes seconds with a French decimal comma and one decimal: 5 becomes 5,0 and
        // 1.24 becomes 1,2.
        QCOMPARE(LocalModels::runText(5, 1.24, u"Small"_s), u"Dernière transcription : 5,0 s d'audio en 1,2 s (Small)"_s);
        // A run recorded by noteRun is read by a LocalModels created afterwards. Its values are
        // rounded the same way (30.04 to 30,0 and 3.96 to 4,0), and the model id is shown by its
        // display name.
        SpeechModels::noteRun({u"large-v3-turbo-q5_0"_s, 30.04, 3.96});
        LocalModels models;
        models.setSettings(TestEnv::settings());
        models.componentComplete();
        QCOMPARE(models.lastRunText(), u"Dernière transcription : 30,0 s d'audio en 4,0 s (Large v3 Turbo)"_s);
    }

    void needsSayThisComputersFigures_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<int>("cores");
        QTest::addColumn<QString>("text");
        // Free disk is given in bytes: 20 GiB is shown as 20,0 Go. Across the rows, 4 cores give
        // 3, and both 8 and 32 give 6, the cap the third row names.
        QTest::newRow("small") << u"small"_s << qint64(20) * (qint64(1) << 30) << 4
                               << u"Le modèle Small occupe 466 Mo sur le disque (il reste 20,0 Go), et environ 1 Go de "
                                  "mémoire pendant une transcription (cet ordinateur en a 8 Go). Elle occupe jusqu'à 3 des "
                                  "4 cœurs du processeur le temps de transcrire, moins quand d'autres programmes les "
                                  "occupent."_s;
        // A free size of -1 means unknown, and the sentence then leaves out the parenthesis about
        // the space that remains.
        QTest::newRow("large, disk unknown, 8 cores") << u"large-v3-turbo-q5_0"_s << qint64(-1) << 8
                                             << u"Le modèle Large v3 Turbo occupe 547 Mo sur le disque, et environ 1,5 Go "
                                                "de mémoire pendant une transcription (cet ordinateur en a 8 Go). Elle "
                                                "occupe jusqu'à 6 des 8 cœurs du processeur le temps de transcrire, moins "
                                                "quand d'autres programmes les occupent."_s;
        QTest::newRow("32 cores: six at most") << u"small"_s << qint64(-1) << 32
                                               << u"Le modèle Small occupe 466 Mo sur le disque, et environ 1 Go de "
                                                  "mémoire pendant une transcription (cet ordinateur en a 8 Go). Elle "
                                                  "occupe jusqu'à 6 des 32 cœurs du processeur le temps de transcrire, "
                                                  "moins quand d'autres programmes les occupent."_s;
    }

    void needsSayThisComputersFigures()
    {
        QFETCH(QString, model);
        QFETCH(qint64, free);
        QFETCH(int, cores);
        QFETCH(QString, text);
        // Memory is passed as 8 and appears as 8 Go in every expected text.
        QCOMPARE(LocalModels::needsFor(model, free, 8, cores), text);
    }
};

OMBRY_TEST_MAIN(TestLocalModels)
#include "tst_localmodels.moc"
