#include "platform/FocusWalk.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// A node of a window's tree as captured from the real application through
// AT-SPI. A container's children past those captured (a sheet's cells, made on
// demand) are plain unfocused cells, as the application tells them.
class CapturedNode final : public FocusWalk::Node
{
public:
    CapturedNode(QJsonObject node, int *asked) : node_(std::move(node)), asked_(asked) { ++*asked_; }
    bool focused() override { return node_.value(QStringLiteral("focused")).toBool(); }
    bool hasText() override { return node_.contains(QStringLiteral("text")); }
    bool isMenu() override
    {
        const QString role = node_.value(QStringLiteral("role")).toString();
        return role == QLatin1String("menu bar") || role == QLatin1String("menu");
    }
    bool managesDescendants() override { return node_.value(QStringLiteral("managesDescendants")).toBool(); }
    int childCount() override { return node_.value(QStringLiteral("childCount")).toInt(); }
    std::unique_ptr<FocusWalk::Node> child(int index) override
    {
        const QJsonArray children = node_.value(QStringLiteral("children")).toArray();
        if (index < children.size())
            return std::make_unique<CapturedNode>(children.at(index).toObject(), asked_);
        return std::make_unique<CapturedNode>(
            QJsonObject{{QStringLiteral("role"), QStringLiteral("table cell")}, {QStringLiteral("childCount"), 0}}, asked_);
    }
    QString describe() const
    {
        return node_.value(QStringLiteral("role")).toString() + QLatin1Char(' ') + node_.value(QStringLiteral("name")).toString()
               + QLatin1Char('|') + node_.value(QStringLiteral("text")).toString();
    }

private:
    QJsonObject node_;
    int *asked_;
};

QString describe(const std::unique_ptr<FocusWalk::Node> &node)
{
    return node ? static_cast<CapturedNode *>(node.get())->describe() : QString();
}

} // namespace

// Which element of a real application's window is taken for the one holding
// the caret.
class TestFocusWalk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void caretElement_data()
    {
        QTest::addColumn<QString>("capture");
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("textless");
        // The sheet and the edited cell are focused; the cell tells no caret,
        // its editor beside the sheet holds it.
        QTest::newRow("Calc, typing in cell D10") << "calc-editing.json" << "paragraph |Il fait beau" << "table Sheet Sheet1|";
        QTest::newRow("Calc, cell selected") << "calc-cell.json" << "" << "table Sheet Sheet1|";
        QTest::newRow("Chromium, typing in the address bar")
            << "chromium-omnibox.json" << "entry Address and search bar|meteo" << "";
    }
    void caretElement()
    {
        QFETCH(QString, capture);
        QFETCH(QString, found);
        QFETCH(QString, textless);
        QFile file(QStringLiteral(OMBRY_SOURCE_DIR "/tests/platform/focus/") + capture);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject window = QJsonDocument::fromJson(file.readAll()).object();
        QVERIFY(!window.isEmpty());
        int asked = 0;
        FocusWalk::Walk walk;
        const std::unique_ptr<FocusWalk::Node> hit = FocusWalk::findFocused(std::make_unique<CapturedNode>(window, &asked), walk);
        QCOMPARE(describe(hit), found);
        QCOMPARE(describe(walk.textless), textless);
        QVERIFY(asked <= FocusWalk::kMaxNodes);
    }
};

QTEST_APPLESS_MAIN(TestFocusWalk)
#include "tst_focuswalk.moc"
