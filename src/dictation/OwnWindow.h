#pragma once

#include "platform/Accessibility.h"

#include <QString>

// This program's own window as the target of a dictation: asked through Qt
// directly, not through the desktop (keys posted to ourselves, our own
// accessibility read back over the bus).
namespace OwnWindow {

// Whether one of this program's windows has the keyboard focus.
bool inFront();

// The focused field: whether it takes text (false when the focus is on no
// field, or on one that is read-only) and the character before its cursor.
Accessibility::FocusRead focus();

// Inserts `text` at the focused field's cursor, in place of its selection;
// false when no field takes text.
bool insert(const QString &text);

} // namespace OwnWindow
