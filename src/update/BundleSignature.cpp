// The bundle's manifest and the signatures over it and over release archives.

#include "update/Bundle.h"

#include "update/Bundle_p.h"
#include "platform/FdIo.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Bundle {

using namespace Detail;

namespace {

// The manifest is capped at 16 MiB before it is read into memory.
constexpr qint64 kMaxManifestBytes = 16 * 1024 * 1024;

// A path as the manifest and the archive name it: components joined by "/",
// none empty, "." or "..", no control character.
bool safeRelative(const QString &path)
{
    // "a/b" passes; "/a", "a/", "./a", "a//b" and "a/../b" fail.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    for (const QString &part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    // Characters below 0x20 and DEL are refused, so a listed name cannot carry a newline or a
    // terminal escape.
    return std::none_of(path.cbegin(), path.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// Every file under `folder`, by relative path, with its executable bit. Anything
// but plain files and folders is refused: a link could point anywhere.
QMap<QString, bool> walk(const QString &folder)
{
    QMap<QString, bool> files;
    const fs::path root = nativePath(folder);
    std::error_code error;
    // The folder itself must be a real folder, not a link to one.
    const fs::file_status top = fs::symlink_status(root, error);
    if (error || !fs::is_directory(top))
        refuseSignature(QStringLiteral("le paquet n'est pas un dossier"));
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error)
            break;
        const QString relative = fromNative(it->path().lexically_relative(root));
        if (fs::is_directory(status))
            continue;
        if (!fs::is_regular_file(status))
            refuseSignature(QStringLiteral("élément qui n'est ni un fichier ni un dossier : ") + relative);
        if (!safeRelative(relative))
            refuseSignature(QStringLiteral("nom de fichier refusé"));
        // The value is the owner execute bit only; the manifest records that bit and verify
        // compares it.
        files.insert(relative, (status.permissions() & fs::perms::owner_exec) != fs::perms::none);
    }
    // Not a signature fault: the file system failed us.
    if (error)
        refuseFiles(QStringLiteral("lecture du paquet impossible"), error.value());
    return files;
}

// Exactly `length` characters from 0-9 and a-f. Uppercase is refused, so the text compares equal
// to the lowercase output of sha256 below.
bool isLowerHex(const QString &text, qsizetype length)
{
    return text.size() == length && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
           });
}

// One manifest entry: the expected lowercase hex digest and the expected execute bit.
struct Listed
{
    QString sha256;
    bool executable = false;
};

// Each entry must be an object with a string path, a 64-character lowercase hex sha256 and a bool
// executable. Unsafe paths, duplicates and the manifest or signature file names are refused, and
// every failure gives the same message.
QMap<QString, Listed> parseManifest(const QByteArray &bytes)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        refuseSignature(QStringLiteral("manifeste illisible"));
    const QJsonValue files = document.object().value(QStringLiteral("files"));
    if (!files.isArray())
        refuseSignature(QStringLiteral("manifeste illisible"));
    QMap<QString, Listed> listed;
    for (const QJsonValue &value : files.toArray()) {
        const QJsonObject file = value.toObject();
        const QJsonValue path = file.value(QStringLiteral("path"));
        const QJsonValue hash = file.value(QStringLiteral("sha256"));
        const QJsonValue executable = file.value(QStringLiteral("executable"));
        if (!value.isObject() || !path.isString() || !hash.isString() || !executable.isBool())
            refuseSignature(QStringLiteral("manifeste illisible"));
        const QString name = path.toString();
        if (!safeRelative(name) || name == kManifestFile || name == kSignatureFile || listed.contains(name)
            || !isLowerHex(hash.toString(), 64))
            refuseSignature(QStringLiteral("manifeste illisible"));
        listed.insert(name, Listed{hash.toString(), executable.toBool()});
    }
    return listed;
}

bool acceptedIdentifier(const QString &identifier)
{
    // Two identifiers are accepted, so bundles under either name pass both sign and verify.
    return identifier == kIdentifier || identifier == kFormerIdentifier;
}

// Recovers the Ed25519 public key from the 64-byte secret key, so sign can check its own output
// against it.
QByteArray publicKeyOf(const QByteArray &secretKey)
{
    QByteArray key(crypto_sign_PUBLICKEYBYTES, '\0');
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(key.data()),
                                 reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return key;
}

void ensureSodium()
{
    // sodium_init returns 1 when already initialised, so repeated calls are harmless; only a
    // negative result refuses.
    if (sodium_init() < 0)
        refuseSignature(QStringLiteral("bibliothèque de signatures indisponible"));
}

} // namespace

