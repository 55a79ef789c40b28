/*
 * Runs a CompositorEscape whose probe command reads a temporary file that holds the user's
 * bindings, and whose callback turns the probed bytes into bind and unbind shell lines. Each of
 * those lines appends "verb binding" to a log file. Each row mixes edits to that file with bind
 * and free requests, and waits for settled after every request. The log must then list, in order,
 * what each command was built from: the probe runs again before each bind, and a free uses what
 * the last bind used.
 */
#include "platform/CompositorEscape.h"
#include "support/TestEnv.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Escape bound in the compositor while recording: what the user binds is asked
// again before each binding, and what is freed is what was bound. The
// compositor's commands are shell lines that note what they were told.
class TestCompositorEscape : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void asksBeforeEachBinding_data()
    {
        QTest::addColumn<bool>("probe");      // the compositor is asked (else: nothing to ask)
        QTest::addColumn<QStringList>("steps"); // "user X": the user's bindings become X
        QTest::addColumn<QStringList>("told");
        QTest::newRow("a binding the user adds after start")
            << true << QStringList{u"user A"_s, u"bind"_s, u"free"_s, u"user B"_s, u"bind"_s, u"free"_s}
            << QStringList{u"bind A"_s, u"free A"_s, u"bind B"_s, u"free B"_s};
        QTest::newRow("changed while recording: freed as bound")
            << true << QStringList{u"user A"_s, u"bind"_s, u"user B"_s, u"free"_s, u"bind"_s, u"free"_s}
            << QStringList{u"bind A"_s, u"free A"_s, u"bind B"_s, u"free B"_s};
        // With no probe command the probed bytes are empty, so the callback writes "-" for them.
        QTest::newRow("nothing to ask") << false << QStringList{u"user A"_s, u"bind"_s, u"free"_s}
                                        << QStringList{u"bind -"_s, u"free -"_s};
    }

    void asksBeforeEachBinding()
    {
        QFETCH(bool, probe);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, told);
        QTemporaryDir dir;
        const QString user = dir.filePath(u"user"_s), log = dir.filePath(u"log"_s);
        const auto line = [&](const QString &verb, const QString &what) {
            // sh receives verb as $0, the binding as $1 and the log path as $2, and the quoting
            // keeps each as one word.
            return QStringList{u"sh"_s, u"-c"_s, u"echo \"$0 $1\" >> \"$2\""_s, verb, what, log};
        };
        CompositorEscape escape(probe ? QStringList{u"cat"_s, user} : QStringList{}, [&](const QByteArray &probed) {
            const QString what = probed.isEmpty() ? u"-"_s : QString::fromUtf8(probed);
            CompositorAdvice::EscapeCommands commands;
            commands.bind = line(u"bind"_s, what);
            commands.unbind = line(u"free"_s, what);
            return commands;
        });
        QSignalSpy settled(&escape, &CompositorEscape::settled);
        for (const QString &step : steps) {
            if (step.startsWith(u"user "_s)) {
                // mid(5) drops the five characters of the "user " prefix.
                QVERIFY(TestEnv::writeFile(user, step.mid(5).toUtf8()));
                continue;
            }
            // Each request waits for a new settled emission beyond the count taken here, so a
            // settle from an earlier step cannot satisfy this one.
            const int before = settled.size();
            escape.setBound(step == u"bind"_s);
            QVERIFY(TestEnv::waitForState([&] { return settled.size() > before; }));
            QCOMPARE(escape.bound(), step == u"bind"_s);
        }
        // SkipEmptyParts drops the empty piece after the log's final newline.
        QCOMPARE(QString::fromUtf8(TestEnv::readFile(log)).split(u'\n', Qt::SkipEmptyParts), told);
    }
};

QTEST_GUILESS_MAIN(TestCompositorEscape)
#include "tst_compositorescape.moc"
