/*
 * Checks PrivateFiles against a scratch tree that holds a data folder and a neighbouring home
 * folder with secret.txt, rebuilt by init() before each row. The make helper plants a regular
 * file, a symlink, a hard link, a FIFO or a folder under the data folder. Each test then calls
 * PrivateFiles and verifies both the answer and that secret.txt keeps its content and its 0644
 * mode. Further tests cover making a real subfolder, bounded reads that refuse special files,
 * writes that fail without leaving a temporary file behind, and recognising temporary names.
 */
#include "core/PrivateFiles.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The one rule behind every delete, mode change and upload of the program: a
// regular file of its own inside the data folder, reached without following a link.
class TestPrivateFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp_;
    QString root_;    // the data folder
    QString outside_; // the user's other files

    // Uses lstat, so a symlink's own mode is returned, not its target's. A failed lstat leaves st
    // zeroed and yields 0.
    static mode_t modeOf(const QString &path)
    {
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 07777;
    }

    // Builds the entry `relative` of the data folder as `kind` says; the file
    // outside that a link or hard link leads to is outside_/secret.txt (0644).
    void make(const QString &kind, const QString &relative)
    {
        // relative may climb out with "..". The path is joined as given, so such rows really point
        // outside the data folder.
        const QString path = root_ + QLatin1Char('/') + relative;
        // Parent folders are made even for the kind "none", so a row can name a missing file
        // inside an existing folder.
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray target = QFile::encodeName(outside_ + QStringLiteral("/secret.txt"));
        if (kind == QLatin1String("file")) {
            // A regular file starts at 0644 so that tightenOwned has something to change.
            QVERIFY(TestEnv::writeFile(path, "RIFF"));
            ::chmod(QFile::encodeName(path).constData(), 0644);
        } else if (kind == QLatin1String("link")) {
            QCOMPARE(::symlink(target.constData(), QFile::encodeName(path).constData()), 0);
        } else if (kind == QLatin1String("hard link")) {
            // A hard link shares secret.txt's inode. Reading, tightening or writing it would reach
            // the user's file even though the entry sits inside the data folder.
            QCOMPARE(::link(target.constData(), QFile::encodeName(path).constData()), 0);
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        }
    }

