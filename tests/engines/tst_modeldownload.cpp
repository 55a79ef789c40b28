/*
 * Tests ModelDownload against a FakeFileServer on loopback that serves two seeded random payloads,
 * using a models table the test writes itself so each model's size and SHA-1 are known. init gives
 * every test a new server, a new temporary data folder and a new downloader whose free-space probe
 * reports 10 GiB, and cleanup destroys the downloader before the server. Each test calls start(),
 * waits until running() turns false, then checks failure(), the final file, the ".part" file, the
 * Range headers the server recorded and the log journal. Environment variables point the
 * downloader at the server's address and at the table file.
 */
#include "audio/SpeechModels.h"
#include "core/Log.h"
#include "engines/ModelDownload.h"
#include "engines/Net.h"
#include "fakes/FakeFileServer.h"
#include "support/TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Fills n bytes from a generator seeded with seed, so the same seed gives the same bytes on every
// run and expected checksums stay stable.
QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (char &c : out)
        c = char(generator.bounded(256));
    return out;
}

// Both payloads are 300 KiB (307200 bytes) but use different seeds. Their SHA-1 sums therefore
// differ, which lets one stand as the wrong file for the other.
const QByteArray kSmall = randomBytes(300 * 1024, 1);
const QByteArray kLarge = randomBytes(300 * 1024, 2);

} // namespace

// The model download against a file server on loopback, with a models table of
// the test's own: resumed, restarted, cancelled, refused for room or checksum.
class TestModelDownload : public QObject
{
    Q_OBJECT

    FakeFileServer *server_ = nullptr;
    // Recreated in init, so every test starts with no models folder and no leftover ".part".
    std::unique_ptr<QTemporaryDir> data_;
    // Built on the temporary folder's path, so every file it writes lands under data_.
    std::unique_ptr<ModelDownload> download_;
    // The table text kept so tests that replace the catalog can re-apply it afterwards.
    QByteArray table_;

    // Resolves the model's final file through the same SpeechModels lookup the downloader uses, so
    // tests check the path it actually writes.
    QString finalPath(const QString &id = u"small"_s) const
    {
        return SpeechModels::filePath(data_->path(), SpeechModels::find(id));
    }
    // The partial file is the final path plus ".part"; resuming, cancelling and discarding all act
    // on it.
    QString partPath(const QString &id = u"small"_s) const { return finalPath(id) + u".part"_s; }

    // Polls until running() turns false. A false return means the download never ended within the
    // limit, which tests treat as a failure.
    bool waitEnd(int timeoutMs = TestEnv::kStateBoundMs) const
    {
        return TestEnv::waitFor([&] { return !download_->running(); }, timeoutMs);
    }

    // Waits for pending log writes before reading, otherwise a line logged just before may not be
    // in the file yet.
    static QString journal()
    {
        Log::waitUntilWritten();
        return QString::fromUtf8(TestEnv::readFile(Log::path()));
    }

private Q_SLOTS:
    // Runs once before all tests: writes the table, exports its path for later reads and applies
    // it directly.
    void initTestCase()
    {
        // The large model's table size is far below what the server sends: its
        // file is refused as more than the model can be.
        QByteArray table = "| Model | Disk | SHA |\n| --- | --- | --- |\n";
        // "small" is listed at 1 MiB although the server sends 300 KiB. The checksum is what must
        // match, and the larger size leaves room for the whole file.
        table += "| small | 1 MiB | `" + QCryptographicHash::hash(kSmall, QCryptographicHash::Sha1).toHex() + "` |\n";
        table += "| large-v3-turbo-q5_0 | 1 KiB | `" + QCryptographicHash::hash(kLarge, QCryptographicHash::Sha1).toHex()
                 + "` |\n";
        // Written under the test home, so it outlives each test's temporary data folder.
        const QString path = TestEnv::home() + u"/models-table.md"_s;
        QVERIFY(TestEnv::writeFile(path, table));
        table_ = table;
        qputenv("OMBRY_WHISPER_MODELS_TABLE", path.toUtf8());
        // The data layer of the test's main read the catalog already.
        SpeechModels::applyTable(table);
    }

