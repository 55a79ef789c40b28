/*
 * Table-driven checks of two pure string functions that take no bus or process. unitOfCgroup picks
 * the systemd unit name out of a process's cgroup text, and ofUnit turns such a unit name into an
 * application id, or an empty string when it finds none.
 */
#include "platform/PortalAppId.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The id a portal gives a program that is not sandboxed comes from its systemd
// unit: ours must read as ours, a terminal's as the terminal's.
class TestPortalAppId : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void idOfUnit_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("id");
        // The "app-" prefix and the "-4242.scope" suffix are dropped, leaving the program's own
        // id.
        QTest::newRow("our own scope") << u"app-com.corvanel.ombryvoice-4242.scope"_s << u"com.corvanel.ombryvoice"_s;
        // An instance suffix after "@" is dropped along with ".service".
        QTest::newRow("started by KDE's launcher")
            << u"app-com.corvanel.ombryvoice@0f3a9b.service"_s << u"com.corvanel.ombryvoice"_s;
        // A launcher segment between "app-" and the id is dropped as well.
        QTest::newRow("started by GNOME") << u"app-gnome-com.corvanel.ombryvoice-4242.scope"_s
                                          << u"com.corvanel.ombryvoice"_s;
        QTest::newRow("autostarted") << u"app-gnome-com.corvanel.ombryvoice-autostart.service"_s
                                     << u"com.corvanel.ombryvoice"_s;
        QTest::newRow("from Konsole: the terminal's") << u"app-org.kde.konsole-1234.scope"_s << u"org.kde.konsole"_s;
        // The candidate "ombry.voice" has a single dot, and ofUnit gives an empty string for it.
        QTest::newRow("an id of two parts reads as none") << u"app-ombry.voice-12.scope"_s << QString();
        // A unit without the "app-" prefix gives no id.
        QTest::newRow("a login session") << u"session-2.scope"_s << QString();
        QTest::newRow("nothing") << QString() << QString();
    }
    void idOfUnit()
    {
        QFETCH(QString, unit);
        QFETCH(QString, id);
        QCOMPARE(PortalAppId::ofUnit(unit), id);
    }

    void unitOfCgroup_data()
    {
        QTest::addColumn<QByteArray>("cgroup");
        QTest::addColumn<QString>("unit");
        // The unit is the last path component of the line beginning "0::".
        QTest::newRow("unified hierarchy")
            << QByteArray("0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.kde.konsole-77.scope\n")
            << u"app-org.kde.konsole-77.scope"_s;
        // The line with "name=systemd" comes first but names a session scope; the unit must come
        // from the "0::" line that follows it.
        QTest::newRow("hybrid: the unified line last")
            << QByteArray("1:name=systemd:/user.slice/user-1000.slice/session-3.scope\n"
                          "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-foot-9.scope\n")
            << u"app-gnome-foot-9.scope"_s;
        // A path of just "/" has no component to take, so no unit.
        QTest::newRow("a container's root") << QByteArray("0::/\n") << QString();
        QTest::newRow("unreadable") << QByteArray() << QString();
    }
    void unitOfCgroup()
    {
        QFETCH(QByteArray, cgroup);
        QFETCH(QString, unit);
        QCOMPARE(PortalAppId::unitOfCgroup(cgroup), unit);
    }
};

QTEST_GUILESS_MAIN(TestPortalAppId)
#include "tst_portalappid.moc"