// Accepts exactly 64 hex digits of either case once surrounding whitespace is trimmed, giving 32
// bytes; anything else gives an empty array.
QByteArray keyFromHex(const QByteArray &hex)
{
    const QByteArray trimmed = hex.trimmed();
    if (trimmed.size() != 64)
        return {};
    for (const char c : trimmed) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    }
    return QByteArray::fromHex(trimmed);
}

KeyPair keyPairFromSeed(const QByteArray &seed)
{
    ensureSodium();
    // A seed of the wrong size gives a default KeyPair with empty keys.
    if (seed.size() != crypto_sign_SEEDBYTES)
        return {};
    KeyPair pair;
    pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    // The same seed always yields the same pair.
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                             reinterpret_cast<unsigned char *>(pair.secretKey.data()),
                             reinterpret_cast<const unsigned char *>(seed.constData()));
    return pair;
}

KeyPair newKeyPair()
{
    ensureSodium();
    QByteArray seed(crypto_sign_SEEDBYTES, '\0');
    randombytes_buf(seed.data(), size_t(seed.size()));
    KeyPair pair = keyPairFromSeed(seed);
    // The seed is wiped once the pair exists; the secret key holds everything needed to sign.
    sodium_memzero(seed.data(), size_t(seed.size()));
    return pair;
}

namespace {

// Feeds the archive's bytes to an Ed25519ph state, piece by piece.
void hashArchive(crypto_sign_state *state, const QString &archive)
{
    // O_NOFOLLOW refuses an archive path whose last component is a link.
    Fd file(::open(QFile::encodeName(archive).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0)
        refuseFiles(QStringLiteral("lecture de l'archive impossible"), errno);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[64 * 1024]);
    for (;;) {
        const ssize_t n = FdIo::readSome(file.fd, buffer.get(), 64 * 1024);
        if (n < 0)
            refuseFiles(QStringLiteral("lecture de l'archive impossible"), errno);
        if (n == 0)
            break;
        // Bytes are fed in read order, so signing and checking must see the identical stream.
        crypto_sign_update(state, buffer.get(), quint64(n));
    }
}

} // namespace

// Ed25519ph over the streamed archive, so a large archive is never held in memory; verifyArchive
// recomputes the same pre-hash.
QByteArray signArchive(const QString &archive, const QByteArray &secretKey)
{
    ensureSodium();
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
        refuseSignature(QStringLiteral("clé secrète invalide"));
    crypto_sign_state state;
    crypto_sign_init(&state);
    hashArchive(&state, archive);
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return signature;
}

void verifyArchive(const QString &archive, const QByteArray &signature, const QByteArray &publicKey)
{
    // Ties the shared signature-size constant to libsodium's, so a mismatch fails at compile time.
    static_assert(kArchiveSignatureBytes == crypto_sign_BYTES);
    ensureSodium();
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        refuseSignature(QStringLiteral("aucune clé de publication dans ce programme"));
    if (signature.size() != crypto_sign_BYTES)
        refuseSignature(QStringLiteral("signature de l'archive mal formée"));
    crypto_sign_state state;
    crypto_sign_init(&state);
    hashArchive(&state, archive);
    QByteArray copy = signature; // final_verify wants a writable buffer
    if (crypto_sign_final_verify(&state, reinterpret_cast<unsigned char *>(copy.data()),
                                 reinterpret_cast<const unsigned char *>(publicKey.constData()))
        != 0)
        refuseSignature(QStringLiteral("signature de l'archive refusée par la clé de publication"));
}

// Returns the 64-character lowercase hex digest, or an empty array when the file cannot be opened
// or read.
QByteArray sha256(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&in))
        return {};
    return hash.result().toHex();
}

