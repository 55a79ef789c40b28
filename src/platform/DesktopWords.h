#pragma once

#include "platform/DesktopAnswers.h"

#include <QString>

// What GNOME and KDE Plasma users are told about the keys and the typing, by
// which desktop is in front (not which portal backend answered) and by what
// the portals answered. Pure.
namespace DesktopWords {

// Where the desktop's own keyboard shortcuts are added.
QString shortcutSettings(const QString &compositor);

// How to carry the keys with the desktop's custom shortcuts (`--action`),
// after a sentence on why: no shortcuts portal (`answer` NotAsked), or the
// portal refused them or bound nothing.
QString customShortcuts(const QString &compositor, const QString &program, DesktopAnswers::Shortcuts answer);

// The keys row on the shortcuts portal's route, by its answer.
QString portalKeys(const QString &compositor, const QString &program, DesktopAnswers::Shortcuts answer);

// The typing row on the RemoteDesktop portal's route, by its answer.
QString portalTyping(DesktopAnswers::Typing answer, bool remembered);

} // namespace DesktopWords
