/*
 * Checks the command-line switches and the start-up diagnostics in two ways. Pure helpers (switch
 * lookup, the switch table, the seconds format, the platform choice, the no-display message, the
 * model line) are called directly with table-driven rows. The end-to-end cases start the built
 * binary as a child process, each with a prepared environment. Fake HTTP services, started in this
 * test process, answer the child's requests while runApp waits for it to end. A shared WAV
 * recording, written once by initTestCase into the test home, feeds the runs that transcribe.
 */
#include "support/TestEnv.h"

#include "app/Startup.h"
#include "diagnostics/CommandLine.h"
#include "audio/AudioRecorder.h"
#include "fakes/FakeHttpService.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

// Body for every sample switch: it returns at once, so the lookup tests never run real work.
QCoro::Task<> nothing(QStringList, Diagnostics::Program)
{
    co_return;
}

// The order of the real table, with do-nothing bodies.
const QList<CommandLine::Switch> &sample()
{
    // Built once and kept static, so the returned reference stays valid. The second field is the
    // count of values each switch takes: 0 for --update, 2 for --command, 1 for the rest. Only
    // --snapshot sets the fourth field.
    static const QList<CommandLine::Switch> switches = {
        {"--chunktest", 1, nothing}, {"--update", 0, nothing},    {"--fasttest", 1, nothing},
        {"--calltest", 1, nothing},  {"--command", 2, nothing},   {"--translate", 1, nothing},
        {"--correct", 1, nothing},   {"--test", 1, nothing},      {"--icon", 1, nothing},
        {"--snapshot", 1, nothing, true},
    };
    return switches;
}

