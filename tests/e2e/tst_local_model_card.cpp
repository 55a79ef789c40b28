/*
 * Drives the local speech model download through the settings UI as a screen reader would, against
 * a FakeFileServer serving two seeded random 600 KiB files. initTestCase writes a models table
 * with Small's true SHA-1 and a digest the other file will fail. It points the Application at that
 * table and at the server through environment variables, then opens settings. The slots depend on
 * running in order: choosing local recognition, downloading Small with cancel and resume, the
 * refused model, the permissions card, then deleting Small to download it again from the
 * onboarding. Preferences are checked in the JSON file on disk, not only in memory.
 */
#include "app/Application.h"
#include "engines/ModelDownload.h"
#include "fakes/FakeFileServer.h"
#include "model/AppSettings.h"
#include "model/Defaults.h"
#include "model/Store.h"
#include "shell/InterfaceKeys.h"
#include "shell/MainWindow.h"
#include "shell/Navigation.h"
#include "support/AtspiReader.h"
#include "support/Screenshots.h"
#include "support/TestEnv.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// The same seed gives the same bytes on every run, so what the server sends can be compared with
// what lands on disk.
QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (char &c : out)
        c = char(generator.bounded(256));
    return out;
}

// 600 KiB, which the app shows as 600 ko, while the table claims 1 MiB, shown as 1 Mo; the two
// figures tell which source a label used.
const int kSize = 600 * 1024;

} // namespace

// The engine card's recognition on this computer, read and driven over AT-SPI
// as a screen reader would: the model's size before the download, its
// progress, cancel and resume, the checked file, a refused one; the
// permissions card's needs; and the onboarding's offer of the same download.
class TestLocalModelCard : public QObject
{
    Q_OBJECT

    FakeFileServer server_;
    // Seed 11 makes Small's content; the refused model uses seed 12, so the two files differ.
    QByteArray small_ = randomBytes(kSize, 11);
    std::unique_ptr<Application> root_;
    // One reader for the whole test, bound to the main window's title.
    AtspiReader reader_{u"Ombry Voice"_s};

    // Reads the preferences file written to disk, so checks see what was persisted rather than the
    // in-memory settings.
    static QJsonObject prefs()
    {
        return QJsonDocument::fromJson(TestEnv::readFile(Defaults::folder() + u"/com.corvanel.ombryvoice.json"_s))
            .object();
    }

    bool press(const QString &role, const QString &name) const { return reader_.act(role, name, u"Press"_s); }

    // Opens the picker, presses the entry, then waits until the entry is no longer found, taken as
    // the list having closed on the choice.
    bool pick(const QString &picker, const QString &entry) const
    {
        if (!press(u"combo box"_s, picker))
            return false;
        // The entry's role is read from the accessible tree rather than assumed, and reused for
        // the press and the closing check.
        const auto shown = reader_.find(QString(), entry);
        return shown && press(shown->role, entry)
            && TestEnv::waitForState([&] { return !reader_.find(shown->role, entry, 0); });
    }

    bool openTab(const QString &label) const
    {
        const auto tab = reader_.find(u"page tab"_s, label);
        // An already checked tab returns at once without being pressed again.
        if (tab && tab->states.contains(u"checked"_s))
            return true;
        return press(u"page tab"_s, label) && TestEnv::waitFor([&] {
            const auto t = reader_.find(u"page tab"_s, label, 0);
            return t && t->states.contains(u"checked"_s);
        });
    }

    // The label that starts with `start`, as read now, waiting for it.
    QString labelStarting(const QString &start, int timeoutMs = TestEnv::kStateBoundMs) const
    {
        // Stays empty if no label starts with start before timeoutMs, so a caller comparing the
        // result sees an empty string.
        QString found;
        TestEnv::waitFor([&] {
            for (const QString &text : reader_.shownNames(u"label"_s))
                if (text.startsWith(start)) {
                    found = text;
                    return true;
                }
            return false;
        }, timeoutMs);
        return found;
    }

    void shoot(const QString &name) const
    {
        // Screenshots of the main window's scene in both themes; an empty path records a failure
        // in the running slot.
        QQuickWindow *w = root_->mainWindow()->window();
        const QStringList paths = Screenshots::inBothThemes(name, [w] { return Screenshots::scene(w); });
        QVERIFY(!paths.contains(QString()));
    }

