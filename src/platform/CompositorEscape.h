#pragma once

#include "platform/CompositorAdvice.h"

#include <QObject>

class QProcess;

// Escape bound in the compositor to "annuler" only while a recording runs, so
// that it is never taken from the other applications: one command at a time,
// in the order wanted, the last wish winning.
class CompositorEscape final : public QObject
{
    Q_OBJECT

public:
    explicit CompositorEscape(CompositorAdvice::EscapeCommands commands, QObject *parent = nullptr);
    ~CompositorEscape() override;

    void setBound(bool on);
    // Whether the compositor was last told to bind it.
    bool bound() const { return applied_; }

Q_SIGNALS:
    void settled();

private:
    void next();

    CompositorAdvice::EscapeCommands commands_;
    QProcess *running_ = nullptr;
    bool wanted_ = false;
    bool applied_ = false;
};