// Outcome of one child run; exitCode and the outputs are read even when the run timed out, so
// callers check finished first.
struct Run
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the application binary with `arguments`, spinning the event loop so that
// fakes of this process can answer it.
Run runApp(const QStringList &arguments, const QProcessEnvironment &env, int timeoutMs = TestEnv::kStateBoundMs)
{
    // The child's working directory is the test home, so a relative file name such as "essai.wav"
    // resolves to the recording initTestCase wrote there.
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(TestEnv::home());
    process.start(QStringLiteral(OMBRY_BINARY), arguments);
    Run run;
    // True only when the child started within the state bound and then stopped within timeoutMs; a
    // failed start short-circuits the wait.
    run.finished = process.waitForStarted(TestEnv::kStateBoundMs)
        && TestEnv::waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    // A child that overran is killed and reaped, so no process outlives the test and its partial
    // output can still be read.
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    // Decoded as UTF-8 because the program's messages are French with accented letters and
    // guillemets.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private:
    // The path of the shared recording in the test home, and its bytes, so tests can compare what
    // was sent against them.
    QString wavPath_;
    QByteArray wav_;

    // Starts from this process's environment, drops DISPLAY and asks for the offscreen platform,
    // so a child never reaches a real X server; tests that need another set-up override these
    // entries.
    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("DISPLAY"));
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return e;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // 16000 bytes hold 8000 16-bit samples, half a second at 16 kHz mono. Each sample is (i %
        // 40) * 500 - 10000, a sawtooth from -10000 to 9500 that repeats every 40 samples, stored
        // little-endian at byte 2 * i.
        QByteArray pcm(16000, '\0');
        for (int i = 0; i < 8000; ++i)
            qToLittleEndian<qint16>(qint16((i % 40) * 500 - 10000), pcm.data() + 2 * i);
        // The recorder's own WAV wrapping, so the file has the header the program produces itself.
        wav_ = AudioRecorder::wav(pcm);
        wavPath_ = TestEnv::home() + QStringLiteral("/essai.wav");
        QVERIFY(TestEnv::writeFile(wavPath_, wav_));
    }

    // Each row gives the arguments, the switch expected to win (empty: no match) and its values.
    // For example, with --test t.wav --fasttest f.wav, --fasttest wins because it comes earlier in
    // the table. With --test t.wav --fasttest, the trailing --fasttest lacks its value and is
    // passed over, so --test wins.
    void finding_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("which");
        QTest::addColumn<QStringList>("values");

        // Stands in argv[0]'s place, as a real command line would; the "program path is searched
        // too" row drops it and puts --snapshot first instead.
        const QString app = QStringLiteral("/usr/bin/ombry-voice");
        QTest::newRow("nothing") << QStringList{app} << QString() << QStringList();
        QTest::newRow("value follows") << QStringList{app, QStringLiteral("--fasttest"), QStringLiteral("a.wav")}
                                       << QStringLiteral("--fasttest") << QStringList{QStringLiteral("a.wav")};
        QTest::newRow("table order, not command-line order")
            << QStringList{app, QStringLiteral("--test"), QStringLiteral("t.wav"), QStringLiteral("--fasttest"),
                           QStringLiteral("f.wav")}
            << QStringLiteral("--fasttest") << QStringList{QStringLiteral("f.wav")};
        QTest::newRow("last without its value is passed over")
            << QStringList{app, QStringLiteral("--test"), QStringLiteral("t.wav"), QStringLiteral("--fasttest")}
            << QStringLiteral("--test") << QStringList{QStringLiteral("t.wav")};
        QTest::newRow("alone without value") << QStringList{app, QStringLiteral("--translate")} << QString()
                                             << QStringList();
        QTest::newRow("command takes two")
            << QStringList{app, QStringLiteral("--command"), QStringLiteral("en majuscules"), QStringLiteral("salut")}
            << QStringLiteral("--command") << QStringList{QStringLiteral("en majuscules"), QStringLiteral("salut")};
        QTest::newRow("command with one is ignored")
            << QStringList{app, QStringLiteral("--command"), QStringLiteral("en majuscules")} << QString()
            << QStringList();
        QTest::newRow("update needs nothing") << QStringList{app, QStringLiteral("--correct"), QStringLiteral("x"),
                                                             QStringLiteral("--update")}
                                              << QStringLiteral("--update") << QStringList();
        QTest::newRow("the value may look like a switch")
            << QStringList{app, QStringLiteral("--test"), QStringLiteral("--fasttest")} << QStringLiteral("--test")
            << QStringList{QStringLiteral("--fasttest")};
        QTest::newRow("first occurrence gives the value")
            << QStringList{app, QStringLiteral("--icon"), QStringLiteral("a"), QStringLiteral("--icon"),
                           QStringLiteral("b")}
            << QStringLiteral("--icon") << QStringList{QStringLiteral("a")};
        QTest::newRow("program path is searched too")
            << QStringList{QStringLiteral("--snapshot"), QStringLiteral("dossier")} << QStringLiteral("--snapshot")
            << QStringList{QStringLiteral("dossier")};
        // "--test=a.wav" is not "--test": a switch with an attached value matches nothing, and "b"
        // is never taken as a value.
        QTest::newRow("exact match only") << QStringList{app, QStringLiteral("--test=a.wav"), QStringLiteral("b")}
                                          << QString() << QStringList();
    }

    void finding()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, which);
        QFETCH(QStringList, values);
        const auto match = CommandLine::find(arguments, sample());
        // A match is expected exactly when the row names a switch; the name is a Latin-1 C string,
        // hence the conversion before comparing.
        QCOMPARE(match.has_value(), !which.isEmpty());
        if (match) {
            QCOMPARE(QString::fromLatin1(match->which->name), which);
            QCOMPARE(match->values, values);
        }
    }

    void tableKeepsTheOrder()
    {
        // Whatever the table holds, it follows the fixed order of the switches.
        const QStringList order{QStringLiteral("--chunktest"), QStringLiteral("--update"), QStringLiteral("--fasttest"),
                                QStringLiteral("--calltest"),  QStringLiteral("--command"), QStringLiteral("--translate"),
                                QStringLiteral("--correct"),   QStringLiteral("--test"),    QStringLiteral("--icon"),
                                QStringLiteral("--snapshot")};
        // Starts at -1, so a name missing from the fixed order (indexOf gives -1) fails the
        // strictly-increasing check just as a name out of place would.
        qsizetype last = -1;
        for (const CommandLine::Switch &s : CommandLine::table()) {
            const qsizetype at = order.indexOf(QString::fromLatin1(s.name));
            QVERIFY2(at > last, s.name);
            last = at;
        }
        // The table may leave switches out, but it must keep at least three of them.
        QVERIFY(CommandLine::table().size() >= 3);
    }

    void secondsUseAPoint()
    {
        // The three cases pin the format: one decimal, a point as the separator, and a trailing
        // zero kept for whole seconds.
        QCOMPARE(Diagnostics::seconds(1.25), QStringLiteral("1.2"));
        QCOMPARE(Diagnostics::seconds(0.06), QStringLiteral("0.1"));
        QCOMPARE(Diagnostics::seconds(12.0), QStringLiteral("12.0"));
    }

    void fastTestAgainstFakeOpenRouter()
    {
        // One scripted reply is queued, so a second request from the child would find nothing to
        // answer it; count() then confirms exactly one request was made.
        FakeHttpService openRouter;
        QVERIFY(openRouter.start());
        openRouter.enqueue("POST", QStringLiteral("/api/v1/chat/completions"),
                           ScriptedReply::json(chatCompletion(QStringLiteral("{\"raw\": \"euh salut\", \"clean\": \"Salut.\"}"))));
        QProcessEnvironment e = env();
        // The child reads the service address and the key from these variables, which sends it to
        // the fake rather than the real service.
        e.insert(QStringLiteral("OMBRY_OPENROUTER_URL"), openRouter.url());
        e.insert(QStringLiteral("OPENROUTER_API_KEY"), QStringLiteral("sk-or-test"));
        // Listed after its rival, "--fasttest" still wins.
        const Run run = runApp({QStringLiteral("--test"), wavPath_, QStringLiteral("--fasttest"), QStringLiteral("essai.wav")}, e);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        // Anchored at both ends: the whole standard output must be this one line, with the elapsed
        // time given to one decimal.
        QVERIFY2(QRegularExpression(QStringLiteral("^rapide \\(\\d+\\.\\d s\\): raw=\\[euh salut\\] clean=\\[Salut\\.\\]\n$"))
                     .match(run.out).hasMatch(),
                 qPrintable(run.out + run.err));
        QCOMPARE(openRouter.count(), 1);
        const RecordedRequest request = openRouter.requests().first();
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer sk-or-test"));
        // The audio in the request must be the file's bytes unchanged, so the program neither
        // re-encodes nor trims this WAV.
        QCOMPARE(request.chatAudio(), wav_);
        QVERIFY(request.json().value(QStringLiteral("messages")).toArray().at(0).toObject()
                    .value(QStringLiteral("content")).toString()
                    .contains(QStringLiteral("Ponctuation légère : garde la ponctuation déjà présente")));
    }

    // The migration runs before the settings are read, and what the work saves is
    // written before the process ends.
    void startUpOrderAndSaves()
    {
        // A fresh home for this test, so the settings and cost files it checks start out empty
        // apart from what it writes.
        ScopedHome home;
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Ombry Voice");
        QVERIFY(QDir().mkpath(config));
        // A settings file asking for full punctuation, under the name the migration reads. The
        // prompt can carry the full-punctuation instruction only if the migration ran before the
        // settings were read.
        QVERIFY(TestEnv::writeFile(config + QStringLiteral("/com.corvanel.murel.json"), "{\"punctuation\": \"full\"}"));
        QVERIFY(TestEnv::writeFile(home.path() + QStringLiteral("/essai.wav"), wav_));

        FakeHttpService openRouter;
        QVERIFY(openRouter.start());
        QJsonObject reply = chatCompletion(QStringLiteral("{\"raw\": \"a\", \"clean\": \"A.\"}"));
        // The reported cost must end up in the costs file as its single entry, which proves it was
        // saved before the child exited.
        reply.insert(QStringLiteral("usage"), QJsonObject{{QStringLiteral("cost"), 0.0042}});
        openRouter.enqueue("POST", QStringLiteral("/api/v1/chat/completions"), ScriptedReply::json(reply));
        QProcessEnvironment e = env();
        e.insert(QStringLiteral("OMBRY_OPENROUTER_URL"), openRouter.url());
        e.insert(QStringLiteral("OPENROUTER_API_KEY"), QStringLiteral("sk-or-test"));
        const Run run = runApp({QStringLiteral("--fasttest"), home.path() + QStringLiteral("/essai.wav")}, e);
        QVERIFY(run.finished);
        QVERIFY2(run.out.startsWith(QStringLiteral("rapide (")), qPrintable(run.out + run.err));
        QCOMPARE(openRouter.count(), 1);
        QVERIFY(openRouter.requests().first().json().value(QStringLiteral("messages")).toArray().at(0).toObject()
                    .value(QStringLiteral("content")).toString()
                    .contains(QStringLiteral("Ponctuation complète et soignée")));

        const QByteArray costs = TestEnv::readFile(qEnvironmentVariable("XDG_DATA_HOME")
                                                   + QStringLiteral("/Ombry Voice/costs.json"));
        const QJsonArray entries = QJsonDocument::fromJson(costs).array();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.at(0).toObject().value(QStringLiteral("amount")).toDouble(), 0.0042);
    }

    void callTestAgainstFakeOpenRouter()
    {
        FakeHttpService openRouter;
        QVERIFY(openRouter.start());
        openRouter.enqueue("POST", QStringLiteral("/api/v1/chat/completions"),
                           ScriptedReply::json(chatCompletion(QStringLiteral("{\"en\": \"Cheers mate\", \"fr\": \"Merci vieux\"}"))));
        QProcessEnvironment e = env();
        e.insert(QStringLiteral("OMBRY_OPENROUTER_URL"), openRouter.url());
        e.insert(QStringLiteral("OPENROUTER_API_KEY"), QStringLiteral("sk-or-test"));
        const Run run = runApp({QStringLiteral("--calltest"), wavPath_}, e);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        // The call test prints the English text, an arrow, then the French, taken from the reply's
        // "en" and "fr" fields.
        QVERIFY2(QRegularExpression(QStringLiteral("^appel \\(\\d+\\.\\d s\\): Cheers mate → Merci vieux\n$")).match(run.out).hasMatch(),
                 qPrintable(run.out + run.err));
    }

    // An ordinary WAV (espeak-ng's 22,050 Hz mono, a CD's 44.1 kHz stereo) is
    // heard as the microphone would have given it: 16 kHz mono 16-bit.
    void onDeviceTestTakesAnyWav_data()
    {
        QTest::addColumn<quint32>("rate");
        QTest::addColumn<quint16>("channels");
        QTest::newRow("espeak-ng") << quint32(22050) << quint16(1);
        QTest::newRow("CD") << quint32(44100) << quint16(2);
    }

    void onDeviceTestTakesAnyWav()
    {
        QFETCH(quint32, rate);
        QFETCH(quint16, channels);
        // Half a second of a loud square wave, the header the recorder's but for rate and channels.
        QByteArray pcm(int(rate / 2) * channels * 2, '\0');
        for (int i = 0; i < pcm.size() / 2; ++i)
            qToLittleEndian<qint16>(qint16((i / channels / 20) % 2 ? 12000 : -12000), pcm.data() + 2 * i);
        QByteArray wav = AudioRecorder::wav(pcm);
        // The standard WAV header fields at these offsets: channel count at 22, sample rate at 24,
        // byte rate at 28, block size at 32. Only these are rewritten to match the PCM.
        qToLittleEndian<quint16>(channels, wav.data() + 22);
        qToLittleEndian<quint32>(rate, wav.data() + 24);
        qToLittleEndian<quint32>(rate * channels * 2, wav.data() + 28);
        qToLittleEndian<quint16>(quint16(channels * 2), wav.data() + 32);
        const QString path = TestEnv::home() + u"/ordinaire.wav"_s;
        QVERIFY(TestEnv::writeFile(path, wav));

        FakeHttpService asr;
        QVERIFY(asr.start());
        // A model list with one entry, so the child finds a server that offers a model.
        asr.on("GET", u"/v1/models"_s, ScriptedReply::json({{u"data"_s, QJsonArray{QJsonObject{{u"id"_s, u"w"_s}}}}}));
        asr.on("POST", u"/v1/audio/transcriptions"_s, ScriptedReply::json({{u"text"_s, u"Bonjour."_s}}));
        QProcessEnvironment e = env();
        e.insert(u"OMBRY_LOCAL_ASR_URL"_s, asr.url(u"/v1"_s));
        const Run run = runApp({u"--test"_s, path}, e);
        QVERIFY(run.finished);
        QVERIFY2(run.out.contains(u"): Bonjour.\n"_s), qPrintable(run.out + run.err));
        const QList<RecordedRequest> sent = asr.requests(u"/v1/audio/transcriptions"_s);
        QCOMPARE(sent.size(), 1);
        // The file is located inside the request body by its "RIFF" mark rather than read from
        // offset zero.
        const qsizetype at = sent.first().body.indexOf("RIFF");
        QVERIFY(at >= 0);
        const char *head = sent.first().body.constData() + at;
        // The forwarded audio must be mono, 16000 Hz and 16 bits per sample, whatever the input
        // was.
        QCOMPARE(qFromLittleEndian<quint16>(head + 22), quint16(1));
        QCOMPARE(qFromLittleEndian<quint32>(head + 24), quint32(16000));
        QCOMPARE(qFromLittleEndian<quint16>(head + 34), quint16(16));
        // Half a second at 16 kHz.
        const quint32 bytes = qFromLittleEndian<quint32>(head + 40);
        QVERIFY2(bytes >= 15996 && bytes <= 16004, qPrintable(QString::number(bytes)));
    }

    // Each row is a failure the child must report on standard output, starting with the given
    // text, while still exiting with status 0.
    void failuresPrintAndExitZero_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("server"); // OMBRY_LOCAL_ASR_URL set (to a closed port)
        QTest::newRow("unreadable file") << QStringList{QStringLiteral("--calltest"), QStringLiteral("absent.wav")}
                                         << QStringLiteral("erreur: Impossible de lire le fichier « absent.wav »") << true;
        // A readable file but no API key: the message names the missing key rather than any
        // transcription failure.
        QTest::newRow("no key, no hosted service")
            << QStringList{QStringLiteral("--fasttest"), QStringLiteral("essai.wav")}
            << QStringLiteral("erreur: Clé OpenRouter absente\n") << true;
        QTest::newRow("no model, a server that does not answer")
            << QStringList{QStringLiteral("--test"), QStringLiteral("essai.wav")}
            << QStringLiteral("reconnaissance locale: modèle small, sur le disque: non (466 Mo à télécharger)\n"
                              "erreur: Reconnaissance locale injoignable (http://127.0.0.1:9)\n") << true;
        // No server named where none is set: the model is what is missing.
        QTest::newRow("no model, no server")
            << QStringList{QStringLiteral("--test"), QStringLiteral("essai.wav")}
            << QStringLiteral("reconnaissance locale: modèle small, sur le disque: non (466 Mo à télécharger)\n"
                              "erreur: Modèle Small non téléchargé (466 Mo) : Réglages › Dictée › Moteur\n")
            << false;
        // Never drawn offscreen, which drops effects; and no abort without X.
        QTest::newRow("snapshot without a display")
            << QStringList{QStringLiteral("--snapshot"), QStringLiteral("images")}
            << QStringLiteral("erreur: pas d'écran X") << true;
    }

    void failuresPrintAndExitZero()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, output);
        QFETCH(bool, server);
        QProcessEnvironment e = env();
        // The address is dropped only for rows that say so; otherwise it is kept from the
        // inherited environment.
        if (!server)
            e.remove(QStringLiteral("OMBRY_LOCAL_ASR_URL"));
        const Run run = runApp(arguments, e);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        // Only the start of the output is compared, so lines printed after the expected message do
        // not matter.
        QVERIFY2(run.out.startsWith(output), qPrintable(run.out + run.err));
    }

    void platformForOurWindows_data()
    {
        QTest::addColumn<QByteArray>("session");
        QTest::addColumn<QByteArray>("ours");
        // Every session value maps to xcb except offscreen: unset, empty, Wayland names, lists and
        // separator-only values alike.
        QTest::newRow("unset") << QByteArray() << QByteArrayLiteral("xcb");
        QTest::newRow("empty") << QByteArrayLiteral("") << QByteArrayLiteral("xcb");
        QTest::newRow("wayland") << QByteArrayLiteral("wayland") << QByteArrayLiteral("xcb");
        QTest::newRow("wayland-egl") << QByteArrayLiteral("wayland-egl") << QByteArrayLiteral("xcb");
        QTest::newRow("list, Wayland first") << QByteArrayLiteral("wayland;xcb") << QByteArrayLiteral("xcb");
        QTest::newRow("spaces around") << QByteArrayLiteral(" wayland ; xcb ") << QByteArrayLiteral("xcb");
        QTest::newRow("xcb") << QByteArrayLiteral("xcb") << QByteArrayLiteral("xcb");
        QTest::newRow("offscreen kept") << QByteArrayLiteral("offscreen") << QByteArrayLiteral("offscreen");
        QTest::newRow("only separators") << QByteArrayLiteral(";;") << QByteArrayLiteral("xcb");
    }

    void platformForOurWindows()
    {
        QFETCH(QByteArray, session);
        QFETCH(QByteArray, ours);
        QCOMPARE(Startup::platformFor(session), ours);
    }

    void noDisplayTellsAbsentFromSwitchedOff_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("notTold");
        // Each row sets the display, the Wayland socket, whether Xwayland is installed, the
        // desktop and whether an X server listens. The message must contain "told" and must not
        // contain "notTold", which tells apart the cases of absent, switched off, gone and
        // refusing.
        QTest::newRow("X11, no display") << QString() << QString() << true << QString() << false
                                         << QStringLiteral("(DISPLAY n'est pas défini). Lance-le depuis ta session graphique.")
                                         << QStringLiteral("Xwayland");
        QTest::newRow("Wayland, Xwayland absent")
            << QString() << QStringLiteral("wayland-1") << false << u"sway"_s << false
            << QStringLiteral("« wayland-1 » n'offre pas Xwayland, absent de cet ordinateur). Installe Xwayland")
            << QStringLiteral("désactivé");
        QTest::newRow("sway, Xwayland switched off")
            << QString() << QStringLiteral("wayland-1") << true << u"sway"_s << false
            << QStringLiteral("« wayland-1 » tourne sans Xwayland, installé mais désactivé). Active Xwayland dans ton "
                              "compositeur (pour sway : retire « xwayland disable »")
            << QStringLiteral("bureau");
        QTest::newRow("GNOME, Xwayland switched off")
            << QString() << QStringLiteral("wayland-0") << true << u"GNOME"_s << false
            << QStringLiteral("installé mais désactivé). Active Xwayland dans les réglages de ton bureau")
            << QStringLiteral("sway");
        QTest::newRow("KDE, Xwayland switched off")
            << QString() << QStringLiteral("wayland-0") << true << u"KDE"_s << false
            << QStringLiteral("installé mais désactivé). Active Xwayland dans les réglages de ton bureau")
            << QStringLiteral("sway");
        QTest::newRow("X display gone") << QStringLiteral(":5") << QStringLiteral("wayland-1") << true << u"sway"_s
                                        << false << QStringLiteral("(l'écran X « :5 » ne répond pas, et la session Wayland")
                                        << QStringLiteral("refuse");
        // GNOME's Xwayland runs but wants its key: it is not switched off.
        QTest::newRow("Xwayland runs and refuses us")
            << QStringLiteral(":7") << QStringLiteral("wayland-0") << true << u"GNOME"_s << true
            << QStringLiteral("(l'écran X « :7 » refuse la connexion). Lance-le depuis ta session graphique, qui donne "
                              "l'autorisation de cet écran (XAUTHORITY).")
            << QStringLiteral("désactivé");
    }

    void noDisplayTellsAbsentFromSwitchedOff()
    {
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(bool, installed);
        QFETCH(QString, desktop);
        QFETCH(bool, listening);
        QFETCH(QString, told);
        QFETCH(QString, notTold);
        const QString message = Startup::noDisplayMessage(display, wayland, installed, desktop, listening);
        QVERIFY2(message.contains(told), qPrintable(message));
        QVERIFY2(!message.contains(notTold), qPrintable(message));
    }

    // Qt's X11 platform aborts without a display: the program says why first and
    // ends with a failure status.
    void withoutDisplay_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QByteArray>("platform"); // null: unset
        QTest::addColumn<QString>("told");
        QTest::newRow("Wayland socket that nobody serves")
            << QString() << QByteArray() << QStringLiteral("DISPLAY n'est pas défini, et la session Wayland");
        QTest::newRow("X display that does not answer")
            << QStringLiteral(":3999") << QByteArray() << QStringLiteral("l'écran X « :3999 » ne répond pas");
        // Set by the session for every Qt program: Qt would abort on the missing plugin.
        QTest::newRow("session asks for Wayland")
            << QString() << QByteArrayLiteral("wayland") << QStringLiteral("DISPLAY n'est pas défini");
        QTest::newRow("session sets it empty")
            << QStringLiteral(":3999") << QByteArrayLiteral("") << QStringLiteral("l'écran X « :3999 »");
    }

    void withoutDisplay()
    {
        QFETCH(QString, display);
        QFETCH(QByteArray, platform);
        QFETCH(QString, told);
        ScopedHome home;
        QProcessEnvironment e = env();
        // Removed first, then set again only for rows with a non-null value; an empty literal is
        // not null, so the "sets it empty" row passes QT_QPA_PLATFORM as an empty string.
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!platform.isNull())
            e.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
        if (display.isEmpty())
            e.insert(QStringLiteral("WAYLAND_DISPLAY"), home.path() + QStringLiteral("/wayland-mort"));
        else
            e.insert(QStringLiteral("DISPLAY"), display);
        const Run run = runApp({}, e);
        QVERIFY(run.finished);
        // Status 1 here, unlike the switch failures above, which exit with 0.
        QVERIFY2(run.exitCode == 1, qPrintable(run.err));
        QVERIFY2(run.err.startsWith(QStringLiteral("Ombry Voice ne peut pas démarrer : aucun écran X n'est joignable (")
                                    + told),
                 qPrintable(run.err));
        // No "qt.qpa" lines: the program's own message stands alone on the error output.
        QVERIFY2(!run.err.contains(QStringLiteral("qt.qpa")), qPrintable(run.err));
        // The same reason must also reach the journal, not only the error output.
        const QString journal = QString::fromUtf8(TestEnv::readFile(qEnvironmentVariable("XDG_DATA_HOME")
                                                                    + QStringLiteral("/Ombry Voice/journal.log")));
        QVERIFY2(journal.contains(QStringLiteral("aucun écran X n'est joignable")), qPrintable(journal));
    }

    void onDeviceTestWithTranscriptionServerOnly()
    {
        FakeHttpService asr;
        QVERIFY(asr.start());
        // An empty model list: the server answers, but offers no model of its own.
        asr.on("GET", QStringLiteral("/v1/models"), ScriptedReply::json({{QStringLiteral("data"), QJsonArray()}}));
        asr.on("POST", QStringLiteral("/v1/audio/transcriptions"),
               ScriptedReply::json({{QStringLiteral("text"), QStringLiteral("bonjour tout le monde")}}));
        QProcessEnvironment e = env();
        e.insert(QStringLiteral("OMBRY_LOCAL_ASR_URL"), asr.url(QStringLiteral("/v1")));
        const Run run = runApp({QStringLiteral("--test"), wavPath_}, e);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        // Five lines each end with a newline, so splitting gives six parts, the last of them
        // empty.
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        QVERIFY2(lines.size() == 6, qPrintable(run.out));
        QCOMPARE(lines[0], QStringLiteral("reconnaissance locale: modèle small, sur le disque: non (466 Mo à télécharger)"));
        QVERIFY(QRegularExpression(QStringLiteral("^transcription \\(\\d+\\.\\d s\\): bonjour tout le monde$")).match(lines[1]).hasMatch());
        QVERIFY2(lines[2].startsWith(QStringLiteral("vitesse: ")), qPrintable(lines[2]));
        // With no model file in the data folder, local transcription still reports itself
        // unavailable even though the server answered.
        QCOMPARE(lines[3], QStringLiteral("modèle local disponible: false"));
        QVERIFY2(lines[4].startsWith(QStringLiteral("erreur: ")), qPrintable(lines[4]));
        QCOMPARE(asr.count(QStringLiteral("/v1/audio/transcriptions")), 1);
    }

    // The model line follows the setting and the disk: a file only counts once
    // it has its final name.
    void localModelLine_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("line");
        QTest::newRow("nothing") << u"small"_s << QString() << 0
                                 << u"reconnaissance locale: modèle small, sur le disque: non (466 Mo à télécharger)"_s;
        QTest::newRow("half-written") << u"small"_s << u"ggml-small.bin.part"_s << 4096
                                      << u"reconnaissance locale: modèle small, sur le disque: non (466 Mo à télécharger)"_s;
        // 3 << 20 = 3145728 bytes, shown as "3 Mo".
        QTest::newRow("on disk") << u"large-v3-turbo-q5_0"_s << u"ggml-large-v3-turbo-q5_0.bin"_s << (3 << 20)
                                 << u"reconnaissance locale: modèle large-v3-turbo-q5_0, sur le disque: oui, 3 Mo"_s;
        // An unknown setting falls back to small in the line.
        QTest::newRow("unknown setting") << u"tiny"_s << QString() << 0
                                         << u"reconnaissance locale: modèle small, sur le disque: non (466 Mo à télécharger)"_s;
    }

    void localModelLine()
    {
        QFETCH(QString, setting);
        QFETCH(QString, file);
        QFETCH(int, bytes);
        QFETCH(QString, line);
        // A private data folder per row, so files from one row never count in another.
        QTemporaryDir data;
        if (!file.isEmpty()) {
            QVERIFY(QDir().mkpath(data.path() + u"/models"_s));
            QVERIFY(TestEnv::writeFile(data.path() + u"/models/"_s + file, QByteArray(bytes, 'x')));
        }
        QCOMPARE(Diagnostics::localModelLine(data.path(), setting), line);
    }

    void missingValueStartsNormally()
    {
        const QString log = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Ombry Voice/journal.log");
        // Each ordinary start-up writes one line containing " ordinateur: " to the journal; the
        // count before and after shows whether a new start-up was logged.
        const auto startUps = [&log] { return QString::fromUtf8(TestEnv::readFile(log)).count(QStringLiteral(" ordinateur: ")); };
        const qsizetype before = startUps();
        QProcess process;
        process.setProcessEnvironment(env());
        process.start(QStringLiteral(OMBRY_BINARY), {QStringLiteral("--fasttest")});
        QVERIFY(process.waitForStarted());
        // The ordinary start-up went through and the program still runs: no switch took over and ended it.
        QVERIFY(TestEnv::waitForState([&] { return startUps() > before || process.state() == QProcess::NotRunning; }));
        QCOMPARE(process.state(), QProcess::Running);
        // Nothing on standard output: no switch printed a result or an error.
        QVERIFY(process.readAllStandardOutput().isEmpty());
        process.kill();
        process.waitForFinished();
    }
};

OMBRY_TEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
