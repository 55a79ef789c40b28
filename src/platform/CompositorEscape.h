#pragma once

#include "platform/CompositorAdvice.h"

#include <QObject>

#include <functional>

class QProcess;

// Escape bound in the compositor to "annuler" only while a recording runs, so
// that it is never taken from the other applications: one command at a time,
// in the order wanted, the last wish winning. What the user binds is asked
// afresh before each binding (a line added since start counts), and what is
// freed after is exactly what was bound.
class CompositorEscape final : public QObject
{
    Q_OBJECT

public:
    using Build = std::function<CompositorAdvice::EscapeCommands(const QByteArray &probed)>;
    // `probe` is run before each binding (empty: none), its output handed to `build`.
    CompositorEscape(QStringList probe, Build build, QObject *parent = nullptr);
    ~CompositorEscape() override;

    void setBound(bool on);
    // Whether the compositor was last told to bind it.
    bool bound() const { return applied_; }

Q_SIGNALS:
    void settled();

private:
    void next();
    void run(const QStringList &command, bool binding);
    void built(const QByteArray &probed);

    QStringList probe_;
    Build build_;
    CompositorAdvice::EscapeCommands commands_;
    QString noted_;
    QProcess *running_ = nullptr;
    bool wanted_ = false;
    bool applied_ = false;
    bool fresh_ = false; // commands_ built for the binding under way
    bool later_ = false; // the compositor refused the first notation once
};
