#pragma once

#include "model/KeyStore.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

// The keys a service has refused (401, 403) in this run, so that the status
// card says so rather than "Prêt". A refusal holds for that key only: a new
// key, or a later request with it that the service accepts, ends it. Only a
// digest of each key is kept.
class KeyRefusals final : public QObject
{
    Q_OBJECT

public:
    static KeyRefusals *shared();

    // `key` was sent to `service` and refused, or accepted.
    void refused(APIService service, const QString &key);
    void accepted(APIService service, const QString &key);
    // Whether `key` is the one `service` last refused.
    bool isRefused(APIService service, const QString &key) const;
    // Tests: starts from no refusal.
    void forget();

Q_SIGNALS:
    void changed();

private:
    QMap<APIService, QByteArray> refused_;
};
