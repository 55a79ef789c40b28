#pragma once

#include "platform/PortalKeyboard.h"
#include "platform/SessionRoutes.h"

#include <QtGlobal>

// Synthetic keystrokes in the program's key vocabulary (KeyTable): through
// XTEST into X11 windows and, in a Wayland session, through the session's
// typing route into Wayland windows (the RemoteDesktop portal, the compositor's
// virtual keyboard, uinput). Through XTEST, modifier keys that the user still
// holds are released first, so the target application sees exactly the
// combination asked for; the input hub never counts these keys as the user's.
//
//   KeyPoster::post(KeyTable::V, KeyTable::Control)                   Ctrl+V
//   KeyPoster::post(KeyTable::V, KeyTable::Control | KeyTable::Shift) Ctrl+Shift+V
//   KeyPoster::post(KeyTable::C, KeyTable::Control)                   Ctrl+C
namespace KeyPoster {

// Presses and releases `key` with the modifier flags (Shift, Control, Alt,
// Super). False when no route reaches the window in front (see reachesFront),
// or when the key has no key code.
bool post(quint16 key, quint64 modifiers);

// Opens the session's typing route at start-up: the compositor takes a moment
// to adopt a new keyboard. The portal's, which may ask the user, opens then
// only when the desktop kept an earlier answer. Nothing to do on X11. Main thread.
void prepare(PortalKeyboard::TokenStore tokens);

// Typing is about to be needed (a dictation starts): the portal asks now, so
// that its answer is there by the paste.
void typingWanted();

// The route keys for Wayland windows take now: the session's, or the one it
// fell back to after the portal refused.
SessionRoutes::Typing typingRoute();

// Whether keys can reach the window in front now: an X11 window (Xwayland's
// too) always, a Wayland one when the session's route is open.
bool reachesFront();

} // namespace KeyPoster