// Checks the info file, rewrites the manifest and signature from the current tree, and then runs
// verify on the result with the matching public key.
void sign(const QString &folder, const QByteArray &secretKey)
{
    ensureSodium();
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
        refuseSignature(QStringLiteral("clé secrète invalide"));
    const std::optional<Info> info = readInfo(folder);
    if (!info)
        refuseSignature(QStringLiteral("Info.json absent ou illisible"));
    if (!acceptedIdentifier(info->identifier))
        refuseSignature(QStringLiteral("identifiant inconnu : ") + info->identifier);
    // Signing is stricter than verify here: an empty version is refused, not only a build of 0 or
    // below.
    if (info->version.isEmpty() || info->build <= 0)
        refuseSignature(QStringLiteral("Info.json doit donner une version et un numéro de build positif"));

    const QString manifestPath = folder + QLatin1Char('/') + kManifestFile;
    const QString signaturePath = folder + QLatin1Char('/') + kSignatureFile;
    // The old manifest and signature are deleted first, so neither is listed in the new manifest
    // and the NewOnly opens below can succeed.
    QFile::remove(manifestPath);
    QFile::remove(signaturePath);

    QJsonArray files;
    // QMap iterates by path, so the manifest lists files in sorted order and the same tree gives
    // the same manifest.
    const QMap<QString, bool> found = walk(folder);
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const QByteArray hash = sha256(folder + QLatin1Char('/') + it.key());
        // An empty digest means the file could not be read, and that refuses the signing.
        if (hash.isEmpty())
            refuseSignature(QStringLiteral("lecture impossible : ") + it.key());
        files.append(QJsonObject{{QStringLiteral("path"), it.key()},
                                 {QStringLiteral("sha256"), QString::fromLatin1(hash)},
                                 {QStringLiteral("executable"), it.value()}});
    }
    // The signature covers these exact bytes, and verify checks the bytes read back from disk, so
    // the manifest is written unchanged.
    const QByteArray manifest = QJsonDocument(QJsonObject{{QStringLiteral("files"), files}}).toJson(QJsonDocument::Indented);
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(manifest.constData()), quint64(manifest.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));

    std::error_code error;
    fs::create_directories(nativePath(folder + QStringLiteral("/_CodeSignature")), error);
    QFile manifestOut(manifestPath);
    QFile signatureOut(signaturePath);
    if (error || !manifestOut.open(QIODevice::WriteOnly | QIODevice::NewOnly) || manifestOut.write(manifest) != manifest.size()
        || !signatureOut.open(QIODevice::WriteOnly | QIODevice::NewOnly) || signatureOut.write(signature) != signature.size())
        refuseSignature(QStringLiteral("écriture de la signature impossible"));
    // Closing flushes both files before verify reads them back.
    manifestOut.close();
    signatureOut.close();
    // What was just written must pass the check that installs will make.
    verify(folder, publicKeyOf(secretKey));
}

// Order matters: the tree is walked first, then the manifest signature is checked over the raw
// bytes before they are parsed. Each file is then compared both ways, and the info file is read
// last. Any difference refuses with a message that names the file.
Info verify(const QString &folder, const QByteArray &publicKey)
{
    ensureSodium();
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        refuseSignature(QStringLiteral("aucune clé de publication dans ce programme"));
    // Walked first, so links and special files are refused before the manifest is even read.
    const QMap<QString, bool> present = walk(folder);
    const std::optional<QByteArray> manifest = readRegular(folder + QLatin1Char('/') + kManifestFile, kMaxManifestBytes);
    // With the signature size as the read limit, a longer file reads as nullopt; the size test
    // that follows catches a shorter one.
    const std::optional<QByteArray> signature = readRegular(folder + QLatin1Char('/') + kSignatureFile, crypto_sign_BYTES);
    if (!manifest || !signature || signature->size() != crypto_sign_BYTES)
        refuseSignature(QStringLiteral("paquet non signé"));
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature->constData()),
                                    reinterpret_cast<const unsigned char *>(manifest->constData()),
                                    quint64(manifest->size()),
                                    reinterpret_cast<const unsigned char *>(publicKey.constData()))
        != 0)
        refuseSignature(QStringLiteral("signature refusée par la clé de publication"));

    const QMap<QString, Listed> listed = parseManifest(*manifest);
    for (auto it = present.cbegin(); it != present.cend(); ++it) {
        // The manifest and signature files cannot list themselves, so they are exempt from the
        // "unsigned file" check.
        if (it.key() == kManifestFile || it.key() == kSignatureFile)
            continue;
        if (!listed.contains(it.key()))
            refuseSignature(QStringLiteral("fichier non signé : ") + it.key());
    }
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
        if (!present.contains(it.key()))
            refuseSignature(QStringLiteral("fichier absent : ") + it.key());
        // A changed execute bit refuses even when the content matches.
        if (present.value(it.key()) != it->executable)
            refuseSignature(QStringLiteral("droits d'exécution modifiés : ") + it.key());
        // A file that cannot be read gives an empty digest, which never equals a 64-character
        // listed digest.
        if (QString::fromLatin1(sha256(folder + QLatin1Char('/') + it.key())) != it->sha256)
            refuseSignature(QStringLiteral("contenu modifié : ") + it.key());
    }
    // The info file must be among the signed files, so the identifier and build read below are
    // covered by the signature.
    if (!listed.contains(kInfoFile))
        refuseSignature(QStringLiteral("Info.json absent"));
    const std::optional<Info> info = readInfo(folder);
    if (!info)
        refuseSignature(QStringLiteral("Info.json illisible"));
    if (!acceptedIdentifier(info->identifier))
        refuseSignature(QStringLiteral("identifiant inconnu"));
    // Unlike sign, an empty version is accepted here; only the build must be positive.
    if (info->build <= 0)
        refuseSignature(QStringLiteral("numéro de build illisible"));
    return *info;
}

} // namespace Bundle
