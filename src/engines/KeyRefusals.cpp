/*
 * Keeps, for each service, a SHA-256 digest of the last key that service refused, never the key
 * itself. It emits changed() only when that record really changes: a new refusal, an acceptance of
 * that same key, or forget() emptying a non-empty map.
 */
#include "engines/KeyRefusals.h"

#include <QCryptographicHash>

namespace {
QByteArray digest(const QString &key)
{
    return QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
}
} // namespace

KeyRefusals *KeyRefusals::shared()
{
    static KeyRefusals *refusals = new KeyRefusals;
    return refusals;
}

void KeyRefusals::refused(APIService service, const QString &key)
{
    const QByteArray d = digest(key);
    // A second refusal of the same key leaves the map as it is and sends no signal.
    if (refused_.value(service) == d)
        return;
    refused_.insert(service, d);
    Q_EMIT changed();
}

void KeyRefusals::accepted(APIService service, const QString &key)
{
    const auto it = refused_.constFind(service);
    // An acceptance of another key leaves the refusal standing, since a refusal only concerns the
    // key whose digest is stored.
    if (it == refused_.constEnd() || *it != digest(key))
        return;
    refused_.remove(service);
    Q_EMIT changed();
}

bool KeyRefusals::isRefused(APIService service, const QString &key) const
{
    const auto it = refused_.constFind(service);
    return it != refused_.constEnd() && *it == digest(key);
}

void KeyRefusals::forget()
{
    if (refused_.isEmpty())
        return;
    refused_.clear();
    Q_EMIT changed();
}
