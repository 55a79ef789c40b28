// Installing a release: the bundle's lock, the work folder, the steps, the relaunch.

#include "update/Updater.h"

#include "update/Updater_p.h"
#include "update/Bundle.h"
#include "engines/EngineError.h"
#include "core/Log.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QtConcurrent>

#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace UpdaterDetail;

namespace {

const QString kNoLink = QStringLiteral("Lien de téléchargement absent.");
const QString kRefusedBySite = QStringLiteral("Téléchargement refusé par le site.");
const QString kNotBundle = QStringLiteral(
    "Cette copie d'Ombry Voice ne vient pas d'un paquet de publication : elle ne peut pas se mettre à jour elle-même.");
const QString kBusy = QStringLiteral("Une autre installation de la mise à jour est déjà en cours.");
const QString kUnsigned = QStringLiteral("Paquet refusé : non signé");
const QString kNextStart =
    QStringLiteral("La mise à jour est installée : elle sera utilisée au prochain démarrage d'Ombry Voice.");

constexpr qint64 kMaxSignatureDownload = 4096;

// $0 the program, $1 the old process id, $2 the bundle, $3 the seconds the new
// build has to start, $4 its version, $5 the lock of the running copy (may be
// empty). Waits (at most 30 s) for the old process to be gone, zombies
// included. When the former bundle was kept, starts the new program on trial
// under the bundle's lock: it removes the trial file once its start-up is done,
// and the former bundle is then deleted. A program that ends or hangs before
// that is stopped, the former bundle goes back in its place with a note for it
// to read, and it is started instead. A trial is not started beside another
// running copy, and a signal (a logout) puts the former bundle back and starts
// nothing.
const QString kRelaunchScript = QStringLiteral(
    "prog=$0; old=$1; bundle=$2; secs=$3; version=$4; instance=$5\n"
    "state() { sed -n 's/^.*) \\([A-Za-z]\\).*$/\\1/p' \"/proc/$1/stat\" 2>/dev/null; }\n"
    "d=$(dirname -- \"$bundle\"); f=$(basename -- \"$bundle\")\n"
    "former=\"$d/.$f.ancien\"; trial=\"$d/.$f.essai\"; failed=\"$d/.$f.échec\"\n"
    "child=\n"
    "back() {\n"
    "  rm -f -- \"$trial\"; rm -rf -- \"$failed\"\n"
    "  if mv -T -- \"$bundle\" \"$failed\"; then\n"
    "    if mv -T -- \"$former\" \"$bundle\"; then\n"
    "      printf '%s\\n%s\\n' \"$version\" \"$1\" > \"$d/.$f.retour\"; rm -rf -- \"$failed\"\n"
    "    else mv -T -- \"$failed\" \"$bundle\"; fi\n"
    "  fi\n"
    "}\n"
    "stopped() {\n"
    "  [ -n \"$child\" ] && kill \"$child\" 2>/dev/null\n"
    "  if [ -d \"$former\" ] && { [ -z \"$child\" ] || [ -e \"$trial\" ]; }; then back interrompue; fi\n"
    "  exit 0\n"
    "}\n"
    "trap stopped TERM INT HUP\n"
    "n=0\n"
    "while [ \"$n\" -lt 300 ] && kill -0 \"$old\" 2>/dev/null; do\n"
    "  case \"$(state \"$old\")\" in Z|X) break;; esac\n"
    "  sleep 0.1; n=$((n+1))\n"
    "done\n"
    "[ -d \"$former\" ] || exec \"$prog\"\n"
    "exec 9<>\"$d/.$f.verrou\"\n"
    "flock -w 30 9 2>/dev/null\n"
    "if [ -n \"$instance\" ] && ! flock -n \"$instance\" true 2>/dev/null; then\n"
    "  back occupée; exit 0\n"
    "fi\n"
    ": > \"$trial\"\n"
    "OMBRY_UPDATE_TRIAL=\"$trial\" \"$prog\" 9>&- &\n"
    "child=$!\n"
    "n=0\n"
    "while [ -e \"$trial\" ] && [ \"$n\" -lt $((secs * 10)) ]; do\n"
    "  case \"$(state \"$child\")\" in Z|X|'') break;; esac\n"
    "  sleep 0.1; n=$((n+1))\n"
    "done\n"
    "if [ ! -e \"$trial\" ]; then trap - TERM INT HUP; rm -rf -- \"$former\"; exit 0; fi\n"
    "trap '' TERM INT HUP\n"
    "case \"$(state \"$child\")\" in Z|X|'') ;; *) kill \"$child\" 2>/dev/null; sleep 1; kill -9 \"$child\" 2>/dev/null;; esac\n"
    "back ''\n"
    "exec 9>&-\n"
    "trap - TERM INT HUP\n"
    "exec \"$prog\"\n");

// The lock one installation holds over a bundle; the kernel lets it go if the
// process dies.
class InstallLock
{
public:
    explicit InstallLock(int fd)
        : fd_(fd)
    {
    }
    ~InstallLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    InstallLock(const InstallLock &) = delete;
    InstallLock &operator=(const InstallLock &) = delete;

