/*
 * Runs the compositor commands that take Escape while a recording runs and give it back after, one
 * process at a time. setBound records the wish, and next() compares it with what was last applied.
 * For a binding, the probe runs first and built() turns its output into commands; run() then
 * starts the bind or unbind and calls next() again when it ends, so a wish changed in the meantime
 * is still served. A non-null running_ acts as the lock: next() does nothing while a process is
 * out, and that process's finish handler resumes the chain.
 */
#include "platform/CompositorEscape.h"

#include "core/Log.h"

#include <QProcess>

CompositorEscape::CompositorEscape(QStringList probe, Build build, QObject *parent)
    : QObject(parent), probe_(std::move(probe)), build_(std::move(build))
{
}

// The unbind is started detached because this object is going away. The running process's handlers
// are cut before the short wait, so they cannot call back into an object being destroyed.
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

// Only the latest wish counts: if a command is running, next() returns at once, and the finish
// handler reads wanted_ afterwards.
void CompositorEscape::setBound(bool on)
{
    wanted_ = on;
    next();
}

void CompositorEscape::built(const QByteArray &probed)
{
    commands_ = build_(probed);
    // Once the compositor has refused the first notation (later_), every fresh build switches
    // straight to the later one.
    if (later_ && !commands_.laterBind.isEmpty()) {
        commands_.bind = std::exchange(commands_.laterBind, {});
        commands_.unbind = std::exchange(commands_.laterUnbind, {});
    }
    // The note is logged only when it differs from the last one seen, so the same binding in the
    // way is reported once, not at every recording.
    if (commands_.note != noted_ && !commands_.note.isEmpty())
        Log::write(commands_.note);
    noted_ = commands_.note;
    fresh_ = true;
}

void CompositorEscape::next()
{
    if (running_)
        return;
    if (wanted_ == applied_) {
        // Asked for a binding no longer wanted: the next one asks again.
        fresh_ = false;
        return;
    }
    // A binding needs commands built for it. Without a probe they are built from empty output and
    // the code falls through to bind; otherwise the probe's process takes the lock and its
    // handlers come back here.
    if (wanted_ && !fresh_) {
        if (probe_.isEmpty()) {
            built({});
        } else {
            // The answer comes back here through run(): asked, then bound.
            running_ = new QProcess(this);
            connect(running_, &QProcess::finished, this, [this] {
                const QByteArray said = running_->readAllStandardOutput();
                running_->deleteLater();
                running_ = nullptr;
                built(said);
                next();
            });
            connect(running_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
                // Other errors are left to the finished handler; a probe that cannot start builds
                // the commands from empty output.
                if (error != QProcess::FailedToStart)
                    return;
                running_->deleteLater();
                running_ = nullptr;
                built({});
                next();
            });
            running_->start(probe_.first(), probe_.mid(1));
            return;
        }
    }
    // The unbind uses the commands built for the binding, so what is freed is what was bound.
    const QStringList &command = wanted_ ? commands_.bind : commands_.unbind;
    // With empty commands, applied_ stays as it is and settled() is not emitted.
    if (command.isEmpty()) {
        fresh_ = false;
        return;
    }
    run(command, wanted_);
}

void CompositorEscape::run(const QStringList &command, bool binding)
{
    running_ = new QProcess(this);
    running_->setProcessChannelMode(QProcess::MergedChannels);
    connect(running_, &QProcess::finished, this, [this, binding](int code, QProcess::ExitStatus status) {
        const QByteArray said = running_->readAll().trimmed();
        running_->deleteLater();
        running_ = nullptr;
        // Failure means a crash or a non-zero exit. The merged output, trimmed and cut to 300
        // bytes, goes into the journal.
        const bool failed = status != QProcess::NormalExit || code != 0;
        // Refused as written: the compositor may know the later notation.
        if (binding && failed && !commands_.laterBind.isEmpty()) {
            // next() then finds wanted_ unlike applied_ with fresh_ still true, so it binds with
            // the later commands without probing again.
            later_ = true;
            commands_.bind = std::exchange(commands_.laterBind, {});
            commands_.unbind = std::exchange(commands_.laterUnbind, {});
            next();
            return;
        }
        // applied_ follows the command sent, whether or not the compositor accepted it.
        applied_ = binding;
        fresh_ = false;
        if (failed)
            Log::write(QStringLiteral("hotkey: Échap %1 refusé par le compositeur (%2)")
                           .arg(binding ? QStringLiteral("réservé") : QStringLiteral("libéré"), QString::fromUtf8(said.left(300))));
        // settled() is emitted only when the wish is met; if the wish flipped during the run,
        // next() sends the opposite command.
        if (wanted_ == applied_)
            Q_EMIT settled();
        next();
    });
    connect(running_, &QProcess::errorOccurred, this, [this, command](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        Log::write(QStringLiteral("hotkey: Échap non réservé, %1 introuvable").arg(command.first()));
        running_->deleteLater();
        running_ = nullptr;
        // Nothing to undo: the command cannot run at all.
        probe_.clear();
        // With the probe cleared and the builder returning empty commands, every later wish finds
        // nothing to run and stops at once.
        build_ = [](const QByteArray &) { return CompositorAdvice::EscapeCommands{}; };
        commands_ = {};
        fresh_ = false;
        applied_ = wanted_ = false;
        Q_EMIT settled();
    });
    running_->start(command.first(), command.mid(1));
}
