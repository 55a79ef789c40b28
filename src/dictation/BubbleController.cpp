/*
 * Drives a floating, translucent panel that shows a result text next to the pointer. show() closes
 * any earlier bubble and records the request. It then builds the QML view once, sizes the panel
 * from the view's fittingHeight and places it under the pointer, or above it near the bottom.
 * close() only hides the panel and keeps the view for the next show; dropView() destroys both.
 * Global pointer and key hooks close the bubble on a button-1 click outside the program's windows,
 * or on Escape typed into another application.
 */
#include "dictation/BubbleController.h"


#include "core/Log.h"
#include "model/TextUtil.h"
#include "platform/FloatingPanel.h"
#include "platform/FrontmostApp.h"
#include "platform/KeyTable.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSurfaceFormat>

#include <cmath>

// Nothing is built here: the window and view are created on the first show.
BubbleController::BubbleController(QQmlEngine *engine, QObject *parent) : QObject(parent), engine_(engine) {}

BubbleController::~BubbleController()
{
    // Destroying the controller also hides and deletes the panel, and reports visible as false if
    // it was shown.
    dropView();
}

int BubbleController::panelHeight(qreal fitting)
{
    // Rounded up so the panel is never a fraction shorter than its text. For example, 150.2
    // becomes 151 before the bounds apply.
    return qBound(MinHeight, int(std::ceil(fitting)), MaxHeight);
}

// Starts centred horizontally on the pointer, PointerGap below it. For example, pointer x = 500
// gives x = 500 − Width/2. An empty area means no clamping at all.
QPoint BubbleController::placement(QPoint pointer, QRect area, int height)
{
    int x = pointer.x() - Width / 2;
    int y = pointer.y() + PointerGap;
    if (area.isEmpty())
        return QPoint(x, y);
    // The left clamp runs before the right one, so the right one has the last word.
    if (x <= area.left() + ScreenMargin)
        x = area.left() + ScreenMargin;
    // The right edge wins on a screen narrower than the bubble.
    if (x > area.left() + area.width() - Width - ScreenMargin)
        x = area.left() + area.width() - Width - ScreenMargin;
    // Near the bottom it opens above the pointer.
    if (y + height > area.top() + area.height() - ScreenMargin)
        y = pointer.y() - PointerGap - height;
    return QPoint(x, y);
}

bool BubbleController::buildView()
{
    // Built once; every later show reuses the same view and window.
    if (view_)
        return true;
    QGuiApplication *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // Without a GUI application there is no panel. show() still marks the bubble visible and emits
    // shown.
    if (!gui)
        return false;
    window_ = std::make_unique<QQuickWindow>();
    // An 8-bit alpha channel and a transparent clear colour let the area outside the rounded
    // outline show through.
    QSurfaceFormat format = window_->format();
    format.setAlphaBufferSize(8);
    window_->setFormat(format);
    window_->setColor(Qt::transparent);
    FloatingPanel::configure(window_.get(), QStringLiteral("Ombry Voice — bulle"), FloatingPanel::Input::Takes);
    QQmlComponent component(engine_, QUrl(QStringLiteral("qrc:/Ombry/BubbleView.qml")));
    // The QML view receives this controller as its "bubble" property.
    QObject *created = component.createWithInitialProperties({{QStringLiteral("bubble"), QVariant::fromValue(this)}});
    view_ = qobject_cast<QQuickItem *>(created);
    // On failure the component's error is logged and any non-item object is deleted. The window is
    // dropped too, so the next show tries the whole build again.
    if (!view_) {
        Log::write(QStringLiteral("bulle: ") + component.errorString());
        delete created;
        window_.reset();
        return false;
    }
    // C++ ownership keeps the QML engine's collector from deleting the view; dropView deletes it
    // instead.
    QQmlEngine::setObjectOwnership(view_, QQmlEngine::CppOwnership);
    view_->setParentItem(window_->contentItem());
    return true;
}

void BubbleController::dropView()
{
    if (window_)
        window_->hide();
    delete view_;
    // Nulled so buildView builds a fresh view on the next show.
    view_ = nullptr;
    window_.reset();
    // visibleChanged fires only when the bubble was visible.
    if (visible_) {
        visible_ = false;
        Q_EMIT visibleChanged();
    }
}

void BubbleController::show(const QString &title, const QString &original, const QString &text)
{
    // A bubble already open is hidden first. Listeners then see visible go false and then true
    // again.
    close();
    // last_ is the text copy() puts on the clipboard; requests_ keeps every request in order.
    last_ = {title, original, text};
    requests_.append(last_);
    // Each new text starts as not copied.
    setCopied(false);
    Log::write(QStringLiteral("bulle: ") + title + QStringLiteral(" (")
               + TextUtil::counted(TextUtil::characterCount(text), QStringLiteral("caractère"), QStringLiteral("caractères"))
               + QLatin1Char(')'));
    Q_EMIT shown(title, original, text);
    if (buildView()) {
        // The view lays the new texts out at the panel's width first.
        view_->setWidth(Width);
        const int height = panelHeight(view_->property("fittingHeight").toReal());
        view_->setHeight(height);
        window_->resize(Width, height);
        const QPoint pointer = QCursor::pos();
        const QRect area = FloatingPanel::availableAreaAt(pointer);
        // The outline matches the panel's final size, with corners of radius 20.
        FloatingPanel::setOutline(window_.get(), FloatingPanel::roundedRegion(QRect(0, 0, Width, height), 20));
        FloatingPanel::show(window_.get(), placement(pointer, area, height));
    }
    visible_ = true;
    Q_EMIT visibleChanged();
}

void BubbleController::close()
{
    if (!visible_)
        return;
    if (window_)
        FloatingPanel::hide(window_.get());
    visible_ = false;
    Q_EMIT visibleChanged();
}

void BubbleController::copy()
{
    // With no clipboard nothing is copied, but copied still turns true. The clipboard takes
    // ownership of the mime data.
    if (QGuiApplication::clipboard()) {
        auto *data = new QMimeData;
        data->setText(last_.text);
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    }
    setCopied(true);
}

void BubbleController::setCopied(bool on)
{
    if (copied_ == on)
        return;
    copied_ = on;
    Q_EMIT copiedChanged();
}

void BubbleController::pointerPressed(int button, QPoint globalPos)
{
    // Only button 1 closes the bubble; other buttons, and clicks while hidden, are ignored.
    if (!visible_ || button != 1)
        return;
    // Clicks on this program's own windows (the bubble's buttons, the main
    // window) leave it open.
    for (QWindow *w : QGuiApplication::topLevelWindows())
        if (w->isVisible() && w->geometry().contains(globalPos))
            return;
    close();
}

void BubbleController::keyPressed(quint16 key)
{
    if (!visible_ || key != KeyTable::Escape)
        return;
    // Escape typed into this program's own window is not for the bubble.
    const std::optional<RunningApp> front = FrontmostApp::current();
    // Escape counts only when another application is frontmost, or when none can be found.
    if (front && front->pid == QCoreApplication::applicationPid())
        return;
    close();
}