    static std::unique_ptr<InstallLock> acquire(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            throw UpdateFailure{QStringLiteral("Impossible de remplacer l'appli : ") + Bundle::systemError(errno) + QLatin1Char('.')};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            throw UpdateFailure{kBusy};
        }
        return std::make_unique<InstallLock>(fd);
    }

private:
    int fd_ = -1;
};

// A private folder for one installation, removed however it ends. It stays
// locked while in use, so that a sweep by another process leaves it alone.
struct WorkFolder
{
    QString path;
    int lock = -1;
    ~WorkFolder()
    {
        Bundle::removeTree(path);
        if (lock >= 0)
            ::close(lock);
    }

    void make(const QString &root)
    {
        QDir().mkpath(QFileInfo(root).absolutePath());
        if (::mkdir(QFile::encodeName(root).constData(), 0700) != 0 && errno != EEXIST)
            throw UpdateFailure{QStringLiteral("Impossible de préparer la mise à jour : ") + Bundle::systemError(errno) + QLatin1Char('.')};
        QByteArray pattern = QFile::encodeName(root + QStringLiteral("/update-XXXXXX"));
        if (!::mkdtemp(pattern.data())) // 0700
            throw UpdateFailure{QStringLiteral("Impossible de préparer la mise à jour : ") + Bundle::systemError(errno) + QLatin1Char('.')};
        path = QFile::decodeName(pattern);
        lock = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0)
            throw UpdateFailure{QStringLiteral("Impossible de préparer la mise à jour : ") + Bundle::systemError(errno) + QLatin1Char('.')};
    }
};

} // namespace

QString UpdaterDetail::workRootOf(const QString &configured)
{
    return configured.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Ombry Voice")
        : configured;
}