    // A fresh server per test keeps scripted behaviour such as cutAfter, pace or status from
    // leaking into the next test.
    void init()
    {
        server_ = new FakeFileServer(this);
        QVERIFY(server_->start());
        // The served paths follow the "ggml-<id>.bin" name under "/models", which is where the
        // downloader requests each model.
        server_->serve("/models/ggml-small.bin", kSmall);
        server_->serve("/models/ggml-large-v3-turbo-q5_0.bin", kLarge);
        // The downloader reads this address, so it must be set before start() is called.
        qputenv("OMBRY_WHISPER_MODELS_URL", server_->url().toUtf8());
        data_ = std::make_unique<QTemporaryDir>();
        download_ = std::make_unique<ModelDownload>(data_->path());
        // 10 GiB, far above any size here, so room checks pass unless a test swaps in a smaller
        // probe.
        download_->setFreeSpace([](const QString &) { return qint64(10) << 30; });
    }

    // The downloader is reset first so any transfer it still has is torn down while the server
    // still exists.
    void cleanup()
    {
        download_.reset();
        delete server_;
        server_ = nullptr;
    }

    // Confirms the catalog took this test's table: 1 MiB is 1 << 20 bytes, and the SHA-1 is the
    // hex of kSmall's hash.
    void catalogTakesTheTableOfTheEnvironment()
    {
        QCOMPARE(SpeechModels::find(u"small"_s).bytes, qint64(1) << 20);
        QCOMPARE(SpeechModels::find(u"small"_s).sha1, QCryptographicHash::hash(kSmall, QCryptographicHash::Sha1).toHex());
    }

    // Whatever was left before, the final file is the served one, whole.
    void fetches_data()
    {
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<bool>("rangeSupported");
        QTest::addColumn<QList<QByteArray>>("ranges");

        // With no ".part" the request carries no Range header, recorded as an empty value.
        QTest::newRow("fresh") << QByteArray() << true << QList<QByteArray>{""};
        QTest::newRow("resumed") << kSmall.left(100000) << true << QList<QByteArray>{"bytes=100000-"};
        // Garbage kept from before: a server that ignores Range sends the whole
        // file, which replaces it.
        QTest::newRow("range ignored") << randomBytes(100000, 9) << false << QList<QByteArray>{"bytes=100000-"};
        // A part of 307210 bytes, larger than the 307200-byte file, makes a first request ask from
        // byte 307210. A second request with no Range then fetches the whole file.
        QTest::newRow("part longer than the file")
            << randomBytes(kSmall.size() + 10, 3) << true << QList<QByteArray>{"bytes=307210-", ""};
        // A ".part" already holding all 307200 bytes still makes one request from 307200 before
        // the file is finished.
        QTest::newRow("part already whole") << kSmall << true << QList<QByteArray>{"bytes=307200-"};
    }

    // Each row leaves a different ".part" and sets whether the server honours Range. The result
    // must always be the whole served file, with the part gone and the exact Range sequence
    // recorded.
    void fetches()
    {
        QFETCH(QByteArray, part);
        QFETCH(bool, rangeSupported);
        QFETCH(QList<QByteArray>, ranges);
        // When this is false the server answers a Range request with the whole file, so the
        // downloader must drop what the part held.
        server_->rangeSupported = rangeSupported;
        // The models folder is created only when there is a part to plant, since the part lives
        // inside it.
        if (!part.isEmpty()) {
            QVERIFY(QDir().mkpath(SpeechModels::folder(data_->path())));
            QVERIFY(TestEnv::writeFile(partPath(), part));
        }
        QSignalSpy finished(download_.get(), &ModelDownload::finished);
        QVERIFY(download_->start(u"small"_s));
        QVERIFY(download_->running());
        QVERIFY(waitEnd());
        QVERIFY2(download_->failure().isEmpty(), qPrintable(download_->failure()));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(TestEnv::readFile(finalPath()), kSmall);
        // On success the ".part" is renamed or removed, so no leftover stays beside the final
        // file.
        QVERIFY(!QFileInfo::exists(partPath()));
        QVERIFY(download_->ready(u"small"_s));
        QList<QByteArray> seen;
        for (const FakeFileServer::Seen &s : server_->seen())
            seen << s.range;
        // Compares the Range header of every request in order, which shows whether the download
        // resumed, restarted or both.
        QCOMPARE(seen, ranges);
        QVERIFY(journal().contains(u"reconnaissance locale: téléchargement du modèle small"_s));
        // Nothing to fetch once it is there.
        QVERIFY(!download_->start(u"small"_s));
    }

