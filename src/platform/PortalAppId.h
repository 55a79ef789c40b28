#pragma once

#include <QDBusConnection>
#include <QString>

// The application id the desktop portal gives our requests. A program that is
// not sandboxed is known by its systemd unit ("app-<id>-<n>.scope"); started
// from a terminal, it would be taken for the terminal (or for nothing, and KDE
// then binds no shortcut). Newer portals take the id from a registration.
namespace PortalAppId {

// The id the portal reads from a systemd unit name; empty when it reads none.
QString ofUnit(const QString &unit);

// The unit named in the text of /proc/<pid>/cgroup (the last one listed).
QString unitOfCgroup(const QByteArray &cgroup);

// Makes the portal know this process as `appId`, before any portal request:
// registered where the portal offers it, else in a scope of that name from
// systemd's user manager, unless the unit already gives that id. Returns the
// journal line saying what was done.
QString claim(QDBusConnection bus, const QString &appId);

} // namespace PortalAppId