void UpdaterDetail::sweep(const QString &workRoot, const QString &bundle)
{
    const QDir root(workRoot);
    const QStringList stale = root.entryList({QStringLiteral("update-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : stale) {
        const QString path = root.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            Bundle::removeTree(path);
        ::close(fd);
    }
    if (bundle.isEmpty())
        return;
    std::unique_ptr<InstallLock> lock;
    try {
        lock = InstallLock::acquire(Updater::lockPath(bundle));
    } catch (const UpdateFailure &) {
        return; // busy: whoever holds it cleans up after itself
    }
    for (const QString &suffix : {kStagingSuffix, kFormerSuffix, kTrialSuffix, kFailedSuffix})
        Bundle::removeTree(Updater::besideBundle(bundle, suffix));
}

QCoro::Task<> Updater::install()
{
    if (!available_ || installing_ || interrupted_)
        co_return;
    const Release release = *available_;
    QPointer<Updater> self(this);
    setInstalling(true);
    setError(QString());
    stop_ = std::make_shared<std::atomic<bool>>(false);
    staging_ = {};
    staged_.reset();
    relaunched_ = false;
    if (sweeping_.isRunning()) {
        // Its hold on the bundle's lock would read as another installation.
        QFuture<void> sweeping = sweeping_;
        co_await sweeping;
        if (!self)
            co_return;
    }

    // Declared first so that the lock is let go last.
    std::unique_ptr<InstallLock> lock;
    WorkFolder work;
    UpdateFailure failure;
    Bundle::Info installed;
    try {
        if (setup_.bundle.isEmpty())
            throw UpdateFailure{kNotBundle};
        if (installedBuild_ > 0 && release.build <= installedBuild_)
            throw UpdateFailure{kNextStart};
        const std::optional<QUrl> base = feedBase();
        const std::optional<QUrl> url =
            base ? downloadAddress(release, *base, QSysInfo::currentCpuArchitecture()) : std::nullopt;
        if (!url)
            throw UpdateFailure{kNoLink};
        if (setup_.publicKey.size() != 32)
            throw UpdateFailure{kBadSignature, QStringLiteral("aucune clé de publication dans ce programme")};
        lock = InstallLock::acquire(lockPath(setup_.bundle));
        work.make(workRootOf(setup_.workRoot));
        // Fixed names: nothing the feed says ever becomes part of a path.
        const QString archive = work.path + QStringLiteral("/paquet.tar.gz");
        const QString signaturePath = work.path + QStringLiteral("/paquet.sig");

        // The signature published beside the archive, first: an unsigned
        // release is not worth downloading.
        QUrl signatureUrl = *url;
        signatureUrl.setPath(url->path(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::TolerantMode);
        reach(Step::Signature);
        if (interrupted_ || stop_->load()) {
            interrupt();
            co_return;
        }
        QCoro::Task<int> fetchingSignature = download(signatureUrl, signaturePath, kMaxSignatureDownload);
        const int signatureStatus = co_await std::move(fetchingSignature);
        if (!self || interrupted_)
            co_return;
        if (signatureStatus == 404 || signatureStatus == 410)
            throw UpdateFailure{kUnsigned, QStringLiteral("pas de signature à ") + signatureUrl.path()};
        if (signatureStatus != 200)
            throw UpdateFailure{kRefusedBySite};
        QFile signatureFile(signaturePath);
        if (!signatureFile.open(QIODevice::ReadOnly))
            throw UpdateFailure{QStringLiteral("Impossible d'enregistrer le téléchargement.")};
        const QByteArray signature = signatureFile.readAll();
        signatureFile.close();
        if (signature.isEmpty())
            throw UpdateFailure{kUnsigned, QStringLiteral("signature vide")};

        reach(Step::Archive);
        if (interrupted_ || stop_->load()) {
            interrupt();
            co_return;
        }
        QCoro::Task<int> downloading = download(*url, archive, setup_.maxDownload);
        const int status = co_await std::move(downloading);
        if (!self || interrupted_)
            co_return;
        if (status != 200)
            throw UpdateFailure{kRefusedBySite};

        StageInput input{archive, signature, work.path, setup_.bundle, setup_.executable, setup_.publicKey,
                         setup_.runningBuild, stop_, setup_.reached};
        auto staged = std::make_shared<StageResult>();
        staged_ = staged;
        staging_ = QtConcurrent::run([input, staged] { *staged = stage(input); });
        QFuture<void> staging = staging_;
        co_await staging;
        const StageResult result = *staged;
        if (!self || interrupted_)
            co_return;
        if (result.stopped) {
            interrupt();
            co_return;
        }
        if (!result.failure.isEmpty())
            throw UpdateFailure{result.failure, result.detail};
        installed = result.info;
    } catch (const UpdateFailure &caught) {
        failure = caught;
    } catch (const std::exception &error) {
        failure = UpdateFailure{describe(error)};
    }
    if (!self || interrupted_)
        co_return;
    if (!failure.message.isEmpty()) {
        if (!failure.detail.isEmpty())
            Log::write(QStringLiteral("mise à jour : ") + printable(failure.detail));
        fail(failure.message);
        co_return;
    }

    reach(Step::Relaunch);
    if (interrupted_ || stop_->load()) {
        interrupt();
        co_return;
    }
    Log::write(QStringLiteral("mise à jour installée : ") + printable(release.version));
    QString why;
    if (relaunch(printable(release.version), &why)) {
        relaunched_ = true;
    } else {
        // This copy keeps running; the new one starts at the next launch, with
        // nobody to watch it: the former bundle is of no more use.
        Bundle::removeTree(besideBundle(setup_.bundle, kFormerSuffix));
        Log::write(QStringLiteral("mise à jour : relance impossible (") + why
                   + QStringLiteral("), la nouvelle version démarrera au prochain lancement"));
        installedBuild_ = installed.build;
        setError(kNextStart);
        setInstalling(false);
    }
    // Otherwise `installing` stays true: the process is about to end.
}

void Updater::reach(Step step)
{
    if (setup_.reached)
        setup_.reached(step);
}

void Updater::requestStop()
{
    stop_->store(true);
}

void Updater::interrupt()
{
    if (interrupted_ || !installing_ || relaunched_)
        return;
    interrupted_ = true;
    stop_->store(true);
    if (downloading_)
        downloading_->abort();
    staging_.waitForFinished();
    const bool swapped = staged_ && staged_->swapped;
    const auto versionInPlace = [this] {
        const std::optional<Bundle::Info> info = Bundle::readInfo(setup_.bundle);
        return info ? printable(info->version) : QStringLiteral("?");
    };
    if (!swapped) {
        Log::write(QStringLiteral("mise à jour : interrompue avant le remplacement, la version ") + versionInPlace()
                   + QStringLiteral(" reste en place"));
    } else if (restoreFormer()) {
        Log::write(QStringLiteral("mise à jour : interrompue, retour à la version ") + versionInPlace());
    } else {
        // The new build stays, unproven: the next start sweeps the former one.
        Log::write(QStringLiteral("mise à jour : interrompue, la version ") + versionInPlace()
                   + QStringLiteral(" reste en place, la précédente n'a pas pu être remise"));
    }
    setError(QStringLiteral("La mise à jour a été interrompue."));
    setInstalling(false);
}

bool Updater::restoreFormer()
{
    const QByteArray bundle = QFile::encodeName(setup_.bundle);
    const QByteArray former = QFile::encodeName(besideBundle(setup_.bundle, kFormerSuffix));
    const QString failed = besideBundle(setup_.bundle, kFailedSuffix);
    if (!QFileInfo(QFile::decodeName(former)).isDir())
        return false;
    Bundle::removeTree(failed);
    if (::rename(bundle.constData(), QFile::encodeName(failed).constData()) != 0)
        return false;
    if (::rename(former.constData(), bundle.constData()) != 0) {
        ::rename(QFile::encodeName(failed).constData(), bundle.constData());
        return false;
    }
    Bundle::removeTree(failed);
    return true;
}

bool Updater::relaunch(const QString &version, QString *why)
{
    QProcess helper;
    helper.setProgram(setup_.shell);
    helper.setArguments({QStringLiteral("-c"), kRelaunchScript, setup_.bundle + QLatin1Char('/') + setup_.executable,
                         QString::number(setup_.pid), setup_.bundle, QString::number(std::max(1, setup_.trialSeconds)),
                         version, setup_.instanceLock});
    helper.setWorkingDirectory(QDir::homePath());
    helper.setStandardInputFile(QProcess::nullDevice());
    helper.setStandardOutputFile(QProcess::nullDevice());
    helper.setStandardErrorFile(QProcess::nullDevice());
    if (!helper.startDetached()) {
        *why = helper.errorString();
        return false;
    }
    if (setup_.quit)
        setup_.quit();
    return true;
}

void Updater::fail(const QString &message)
{
    Log::write(QStringLiteral("mise à jour : échec (") + message + QLatin1Char(')'));
    setError(message);
    setInstalling(false);
}

void Updater::startInstall()
{
    if (!installing_)
        install();
}