    // The server stops after 120000 bytes. The first run fails but keeps exactly those bytes, and
    // the second run asks for "bytes=120000-" and completes the file.
    void interruptionKeepsWhatCameAndResumes()
    {
        // Bytes sent before the connection is dropped.
        server_->cutAfter = 120000;
        QVERIFY(download_->start(u"small"_s));
        QVERIFY(waitEnd());
        QVERIFY2(download_->failure().startsWith(u"Téléchargement interrompu"_s), qPrintable(download_->failure()));
        QVERIFY(!QFileInfo::exists(finalPath()));
        QCOMPARE(TestEnv::readFile(partPath()), kSmall.left(120000));
        // partBytes reports the size of the ".part" on disk, here the 120000 bytes that arrived.
        QCOMPARE(download_->partBytes(u"small"_s), 120000);

        // Restarting with the part in place must resume rather than begin again.
        QVERIFY(download_->start(u"small"_s));
        QVERIFY(waitEnd());
        QVERIFY2(download_->failure().isEmpty(), qPrintable(download_->failure()));
        // Only the last request is checked; it must start where the part ended.
        QCOMPARE(server_->seen().last().range, QByteArray("bytes=120000-"));
        QCOMPARE(TestEnv::readFile(finalPath()), kSmall);
    }

    // Cancels part-way through a slowed transfer. Cancelling ends the run at once with no failure,
    // keeps a prefix of the file, and a later start resumes from that prefix.
    void cancelKeepsWhatCame()
    {
        // Slows the server so the transfer is still under way when the test cancels.
        server_->pace = 4096;
        QVERIFY(download_->start(u"small"_s));
        // Waits until at least 40000 bytes have arrived, so the kept part is known to be
        // non-empty.
        QVERIFY(TestEnv::waitForState([&] { return download_->received() >= 40000; }));
        QCOMPARE(download_->total(), qint64(kSmall.size()));
        download_->cancel();
        QVERIFY(!download_->running());
        QVERIFY(download_->failure().isEmpty());
        // Lets any queued writes or callbacks settle, so the files checked next reflect the state
        // after cancel.
        QTest::qWait(100);
        QVERIFY(!QFileInfo::exists(finalPath()));
        const qint64 kept = download_->partBytes(u"small"_s);
        // Between 40000 bytes and the full file: cancel stopped the transfer before it finished.
        QVERIFY(kept >= 40000 && kept < kSmall.size());
        QCOMPARE(TestEnv::readFile(partPath()), kSmall.left(kept));
        QVERIFY(journal().contains(u"téléchargement du modèle small annulé"_s));

        server_->pace = 0;
        QVERIFY(download_->start(u"small"_s));
        QVERIFY(waitEnd());
        // The resumed request starts at the byte count that was kept.
        QCOMPARE(server_->seen().last().range, "bytes=" + QByteArray::number(kept) + '-');
        QCOMPARE(TestEnv::readFile(finalPath()), kSmall);
    }

