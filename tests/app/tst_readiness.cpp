#include "app/DataLayer.h"
#include "audio/SpeechModels.h"
#include "engines/EngineReadiness.h"
#include "model/AppSettings.h"
#include "model/Store.h"
#include "support/TestEnv.h"
#include "support/WhisperModelFile.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {

const QString kSmallMissing = u"Modèle Small non téléchargé (466 Mo) : Réglages › Dictée › Moteur"_s;
const QString kLargeMissing = u"Modèle Large v3 Turbo non téléchargé (547 Mo) : Réglages › Dictée › Moteur"_s;

// What a key press says now, from the engines and the disk as they stand.
QString pressText(const DataLayer &data)
{
    const EngineReadiness::Situation s = EngineReadiness::situation(data.access());
    return EngineReadiness::pressText(EngineReadiness::cause(s), s.speechModel);
}

} // namespace

// Whether a dictation on this computer can be served, as the program's data
// layer builds it: right at construction, and again whenever the model file or
// the choices change, with no server involved.
class TestReadiness : public QObject
{
    Q_OBJECT

    // Recognition on this computer, model Small; `onDisk` puts it there.
    static void chooseLocal(bool onDisk)
    {
        DataLayer data;
        data.settings()->setTranscriptionEngine(TranscriptionEngine::Local);
        data.settings()->setLocalSpeechModel(u"small"_s);
        QVERIFY(!WhisperModelFile::chosenModel(onDisk).isEmpty());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A user's machine: no transcription server set.
        qunsetenv("OMBRY_LOCAL_ASR_URL");
    }

    void readyFromTheStart_data()
    {
        QTest::addColumn<bool>("onDisk");
        QTest::addColumn<QString>("missing");
        QTest::newRow("model on disk") << true << QString();
        QTest::newRow("no model") << false << kSmallMissing;
    }

    void readyFromTheStart()
    {
        QFETCH(bool, onDisk);
        QFETCH(QString, missing);
        chooseLocal(onDisk);
        DataLayer data;
        QCOMPARE(data.readiness()->keyMissing(), !missing.isEmpty());
        QCOMPARE(data.readiness()->missingText(), missing);
        QCOMPARE(pressText(data), missing);
    }

    // A model that comes or goes, by a download or by hand, another model or
    // another engine chosen: the state follows at once.
    void followsEveryChange_data()
    {
        QTest::addColumn<bool>("modelsFolder"); // models/ already there at the start
        QTest::newRow("models/ there") << true;
        QTest::newRow("models/ made later") << false;
    }

    void followsEveryChange()
    {
        QFETCH(bool, modelsFolder);
        chooseLocal(false);
        {
            DataLayer probe;
            const QString folder = SpeechModels::folder(probe.store()->dataFolder());
            if (modelsFolder)
                QVERIFY(QDir().mkpath(folder));
            else
                QVERIFY(QDir(folder).removeRecursively());
        }
        DataLayer data;
        EngineReadiness *readiness = data.readiness();
        QCOMPARE(readiness->missingText(), kSmallMissing);

        const QString path = WhisperModelFile::chosenModel(true);
        QVERIFY(!path.isEmpty());
        QVERIFY(TestEnv::waitFor([&] { return !readiness->keyMissing(); }));
        QCOMPARE(pressText(data), QString());

        QVERIFY(QFile::remove(path));
        QVERIFY(TestEnv::waitFor([&] { return readiness->missingText() == kSmallMissing; }));
        QCOMPARE(pressText(data), kSmallMissing);

        data.settings()->setLocalSpeechModel(u"large-v3-turbo-q5_0"_s);
        QCOMPARE(readiness->missingText(), kLargeMissing);
        data.settings()->setTranscriptionEngine(TranscriptionEngine::Gemini);
        QCOMPARE(readiness->missingText(), u"Clé OpenRouter manquante"_s);
        data.settings()->setTranscriptionEngine(TranscriptionEngine::Local);
        QCOMPARE(readiness->missingText(), kLargeMissing);
    }
};

OMBRY_TEST_MAIN_WITH(TestReadiness, QCoreApplication, NoData)
#include "tst_readiness.moc"
