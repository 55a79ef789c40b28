/*
 * Checks two parts of posting keys. First, KeySteps turns a key and a modifier mask into press and
 * release steps, and UinputKeyboard::writeEvents writes each step as kernel input_event records.
 * Second, every code KeySteps can produce is named in VirtualKeyboard's keymap. The writes go to a
 * temporary file, so the bytes can be read back and decoded as input_event structs.
 */
#include "platform/KeySteps.h"
#include "platform/KeyTable.h"
#include "platform/UinputKeyboard.h"
#include "platform/VirtualKeyboard.h"

#include <QTemporaryFile>
#include <QTest>

#include <linux/input.h>

class TstUinputKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodesEachStepAsKeyAndReport_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<quint64>("modifiers");
        QTest::addColumn<QList<int>>("codes");  // in order
        QTest::addColumn<QList<int>>("values"); // 1 down, 0 up
        QTest::newRow("Ctrl+V") << int(KeyTable::V) << quint64(KeyTable::Control)
                                << QList<int>{KEY_LEFTCTRL, KEY_V, KEY_V, KEY_LEFTCTRL} << QList<int>{1, 1, 0, 0};
        // Modifiers go down first and come up last, in reverse order, around the key. Ctrl+Maj+V
        // gives six steps: Ctrl down, Shift down, V down, V up, Shift up, Ctrl up.
        QTest::newRow("Ctrl+Maj+V") << int(KeyTable::V) << quint64(KeyTable::Control | KeyTable::Shift)
                                    << QList<int>{KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V, KEY_V, KEY_LEFTSHIFT, KEY_LEFTCTRL}
                                    << QList<int>{1, 1, 1, 0, 0, 0};
        QTest::newRow("Maj+Inser") << int(KeyTable::Insert) << quint64(KeyTable::Shift)
                                   << QList<int>{KEY_LEFTSHIFT, KEY_INSERT, KEY_INSERT, KEY_LEFTSHIFT}
                                   << QList<int>{1, 1, 0, 0};
        QTest::newRow("Ctrl+C") << int(KeyTable::C) << quint64(KeyTable::Control)
                                << QList<int>{KEY_LEFTCTRL, KEY_C, KEY_C, KEY_LEFTCTRL} << QList<int>{1, 1, 0, 0};
        QTest::newRow("Espace") << int(KeyTable::Space) << quint64(0) << QList<int>{KEY_SPACE, KEY_SPACE}
                                << QList<int>{1, 0};
        QTest::newRow("Maj+Gauche") << int(KeyTable::Left) << quint64(KeyTable::Shift)
                                    << QList<int>{KEY_LEFTSHIFT, KEY_LEFT, KEY_LEFT, KEY_LEFTSHIFT}
                                    << QList<int>{1, 1, 0, 0};
        QTest::newRow("Fin") << int(KeyTable::End) << quint64(0) << QList<int>{KEY_END, KEY_END} << QList<int>{1, 0};
        QTest::newRow("Droite") << int(KeyTable::Right) << quint64(0) << QList<int>{KEY_RIGHT, KEY_RIGHT}
                                << QList<int>{1, 0};
        // R has no code, so the combination gives no steps at all, not even for its Control
        // modifier.
        QTest::newRow("a key without a code") << int(KeyTable::R) << quint64(KeyTable::Control) << QList<int>{}
                                              << QList<int>{};
    }

    void encodesEachStepAsKeyAndReport()
    {
        QFETCH(int, key);
        QFETCH(quint64, modifiers);
        QFETCH(QList<int>, codes);
        QFETCH(QList<int>, values);

        QTemporaryFile file;
        QVERIFY(file.open());
        // The step count is checked before anything is written, so a missing step fails here
        // rather than as a short read.
        const QList<KeySteps::Step> steps = KeySteps::combination(quint16(key), modifiers);
        QCOMPARE(steps.size(), codes.size());
        // writeEvents takes a plain file descriptor, so a regular file receives the same writes a
        // device would.
        QVERIFY(UinputKeyboard::writeEvents(file.handle(), steps));
        file.flush();
        // Rewind so the read starts from the first record written.
        file.seek(0);
        const QByteArray bytes = file.readAll();
        // Each step becomes two records, the key event and then a report, so four steps give eight
        // input_event structs.
        QCOMPARE(bytes.size(), qsizetype(codes.size() * 2 * sizeof(input_event)));
        const auto *events = reinterpret_cast<const input_event *>(bytes.constData());
        for (int i = 0; i < codes.size(); ++i) {
            // Even-numbered records carry the key code and value; each odd-numbered one is the
            // SYN_REPORT that closes the key before it.
            const input_event &k = events[2 * i];
            const input_event &sync = events[2 * i + 1];
            QCOMPARE(int(k.type), EV_KEY);
            QCOMPARE(int(k.code), codes[i]);
            QCOMPARE(int(k.value), values[i]);
            QCOMPARE(int(sync.type), EV_SYN);
            QCOMPARE(int(sync.code), SYN_REPORT);
        }
    }

    // The compositor's virtual keyboard types only the keys its own keymap names.
    void everyPostedCodeIsInTheVirtualKeymap_data()
    {
        // There is one row per code, named by its number, so a failure shows exactly which code is
        // missing.
        QTest::addColumn<int>("code");
        for (quint16 code : KeySteps::allCodes())
            QTest::newRow(QByteArray::number(code).constData()) << int(code);
    }
    void everyPostedCodeIsInTheVirtualKeymap()
    {
        QFETCH(int, code);
        const QByteArray keymap = VirtualKeyboard::keymap();
        // XKB keycodes are the kernel codes plus 8, so code 30 is looked up as the text "> = 38;"
        // followed by a newline. at must be past position 0, because the name's '<' comes before
        // it.
        const qsizetype at = keymap.indexOf(QByteArray("> = " + QByteArray::number(code + 8) + ";\n"));
        QVERIFY(at > 0);
        // The name runs from the last '<' before at up to and including the '>' at at, so it keeps
        // its angle brackets.
        const QByteArray name = keymap.mid(keymap.lastIndexOf('<', at), at - keymap.lastIndexOf('<', at) + 1);
        // A keycode line alone is not enough: the symbols must also hold a "key <name> { " block
        // for that name.
        QVERIFY2(keymap.contains(QByteArray("key " + name + " { ")), name.constData());
    }
};

QTEST_GUILESS_MAIN(TstUinputKeys)
#include "tst_uinputkeys.moc"