    // A table at an http address is read at each start: its checksum decides,
    // and a table that cannot be read starts nothing.
    void tableFromAnAddress_data()
    {
        QTest::addColumn<QByteArray>("served"); // empty: not there
        QTest::addColumn<QString>("failure");   // the start of it; empty: fetched
        const QByteArray head = "| Model | Disk | SHA |\n| --- | --- | --- |\n";
        const QByteArray right = QCryptographicHash::hash(kSmall, QCryptographicHash::Sha1).toHex();
        const QByteArray wrong = QCryptographicHash::hash(kLarge, QCryptographicHash::Sha1).toHex();
        QTest::newRow("its checksum is the file's") << head + "| small | 300 KiB | `" + right + "` |\n" << QString();
        QTest::newRow("its checksum is another's") << head + "| small | 300 KiB | `" + wrong + "` |\n"
                                                   << u"Le fichier reçu n'est pas le modèle attendu"_s;
        QTest::newRow("not there") << QByteArray() << u"Table des modèles illisible (réponse 404)"_s;
    }

    // Points the table variable at an http address, starts a download, then restores the file path
    // and the catalog before any check, so a failed check cannot leave the table redirected for
    // later tests.
    void tableFromAnAddress()
    {
        QFETCH(QByteArray, served);
        QFETCH(QString, failure);
        if (!served.isEmpty())
            server_->serve("/models/table.md", served);
        // Keeps the file path so it can be put back right after the wait.
        const QByteArray file = qgetenv("OMBRY_WHISPER_MODELS_TABLE");
        qputenv("OMBRY_WHISPER_MODELS_TABLE", (server_->url() + u"/table.md"_s).toUtf8());
        QVERIFY(download_->start(u"small"_s));
        // The result is stored rather than verified at once, so the restore below runs even when
        // the wait times out.
        const bool ended = waitEnd();
        qputenv("OMBRY_WHISPER_MODELS_TABLE", file);
        // The fetched table may have replaced the catalog entry for "small", so the test's own
        // table is applied again.
        SpeechModels::applyTable(table_);
        QVERIFY(ended);
        // The table is fetched before the model, so it is the first request the server sees.
        QCOMPARE(server_->seen().first().path, QByteArray("/models/table.md"));
        if (failure.isEmpty()) {
            QVERIFY2(download_->failure().isEmpty(), qPrintable(download_->failure()));
            QCOMPARE(TestEnv::readFile(finalPath()), kSmall);
        } else {
            QVERIFY2(download_->failure().startsWith(failure), qPrintable(download_->failure()));
            QVERIFY(!QFileInfo::exists(finalPath()));
        }
    }

    // The server sends 300 KiB of other bytes under the small model's name. The checksum check
    // must fail, and both the final file and the part must be deleted.
    void wrongFileIsDeleted()
    {
        // Replaces what was served in init with the same size but another seed, so only the SHA-1
        // can tell it apart.
        server_->serve("/models/ggml-small.bin", randomBytes(kSmall.size(), 7));
        QVERIFY(download_->start(u"small"_s));
        QVERIFY(waitEnd());
        // The message must name the SHA-1 check that refused the file.
        QVERIFY2(download_->failure().contains(u"SHA-1"_s), qPrintable(download_->failure()));
        QVERIFY(!QFileInfo::exists(finalPath()));
        QVERIFY(!QFileInfo::exists(partPath()));
        QVERIFY(!download_->ready(u"small"_s));
        QVERIFY(journal().contains(u"téléchargement du modèle small échoué (Le fichier reçu n'est pas le modèle attendu"_s));
    }

