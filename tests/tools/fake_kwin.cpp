// KDE's window manager as far as its scripting goes, for tests: it owns
// org.kde.KWin, loads a script file through org.kde.kwin.Scripting, runs it in
// a JavaScript engine with a `workspace` and `callDBus` as KWin's documented
// API gives them, and reads commands on its standard input:
//   activate PID CLASS [DESKTOPFILE]   that window becomes the active one
//   none                                no window is active
// Its argument "5" names things as KWin 5 does (clientActivated, activeClient,
// the class as bytes, a script's object at /ID), "6" as KWin 6 does
// (windowActivated, activeWindow, /Scripting/ScriptID). It writes "ready",
// then "ran" once a script runs.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QJSEngine>

#include "stdin_commands.h"

#include <cstdio>

namespace {

bool g_kwin5 = true;

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

class Window : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int pid MEMBER pid CONSTANT)
    Q_PROPERTY(QByteArray resourceClass MEMBER resourceClass CONSTANT)
    Q_PROPERTY(QString desktopFileName MEMBER desktopFileName CONSTANT)

public:
    int pid = 0;
    QByteArray resourceClass;
    QString desktopFileName;
};

// Each version's names only, as a script sees them.
class Workspace : public QObject
{
    Q_OBJECT

public:
    Window *current = nullptr;
    QObject *active() const { return current; }
    void activate(Window *window)
    {
        current = window;
        announce(window);
    }

protected:
    virtual void announce(Window *window) = 0;
};

class Workspace5 : public Workspace
{
    Q_OBJECT
    Q_PROPERTY(QObject *activeClient READ active NOTIFY clientActivated)

protected:
    void announce(Window *window) override { Q_EMIT clientActivated(window); }

Q_SIGNALS:
    void clientActivated(QObject *client);
};

class Workspace6 : public Workspace
{
    Q_OBJECT
    Q_PROPERTY(QObject *activeWindow READ active NOTIFY windowActivated)

protected:
    void announce(Window *window) override { Q_EMIT windowActivated(window); }

Q_SIGNALS:
    void windowActivated(QObject *window);
};

static Window *newWindow(int pid, const QByteArray &resourceClass, const QString &desktopFileName)
{
    auto *window = new Window;
    QJSEngine::setObjectOwnership(window, QJSEngine::CppOwnership);
    window->pid = pid;
    window->resourceClass = resourceClass;
    window->desktopFileName = desktopFileName;
    return window;
}

// The global functions KWin gives its scripts.
class Globals : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void callDBus(const QString &service, const QString &path, const QString &interface,
                              const QString &method, const QVariant &a = {}, const QVariant &b = {},
                              const QVariant &c = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        for (const QVariant &v : {a, b, c})
            if (v.isValid())
                call << v;
        QDBusConnection::sessionBus().send(call);
    }
};

class Script : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Script")

public:
    Script(QString path, Workspace *workspace, QObject *parent)
        : QObject(parent), path_(std::move(path)), workspace_(workspace)
    {
    }

public Q_SLOTS:
    void run()
    {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly)) {
            say("script unreadable");
            return;
        }
        engine_.installExtensions(QJSEngine::ConsoleExtension);
        QJSEngine::setObjectOwnership(workspace_, QJSEngine::CppOwnership);
        engine_.globalObject().setProperty(QStringLiteral("workspace"), engine_.newQObject(workspace_));
        auto *functions = new Globals;
        functions->setParent(this);
        QJSValue globals = engine_.newQObject(functions);
        engine_.globalObject().setProperty(QStringLiteral("callDBus"), globals.property(QStringLiteral("callDBus")));
        const QJSValue result = engine_.evaluate(QString::fromUtf8(file.readAll()), path_);
        if (result.isError()) {
            say(("script error " + result.toString()).toUtf8().constData());
            return;
        }
        say("ran");
    }

private:
    QString path_;
    Workspace *workspace_;
    QJSEngine engine_;
};

class Scripting : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")

public:
    explicit Scripting(Workspace *workspace) : workspace_(workspace) {}

public Q_SLOTS:
    int loadScript(const QString &path, const QString &name)
    {
        if (names_.contains(name))
            return -1;
        names_.append(name);
        const int id = count_++; // KWin counts from 0
        auto *script = new Script(path, workspace_, this);
        QDBusConnection::sessionBus().registerObject(
            g_kwin5 ? QStringLiteral("/%1").arg(id) : QStringLiteral("/Scripting/Script%1").arg(id), script,
            QDBusConnection::ExportAllSlots);
        return id;
    }
    bool unloadScript(const QString &name) { return names_.removeAll(name) > 0; }

private:
    Workspace *workspace_;
    QStringList names_;
    int count_ = 0;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_kwin5 = app.arguments().value(1) != QLatin1String("6");
    Workspace5 workspace5;
    Workspace6 workspace6;
    Workspace &workspace = g_kwin5 ? static_cast<Workspace &>(workspace5) : workspace6;
    Scripting scripting(&workspace);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/Scripting"), &scripting, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.kde.KWin")))
        return 1;
    // A window is active from the start.
    workspace.current = newWindow(4242, "org.kde.kwrite", QStringLiteral("org.kde.kwrite"));
    say("ready");

    readCommands(app, [&workspace](const QStringList &words) {
        if (words.value(0) == QLatin1String("activate"))
            workspace.activate(newWindow(words.value(1).toInt(), words.value(2).toUtf8(), words.value(3)));
        else if (words.value(0) == QLatin1String("none"))
            workspace.activate(nullptr);
    });
    return app.exec();
}

#include "fake_kwin.moc"
