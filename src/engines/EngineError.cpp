/*
 * Implements the engines' failure types. Each concrete constructor stores its fields and then
 * calls setText(description()), so what() returns the same French text as UTF-8. The text is set
 * in each derived constructor because a virtual call made in EngineFailure's own constructor would
 * not reach the derived description(). serviceText, utf8OrEmpty and describe are helpers that
 * engines apply to replies and to caught exceptions.
 */
#include "engines/EngineError.h"

#include "core/Log.h"
#include "model/ServiceText.h"
#include "model/TextUtil.h"

#include <QStringDecoder>

const char *EngineFailure::what() const noexcept
{
    // The pointer points into utf8_, so it stays valid only as long as the exception object.
    return utf8_.constData();
}

void EngineFailure::setText(const QString &text)
{
    utf8_ = text.toUtf8();
}

EngineError::EngineError(Kind kind, const QString &service, int status, const QString &body)
    : kind_(kind), service_(service), status_(status), body_(body)
{
    // The journal leaves this text out of the lines that quote the error.
    if (kind_ == Kind::Http && status_ != 0)
        Log::noteServiceText(TextUtil::firstCharacters(body_, 200));
    setText(description());
}

EngineError EngineError::missingKey(const QString &service)
{
    return EngineError(Kind::MissingKey, service, 0, QString());
}

EngineError EngineError::http(const QString &service, int status, const QString &body)
{
    return EngineError(Kind::Http, service, status, body);
}

QString EngineError::description() const
{
    if (kind_ == Kind::MissingKey)
        return QStringLiteral("Clé ") + service_ + QStringLiteral(" absente");
    return service_ + QStringLiteral(" : erreur ") + QString::number(status_) + QLatin1Char(' ')
        + TextUtil::firstCharacters(body_, 200);
}

NetworkError::NetworkError(Reason reason, int code) : reason_(reason), code_(code)
{
    setText(description());
}

QString NetworkError::description() const
{
    switch (reason_) {
    case Reason::Offline:
        return QStringLiteral("Pas de connexion au réseau");
    case Reason::Unreachable:
        return QStringLiteral("Le service est injoignable");
    case Reason::TimedOut:
        return QStringLiteral("Le service ne répond pas");
    case Reason::Secure:
        return QStringLiteral("Connexion sécurisée impossible");
    case Reason::Cancelled:
        return QStringLiteral("Requête annulée");
    case Reason::TooLarge:
        return QStringLiteral("Réponse trop volumineuse, abandonnée");
    case Reason::Other:
        break;
    }
    return QStringLiteral("Erreur de réseau");
}

DecodingError::DecodingError(const QString &service) : service_(service)
{
    setText(description());
}

QString DecodingError::description() const
{
    return service_ + QStringLiteral(" : réponse illisible");
}

TooLongError::TooLongError(const QString &service) : service_(service)
{
    setText(description());
}

QString TooLongError::description() const
{
    return service_ + QStringLiteral(" : réponse trop longue, ignorée");
}

QString serviceText(QString text, const QString &service)
{
    // The limit counts UTF-16 code units and is checked before cleaning, so a text just over
    // 100000 fails even if cleaning would shorten it.
    if (text.size() > kMaxAnswerCharacters)
        throw TooLongError(service);
    return ServiceText::cleaned(text);
}

QString utf8OrEmpty(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Stateless decoding with an error check rejects the whole body on any invalid sequence: a
    // single 0xFF byte gives "" rather than a text with replacement characters.
    if (decoder.hasError())
        return QString();
    return text;
}

QString describe(const std::exception &error)
{
    // Engine failures give description() directly instead of decoding what() back from UTF-8.
    if (const auto *failure = dynamic_cast<const EngineFailure *>(&error))
        return failure->description();
    return QString::fromUtf8(error.what());
}
