#pragma once

#include <QJsonValue>
#include <QString>

// What a model or a speech service hands back, made safe to show or to insert:
// no C0 or C1 control, no DEL, no escape sequence (CSI, OSC, DCS…). A control
// removed between two words leaves a blank so they do not run together.
namespace ServiceText {

enum class Target {
    // A window, a field, the screen: line breaks (as "\n") and tabs stay.
    Text,
    // A terminal: a line break would run what precedes it as a command, a tab
    // would complete it; both become one blank.
    Terminal,
};

QString cleaned(const QString &text, Target target = Target::Text);

// Every string of a decoded JSON answer cleaned for Target::Text, keys
// included.
QJsonValue cleaned(const QJsonValue &value);

} // namespace ServiceText