private Q_SLOTS:
    // Runs before every row of every test. Both folders are wiped and rebuilt, and secret.txt gets
    // back its content and its 0644 mode, so no row sees another row's entries.
    void init()
    {
        root_ = tmp_.filePath(QStringLiteral("data"));
        outside_ = tmp_.filePath(QStringLiteral("home"));
        QDir(root_).removeRecursively();
        QDir(outside_).removeRecursively();
        QVERIFY(QDir().mkpath(root_));
        QVERIFY(QDir().mkpath(outside_));
        QVERIFY(TestEnv::writeFile(outside_ + QStringLiteral("/secret.txt"), "mot de passe"));
        ::chmod(QFile::encodeName(outside_ + QStringLiteral("/secret.txt")).constData(), 0644);
    }

    // owned is true only for a regular file created in place. Links, hard links, FIFOs, folders, a
    // path through a linked Audio, a path that climbs out and a missing file must all be refused.
    void rule_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("audioIsLink"); // "Audio" itself a link to the user's folder
        QTest::addColumn<bool>("owned");
        QTest::newRow("recording") << "file" << "Audio/A.wav" << false << true;
        QTest::newRow("data file") << "file" << "history.json" << false << true;
        QTest::newRow("link to a file outside") << "link" << "Audio/A.wav" << false << false;
        QTest::newRow("hard link to a file outside") << "hard link" << "Audio/A.wav" << false << false;
        QTest::newRow("fifo") << "fifo" << "history.json" << false << false;
        QTest::newRow("folder") << "folder" << "Audio/A.wav" << false << false;
        QTest::newRow("file of a linked Audio") << "none" << "Audio/secret.txt" << true << false;
        QTest::newRow("climbing out") << "none" << "../home/secret.txt" << false << false;
        QTest::newRow("missing") << "none" << "Audio/B.wav" << false << false;
    }

    void rule()
    {
        QFETCH(QString, kind);
        QFETCH(QString, relative);
        QFETCH(bool, audioIsLink);
        QFETCH(bool, owned);
        if (audioIsLink)
            QCOMPARE(::symlink(QFile::encodeName(outside_).constData(), QFile::encodeName(root_ + "/Audio").constData()), 0);
        make(kind, relative);
        const QString secret = outside_ + QStringLiteral("/secret.txt");
        const QString path = root_ + QLatin1Char('/') + relative;

        // Every PrivateFiles call below is asked about the same entry and must agree with owned.
        QCOMPARE(PrivateFiles::isOwned(root_, relative), owned);
        // Splits relative into folder and name: Audio/A.wav gives Audio, history.json gives an
        // empty folder, ../home/secret.txt gives ../home.
        const QString folder = relative.contains(QLatin1Char('/')) ? relative.section(QLatin1Char('/'), 0, -2) : QString();
        // ownedFiles lists bare names, so a name that is not owned must be missing from the
        // listing.
        QCOMPARE(PrivateFiles::ownedFiles(root_, folder).contains(relative.section(QLatin1Char('/'), -1)), owned);
        // Sent away only when owned, and only up to its bound.
        const std::optional<QByteArray> read = PrivateFiles::readOwned(root_, relative, 1 << 20);
        QCOMPARE(read.has_value(), owned);
        if (owned) {
            QCOMPARE(*read, QByteArray("RIFF"));
            // A bound of 3 is below the 4 bytes of "RIFF", so the read must fail rather than
            // return part of the file.
            QVERIFY(!PrivateFiles::readOwned(root_, relative, 3));
        }
        PrivateFiles::tightenOwned(root_, relative);
        // Whatever the row, tightening never reaches the user's file.
        QCOMPARE(modeOf(secret), mode_t(0644));
        if (owned)
            QCOMPARE(modeOf(path), mode_t(0600));
        // The secret must be intact after the removal attempt, even in the link and hard-link
        // rows.
        QCOMPARE(PrivateFiles::removeOwned(root_, relative), owned);
        QCOMPARE(TestEnv::readFile(secret), QByteArray("mot de passe"));
        if (owned)
            QVERIFY(!QFileInfo::exists(path));
        else if (kind != QLatin1String("none"))
            QVERIFY(QFileInfo(path).exists() || QFileInfo(path).isSymLink()); // left as it was
        // The folder goes only with what is the program's own.
        PrivateFiles::removeOwnedFolder(root_, QStringLiteral("Audio"));
        // An Audio that links to home must not lead the folder removal into the user's files.
        QCOMPARE(TestEnv::readFile(secret), QByteArray("mot de passe"));
    }

    // A data folder that is itself a link is not one to delete from.
    void linkedRootIsRefused()
    {
        // The data folder holds a real history.json; only the way to it goes through a link.
        make(QStringLiteral("file"), QStringLiteral("history.json"));
        const QString linked = tmp_.filePath(QStringLiteral("linked"));
        QFile::remove(linked);
        QCOMPARE(::symlink(QFile::encodeName(root_).constData(), QFile::encodeName(linked).constData()), 0);
        QVERIFY(!PrivateFiles::removeOwned(linked, QStringLiteral("history.json")));
        QVERIFY(QFileInfo::exists(root_ + QStringLiteral("/history.json")));
    }

    // "Audio" made a link or a file is set aside, never written through.
    void ensureOwnFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("missing") << "none" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("link to the user's folder") << "link" << true;
        QTest::newRow("file") << "file" << true;
    }
    void ensureOwnFolder()
    {
        QFETCH(QString, kind);
        QFETCH(bool, setAside);
        // The link row points Audio at the home folder. Other rows build Audio with make, which
        // does nothing for "none".
        if (kind == QLatin1String("link"))
            QCOMPARE(::symlink(QFile::encodeName(outside_).constData(), QFile::encodeName(root_ + "/Audio").constData()), 0);
        else
            make(kind, QStringLiteral("Audio"));
        // ensureOwnFolder must succeed in every row, leaving a real folder of mode 0700 under the
        // name even where a link or a file stood.
        QVERIFY(PrivateFiles::ensureOwnFolder(root_, QStringLiteral("Audio")));
        const QFileInfo audio(root_ + QStringLiteral("/Audio"));
        QVERIFY(audio.isDir() && !audio.isSymLink());
        QCOMPARE(modeOf(audio.filePath()), mode_t(0700));
        // An entry set aside gets a name starting with Audio.illisible-, and the System flag lists
        // it whatever its kind.
        QCOMPARE(QDir(root_).entryList({QStringLiteral("Audio.illisible-*")}, QDir::AllEntries | QDir::System).size(),
                 setAside ? 1 : 0);
        // Home still holds only secret.txt, so nothing was created through the link.
        QCOMPARE(QDir(outside_).entryList(QDir::Files), QStringList{QStringLiteral("secret.txt")});
    }

    // What a data file may be read from: a FIFO or a device would hang the start.
    void readData_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("error");
        QTest::addColumn<qint64>("maxBytes");
        // Rows use the collection bound unless they test a smaller one. error is the code that
        // readData reports through its out parameter when it refuses.
        const qint64 bound = PrivateFiles::kMaxCollectionBytes;
        QTest::newRow("file") << "file" << true << 0 << bound;
        QTest::newRow("missing") << "none" << false << ENOENT << bound;
        QTest::newRow("fifo") << "fifo" << false << EINVAL << bound;
        QTest::newRow("folder") << "folder" << false << EINVAL << bound;
        // /dev/zero never reaches end of file, so a link to it must be refused with EINVAL, as the
        // FIFO is.
        QTest::newRow("link to /dev/zero") << "zero" << false << EINVAL << bound;
        // "RIFF": four bytes.
        QTest::newRow("file of the bound") << "file" << true << 0 << qint64(4);
        QTest::newRow("file past the bound") << "file" << false << EFBIG << qint64(3);
        // Sparse: nothing of it is on disk, and nothing of it is read.
        QTest::newRow("5 GB collection") << "5G" << false << EFBIG << bound;
        // A file one byte past kMaxSettingsBytes is refused, so the settings bound applies on its
        // own.
        QTest::newRow("settings past their bound") << "settings" << false << EFBIG << PrivateFiles::kMaxSettingsBytes;
    }
    void readData()
    {
        QFETCH(QString, kind);
        QFETCH(bool, read);
        QFETCH(int, error);
        QFETCH(qint64, maxBytes);
        const QString path = root_ + QStringLiteral("/history.json");
        if (kind == QLatin1String("zero")) {
            QCOMPARE(::symlink("/dev/zero", QFile::encodeName(path).constData()), 0);
        } else if (kind == QLatin1String("5G") || kind == QLatin1String("settings")) {
            QFile sparse(path);
            QVERIFY(sparse.open(QIODevice::WriteOnly));
            // resize makes a sparse file: 5 << 30 is 5,368,709,120 bytes, or maxBytes + 1 for
            // settings. The size alone must bring EFBIG.
            QVERIFY(sparse.resize(kind == QLatin1String("5G") ? qint64(5) << 30 : maxBytes + 1));
        } else
            make(kind, QStringLiteral("history.json"));
        int got = 0;
        // got receives the reason only when nothing is returned, and it is checked only then.
        const std::optional<QByteArray> data = PrivateFiles::readData(path, maxBytes, &got);
        QCOMPARE(data.has_value(), read);
        if (!read)
            QCOMPARE(got, error);
    }

    // A write the disk refuses (here the process's file size limit, as a full disk
    // would) keeps the old content, leaves no temporary file and says why.
    void writeFailureKeepsTheOldContent_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<qint64>("sizeLimit"); // 0: none
        QTest::addColumn<int>("error");
        QTest::newRow("written") << "" << qint64(0) << 0;
        QTest::newRow("past the size the disk takes") << "" << qint64(4096) << int(EFBIG);
        QTest::newRow("folder gone") << "/gone" << qint64(0) << int(ENOENT);
    }
    void writeFailureKeepsTheOldContent()
    {
        QFETCH(QString, folder);
        QFETCH(qint64, sizeLimit);
        QFETCH(int, error);
        // In the "folder gone" row the path is root_/gone/history.json, whose folder does not
        // exist.
        const QString path = root_ + folder + QStringLiteral("/history.json");
        if (folder.isEmpty())
            QVERIFY(TestEnv::writeFile(path, "ancien"));
        // 64 KiB of data, far past the 4096-byte limit of the failing row.
        const QByteArray data(64 * 1024, 'n');
        struct rlimit before {};
        ::getrlimit(RLIMIT_FSIZE, &before);
        // Past the file size limit the kernel sends SIGXFSZ, which by default ends the process.
        // Ignoring it makes the write fail with EFBIG instead.
        const auto signal = std::signal(SIGXFSZ, SIG_IGN);
        if (sizeLimit) {
            struct rlimit small = before;
            small.rlim_cur = rlim_t(sizeLimit);
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        int got = -1;
        const bool written = PrivateFiles::write(path, data, &got);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, signal);
        QCOMPARE(written, error == 0);
        if (error) {
            QCOMPARE(got, error);
            // Only the rows that had an old file can check that it was kept.
            if (folder.isEmpty())
                QCOMPARE(TestEnv::readFile(path), QByteArray("ancien"));
        } else {
            QCOMPARE(TestEnv::readFile(path), data);
            // A successful write leaves the file owner-only.
            QCOMPARE(modeOf(path), mode_t(0600));
        }
        // Temporary files are named .history.json.<suffix>. None may remain in the data folder,
        // whether the write succeeded or not.
        QCOMPARE(QDir(root_).entryList({QStringLiteral(".history.json.*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    void temporaryTarget_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("target");
        // A temporary name is a dot, the target name, a dot and a suffix. A six-character suffix
        // is accepted and a four-character one is not; names of any other shape give an empty
        // string.
        QTest::newRow("cut write") << ".history.json.a1B2c3" << "history.json";
        QTest::newRow("recording") << ".0A1B.wav.Zz09xY" << "0A1B.wav";
        QTest::newRow("the file itself") << "history.json" << "";
        QTest::newRow("short suffix") << ".history.json.a1B2" << "";
        QTest::newRow("not a temporary") << ".hidden" << "";
    }
    void temporaryTarget()
    {
        QFETCH(QString, name);
        QFETCH(QString, target);
        QCOMPARE(PrivateFiles::temporaryTarget(name), target);
    }
};

OMBRY_TEST_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
