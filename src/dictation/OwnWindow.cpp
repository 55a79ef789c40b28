#include "dictation/OwnWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QTextBoundaryFinder>
#include <QWindow>

#include <algorithm>

namespace OwnWindow {

namespace {

// The focused object when it is a field that takes typed text.
QObject *editableField()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || !QGuiApplication::focusWindow())
        return nullptr;
    QObject *focused = QGuiApplication::focusObject();
    if (!focused)
        return nullptr;
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImReadOnly);
    QCoreApplication::sendEvent(focused, &query);
    if (!query.value(Qt::ImEnabled).toBool() || query.value(Qt::ImReadOnly).toBool())
        return nullptr;
    // Text fields of QML say it through their property as well.
    const QVariant readOnly = focused->property("readOnly");
    if (readOnly.isValid() && readOnly.toBool())
        return nullptr;
    return focused;
}

} // namespace

bool inFront()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::focusWindow();
}

Accessibility::FocusRead focus()
{
    Accessibility::FocusRead read;
    QObject *field = editableField();
    read.editable = field != nullptr;
    if (!field)
        return read;
    QInputMethodQueryEvent query(Qt::ImSurroundingText | Qt::ImCursorPosition | Qt::ImAnchorPosition);
    QCoreApplication::sendEvent(field, &query);
    const QString around = query.value(Qt::ImSurroundingText).toString();
    const int cursor = query.value(Qt::ImCursorPosition).toInt();
    const QVariant anchor = query.value(Qt::ImAnchorPosition);
    // The text goes in place of the selection: what precedes is before its start.
    const qsizetype before = std::clamp<qsizetype>(std::min(cursor, anchor.isValid() ? anchor.toInt() : cursor), 0, around.size());
    if (before == 0) {
        read.beforeCaret = QString();
        return read;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    finder.setPosition(before);
    const qsizetype from = std::max<qsizetype>(0, finder.toPreviousBoundary());
    read.beforeCaret = around.mid(from, before - from);
    return read;
}

bool insert(const QString &text)
{
    QObject *field = editableField();
    if (!field)
        return false;
    // As an input method commits text: at the cursor, over the selection.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(field, &commit);
    return true;
}

} // namespace OwnWindow
