/*
 * Tests of CompositorAdvice, which turns the running session into configuration the user can
 * paste. It names the compositor from environment values and a river protocol flag, quotes the
 * program path as one shell word, and writes key bindings in each compositor's notation. It also
 * builds the commands that bind Escape to the cancel action during a recording and unbind it
 * after. It reads and expands sway's configuration to find what the user binds already and where
 * new lines belong. File and environment access go through a CompositorAdvice::Files of three
 * callables, which the tests fill from in-memory maps.
 */
#include "platform/CompositorAdvice.h"

#include <QMap>
#include <QProcess>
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
        // environment is the fake set of variables the lookup answers from; riverControl says
        // river's control protocol is present.
        QTest::addColumn<Environment>("environment");
        QTest::addColumn<bool>("riverControl");
        QTest::addColumn<QString>("compositor");
        // sway sets no XDG_CURRENT_DESKTOP.
        QTest::newRow("sway by its socket") << Environment{{u"SWAYSOCK"_s, u"/run/user/1000/sway-ipc.sock"_s}}
                                           << false << u"sway"_s;
        // The instance signature names it, the desktop name agreeing.
        QTest::newRow("Hyprland by its signature")
            << Environment{{u"HYPRLAND_INSTANCE_SIGNATURE"_s, u"abc"_s}, {u"XDG_CURRENT_DESKTOP"_s, u"Hyprland"_s}}
            << false << u"hyprland"_s;
        QTest::newRow("Wayfire") << Environment{{u"WAYFIRE_SOCKET"_s, u"/tmp/wayfire-1"_s}} << false << u"wayfire"_s;
        // No variable at all: the river flag alone names it.
        QTest::newRow("river by its protocol") << Environment{} << true << u"river"_s;
        // A colon-separated desktop list; the known name is found as its second entry and given in
        // lower case.
        QTest::newRow("GNOME behind the distribution's name")
            << Environment{{u"XDG_CURRENT_DESKTOP"_s, u"ubuntu:GNOME"_s}} << false << u"gnome"_s;
        // A known desktop name comes out in lower case.
        QTest::newRow("KDE") << Environment{{u"XDG_CURRENT_DESKTOP"_s, u"KDE"_s}} << false << u"kde"_s;
        // An unknown desktop yields the first entry of the list, the part before the colon.
        QTest::newRow("other desktop by name") << Environment{{u"XDG_CURRENT_DESKTOP"_s, u"labwc:wlroots"_s}}
                                              << false << u"labwc"_s;
        // Nothing known gives an empty string.
        QTest::newRow("nothing tells") << Environment{} << false << QString();
    }

    void recognise()
    {
        QFETCH(Environment, environment);
        QFETCH(bool, riverControl);
        QFETCH(QString, compositor);
        // Adapts the map to the lookup by C string that recognise takes; an absent name gives an
        // empty QString.
        const auto env = [&](const char *name) { return environment.value(QString::fromLatin1(name)); };
        QCOMPARE(CompositorAdvice::recognise(env, riverControl), compositor);
    }

    void shellWord_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("word");
        // A plain path comes back as it is, unquoted.
        QTest::newRow("plain") << u"/usr/bin/ombry-voice"_s << u"/usr/bin/ombry-voice"_s;
        // A space makes the whole path one single-quoted word; non-ASCII letters are kept as they
        // are.
        QTest::newRow("space") << u"/home/léa/Ombry Voice/build/ombry-voice"_s
                               << u"'/home/léa/Ombry Voice/build/ombry-voice'"_s;
        // A single quote cannot stand inside single quotes: the word closes, adds a
        // backslash-escaped quote and opens again.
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
        // The path comes out single-quoted by shellWord because of its space, followed by the
        // action flag every line shares.
        const QString run = u"'/opt/Ombry Voice/ombry-voice' --action "_s;
        // Pressing the chosen key starts, releasing it ends, and four Ctrl+Alt letters run the
        // other actions; --no-repeat keeps a held key from starting again.
        QTest::newRow("sway") << u"sway"_s
                              << QStringList{u"bindsym --no-repeat Control_R exec "_s + run + u"dictee-debut"_s,
                                             u"bindsym --release Control_R exec "_s + run + u"dictee-fin"_s,
                                             u"bindsym Ctrl+Mod1+c exec "_s + run + u"corriger"_s,
                                             u"bindsym Ctrl+Mod1+t exec "_s + run + u"traduire"_s,
                                             u"bindsym Ctrl+Mod1+r exec "_s + run + u"lire"_s,
                                             u"bindsym Ctrl+Mod1+v exec "_s + run + u"recoller"_s};
        // bindr is Hyprland's binding on release; the modifiers sit in the first field, empty for
        // the bare key.
        QTest::newRow("Hyprland") << u"hyprland"_s
                                  << QStringList{u"bind = , Control_R, exec, "_s + run + u"dictee-debut"_s,
                                                 u"bindr = , Control_R, exec, "_s + run + u"dictee-fin"_s,
                                                 u"bind = CTRL ALT, c, exec, "_s + run + u"corriger"_s,
                                                 u"bind = CTRL ALT, t, exec, "_s + run + u"traduire"_s,
                                                 u"bind = CTRL ALT, r, exec, "_s + run + u"lire"_s,
                                                 u"bind = CTRL ALT, v, exec, "_s + run + u"recoller"_s};
        // river's spawn takes the command as one argument, so it is wrapped in double quotes
        // around the already single-quoted path.
        QTest::newRow("river") << u"river"_s
                               << QStringList{u"riverctl map normal None Control_R spawn \""_s + run + u"dictee-debut\""_s,
                                              u"riverctl map -release normal None Control_R spawn \""_s + run + u"dictee-fin\""_s,
                                              u"riverctl map normal Control+Alt c spawn \""_s + run + u"corriger\""_s,
                                              u"riverctl map normal Control+Alt t spawn \""_s + run + u"traduire\""_s,
                                              u"riverctl map normal Control+Alt r spawn \""_s + run + u"lire\""_s,
                                              u"riverctl map normal Control+Alt v spawn \""_s + run + u"recoller\""_s};
        // GNOME gets no lines at all.
        QTest::newRow("GNOME: no lines") << u"gnome"_s << QStringList{};
    }

    void bindingLines()
    {
        QFETCH(QString, compositor);
        QFETCH(QStringList, lines);
        // The key is passed as Control_R, the name every expected line shows.
        QCOMPARE(CompositorAdvice::bindingLines(compositor, u"/opt/Ombry Voice/ombry-voice"_s, u"Control_R"_s), lines);
    }

    // Escape is the compositor's only while a recording runs, alone and with
    // whatever is held with it; a set the user binds already is theirs, since
    // freeing ours would remove it.
    void escapeCommands_data()
    {
        QTest::addColumn<QString>("compositor");
        QTest::addColumn<QString>("bound"); // what the compositor says the user binds
        QTest::addColumn<QStringList>("sets"); // among the modifier sets bound
        QTest::addColumn<QStringList>("left"); // and not bound
        const QString cancel = u"/usr/bin/ombry-voice --action annuler"_s;
        // An empty bind list: all 32 modifier sets are ours, the empty set for Escape alone
        // included.
        QTest::newRow("Hyprland, nothing of the user's")
            << u"hyprland"_s << u"[]"_s << QStringList{u""_s, u"CTRL"_s, u"SHIFT CTRL"_s, u"CTRL ALT SUPER"_s, u"MOD5"_s}
            << QStringList{};
        // Trace: modmask 0 on Escape keeps the bare key for the user; the modmask 64 entry,
        // matched by key code with no key name, keeps SUPER. The modmask 4 entry runs the cancel
        // action itself, so CTRL stays ours, and the Return binding is no Escape.
        QTest::newRow("Hyprland, the user's Escape and Super+Escape, ours of an earlier run")
            << u"hyprland"_s
            << u"[{\"modmask\":0,\"key\":\"Escape\",\"keycode\":0,\"dispatcher\":\"exec\",\"arg\":\"makoctl dismiss\"},"
               "{\"modmask\":64,\"key\":\"\",\"keycode\":9,\"dispatcher\":\"exec\",\"arg\":\"swaylock\"},"
               "{\"modmask\":4,\"key\":\"escape\",\"keycode\":0,\"dispatcher\":\"exec\","
               "\"arg\":\"/usr/bin/ombry-voice --action annuler\"},"
               "{\"modmask\":4,\"key\":\"Return\",\"keycode\":0,\"dispatcher\":\"exec\",\"arg\":\"kitty\"}]"_s
            << QStringList{u"CTRL"_s, u"SHIFT"_s} << QStringList{u""_s, u"SUPER"_s};
        // A binding of another key leaves all 32 sets ours; river writes the empty set as None and
        // joins modifiers with +.
        QTest::newRow("river, nothing of the user's")
            << u"river"_s << u"riverctl map normal Super Return spawn foot\n"_s
            << QStringList{u"None"_s, u"Control"_s, u"Shift+Control+Mod1+Mod4+Mod5"_s} << QStringList{};
        // Trace: the commented Control line is ignored, so Control stays ours; None Escape is the
        // user's; the repeating Super+Shift line, its key in lower case, keeps Shift+Mod4. The
        // release Mod1 line and the locked-mode line do not count, so Mod1 stays ours.
        QTest::newRow("river, the user's in the init script")
            << u"river"_s
            << u"#!/bin/sh\n# riverctl map normal Control Escape spawn x\nriverctl map normal None Escape spawn 'makoctl dismiss'\n"
               "riverctl map -repeat normal Super+Shift escape close\nriverctl map -release normal Mod1 Escape spawn y\n"
               "riverctl map locked None Escape spawn z\n"_s
            << QStringList{u"Control"_s, u"Mod1"_s, u"Shift+Mod4+Mod5"_s} << QStringList{u"None"_s, u"Shift+Mod4"_s};
    }

    void escapeCommands()
    {
        QFETCH(QString, compositor);
        QFETCH(QString, bound);
        QFETCH(QStringList, sets);
        QFETCH(QStringList, left);
        const CompositorAdvice::EscapeCommands commands =
            CompositorAdvice::escapeCommands(compositor, u"/usr/bin/ombry-voice"_s, bound);
        // The modifier sets each command names, each bind checked to cancel.
        QStringList bound_, freed;
        // Hyprland gets one hyprctl --batch call each way, its third word all the bindings joined
        // by " ; ".
        if (compositor == u"hyprland"_s) {
            QCOMPARE(commands.bind.mid(0, 2), (QStringList{u"hyprctl"_s, u"--batch"_s}));
            QCOMPARE(commands.unbind.mid(0, 2), (QStringList{u"hyprctl"_s, u"--batch"_s}));
            for (const QString &c : commands.bind.value(2).split(u" ; "_s)) {
                QVERIFY2(c.startsWith(u"keyword bind "_s) && c.endsWith(u", Escape, exec, /usr/bin/ombry-voice --action annuler"_s), qPrintable(c));
                // 13 is the length of "keyword bind ", so the first comma-separated field left is
                // the modifier set.
                bound_ << c.mid(13).section(u',', 0, 0);
            }
            for (const QString &c : commands.unbind.value(2).split(u" ; "_s)) {
                QVERIFY2(c.startsWith(u"keyword unbind "_s) && c.endsWith(u", Escape"_s), qPrintable(c));
                // 15 is the length of "keyword unbind ".
                freed << c.mid(15).section(u',', 0, 0);
            }
        } else {
            // river gets sh -c and a script; after the script come the cancel command, then the
            // modifier sets, as the shell's arguments.
            QCOMPARE(commands.bind.mid(0, 2), (QStringList{u"sh"_s, u"-c"_s}));
            QCOMPARE(commands.bind.value(3), u"/usr/bin/ombry-voice --action annuler"_s);
            bound_ = commands.bind.mid(4);
            freed = commands.unbind.mid(4);
            // The loops as a shell runs them, riverctl standing in.
            const auto run = [](const QStringList &command) {
                QProcess shell;
                QStringList args = command.mid(1);
                // args[0] is -c, so args[1] is the script itself.
                args[1] = u"riverctl() { echo \"$*\"; }; "_s + args[1];
                shell.start(command.first(), args);
                shell.waitForFinished();
                return QString::fromUtf8(shell.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            };
            const QStringList maps = run(commands.bind), unmaps = run(commands.unbind);
            // One printed map per set passed means the loop runs once for each argument.
            QCOMPARE(maps.size(), bound_.size());
            // The second line matches the second set, so the loop keeps argument order.
            QCOMPARE(maps.value(1), u"map normal "_s + bound_.value(1) + u" Escape spawn /usr/bin/ombry-voice --action annuler"_s);
            QCOMPARE(unmaps.value(1), u"unmap normal "_s + bound_.value(1) + u" Escape"_s);
        }
        // Unbinding must free exactly the sets bound, in the same order.
        QCOMPARE(freed, bound_);
        // 32 is 2 to the power of the five modifiers, the last expected set showing all five; each
        // set is either bound or left to the user.
        QCOMPARE(bound_.size() + left.size(), 32);
        for (const QString &set : sets)
            QVERIFY2(bound_.contains(set), qPrintable(set));
        for (const QString &set : left)
            QVERIFY2(!bound_.contains(set), qPrintable(set));
        // A note is expected exactly when some set had to be left to the user.
        QCOMPARE(!commands.note.isEmpty(), !left.isEmpty());
        // On GNOME no bind command is given, whatever is bound.
        QVERIFY(CompositorAdvice::escapeCommands(u"gnome"_s, u"/usr/bin/ombry-voice"_s, bound).bind.isEmpty());
    }

    // Just before binding, what the user binds is read afresh: sway's main file
    // with its includes, Hyprland's list as it answers, river's init script.
    void escapeBound_data()
    {
        // probed is the compositor's answer to its escapeProbe; files maps paths, and environment
        // names, to their text; contains is a piece the result must include.
        QTest::addColumn<QString>("compositor");
        QTest::addColumn<QByteArray>("probed");
        QTest::addColumn<Environment>("files");
        QTest::addColumn<QString>("contains");
        // sway's answer carries its configuration text, whose include is followed on disk, so the
        // included file's binding appears in the result.
        QTest::newRow("sway: a line added to an included file")
            << u"sway"_s << QByteArray("{\"config\":\"include ~/.config/sway/config.d/*\\n\"}")
            << Environment{{u"/home/a/.config/sway/config"_s, u"old"_s},
                           {u"/home/a/.config/sway/config.d/keys"_s, u"bindsym Group1+Escape exec x\n"_s}}
            << u"bindsym Group1+Escape exec x"_s;
        // Hyprland's answer is taken as it is.
        QTest::newRow("Hyprland: its answer") << u"hyprland"_s << QByteArray("[{\"key\":\"Escape\"}]") << Environment{}
                                              << u"[{\"key\":\"Escape\"}]"_s;
        // river has no probe answer; its init script is read from the home's configuration folder.
        QTest::newRow("river: the init script") << u"river"_s << QByteArray()
                                                << Environment{{u"/home/a/.config/river/init"_s, u"riverctl map normal None Escape spawn x\n"_s}}
                                                << u"riverctl map normal None Escape"_s;
        // XDG_CONFIG_HOME, when set, takes the place of the home's .config for finding the init
        // script.
        QTest::newRow("river: XDG_CONFIG_HOME elsewhere") << u"river"_s << QByteArray()
                                                         << Environment{{u"XDG_CONFIG_HOME"_s, u"/cfg"_s},
                                                                        {u"/cfg/river/init"_s, u"riverctl map normal Shift Escape spawn x\n"_s}}
                                                         << u"Shift Escape"_s;
    }

    void escapeBound()
    {
        QFETCH(QString, compositor);
        QFETCH(QByteArray, probed);
        QFETCH(Environment, files);
        QFETCH(QString, contains);
        CompositorAdvice::Files disk;
        // read answers only for paths in the map; any other path gives nullopt, as a missing file
        // would.
        disk.read = [&](const QString &path) -> std::optional<QString> {
            if (files.contains(path))
                return files.value(path);
            return std::nullopt;
        };
        // list gives the first path part under dir, so a nested file shows as its folder.
        disk.list = [&](const QString &dir) {
            QStringList names;
            for (const QString &path : files.keys())
                if (path.startsWith(dir + u'/'))
                    names << path.mid(dir.size() + 1).section(u'/', 0, 0);
            return names;
        };
        // HOME is fixed; any other variable is looked up in the same map, which is how the XDG row
        // sets it.
        disk.environment = [&](const char *name) {
            const QString key = QString::fromLatin1(name);
            return key == u"HOME"_s ? u"/home/a"_s : files.value(key);
        };
        // Every compositor but river has a probe command to ask.
        QVERIFY(!CompositorAdvice::escapeProbe(compositor).isEmpty() || compositor == u"river"_s);
        const QString bound = CompositorAdvice::escapeBound(compositor, probed, disk);
        QVERIFY2(bound.contains(contains), qPrintable(bound));
    }

    // On sway Escape is bound for each layout group, alone and with what may be
    // held with it: a binding apart from the user's plain ones, so what is
    // unbound after is exactly what was bound; the user's own group bindings
    // are left alone.
    void swayEscape_data()
    {
        // config is sway's text as read; bound are Escape keys the bind command must include,
        // notBound keys it must leave out, and noted whether a note for the user is expected.
        QTest::addColumn<QString>("config");
        QTest::addColumn<QStringList>("bound");    // among the keys bound
        QTest::addColumn<QStringList>("notBound");
        QTest::addColumn<bool>("noted");
        // A distribution's default: its only Escape binding is in the resize mode, not the default
        // one.
        const QString debian = u"set $mod Mod4\nbindsym $mod+Return exec $term\n"
                               "mode \"resize\" {\n    bindsym Left resize shrink width 10px\n"
                               "    bindsym Escape mode \"default\"\n}\nbindsym $mod+r mode \"resize\"\n"_s;
        // A sample across groups 1 to 4 and the modifiers, not the full list; sway's form writes
        // Control as Ctrl and puts the key last.
        const QStringList held{u"Group1+Escape"_s,        u"Group1+Ctrl+Escape"_s, u"Group1+Shift+Ctrl+Escape"_s,
                               u"Group2+Mod1+Escape"_s,   u"Group4+Mod4+Escape"_s, u"Group1+Mod5+Escape"_s,
                               u"Group3+Shift+Escape"_s};
        // No configuration read counts as nothing of the user's.
        QTest::newRow("no configuration read") << QString() << held << QStringList{} << false;
        QTest::newRow("Debian's") << debian << held << QStringList{} << false;
        // The user's plain Escape, with no group, is a binding apart from group ones, so every
        // group binding stays ours.
        QTest::newRow("the user's Escape, plain") << debian + u"bindsym --no-repeat Escape exec ~/esc.sh\n"_s << held
                                                  << QStringList{} << false;
        // --to-code and bindcode bindings are plain ones too and block nothing.
        QTest::newRow("the user's, by key code") << u"bindsym --to-code Escape exec a\nbindcode 9 exec b\n"_s << held
                                                 << QStringList{} << false;
        // The user's Group2+Escape is left to them, only that exact key, and a note tells the
        // user.
        QTest::newRow("a group's, as sway 1.7 writes it")
            << u"bindsym Group2+Escape exec makoctl dismiss\n"_s << QStringList{u"Group1+Escape"_s}
            << QStringList{u"Group2+Escape"_s} << true;
        // --group=3 stands for a Group3+ prefix, $mod expands to Mod4, and escape matches in any
        // case.
        QTest::newRow("a group's, later notation, a variable modifier")
            << u"set $mod Mod4\nbindsym --group=3 $mod+escape exec swaylock\n"_s << QStringList{u"Group3+Escape"_s}
            << QStringList{u"Group3+Mod4+Escape"_s} << true;
        // Inside a bindsym block, Control+Shift is read as Shift+Ctrl; Group1+Ctrl without Shift
        // remains ours.
        QTest::newRow("in a bindsym block") << u"bindsym {\n    Group1+Control+Shift+Escape exec a\n}\n"_s
                                            << QStringList{u"Group1+Ctrl+Escape"_s}
                                            << QStringList{u"Group1+Shift+Ctrl+Escape"_s} << true;
        // A release binding is a binding apart and leaves every key ours.
        QTest::newRow("on release: a binding apart") << u"bindsym --release Group1+Escape exec a\n"_s << held
                                                     << QStringList{} << false;
        // Bindings inside another mode are ignored.
        QTest::newRow("another mode's") << u"mode \"x\" {\n    bindsym Group1+Escape mode default\n}\n"_s << held
                                        << QStringList{} << false;
        QTest::newRow("commented out") << u"# bindsym Group1+Escape exec a\n"_s << held << QStringList{} << false;
    }

    void swayEscape()
    {
        QFETCH(QString, config);
        QFETCH(QStringList, bound);
        QFETCH(QStringList, notBound);
        QFETCH(bool, noted);
        const CompositorAdvice::EscapeCommands commands =
            CompositorAdvice::escapeCommands(u"sway"_s, u"/usr/bin/ombry-voice"_s, config);
        // What each command names, checked to be bound to the cancel action.
        const auto keys = [](const QStringList &command, const QString &verb, bool later) {
            QStringList names;
            if (command.value(0) != u"swaymsg"_s)
                return QStringList{u"not swaymsg"_s};
            for (const QString &c : command.value(1).split(u"; "_s)) {
                QStringList words = c.split(u' ');
                if (words.value(0) != verb)
                    return QStringList{c};
                QString key = words.value(1);
                if (later) {
                    if (!key.startsWith(u"--group="_s))
                        return QStringList{c};
                    key = u"Group"_s + key.mid(8) + u'+' + words.value(2);
                    words.removeAt(1);
                }
                // Only binds carry a command, and each must exec the cancel action.
                if (verb == u"bindsym"_s && words.mid(2).join(u' ') != u"exec /usr/bin/ombry-voice --action annuler"_s)
                    return QStringList{c};
                names << key;
            }
            return names;
        };
        const QStringList bindKeys = keys(commands.bind, u"bindsym"_s, false);
        // unbind, the later bind and the later unbind must name the same keys as bind, in the same
        // order.
        QCOMPARE(keys(commands.unbind, u"unbindsym"_s, false), bindKeys);
        QCOMPARE(keys(commands.laterBind, u"bindsym"_s, true), bindKeys);
        QCOMPARE(keys(commands.laterUnbind, u"unbindsym"_s, true), bindKeys);
        for (const QString &key : bound)
            QVERIFY2(bindKeys.contains(key), qPrintable(key));
        for (const QString &key : notBound)
            QVERIFY2(!bindKeys.contains(key), qPrintable(key));
        QCOMPARE(!commands.note.isEmpty(), noted);
    }

    // sway's configuration as sway reads it, includes followed.
    void swayExpand_data()
    {
        QTest::addColumn<Environment>("files"); // path → text
        QTest::addColumn<QString>("main");      // its path
        QTest::addColumn<QStringList>("commands"); // of the default mode's bindings, in order
        // A system file that includes a folder whose one file holds no binding.
        const Environment debianFiles{
            {u"/etc/sway/config"_s, u"set $mod Mod4\nbindsym $mod+Return exec foot\ninclude /etc/sway/config.d/*\n"_s},
            {u"/etc/sway/config.d/50-systemd-user.conf"_s, u"exec systemctl --user import-environment\n"_s},
        };
        // The system files, plus a user configuration that includes them and a folder of the
        // user's own.
        Environment withDropIn = debianFiles;
        withDropIn.insert(u"/home/lea/.config/sway/config"_s,
                          u"include /etc/sway/config\ninclude ~/.config/sway/config.d/*\n"_s);
        withDropIn.insert(u"/home/lea/.config/sway/config.d/ombry-voice"_s,
                          u"bindsym --no-repeat Control_R exec ombry-voice --action dictee-debut\n"_s);
        withDropIn.insert(u"/home/lea/.config/sway/config.d/b-escape"_s,
                          u"bindsym --no-repeat Escape exec ~/esc.sh\n"_s);
        // A dot-file in an included folder is not read.
        withDropIn.insert(u"/home/lea/.config/sway/config.d/.hidden"_s, u"bindsym F1 exec hidden\n"_s);
        QTest::newRow("Debian's default, no binding") << debianFiles << u"/etc/sway/config"_s
                                                      << QStringList{u"exec foot"_s};
        // Trace: the system's exec foot comes first, then the user's folder in name order,
        // b-escape before the later-named file, with .hidden skipped.
        QTest::newRow("a user's folder by glob, in name order")
            << withDropIn << u"/home/lea/.config/sway/config"_s
            << QStringList{u"exec foot"_s, u"exec ~/esc.sh"_s, u"exec ombry-voice --action dictee-debut"_s};
        // The include is resolved from the including file's folder after $d is substituted; only
        // *.conf matches, so a.txt is not read.
        QTest::newRow("relative to the including file, by a variable")
            << Environment{{u"/home/lea/.config/sway/config"_s, u"set $d keys\ninclude $d/*.conf\n"_s},
                           {u"/home/lea/.config/sway/keys/a.conf"_s, u"bindsym F2 exec a\n"_s},
                           {u"/home/lea/.config/sway/keys/a.txt"_s, u"bindsym F3 exec txt\n"_s}}
            << u"/home/lea/.config/sway/config"_s << QStringList{u"exec a"_s};
        // The quotes are stripped, and $XDG_CONFIG_HOME comes from the environment callable.
        QTest::newRow("an environment variable, quoted")
            << Environment{{u"/home/lea/.config/sway/config"_s, u"include \"$XDG_CONFIG_HOME/sway/more\"\n"_s},
                           {u"/home/lea/.config/sway/more"_s, u"bindsym F2 exec more\n"_s}}
            << u"/home/lea/.config/sway/config"_s << QStringList{u"exec more"_s};
        // ./config is the main file itself, and a is included twice and includes config back; each
        // file is read once, so exec a appears once.
        QTest::newRow("each file once, loops cut")
            << Environment{{u"/home/lea/.config/sway/config"_s, u"include ./config\ninclude a\ninclude a\n"_s},
                           {u"/home/lea/.config/sway/a"_s, u"bindsym F2 exec a\ninclude config\n"_s}}
            << u"/home/lea/.config/sway/config"_s << QStringList{u"exec a"_s};
        // A glob matching nothing is passed over, and an include inside a bar block is not
        // followed, so only the top-level binding remains.
        QTest::newRow("a missing file, and an include inside a block, skipped")
            << Environment{{u"/home/lea/.config/sway/config"_s,
                            u"include /nowhere/*\nbar {\n include a\n}\nbindsym F4 exec b\n"_s},
                           {u"/home/lea/.config/sway/a"_s, u"bindsym F2 exec a\n"_s}}
            << u"/home/lea/.config/sway/config"_s << QStringList{u"exec b"_s};
    }

    void swayExpand()
    {
        QFETCH(Environment, files);
        QFETCH(QString, main);
        QFETCH(QStringList, commands);
        CompositorAdvice::Files access;
        access.read = [&](const QString &path) -> std::optional<QString> {
            if (!files.contains(path))
                return std::nullopt;
            return files.value(path);
        };
        // list returns direct children only, as a directory listing would.
        access.list = [&](const QString &dir) {
            QStringList names;
            for (const QString &path : files.keys())
                if (path.startsWith(dir + u'/') && !path.mid(dir.size() + 1).contains(u'/'))
                    names << path.mid(dir.size() + 1);
            return names;
        };
        // Only HOME and XDG_CONFIG_HOME are set.
        access.environment = [](const char *name) {
            const QByteArray n(name);
            return n == "HOME" ? u"/home/lea"_s : n == "XDG_CONFIG_HOME" ? u"/home/lea/.config"_s : QString();
        };
        // swayExpand takes the main text with its own path, which relative includes are resolved
        // from; swayBindings then gives the default mode's bindings in order.
        const auto expanded = CompositorAdvice::swayExpand(files.value(main), main, access);
        QStringList got;
        for (const CompositorAdvice::SwayBinding &b : CompositorAdvice::swayBindings(expanded.text))
            got << b.command;
        QCOMPARE(got, commands);
    }

    // Where the lines go leaves the desktop whole, whatever the user starts from.
    void swayPlace_data()
    {
        // configHome is the XDG configuration folder if set, configPath the configuration found,
        // includes its include patterns. file is where the lines go, systemConfig the file a new
        // configuration must include first, ownFile whether the lines get a file of their own.
        QTest::addColumn<QString>("configHome");
        QTest::addColumn<QString>("configPath");
        QTest::addColumn<QStringList>("includes");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("systemConfig");
        QTest::addColumn<bool>("ownFile");
        // The configuration found is the system's, so the user gets a new ~/.config/sway/config
        // that must include it first.
        QTest::newRow("a new account: the system's file is read") << QString() << u"/etc/sway/config"_s
                                                                   << QStringList{u"/etc/sway/config.d/*"_s}
                                                                   << u"~/.config/sway/config"_s
                                                                   << u"/etc/sway/config"_s << false;
        // Nothing found still proposes the user's file, starting with the system include.
        QTest::newRow("nothing found") << QString() << QString() << QStringList{} << u"~/.config/sway/config"_s
                                       << u"/etc/sway/config"_s << false;
        // A set configuration home takes the place of ~/.config in the path.
        QTest::newRow("configuration folder elsewhere") << u"/data/lea/conf"_s << u"/etc/sway/config"_s
                                                        << QStringList{} << u"/data/lea/conf/sway/config"_s
                                                        << u"/etc/sway/config"_s << false;
        // When the user's configuration includes a folder of theirs, the lines get a file of their
        // own there, with no system include needed.
        QTest::newRow("a folder of the user's included whole")
            << QString() << u"/home/lea/.config/sway/config"_s
            << QStringList{u"/etc/sway/config.d/*"_s, u"/home/lea/.config/sway/config.d/*"_s}
            << u"~/.config/sway/config.d/ombry-voice"_s << QString() << true;
        // A user's file with no folder of theirs included takes the lines itself.
        QTest::newRow("the user's own file, nothing of theirs included")
            << QString() << u"/home/lea/.config/sway/config"_s << QStringList{u"/etc/sway/config.d/*"_s}
            << u"~/.config/sway/config"_s << QString() << false;
    }

    void swayPlace()
    {
        QFETCH(QString, configHome);
        QFETCH(QString, configPath);
        QFETCH(QStringList, includes);
        QFETCH(QString, file);
        QFETCH(QString, systemConfig);
        QFETCH(bool, ownFile);
        const CompositorAdvice::ConfigPlace place =
            CompositorAdvice::swayPlace(u"/home/lea"_s, configHome, configPath, includes);
        QCOMPARE(place.file, file);
        QCOMPARE(place.systemConfig, systemConfig);
        QCOMPARE(place.ownFile, ownFile);
    }

    // The advice's lines, as pasted: a new file starts by including the
    // system's, and the line that starts the program with the session is there.
    void swayAdvice_data()
    {
        QTest::addColumn<QString>("systemConfig");
        QTest::addColumn<QString>("firstLine");
        // With a system file to include, the advice's second line includes it; without one, the
        // second line is already the first binding.
        QTest::newRow("a new file") << u"/etc/sway/config"_s << u"include /etc/sway/config"_s;
        QTest::newRow("the user's file") << QString() << u"bindsym --no-repeat Control_R exec /usr/bin/ombry-voice --action dictee-debut"_s;
    }

    void swayAdvice()
    {
        QFETCH(QString, systemConfig);
        QFETCH(QString, firstLine);
        const QString advice = CompositorAdvice::bindingAdvice(u"sway"_s, u"/usr/bin/ombry-voice"_s, u"Control_R"_s,
                                                               u"Ctrl droit"_s,
                                                               {u"~/.config/sway/config"_s, systemConfig, false});
        const QStringList lines = advice.split(u'\n');
        QCOMPARE(lines.value(1), firstLine);
        // The line that starts the program with the session is among the lines.
        QVERIFY(lines.contains(u"exec /usr/bin/ombry-voice"_s));
        QVERIFY(advice.contains(u"~/.config/sway/config"_s));
    }

    // Where the compositor does not run autostart entries, the setting names
    // the line that does; elsewhere the entry works and nothing is said.
    void loginNote_data()
    {
        // line is the text the note must quote between « » marks; empty where nothing is said.
        QTest::addColumn<QString>("compositor");
        QTest::addColumn<QString>("line");
        // On sway the start line is exec with the shell-quoted path.
        QTest::newRow("sway") << u"sway"_s << u"« exec '/opt/Ombry Voice/ombry-voice' »"_s;
        QTest::newRow("Hyprland") << u"hyprland"_s << u"« exec-once = '/opt/Ombry Voice/ombry-voice' »"_s;
        // river's spawn takes its command double-quoted, around the single-quoted path.
        QTest::newRow("river") << u"river"_s << u"« riverctl spawn \"'/opt/Ombry Voice/ombry-voice'\" »"_s;
        QTest::newRow("GNOME") << u"gnome"_s << QString();
        QTest::newRow("KDE") << u"kde"_s << QString();
    }

    void loginNote()
    {
        QFETCH(QString, compositor);
        QFETCH(QString, line);
        const QString note = CompositorAdvice::loginNote(compositor, u"/opt/Ombry Voice/ombry-voice"_s);
        // An empty expected line means no note at all; a non-empty one must be quoted in the note.
        QCOMPARE(note.isEmpty(), line.isEmpty());
        QVERIFY2(note.contains(line), qPrintable(note));
    }
};

// Builds a core application object but no GUI.
QTEST_GUILESS_MAIN(TestCompositorAdvice)
#include "tst_compositoradvice.moc"
