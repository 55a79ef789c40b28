/*
 * Checks that QML items still report accessible names and roles when accessibility is already on
 * before the first window is activated and before any page is built. initTestCase waits for
 * QAccessible to turn active, registers the application's QML types, shows and activates a window,
 * and only then builds a small page from inline QML into it. namesAndRoles looks each item up by
 * objectName and compares the name and role of its accessible interface with the row.
 */
#include "app/Application.h"
#include "support/TestEnv.h"

#include <QAccessible>
#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

// A screen reader already running when the program starts: accessibility is on
// before the first window takes the focus, and before any page is built. The
// pages built afterwards must still give their names and roles.
class TestAccessibleNames : public QObject
{
    Q_OBJECT

    QQmlEngine engine_;
    // Owned here; cleanupTestCase destroys the page first, while the window it sits in still
    // exists.
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<QQuickItem> page_;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        // Accessibility has to be active before any window exists, since that starting order is
        // what the test covers.
        QVERIFY(TestEnv::waitForState([] { return QAccessible::isActive(); }));
        Application::registerQml(&engine_);
        window_ = std::make_unique<QQuickWindow>();
        window_->setTitle(u"Ombry Voice — noms"_s);
        window_->resize(400, 300);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // The window takes focus before the page is built, so the items are created after focus.
        window_->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));

        QQmlComponent component(&engine_);
        component.setData(R"(import QtQuick
import QtQuick.Controls
Column {
    Button { objectName: "implicit"; text: "Copier" }
    Button { objectName: "explicit"; text: "Copier"; Accessible.name: "Copier la traduction" }
    Label { objectName: "label"; text: "Dernières traductions" }
    Text { objectName: "heading"; text: "Traduction"; Accessible.role: Accessible.Heading; Accessible.name: text }
})",
                          QUrl());
        // create returns null on a QML error; the QVERIFY2 below then reports errorString.
        page_.reset(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(page_, qPrintable(component.errorString()));
        page_->setParentItem(window_->contentItem());
    }

    void cleanupTestCase()
    {
        page_.reset();
        window_.reset();
    }

    void namesAndRoles_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        // A Button without Accessible.name is named by its text; an explicit Accessible.name
        // overrides it.
        QTest::newRow("button named by its text") << u"implicit"_s << int(QAccessible::Button) << u"Copier"_s;
        QTest::newRow("button named apart") << u"explicit"_s << int(QAccessible::Button) << u"Copier la traduction"_s;
        // A Label reports StaticText, and a Text given the Heading role keeps it.
        QTest::newRow("label") << u"label"_s << int(QAccessible::StaticText) << u"Dernières traductions"_s;
        QTest::newRow("heading") << u"heading"_s << int(QAccessible::Heading) << u"Traduction"_s;
    }
    void namesAndRoles()
    {
        QFETCH(QString, object);
        QFETCH(int, role);
        QFETCH(QString, name);
        auto *item = page_->findChild<QQuickItem *>(object);
        QVERIFY(item);
        // Can return null when an item has no accessible interface; the QVERIFY catches that.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QCOMPARE(int(iface->role()), role);
    }
};

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessible_names.moc"
