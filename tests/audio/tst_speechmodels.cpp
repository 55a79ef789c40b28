/*
 * Checks how SpeechModels reads whisper.cpp's models table out of README text, which upper size
 * bound it derives from a rounded size, its built-in catalog, and how it writes a size in French
 * units. Each data slot adds QTest rows, and the slot of the same name fetches them column by
 * column, so a new case needs only a new row.
 */
#include "audio/SpeechModels.h"
#include "support/TestEnv.h"

using namespace Qt::StringLiterals;

// whisper.cpp's models table, read as its README writes it, and the sizes shown.
class TestSpeechModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row holds one README line and what parseTable should return for it. An empty id means
    // the line must give no row at all.
    void parsesTheTable_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("id");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QByteArray>("sha1");

        QTest::newRow("small") << QByteArray("| small               | 466 MiB | `55356645c2b361a969dfd0ef2c5a50d530afd8d5` |")
                               << u"small"_s << qint64(466) * 1048576
                               << QByteArray("55356645c2b361a969dfd0ef2c5a50d530afd8d5");
        // 1.5 GiB is 1.5 × 1073741824 = 1610612736 bytes, so a size can carry a fraction.
        QTest::newRow("gibibytes with a point")
            << QByteArray("| large-v3-turbo      | 1.5 GiB | `4af2b29d7ec73d781377bfd1758ca957a807e941` |")
            << u"large-v3-turbo"_s << qint64(1610612736) << QByteArray("4af2b29d7ec73d781377bfd1758ca957a807e941");
        // The hash must come back in lower case, whatever case the table uses.
        QTest::newRow("upper case, no backticks, no padding")
            << QByteArray("|tiny|75 MiB|BD577A113A864445D4C299885E0CB97D4BA92B5F|") << u"tiny"_s
            << qint64(75) * 1048576 << QByteArray("bd577a113a864445d4c299885e0cb97d4ba92b5f");
        QTest::newRow("kibibytes") << QByteArray("| x | 1 KiB | `0123456789abcdef0123456789abcdef01234567` |")
                                   << u"x"_s << qint64(1024) << QByteArray("0123456789abcdef0123456789abcdef01234567");
        QTest::newRow("header") << QByteArray("| Model               | Disk    | SHA                                        |")
                                << QString() << qint64(0) << QByteArray();
        QTest::newRow("separator") << QByteArray("| ------------------- | ------- | ------------------------------------------ |")
                                   << QString() << qint64(0) << QByteArray();
        // This hash has thirty-nine hex digits; a hash needs exactly forty to count.
        QTest::newRow("short hash") << QByteArray("| small | 466 MiB | `55356645c2b361a969dfd0ef2c5a50d530afd8d` |")
                                    << QString() << qint64(0) << QByteArray();
        QTest::newRow("size without unit") << QByteArray("| small | 466 | `55356645c2b361a969dfd0ef2c5a50d530afd8d5` |")
                                           << QString() << qint64(0) << QByteArray();
        QTest::newRow("prose") << QByteArray("Models are multilingual unless the model name includes `.en`.")
                               << QString() << qint64(0) << QByteArray();
    }

    void parsesTheTable()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, id);
        QFETCH(qint64, bytes);
        QFETCH(QByteArray, sha1);
        // Between other lines of the README, with Windows line ends.
        const QByteArray text = "## Available models\r\n\r\n" + line + "\r\nMore text\r\n";
        const QList<SpeechModels::TableRow> rows = SpeechModels::parseTable(text);
        if (id.isEmpty()) {
            QVERIFY(rows.isEmpty());
            return;
        }
        // Exactly one row is expected, because the heading and the prose give none.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().id, id);
        QCOMPARE(rows.first().bytes, bytes);
        QCOMPARE(rows.first().sha1, sha1);
    }

    // The table's sizes are rounded: the largest file each can stand for is
    // half its last digit more, and no more.
    void sizeBound_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("most");
        // Half of the last digit of 466 MiB is half a MiB, which is 524288 bytes.
        QTest::newRow("mebibytes") << u"466 MiB"_s << qint64(466) * 1048576 << qint64(466) * 1048576 + 524288;
        // 547 × 1048576 = 573571072, and adding 524288 gives 574095360.
        QTest::newRow("large-v3-turbo-q5_0") << u"547 MiB"_s << qint64(547) * 1048576 << qint64(574095360);
        // The last digit is a tenth of a GiB, so the margin is 0.05 GiB, or 53687091 bytes:
        // 1610612736 + 53687091 = 1664299827.
        QTest::newRow("a decimal") << u"1.5 GiB"_s << qint64(1610612736) << qint64(1664299827);
        QTest::newRow("kibibytes") << u"1 KiB"_s << qint64(1024) << qint64(1536);
        // Text that is not a size gives 0 for both the size and the bound.
        QTest::newRow("none") << u"beaucoup"_s << qint64(0) << qint64(0);
    }

    void sizeBound()
    {
        QFETCH(QString, size);
        QFETCH(qint64, bytes);
        QFETCH(qint64, most);
        // The bound starts at 0, so the "none" row expects nothing larger to come back through the
        // pointer.
        qint64 bound = 0;
        QCOMPARE(SpeechModels::parseSize(size, &bound), bytes);
        QCOMPARE(bound, most);
    }

    // Without a table of the environment, the offered models carry whisper.cpp's figures.
    void catalogHasTheTableFigures()
    {
        // The catalog can be replaced from this variable, so the test holds only when the variable
        // is unset or empty.
        QVERIFY(qEnvironmentVariableIsEmpty("OMBRY_WHISPER_MODELS_TABLE"));
        const QList<SpeechModels::Model> &models = SpeechModels::catalog();
        QCOMPARE(models.size(), 2);
        for (const SpeechModels::Model &m : models) {
            // Forty characters is the length of a SHA-1 hash written in hex.
            QCOMPARE(m.sha1.size(), 40);
            QVERIFY(m.bytes > 400 * 1048576);
        }
        // find returns the entry with the matching id, and that entry carries both the table size
        // and the upper bound derived from it.
        QCOMPARE(SpeechModels::find(u"large-v3-turbo-q5_0"_s).bytes, qint64(547) * 1048576);
        QCOMPARE(SpeechModels::find(u"large-v3-turbo-q5_0"_s).most, qint64(574095360));
        // An unknown id falls back to the "small" entry instead of giving an empty model.
        QCOMPARE(SpeechModels::find(u"inconnu"_s).id, u"small"_s);
    }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Sizes are written with French units (Mo, Go, ko) and a decimal comma.
        QTest::newRow("small") << qint64(466) * 1048576 << u"466 Mo"_s;
        // 487601967 / 1048576 ≈ 465.02, so a real file is shown as 465 Mo while the table says
        // 466.
        QTest::newRow("real small file") << qint64(487601967) << u"465 Mo"_s;
        QTest::newRow("gigabytes") << qint64(1610612736) << u"1,5 Go"_s;
        QTest::newRow("under a megabyte") << qint64(300 * 1024) << u"300 ko"_s;
        // A single byte is shown as 1 ko, not 0.
        QTest::newRow("a byte") << qint64(1) << u"1 ko"_s;
    }

    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(SpeechModels::sizeText(bytes), text);
    }
};

OMBRY_TEST_MAIN(TestSpeechModels)
#include "tst_speechmodels.moc"
