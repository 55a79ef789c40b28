/*
 * Writes desktop entries into two data folders, a home one under TestEnv::home() and a system one
 * made the only XDG_DATA_DIRS entry, then rebuilds FrontmostApp's index once. The rows check which
 * entry resolveDesktopEntry picks from an explicit id, a window instance and a window class. They
 * cover a home copy shadowing a system one, StartupWMClass, reverse-domain ids, subfolder ids,
 * localized names and matching by the program named in Exec. Hidden entries, unknown names, a
 * script interpreter and all-empty input must give no entry.
 */
#include "platform/FrontmostApp.h"
#include "support/TestEnv.h"

#include <QDir>

// How a window's application is named: the desktop-file index.
class TestDesktopIndex : public QObject
{
    Q_OBJECT

    QString dataHome_;
    // The only folder placed in XDG_DATA_DIRS, so entries installed on the machine cannot match.
    QString dataDir_;

    void write(const QString &folder, const QString &relative, const QString &content)
    {
        // Every entry goes under an applications folder, and relative may hold a subfolder, which
        // mkpath creates first.
        const QString path = folder + QStringLiteral("/applications/") + relative;
        QDir().mkpath(QFileInfo(path).path());
        // QVERIFY only leaves this helper, so a failed write is recorded as a failure while
        // initTestCase goes on writing the rest.
        QVERIFY(TestEnv::writeFile(path, content.toUtf8()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        dataHome_ = TestEnv::home() + QStringLiteral("/.local/share");
        dataDir_ = TestEnv::home() + QStringLiteral("/system");
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dataDir_));
        write(dataHome_, QStringLiteral("org.example.Notes.desktop"),
              QStringLiteral("[Desktop Entry]\nName=Notes\nName[fr]=Bloc-notes\nIcon=notes\n"));
        write(dataHome_, QStringLiteral("writer.desktop"),
              QStringLiteral("[Desktop Entry]\nName=Writer\nName[de]=Schreiber\nStartupWMClass=libreoffice-writer\n"
                             "Icon=writer\n[Desktop Action New]\nName=Nouveau\n"));
        // Hidden here must hide the system file with the same name as well, as
        // hiddenOrUnknownGivesNothing checks.
        write(dataHome_, QStringLiteral("gone.desktop"), QStringLiteral("[Desktop Entry]\nName=Gone\nHidden=true\n"));
        write(dataDir_, QStringLiteral("gone.desktop"), QStringLiteral("[Desktop Entry]\nName=System Gone\n"));
        write(dataDir_, QStringLiteral("firefox-esr.desktop"), QStringLiteral("[Desktop Entry]\nName=Firefox ESR\n"));
        // Same file name as the home copy, and the rows expect the home copy's name rather than
        // this one.
        write(dataDir_, QStringLiteral("org.example.Notes.desktop"), QStringLiteral("[Desktop Entry]\nName=Old Notes\n"));
        // A file in a subfolder gets an id joined with '-', kde-konsole here.
        write(dataDir_, QStringLiteral("kde/konsole.desktop"),
              QStringLiteral("[Desktop Entry]\nName=Konsole\nName[fr_FR]=Console\n"));
        // The program in Exec differs from the file id, and the %U field code after it must not
        // matter.
        write(dataDir_, QStringLiteral("org.gnome.TextEditor.desktop"),
              QStringLiteral("[Desktop Entry]\nName=Text Editor\nName[fr]=Éditeur de texte\n"
                             "Exec=gnome-text-editor %U\n"));
        // Exec runs an interpreter, which must not be taken as the application's name.
        write(dataDir_, QStringLiteral("org.example.Tool.desktop"),
              QStringLiteral("[Desktop Entry]\nName=Tool\nExec=python3 /opt/tool/tool.py\n"));
        // The env wrapper, the variable assignment and the folder path must be passed over to
        // reach padtool.
        write(dataDir_, QStringLiteral("org.example.Pad.desktop"),
              QStringLiteral("[Desktop Entry]\nName=Pad\nExec=env GDK_BACKEND=wayland /opt/pad/bin/padtool\n"));
        // Runs after every file is written and the environment is set, so the index sees all of
        // them.
        FrontmostApp::reloadDesktopIndex();
    }

    void resolve_data()
    {
        QTest::addColumn<QString>("explicitId");
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("wmClass");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");

        QTest::newRow("explicit id, French name, home folder wins")
            << "org.example.Notes" << "notes" << "Notes" << "org.example.Notes" << "Bloc-notes";
        // The .desktop suffix is stripped before the id is looked up.
        QTest::newRow("explicit id with suffix") << "org.example.Notes.desktop" << "" << "" << "org.example.Notes"
                                                 << "Bloc-notes";
        // The instance matches no file, the class matches StartupWMClass, and the Name in the
        // action group must not replace the entry's own.
        QTest::newRow("StartupWMClass, other groups ignored")
            << "" << "libreoffice" << "libreoffice-writer" << "writer" << "Writer";
        QTest::newRow("class names the file") << "" << "Navigator" << "firefox-esr" << "firefox-esr" << "Firefox ESR";
        // The class matches the last dot-separated part of org.example.Notes.
        QTest::newRow("last part of a reverse-domain id") << "" << "notes" << "Notes" << "org.example.Notes"
                                                          << "Bloc-notes";
        // Only a regional fr_FR name is present, and the row expects it.
        QTest::newRow("subfolder id, regional French name") << "" << "konsole" << "kde-konsole" << "kde-konsole"
                                                            << "Console";
        QTest::newRow("entry named otherwise than its program")
            << "" << "gnome-text-editor" << "gnome-text-editor" << "org.gnome.TextEditor" << "Éditeur de texte";
        QTest::newRow("program behind env and a path") << "" << "padtool" << "padtool" << "org.example.Pad" << "Pad";
        // An id with no file does not stop the class from being tried.
        QTest::newRow("unknown explicit id falls through") << "org.nowhere.App" << "" << "firefox-esr" << "firefox-esr"
                                                           << "Firefox ESR";
    }

    void resolve()
    {
        QFETCH(QString, explicitId);
        QFETCH(QString, instance);
        QFETCH(QString, wmClass);
        QFETCH(QString, id);
        QFETCH(QString, name);
        const auto entry = FrontmostApp::resolveDesktopEntry(explicitId, instance, wmClass);
        // Checked before the entry is dereferenced below.
        QVERIFY(entry);
        QCOMPARE(entry->id, id);
        QCOMPARE(entry->name, name);
    }

    void hiddenOrUnknownGivesNothing()
    {
        QVERIFY(!FrontmostApp::resolveDesktopEntry({}, QStringLiteral("gone"), QStringLiteral("Gone")));
        QVERIFY(!FrontmostApp::resolveDesktopEntry({}, QStringLiteral("xterm"), QStringLiteral("XTerm")));
        // A script's interpreter names no application.
        QVERIFY(!FrontmostApp::resolveDesktopEntry({}, QStringLiteral("python3"), QStringLiteral("python3")));
        QVERIFY(!FrontmostApp::resolveDesktopEntry({}, {}, {}));
    }

    void ownIdentity()
    {
        QCOMPARE(FrontmostApp::ownBundleId(), QStringLiteral("com.corvanel.ombryvoice"));
    }
};

OMBRY_TEST_MAIN(TestDesktopIndex)
#include "tst_desktopindex.moc"
