#pragma once

#include "support/TestEnv.h"

#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>

// A session bus of the test's own, so that a fake service on it is the only
// one the code under test sees. connect() names the test's connection.
class PrivateBus
{
public:
    PrivateBus()
    {
        const QString config = dir_.filePath(QStringLiteral("bus.conf"));
        TestEnv::writeFile(config,
                           "<busconfig><type>session</type><listen>unix:tmpdir=" + dir_.path().toUtf8()
                               + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>");
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (daemon_.waitForStarted(TestEnv::kStateBoundMs) && TestEnv::waitForState([this] { return daemon_.canReadLine() || daemon_.state() == QProcess::NotRunning; }))
            address_ = QString::fromUtf8(daemon_.readLine().trimmed());
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(kName);
        daemon_.kill();
        daemon_.waitForFinished(2000);
    }
    QString address() const { return address_; }
    QDBusConnection connect() const { return QDBusConnection::connectToBus(address_, kName); }
    // An environment whose session bus is this one.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        return env;
    }

private:
    static inline const QString kName = QStringLiteral("private-test-bus");
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};
