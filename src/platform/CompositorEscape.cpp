#include "platform/CompositorEscape.h"

#include "core/Log.h"

#include <QProcess>

CompositorEscape::CompositorEscape(CompositorAdvice::EscapeCommands commands, QObject *parent)
    : QObject(parent), commands_(std::move(commands))
{
    if (!commands_.note.isEmpty())
        Log::write(commands_.note);
}

CompositorEscape::~CompositorEscape()
{
    // Quitting while recording: Escape goes back to the applications.
    if (applied_ && !commands_.unbind.isEmpty())
        QProcess::startDetached(commands_.unbind.first(), commands_.unbind.mid(1));
    if (running_) {
        running_->disconnect(this);
        running_->waitForFinished(1000);
    }
}

void CompositorEscape::setBound(bool on)
{
    wanted_ = on;
    next();
}

void CompositorEscape::next()
{
    if (running_ || wanted_ == applied_)
        return;
    const QStringList &command = wanted_ ? commands_.bind : commands_.unbind;
    if (command.isEmpty())
        return;
    const bool binding = wanted_;
    running_ = new QProcess(this);
    running_->setProcessChannelMode(QProcess::MergedChannels);
    connect(running_, &QProcess::finished, this, [this, binding](int code, QProcess::ExitStatus status) {
        const QByteArray said = running_->readAll().trimmed();
        running_->deleteLater();
        running_ = nullptr;
        const bool failed = status != QProcess::NormalExit || code != 0;
        // Refused as written: the compositor may know the later notation.
        if (binding && failed && !commands_.laterBind.isEmpty()) {
            commands_.bind = std::exchange(commands_.laterBind, {});
            commands_.unbind = std::exchange(commands_.laterUnbind, {});
            next();
            return;
        }
        applied_ = binding;
        if (failed)
            Log::write(QStringLiteral("hotkey: Échap %1 refusé par le compositeur (%2)")
                           .arg(binding ? QStringLiteral("réservé") : QStringLiteral("libéré"), QString::fromUtf8(said.left(300))));
        if (wanted_ == applied_)
            Q_EMIT settled();
        next();
    });
    connect(running_, &QProcess::errorOccurred, this, [this, binding](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        Log::write(QStringLiteral("hotkey: Échap non réservé, %1 introuvable").arg(commands_.bind.first()));
        running_->deleteLater();
        running_ = nullptr;
        // Nothing to undo: the command cannot run at all.
        commands_ = {};
        applied_ = wanted_ = false;
        Q_UNUSED(binding);
        Q_EMIT settled();
    });
    running_->start(command.first(), command.mid(1));
}