    // Refused before anything is written: from the table's size when the disk
    // is short of it, and from the server's length when that is more than the
    // model can be.
    void notEnoughRoom_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("message");
        // Free space of exactly kMargin: the expected message shows 64 Mo left against the 1 Mo
        // the table gives, and the refusal comes before any request, hence 0 requests.
        QTest::newRow("by the table") << u"small"_s << ModelDownload::kMargin << 0
                                      << u"Pas assez de place sur le disque : le modèle demande 1 Mo, il reste 64 Mo"_s;
        // The table gives this model 1 KiB while the server announces 300 KiB. One request is
        // made, and the refusal comes from the length it announces, before any byte is written.
        QTest::newRow("by the server, past the table")
            << u"large-v3-turbo-q5_0"_s << ModelDownload::kMargin + 100000 << 1
            << u"Le serveur des modèles annonce 300 ko, plus que le modèle (1 ko) : rien n'a été écrit"_s;
    }

    // Installs a probe that reports the row's free space, then checks the exact message, the
    // number of requests and that neither a final file nor a part was left.
    void notEnoughRoom()
    {
        QFETCH(QString, model);
        QFETCH(qint64, free);
        QFETCH(int, requests);
        QFETCH(QString, message);
        // Captures free by value, since the probe may be called after this test method returns.
        download_->setFreeSpace([free](const QString &) { return free; });
        QVERIFY(download_->start(model));
        QVERIFY(waitEnd());
        QCOMPARE(download_->failure(), message);
        // Counts requests to tell a refusal made from the table alone (0) from one made on the
        // server's answer (1).
        QCOMPARE(server_->seen().size(), requests);
        QVERIFY(!QFileInfo::exists(finalPath(model)));
        // Zero means no ".part" exists, so nothing was written.
        QCOMPARE(download_->partBytes(model), 0);
    }

    // A server that sends more than the table's size, whatever length it
    // claims, leaves nothing of it: the bytes past the size are never written,
    // and what came before them is no model.
    void staysWithinTheModelsSize_data()
    {
        QTest::addColumn<qint64>("claimed"); // 0: no length
        QTest::addColumn<QString>("failure");
        QTest::newRow("no length")
            << qint64(0) << u"Le serveur des modèles envoie plus que le modèle (1 Mo) ; le fichier reçu a été supprimé"_s;
        QTest::newRow("50 GiB") << (qint64(50) << 30)
                                << u"Le serveur des modèles annonce 50,0 Go, plus que le modèle (1 Mo) : rien n'a été écrit"_s;
    }

    // The server sends without end, either with no length or with a 50 GiB length. The download
    // must fail with the matching message and leave neither a part nor a final file.
    void staysWithinTheModelsSize()
    {
        QFETCH(qint64, claimed);
        QFETCH(QString, failure);
        // 0 means no Content-Length header; any other value is the length announced.
        server_->endless = claimed;
        QVERIFY(download_->start(u"small"_s));
        QVERIFY(waitEnd());
        QCOMPARE(download_->failure(), failure);
        QVERIFY(!QFileInfo::exists(partPath()));
        QVERIFY(!QFileInfo::exists(finalPath()));
        QCOMPARE(download_->partBytes(u"small"_s), 0);
    }

    // What stands at the ".part" (or as models/) is never written through: a
    // link is replaced, another name of an outside file is refused.
    void neverWritesOutsideTheModels_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("failure"); // empty: fetched whole
        QTest::newRow("the part links to a file") << u"part link"_s << QString();
        QTest::newRow("the part links nowhere") << u"dangling link"_s << QString();
        QTest::newRow("the part is a hard link") << u"hard link"_s << u"n'est pas un fichier ordinaire"_s;
        QTest::newRow("models/ links to a folder") << u"folder link"_s << u"Impossible d'écrire dans"_s;
    }

    // Plants a link or a second name at the part or at the models folder pointing outside. The
    // outside file must be untouched and no new file may appear beside it. Where fetching is
    // allowed the final file must be a real file holding the served bytes.
    void neverWritesOutsideTheModels()
    {
        QFETCH(QString, kind);
        QFETCH(QString, failure);
        QTemporaryDir outside;
        const QString target = outside.filePath(u"précieux.txt"_s);
        const QByteArray kept = kSmall.left(1000) + "à garder";
        QVERIFY(TestEnv::writeFile(target, kept));
        const QString models = SpeechModels::folder(data_->path());
        // Making the models folder itself a link to the outside folder should make every write
        // there fail.
        if (kind == u"folder link"_s) {
            QVERIFY(QFile::link(outside.path(), models));
        } else {
            QVERIFY(QDir().mkpath(models));
            const QString to = kind == u"dangling link"_s ? outside.filePath(u"absent"_s) : target;
            // ::link creates a second name for the same file, so writing through the part would
            // change the outside file's content.
            if (kind == u"hard link"_s)
                QCOMPARE(::link(QFile::encodeName(to).constData(), QFile::encodeName(partPath()).constData()), 0);
            else
                QVERIFY(QFile::link(to, partPath()));
        }
        QVERIFY(download_->start(u"small"_s));
        QVERIFY(waitEnd());
        // The outside file keeps its bytes in every row, including the 1000-byte prefix that
        // matches kSmall.
        QCOMPARE(TestEnv::readFile(target), kept);
        // Only the original file is in the outside folder, so nothing was created through the
        // dangling link or the folder link.
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{u"précieux.txt"_s});
        if (failure.isEmpty()) {
            QVERIFY2(download_->failure().isEmpty(), qPrintable(download_->failure()));
            // The final file is a real file: the link planted at the part was not renamed into
            // place.
            QVERIFY(!QFileInfo(finalPath()).isSymLink());
            QCOMPARE(TestEnv::readFile(finalPath()), kSmall);
        } else {
            QVERIFY2(download_->failure().contains(failure), qPrintable(download_->failure()));
            QVERIFY(!download_->ready(u"small"_s));
        }
    }

    // What an interrupted download left can be let go, told by its size.
    void discardsWhatCame()
    {
        // Interrupts after 120000 bytes, as in the resume test, so a known part exists to discard.
        server_->cutAfter = 120000;
        QVERIFY(download_->start(u"small"_s));
        QVERIFY(waitEnd());
        QCOMPARE(download_->partBytes(u"small"_s), 120000);
        QVERIFY(download_->discard(u"small"_s));
        QVERIFY(!QFileInfo::exists(partPath()));
        QCOMPARE(download_->partBytes(u"small"_s), 0);
        QVERIFY(journal().contains(u"téléchargement partiel du modèle small supprimé (118 ko)"_s));
        // A second discard has nothing to remove and returns false.
        QVERIFY(!download_->discard(u"small"_s));

        // Not while it is being fetched.
        server_->pace = 2048;
        QVERIFY(download_->start(u"small"_s));
        // Waits until the part has bytes, so the following discard faces a download that is
        // running.
        QVERIFY(TestEnv::waitForState([&] { return download_->partBytes(u"small"_s) > 0; }));
        // Discard refuses while that same model is being downloaded, and the part stays.
        QVERIFY(!download_->discard(u"small"_s));
        download_->cancel();
    }

    // While one download runs, starting another model is refused and modelId still names the first
    // one.
    void oneAtATime()
    {
        server_->pace = 2048;
        QVERIFY(download_->start(u"small"_s));
        // Only one transfer at a time: the second start returns false.
        QVERIFY(!download_->start(u"large-v3-turbo-q5_0"_s));
        QCOMPARE(download_->modelId(), u"small"_s);
        download_->cancel();
    }

    // No overall deadline for a large file, but a line that brings almost
    // nothing is given up, what came kept.
    void aCrawlingLineIsGivenUp()
    {
        // Shrinks every network time limit to a hundredth. It is put back right after the wait,
        // before any check can return early.
        Net::setTimeScale(0.01); // windows of 0.6 s instead of 60
        server_->pace = 1;       // 100 bytes a second
        QVERIFY(download_->start(u"small"_s));
        const bool ended = waitEnd();
        Net::setTimeScale(1);
        QVERIFY(ended);
        QCOMPARE(download_->failure(),
                 u"Téléchargement interrompu : Le service ne répond pas. Il reprendra là où il s'est arrêté."_s);
        QVERIFY(download_->partBytes(u"small"_s) > 0);
        QVERIFY(!QFileInfo::exists(finalPath()));
    }

    // A 404 from the server ends the download with the status in the message, and no part is
    // created.
    void serverRefusalIsSaid()
    {
        server_->status = 404;
        QVERIFY(download_->start(u"small"_s));
        QVERIFY(waitEnd());
        QCOMPARE(download_->failure(), u"Le serveur des modèles a répondu 404"_s);
        QVERIFY(!QFileInfo::exists(partPath()));
    }
};

// Defines the test program's main around this class.
OMBRY_TEST_MAIN(TestModelDownload)
#include "tst_modeldownload.moc"
