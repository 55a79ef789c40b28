#include "platform/CompositorAdvice.h"

#include <QMap>
#include <QTest>

using namespace Qt::StringLiterals;
using Environment = QMap<QString, QString>;

// The lines the user pastes into their compositor's configuration, and how the
// program tells which compositor that is.
class TestCompositorAdvice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recognise_data()
    {
        QTest::addColumn<Environment>("environment");
        QTest::addColumn<bool>("riverControl");
        QTest::addColumn<QString>("compositor");
        // sway sets no XDG_CURRENT_DESKTOP.
        QTest::newRow("sway by its socket") << Environment{{u"SWAYSOCK"_s, u"/run/user/1000/sway-ipc.sock"_s}}
                                           << false << u"sway"_s;
        QTest::newRow("Hyprland by its signature")
            << Environment{{u"HYPRLAND_INSTANCE_SIGNATURE"_s, u"abc"_s}, {u"XDG_CURRENT_DESKTOP"_s, u"Hyprland"_s}}
            << false << u"hyprland"_s;
        QTest::newRow("Wayfire") << Environment{{u"WAYFIRE_SOCKET"_s, u"/tmp/wayfire-1"_s}} << false << u"wayfire"_s;
        QTest::newRow("river by its protocol") << Environment{} << true << u"river"_s;
        QTest::newRow("GNOME behind the distribution's name")
            << Environment{{u"XDG_CURRENT_DESKTOP"_s, u"ubuntu:GNOME"_s}} << false << u"gnome"_s;
        QTest::newRow("KDE") << Environment{{u"XDG_CURRENT_DESKTOP"_s, u"KDE"_s}} << false << u"kde"_s;
        QTest::newRow("other desktop by name") << Environment{{u"XDG_CURRENT_DESKTOP"_s, u"labwc:wlroots"_s}}
                                              << false << u"labwc"_s;
        QTest::newRow("nothing tells") << Environment{} << false << QString();
    }

    void recognise()
    {
        QFETCH(Environment, environment);
        QFETCH(bool, riverControl);
        QFETCH(QString, compositor);
        const auto env = [&](const char *name) { return environment.value(QString::fromLatin1(name)); };
        QCOMPARE(CompositorAdvice::recognise(env, riverControl), compositor);
    }

    void shellWord_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("word");
        QTest::newRow("plain") << u"/usr/bin/ombry-voice"_s << u"/usr/bin/ombry-voice"_s;
        QTest::newRow("space") << u"/home/léa/Ombry Voice/build/ombry-voice"_s
                               << u"'/home/léa/Ombry Voice/build/ombry-voice'"_s;
        QTest::newRow("single quote") << u"/home/o'neil/ombry-voice"_s << u"'/home/o'\\''neil/ombry-voice'"_s;
    }

    void shellWord()
    {
        QFETCH(QString, path);
        QFETCH(QString, word);
        QCOMPARE(CompositorAdvice::shellWord(path), word);
    }

    // Every action the program has, bound in each compositor's own notation.
    void bindingLines_data()
    {
        QTest::addColumn<QString>("compositor");
        QTest::addColumn<QStringList>("lines");
        const QString run = u"'/opt/Ombry Voice/ombry-voice' --action "_s;
        QTest::newRow("sway") << u"sway"_s
                              << QStringList{u"bindsym --no-repeat Control_R exec "_s + run + u"dictee-debut"_s,
                                             u"bindsym --release Control_R exec "_s + run + u"dictee-fin"_s,
                                             u"bindsym Ctrl+Mod1+c exec "_s + run + u"corriger"_s,
                                             u"bindsym Ctrl+Mod1+t exec "_s + run + u"traduire"_s,
                                             u"bindsym Ctrl+Mod1+r exec "_s + run + u"lire"_s,
                                             u"bindsym Ctrl+Mod1+v exec "_s + run + u"recoller"_s};
        QTest::newRow("Hyprland") << u"hyprland"_s
                                  << QStringList{u"bind = , Control_R, exec, "_s + run + u"dictee-debut"_s,
                                                 u"bindr = , Control_R, exec, "_s + run + u"dictee-fin"_s,
                                                 u"bind = CTRL ALT, c, exec, "_s + run + u"corriger"_s,
                                                 u"bind = CTRL ALT, t, exec, "_s + run + u"traduire"_s,
                                                 u"bind = CTRL ALT, r, exec, "_s + run + u"lire"_s,
                                                 u"bind = CTRL ALT, v, exec, "_s + run + u"recoller"_s};
        QTest::newRow("river") << u"river"_s
                               << QStringList{u"riverctl map normal None Control_R spawn \""_s + run + u"dictee-debut\""_s,
                                              u"riverctl map -release normal None Control_R spawn \""_s + run + u"dictee-fin\""_s,
                                              u"riverctl map normal Control+Alt c spawn \""_s + run + u"corriger\""_s,
                                              u"riverctl map normal Control+Alt t spawn \""_s + run + u"traduire\""_s,
                                              u"riverctl map normal Control+Alt r spawn \""_s + run + u"lire\""_s,
                                              u"riverctl map normal Control+Alt v spawn \""_s + run + u"recoller\""_s};
        QTest::newRow("GNOME: no lines") << u"gnome"_s << QStringList{};
    }

    void bindingLines()
    {
        QFETCH(QString, compositor);
        QFETCH(QStringList, lines);
        QCOMPARE(CompositorAdvice::bindingLines(compositor, u"/opt/Ombry Voice/ombry-voice"_s, u"Control_R"_s), lines);
    }

    // Escape is the compositor's only while a recording runs.
    void escapeCommands_data()
    {
        QTest::addColumn<QString>("compositor");
        QTest::addColumn<QStringList>("bind");
        QTest::addColumn<QStringList>("unbind");
        QTest::newRow("sway") << u"sway"_s
                              << QStringList{u"swaymsg"_s, u"bindsym Escape exec /usr/bin/ombry-voice --action annuler"_s}
                              << QStringList{u"swaymsg"_s, u"unbindsym Escape"_s};
        QTest::newRow("Hyprland")
            << u"hyprland"_s
            << QStringList{u"hyprctl"_s, u"keyword"_s, u"bind"_s, u", Escape, exec, /usr/bin/ombry-voice --action annuler"_s}
            << QStringList{u"hyprctl"_s, u"keyword"_s, u"unbind"_s, u", Escape"_s};
        QTest::newRow("river") << u"river"_s
                               << QStringList{u"riverctl"_s, u"map"_s, u"normal"_s, u"None"_s, u"Escape"_s, u"spawn"_s,
                                              u"/usr/bin/ombry-voice --action annuler"_s}
                               << QStringList{u"riverctl"_s, u"unmap"_s, u"normal"_s, u"None"_s, u"Escape"_s};
        QTest::newRow("GNOME: nothing") << u"gnome"_s << QStringList{} << QStringList{};
    }

    void escapeCommands()
    {
        QFETCH(QString, compositor);
        QFETCH(QStringList, bind);
        QFETCH(QStringList, unbind);
        const CompositorAdvice::EscapeCommands commands =
            CompositorAdvice::escapeCommands(compositor, u"/usr/bin/ombry-voice"_s);
        QCOMPARE(commands.bind, bind);
        QCOMPARE(commands.unbind, unbind);
    }

    // A user's own Escape on sway: ours replaces it only while recording and
    // theirs is bound again after, as written; where that cannot be done
    // exactly, Escape is left to them and the journal says so.
    void escapeBesideUsersBinding_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<bool>("bound");
        QTest::addColumn<QString>("unbind"); // swaymsg's argument
        QTest::addColumn<bool>("noted");
        const QString ours = u"unbindsym Escape"_s;
        const QString debian = u"set $mod Mod4\nbindsym $mod+Return exec $term\n"
                               "mode \"resize\" {\n    bindsym Left resize shrink width 10px\n"
                               "    bindsym Escape mode \"default\"\n}\nbindsym $mod+r mode \"resize\"\n"_s;
        QTest::newRow("Debian's: Escape in the resize mode only") << debian << true << ours << false;
        QTest::newRow("no configuration read") << QString() << true << ours << false;
        QTest::newRow("plain Escape") << debian + u"bindsym Escape exec makoctl dismiss\n"_s << true
                                      << u"bindsym Escape exec makoctl dismiss"_s << true;
        QTest::newRow("flags and key kept as written")
            << u"bindsym --to-code --no-repeat escape exec makoctl dismiss\n"_s << true
            << u"bindsym --to-code --no-repeat escape exec makoctl dismiss"_s << true;
        QTest::newRow("in a default mode block") << u"mode \"default\" {\n  bindsym Escape kill\n}\n"_s << true
                                                 << u"bindsym Escape kill"_s << true;
        QTest::newRow("in a bindsym block")
            << u"bindsym --to-code {\n    $mod+q kill\n    Escape exec swaync-client -C\n}\n"_s << true
            << u"bindsym --to-code Escape exec swaync-client -C"_s << true;
        QTest::newRow("continued on the next line") << u"bindsym Escape \\\n    exec makoctl dismiss\n"_s << true
                                                    << u"bindsym Escape exec makoctl dismiss"_s << true;
        QTest::newRow("the later of two") << u"bindsym Escape exec a\nbindsym Escape exec b\n"_s << true
                                          << u"bindsym Escape exec b"_s << true;
        QTest::newRow("quoted comma kept") << u"bindsym Escape exec \"notify-send 'a, b'\"\n"_s << true
                                           << u"bindsym Escape exec \"notify-send 'a, b'\""_s << true;
        QTest::newRow("with a modifier: not in the way") << u"bindsym $mod+Escape exec swaylock\n"_s << true << ours
                                                         << false;
        QTest::newRow("on release: a binding apart") << u"bindsym --release Escape exec a\n"_s << true << ours << false;
        QTest::newRow("commented out") << u"# bindsym Escape exec a\n"_s << true << ours << false;
        QTest::newRow("a bar's binding") << u"bar {\n    bindsym Escape exec a\n}\n"_s << true << ours << false;
        QTest::newRow("by key code: left alone") << u"bindcode 9 exec makoctl dismiss\n"_s << false << QString()
                                                 << true;
        QTest::newRow("two commands the IPC would split: left alone")
            << u"bindsym Escape mode default, exec makoctl dismiss\n"_s << false << QString() << true;
    }

    void escapeBesideUsersBinding()
    {
        QFETCH(QString, config);
        QFETCH(bool, bound);
        QFETCH(QString, unbind);
        QFETCH(bool, noted);
        const CompositorAdvice::EscapeCommands commands =
            CompositorAdvice::escapeCommands(u"sway"_s, u"/usr/bin/ombry-voice"_s, config);
        QCOMPARE(commands.bind.isEmpty(), !bound);
        if (bound)
            QCOMPARE(commands.bind.last(), u"bindsym Escape exec /usr/bin/ombry-voice --action annuler"_s);
        QCOMPARE(commands.unbind.isEmpty() ? QString() : commands.unbind.last(), unbind);
        QCOMPARE(!commands.note.isEmpty(), noted);
    }
};

QTEST_GUILESS_MAIN(TestCompositorAdvice)
#include "tst_compositoradvice.moc"
