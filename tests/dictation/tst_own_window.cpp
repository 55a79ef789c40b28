/*
 * Puts a Qt Quick text field, or a plain focus scope, into a window of this process, activates it,
 * and checks that OwnWindow sees its own window in front, reads the focus, and inserts the
 * dictation there. The read's beforeCaret goes through Road::separated, so spacing follows the
 * same rule as other windows. Insert is expected to succeed exactly when the read says the focus
 * is editable; a read-only field keeps its text.
 */
#include "dictation/OwnWindow.h"
#include "dictation/ProcessingRoad.h"
#include "support/TestEnv.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

// A dictation with our own window in front goes into its focused field, spaced
// as anywhere else, and into nothing when no field takes text.
class TestOwnWindow : public QObject
{
    Q_OBJECT

    QQmlEngine engine_;

private Q_SLOTS:
    void dictationIntoOwnField_data()
    {
        QTest::addColumn<QString>("item");      // the QML type focused, "" for none
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("after");     // the field's text after the dictation
        QTest::newRow("after a word") << "TextInput" << "Bonjour" << 7 << 7 << false << true << "Bonjour Merci.";
        QTest::newRow("empty field") << "TextInput" << "" << 0 << 0 << false << true << "Merci.";
        QTest::newRow("after a blank") << "TextInput" << "Bonjour " << 8 << 8 << false << true << "Bonjour Merci.";
        // The caret after "un" (index 2) gets a leading blank; the blank after the caret stays, so
        // none is added after the dictation.
        QTest::newRow("in the middle") << "TextInput" << "un deux" << 2 << 2 << false << true << "un Merci. deux";
        // select(3, 7) covers "deux"; the blank before it means no leading blank, and the one
        // after it remains, giving "un Merci. trois".
        QTest::newRow("over a selection") << "TextInput" << "un deux trois" << 7 << 3 << false << true
                                          << "un Merci. trois";
        // Index 11 is the end of "Ligne\nsuite" (5 + 1 + 5), where the character before is a
        // letter, so a blank is added.
        QTest::newRow("text area, second line") << "TextEdit" << "Ligne\nsuite" << 11 << 11 << false << true
                                                << "Ligne\nsuite Merci.";
        // Index 6 is just after the line break, so no blank is added.
        QTest::newRow("text area, start of a line") << "TextEdit" << "Ligne\n" << 6 << 6 << false << true
                                                    << "Ligne\nMerci.";
        QTest::newRow("read-only field") << "TextInput" << "Bonjour" << 7 << 7 << true << false << "Bonjour";
        QTest::newRow("no field") << "" << "" << 0 << 0 << false << false << "";
    }
    void dictationIntoOwnField()
    {
        QFETCH(QString, item);
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(int, anchor);
        QFETCH(bool, readOnly);
        QFETCH(bool, editable);
        QFETCH(QString, after);

        QQuickWindow window;
        window.resize(300, 200);
        QObject *field = nullptr;
        if (!item.isEmpty()) {
            QQmlComponent component(&engine_);
            // The field comes from an inline QML document naming the type, so rows can switch
            // between single-line and multi-line fields.
            component.setData(("import QtQuick\n" + item + " { width: 200; height: 40 }").toUtf8(), QUrl());
            field = component.create();
            QVERIFY2(field, qPrintable(component.errorString()));
            auto *quick = qobject_cast<QQuickItem *>(field);
            quick->setParentItem(window.contentItem());
            field->setProperty("text", text);
            // select(start, end) leaves the cursor at end, so passing anchor then cursor puts the
            // caret where the row says.
            QMetaObject::invokeMethod(field, "select", Q_ARG(int, anchor), Q_ARG(int, cursor));
            field->setProperty("readOnly", readOnly);
            quick->forceActiveFocus();
        } else {
            // With no field, a focus scope takes active focus, so something focused is there but
            // it takes no text.
            auto *plain = new QQuickItem(window.contentItem());
            plain->setFlag(QQuickItem::ItemIsFocusScope);
            plain->forceActiveFocus();
        }
        window.show();
        window.requestActivate();
        // The window must be active before OwnWindow::inFront, focus and insert are checked.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(OwnWindow::inFront());

        const Accessibility::FocusRead read = OwnWindow::focus();
        QCOMPARE(read.editable, std::optional<bool>(editable));
        QCOMPARE(OwnWindow::insert(Road::separated(QStringLiteral("Merci."), read.beforeCaret)), editable);
        if (field)
            QCOMPARE(field->property("text").toString(), after);
        // The component creates the field without a QObject parent, so the test deletes it itself.
        delete field;
    }
};

OMBRY_TEST_GUI_MAIN(TestOwnWindow)
#include "tst_own_window.moc"