    QString modelFile(const QString &id) const
    {
        // The model's final path inside the store's data folder; the partial download sits beside
        // it with .part appended.
        return SpeechModels::filePath(root_->store()->dataFolder(), SpeechModels::find(id));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        QVERIFY(server_.start());
        // Small is served with exactly the bytes whose SHA-1 goes into the table, so its download
        // checks out.
        server_.serve("/models/ggml-small.bin", small_);
        // Large v3 Turbo comes wrong: its checksum is refused.
        server_.serve("/models/ggml-large-v3-turbo-q5_0.bin", randomBytes(kSize, 12));
        QByteArray table = "| Model | Disk | SHA |\n| --- | --- | --- |\n";
        // The table holds the hex SHA-1 of the served bytes, while its Disk column says 1 MiB
        // instead of the real 600 KiB.
        table += "| small | 1 MiB | `" + QCryptographicHash::hash(small_, QCryptographicHash::Sha1).toHex() + "` |\n";
        // Forty hex characters have the shape of a SHA-1 digest, so the row is read, but the bytes
        // served for this model are expected to fail it.
        table += "| large-v3-turbo-q5_0 | 1 MiB | `" + QByteArray(40, 'a') + "` |\n";
        const QString tablePath = TestEnv::home() + u"/models-table.md"_s;
        QVERIFY(TestEnv::writeFile(tablePath, table));
        // Both variables are set before the Application is built, so they are in place when it
        // starts.
        qputenv("OMBRY_WHISPER_MODELS_TABLE", tablePath.toUtf8());
        qputenv("OMBRY_WHISPER_MODELS_URL", server_.url().toUtf8());

        // Marked onboarded so settings open directly; the last slot turns the flag off itself to
        // bring the onboarding back.
        Defaults::standard().set(u"onboarded"_s, true);
        Defaults::standard().set(u"settingsTab"_s, u"dictation"_s);
        root_ = std::make_unique<Application>();
        root_->settings()->setSounds(false);
        TestEnv::own<Navigation>()->setPage(Navigation::Page::Settings);
        root_->mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(root_->mainWindow()->window()));
    }

    void cleanupTestCase() { root_.reset(); }

    void choosingLocalRecognitionOffersTheModel()
    {
        QVERIFY2(openTab(u"Dictée"_s), qPrintable(reader_.texts().join(u" | ")));
        QVERIFY(press(u"push button"_s, u"Changer transcription"_s));
        QVERIFY(pick(u"Moteur de transcription"_s, u"Reconnaissance locale, sur cet ordinateur · gratuit"_s));
        // Waits for the engine choice to reach the preferences file, not just the in-memory
        // settings.
        QVERIFY(TestEnv::waitForState([] { return prefs().value(u"transcriptionEngine"_s) == u"apple"_s; }));
        // The two models with their size and a word on French, in the picker.
        const QString small = u"Small · 1 Mo · rapide ; en français, bonne précision, noms propres parfois écorchés"_s;
        QVERIFY(press(u"combo box"_s, u"Modèle de reconnaissance locale"_s));
        QVERIFY(reader_.find(QString(), u"Large v3 Turbo · 1 Mo · plus précis en français, plusieurs fois plus lent sur le processeur"_s));
        const auto entry = reader_.find(QString(), small, 0);
        QVERIFY(entry);
        QVERIFY2(press(entry->role, small), qPrintable(entry->role));
        // The list closing is the sign the choice was taken.
        QVERIFY(TestEnv::waitForState([&] { return !reader_.find(entry->role, small, 0); }));
        // Nothing is on disk yet, so Small's status line reads as not downloaded.
        QCOMPARE(labelStarting(u"Small — "_s), u"Small — Pas encore téléchargé"_s);
        QVERIFY(reader_.find(u"label"_s, u"Small : rapide ; en français, bonne précision, noms propres parfois écorchés."_s, 0));
        // The size is said on the button, before anything starts.
        QVERIFY(reader_.find(u"push button"_s, u"Télécharger (1 Mo) : modèle Small"_s));
        QVERIFY(reader_.find(u"label"_s, u"Reconnaissance locale · sur cet ordinateur"_s, 0));
        // The local engine must read as available here, without the note about a required local
        // server.
        QVERIFY(!reader_.find(u"label"_s, u"non disponible sur cet ordinateur (serveur local requis)"_s, 0));
        shoot(u"engine-card-local-model"_s);
    }

    void downloadShowsProgressCancelsAndResumes()
    {
        // The pace setting throttles the fake server, so the download is still running while its
        // label and screenshot are read; it is put back to 0 before resuming.
        server_.pace = 1024; // about 100 ko/s: long enough to be read on the way
        QVERIFY(press(u"push button"_s, u"Télécharger (1 Mo) : modèle Small"_s));
        const auto bar = reader_.find(u"progress bar"_s, u"Téléchargement du modèle Small"_s);
        QVERIFY(bar);
        // Waits for at least 60 KiB so progress has moved before the label is matched.
        QVERIFY(TestEnv::waitForState([&] { return root_->modelDownload()->received() >= 60 * 1024; }));
        const QString during = labelStarting(u"Small — Téléchargement…"_s);
        // Counts are in ko out of the server's 600 ko with a whole percentage; the exact figures
        // depend on timing, so only the shape is matched.
        QVERIFY2(QRegularExpression(u"^Small — Téléchargement… \\d+ ko sur 600 ko \\(\\d+ %\\)$"_s).match(during).hasMatch(),
                 qPrintable(during));
        shoot(u"engine-card-local-model-downloading"_s);

        QVERIFY(press(u"push button"_s, u"Annuler le téléchargement du modèle Small"_s));
        const QString interrupted = labelStarting(u"Small — Téléchargement interrompu · "_s);
        // Of the length the server told, as the progress said it: not the table's.
        QVERIFY2(interrupted.endsWith(u" sur 600 ko reçus"_s), qPrintable(interrupted));
        QVERIFY(!reader_.find(u"progress bar"_s, u"Téléchargement du modèle Small"_s, 0));
        // Cancel leaves no final file; only the .part holds what arrived.
        QVERIFY(!QFileInfo::exists(modelFile(u"small"_s)));
        // The button offers the rest of what the disk holds.
        const QString partFile = modelFile(u"small"_s) + u".part"_s;
        QString resumeName;
        // The remainder is recomputed on each try from the current .part size. For example, 614400
        // bytes served with 200000 on disk leaves 414400 to format with sizeText.
        QVERIFY2(TestEnv::waitForState([&] {
            resumeName = u"Reprendre ("_s + SpeechModels::sizeText(small_.size() - QFileInfo(partFile).size())
                + u" restants) : modèle Small"_s;
            return reader_.find(u"push button"_s, resumeName, 0).has_value();
        }), qPrintable(reader_.shownNames(u"push button"_s).join(u" | ")));
        // What came may be let go instead, its size said.
        const QString discardName = u"Supprimer ("_s + SpeechModels::sizeText(QFileInfo(partFile).size())
            + u" reçus) : modèle Small"_s;
        QVERIFY2(reader_.find(u"push button"_s, discardName), qPrintable(reader_.shownNames(u"push button"_s).join(u" | ")));
        shoot(u"engine-card-local-model-interrupted"_s);
        // Unthrottled so the resume finishes quickly.
        server_.pace = 0;
        QVERIFY(press(u"push button"_s, resumeName));
        QCOMPARE(labelStarting(u"Small — Sur cet ordinateur"_s), u"Small — Sur cet ordinateur · 600 ko"_s);
        // The last request carried a byte range, so the resume continued from the .part instead of
        // starting over.
        QVERIFY(server_.seen().last().range.startsWith("bytes="));
        // Byte-for-byte equality with the served content, so the joined pieces are in order with
        // nothing lost or repeated.
        QCOMPARE(TestEnv::readFile(modelFile(u"small"_s)), small_);
        // The download button is gone once the model is on disk.
        QVERIFY(!reader_.find(u"push button"_s, u"Télécharger (1 Mo) : modèle Small"_s, 0));
    }

    void wrongFileIsRefusedAndSaid()
    {
        QVERIFY(pick(u"Modèle de reconnaissance locale"_s,
                     u"Large v3 Turbo · 1 Mo · plus précis en français, plusieurs fois plus lent sur le processeur"_s));
        // The stored model id is the served file's name without the ggml- prefix and .bin suffix.
        QVERIFY(TestEnv::waitForState([] { return prefs().value(u"localSpeechModel"_s) == u"large-v3-turbo-q5_0"_s; }));
        QVERIFY(press(u"push button"_s, u"Télécharger (1 Mo) : modèle Large v3 Turbo"_s));
        const QString failed = labelStarting(u"Large v3 Turbo — Échec : "_s);
        QCOMPARE(failed, u"Large v3 Turbo — Échec : Le fichier reçu n'est pas le modèle attendu (empreinte SHA-1 "
                         "différente) ; il a été supprimé"_s);
        // A refused file leaves neither the final file nor a .part, so a retry starts from
        // nothing.
        QVERIFY(!QFileInfo::exists(modelFile(u"large-v3-turbo-q5_0"_s)));
        QVERIFY(!QFileInfo::exists(modelFile(u"large-v3-turbo-q5_0"_s) + u".part"_s));
        shoot(u"engine-card-local-model-failed"_s);
        // Puts Small back as the chosen model, which the permissions and onboarding slots expect.
        root_->settings()->setLocalSpeechModel(u"small"_s);
    }

    void permissionsCardSaysWhatItNeeds()
    {
        QVERIFY(openTab(u"Autorisations"_s));
        QVERIFY(reader_.find(u"label"_s, u"Reconnaissance sur cet ordinateur"_s));
        // Matched by prefix because the tail carries this machine's free disk, memory and core
        // counts.
        const QString needs = labelStarting(u"Le modèle Small occupe 1 Mo sur le disque (il reste "_s);
        QVERIFY2(needs.contains(u"environ 1 Go de mémoire pendant une transcription (cet ordinateur en a "_s), qPrintable(needs));
        // Core counts vary between machines, so they are matched as digits only.
        QVERIFY2(QRegularExpression(u"Elle occupe jusqu'à \\d+ des \\d+ cœurs du processeur le temps de transcrire, "
                                    "moins quand d'autres programmes les occupent\\.$"_s)
                     .match(needs)
                     .hasMatch(),
                 qPrintable(needs));
        shoot(u"permissions-local-needs"_s);
    }

    void onboardingOffersTheDownload()
    {
        // Deletes the model fetched earlier so the onboarding has something to download; remove
        // also fails if that file was never written.
        QVERIFY(QFile::remove(modelFile(u"small"_s)));
        // Switches to another engine so choosing local recognition on the onboarding shows up as a
        // change in the preferences file.
        root_->settings()->setTranscriptionEngine(TranscriptionEngine::Gemini);
        // Clearing the flag brings the welcome sheet up over the open window.
        TestEnv::own<InterfaceKeys>()->setOnboarded(false);
        QVERIFY(reader_.find(u"heading"_s, u"Bienvenue dans Ombry Voice"_s));
        QVERIFY(press(u"push button"_s, u"Continuer"_s));
        QVERIFY(reader_.find(u"heading"_s, u"Ta clé OpenRouter"_s));
        QVERIFY(press(u"push button"_s, u"Dicter sur cet ordinateur"_s));
        QVERIFY(TestEnv::waitForState([] { return prefs().value(u"transcriptionEngine"_s) == u"apple"_s; }));
        QVERIFY(reader_.find(u"push button"_s, u"Télécharger (1 Mo) : modèle Small"_s));
        // Throttled again so the progress bar can still be found and captured.
        server_.pace = 1024;
        QVERIFY(press(u"push button"_s, u"Télécharger (1 Mo) : modèle Small"_s));
        QVERIFY(reader_.find(u"progress bar"_s, u"Téléchargement du modèle Small"_s));
        shoot(u"onboarding-local-model"_s);
        server_.pace = 0;
        // Moves on while the download runs; with the pace back at 0, the file must still appear
        // after the step is left.
        QVERIFY(press(u"push button"_s, u"Continuer"_s));
        QVERIFY(reader_.find(u"heading"_s, u"Ta touche de dictée"_s));
        QVERIFY(TestEnv::waitForState([&] { return QFileInfo::exists(modelFile(u"small"_s)); }));
        QVERIFY(press(u"push button"_s, u"Commencer"_s));
    }
};

OMBRY_TEST_APP_MAIN(TestLocalModelCard)
#include "tst_local_model_card.moc"
