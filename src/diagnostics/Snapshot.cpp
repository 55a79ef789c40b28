/*
 * Renders the main window's pages to PNG files without ever showing a window. render builds the
 * view in a hidden QQuickWindow, moves the shared navigation through order(), grabs each page and
 * scales it to the requested pixel size. It collects written paths and one error line per page
 * that produced no file. sizeFrom turns text such as "800x600" into a size within 200–4000 on each
 * side, else kSize.
 */
#include "diagnostics/Snapshot.h"

#include "shell/MainWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

using namespace Qt::StringLiterals;

namespace Snapshot {

QList<Navigation::Page> order()
{
    // Settings comes first, ahead of whatever Navigation::all() lists.
    QList<Navigation::Page> pages{Navigation::Page::Settings};
    pages << Navigation::all();
    return pages;
}

QSize sizeFrom(const QString &text)
{
    const QStringList parts = text.split(u'x');
    bool w = false, h = false;
    const QSize size(parts.value(0).toInt(&w), parts.value(1).toInt(&h));
    // "800x600" gives 800×600. "150x600" (width under 200), "800" (one part) and "8x6x2" (three
    // parts) each fall back to kSize.
    return parts.size() == 2 && w && h && size.width() >= 200 && size.height() >= 200 && size.width() <= 4000
                   && size.height() <= 4000
               ? size
               : kSize;
}

Result render(const QString &folder, QQmlEngine *engine, Navigation *navigation, QSize size)
{
    Result result;
    const QString path = QFileInfo(folder).absoluteFilePath();
    QDir().mkpath(path); // a failure shows as each page's write failure

    // Never shown: grabbing a window that is not exposed renders it offscreen.
    auto window = std::make_unique<QQuickWindow>();
    // Both the window and its root item get the size, since a hidden window receives no resize of
    // its own.
    window->resize(size);
    // A window never shown is never told its size: its root item is.
    window->contentItem()->setSize(size);
    std::unique_ptr<QQuickItem> view(MainWindow::createView(engine, window->contentItem(), false));
    // Without a view, nothing is written and the result holds this single error.
    if (!view) {
        result.errors << u"erreur: la fenêtre principale ne peut pas être dessinée"_s;
        return result;
    }
    view->setSize(size);

    for (Navigation::Page page : order()) {
        // The page changes before the grab, so each image shows the page just selected.
        navigation->setPage(page);
        QImage image = window->grabWindow();
        const QString file = QDir(path).filePath(Navigation::name(page) + u".png"_s);
        // A failed grab skips only this page; later pages are still tried.
        if (image.isNull()) {
            result.errors << u"erreur: la page « "_s + Navigation::name(page) + u" » n'a pas pu être dessinée"_s;
            continue;
        }
        // Pixels, whatever the screen's scale.
        if (image.size() != size)
            image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!image.save(file, "PNG")) {
            result.errors << u"erreur: impossible d'écrire « "_s + file + u" »"_s;
            continue;
        }
        // If a page comes up twice, its path is listed once, at the position of its last write.
        result.written.removeAll(file);
        result.written << file;
    }
    view.reset();
    return result;
}

} // namespace Snapshot
