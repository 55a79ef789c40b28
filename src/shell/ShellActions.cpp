/*
 * Carries out the shell's shared commands. Showing the window and opening settings only emit
 * signals for the root to connect. The About dialog is built once from QML through the engine
 * given to setEngine and kept until closeDialogs. Quitting can pass through an unsaved-data check:
 * the checkThenQuit coroutine sets quitWaiting while it runs, then either sets quitWarning for the
 * window to ask the user, or quits.
 */
#include "shell/ShellActions.h"

#include "shell/OmbryIcon.h"
#include "core/Log.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

ShellActions::ShellActions(QObject *parent) : QObject(parent) {}

ShellActions::~ShellActions() = default;


QString ShellActions::version() const
{
    return QStringLiteral(OMBRY_VERSION);
}

QUrl ShellActions::icon() const
{
    // Built on the first call and reused after that. The icon is painted at 256 px, encoded as PNG
    // and wrapped in a base64 data URL, so QML can use it as an image source without a file.
    static const QUrl url = [] {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        OmbryIcon::image(256, OmbryIcon::accent(), OmbryIcon::Glyph::Bubble).save(&buffer, "PNG");
        return QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
    }();
    return url;
}

void ShellActions::setEngine(QQmlEngine *engine)
{
    engine_ = engine;
}

void ShellActions::showWindow()
{
    Q_EMIT windowRequested();
}

void ShellActions::openSettings()
{
    Q_EMIT settingsRequested();
}

void ShellActions::showAbout()
{
    // The dialog is created once and only re-shown after that. A failed creation leaves about_
    // empty, so the next call tries again.
    if (!about_) {
        QQmlEngine *engine = engine_.data();
        if (!engine)
            return;
        QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Ombry/AboutDialog.qml")));
        QObject *made = component.create();
        auto *window = qobject_cast<QQuickWindow *>(made);
        if (!window) {
            Log::write(QStringLiteral("fenêtre: à propos impossible (") + component.errorString().trimmed()
                       + QLatin1Char(')'));
            // The component may have made an object that is not a window. Nothing else owns it, so
            // it is deleted here.
            delete made;
            return;
        }
        about_.reset(window);
    }
    about_->show();
    about_->raise();
    about_->requestActivate();
}

void ShellActions::quit()
{
    if (!unsavedCheck_) {
        quitAnyway();
        return;
    }
    // A second Ctrl+Q while the first waits changes nothing.
    if (quitWaiting_)
        return;
    // The task is started and left to run on its own. Both handlers are empty, so its result or
    // exception is dropped.
    checkThenQuit().then([] {}, [](const std::exception &) {});
}

QCoro::Task<> ShellActions::checkThenQuit()
{
    // This object may be destroyed while the check is awaited. After resuming, members are touched
    // only if it still exists.
    QPointer<ShellActions> self(this);
    setQuitWaiting(true);
    // Slow writes are waited for off the main thread: the window keeps
    // answering and says what it waits for.
    QTimer showing;
    showing.setSingleShot(true);
    connect(&showing, &QTimer::timeout, this, [this] {
        Log::write(QStringLiteral("fermeture: en attente des écritures"));
        Q_EMIT windowRequested();
    });
    // If the check has not finished within kShowWaitMs, the timer shows the window, which displays
    // quitWaiting. A quicker check stops the timer first, so nothing appears.
    showing.start(kShowWaitMs);
    QCoro::Task<QString> checking = unsavedCheck_();
    const QString unsaved = co_await std::move(checking);
    if (!self)
        co_return;
    showing.stop();
    setQuitWaiting(false);
    if (!unsaved.isEmpty()) {
        Log::write(QStringLiteral("fermeture: suspendue, données non écrites"));
        setQuitWarning(unsaved);
        Q_EMIT windowRequested();
        co_return;
    }
    quitAnyway();
}

void ShellActions::setQuitWaiting(bool on)
{
    // Emits only on a real change, so repeated calls leave QML bindings quiet.
    if (quitWaiting_ == on)
        return;
    quitWaiting_ = on;
    Q_EMIT quitWaitingChanged();
}

void ShellActions::quitAnyway()
{
    setQuitWarning({});
    // After the event that asked for it (a menu, a screen reader's call) is done.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void ShellActions::cancelQuit()
{
    setQuitWarning({});
}

void ShellActions::setQuitWarning(const QString &text)
{
    if (quitWarning_ == text)
        return;
    quitWarning_ = text;
    Q_EMIT quitWarningChanged();
}

QQuickWindow *ShellActions::aboutDialog() const
{
    return about_.get();
}

void ShellActions::closeDialogs()
{
    about_.reset();
}
