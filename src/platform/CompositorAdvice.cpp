/*
 * Produces the advice text and the command lines that bind the dictation key and its shortcuts
 * under Wayland compositors, each in that compositor's own notation. recognise() names the
 * compositor from environment variables, and that name selects the branch in bindingLines,
 * bindingAdvice, loginLine and escapeCommands. To bind Escape to cancel only while recording,
 * escapeProbe gives a command to run, escapeBound turns its output (or river's init file) into
 * text, and escapeCommands parses that text to skip the modifier sets the user already binds. For
 * sway, swayExpand inlines include files and swayBindings parses the statements, tracking
 * variables and braces. All file and environment access goes through the Files callbacks;
 * diskFiles supplies real ones.
 */
#include "platform/CompositorAdvice.h"

#include "platform/DesktopWords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace CompositorAdvice {
namespace {

using namespace Qt::StringLiterals;

// One shortcut written in each compositor's notation. name is the word passed after --action, and
// label is the French text listed in the advice.
struct Action
{
    const char *name;
    const char *sway;     // sway's and i3's notation
    const char *hyprland; // "MODS, key"
    const char *river;    // "Mods key"
    const char *label;
};

// The dictation key's two edges come first; the others are plain shortcuts,
// Ctrl+Alt+V and Ctrl+Alt+R as on X11.
constexpr Action kShortcuts[] = {
    {"corriger", "Ctrl+Mod1+c", "CTRL ALT, c", "Control+Alt c", "Ctrl+Alt+C corrige la sélection"},
    {"traduire", "Ctrl+Mod1+t", "CTRL ALT, t", "Control+Alt t", "Ctrl+Alt+T la traduit"},
    {"lire", "Ctrl+Mod1+r", "CTRL ALT, r", "Control+Alt r", "Ctrl+Alt+R la lit à voix haute"},
    {"recoller", "Ctrl+Mod1+v", "CTRL ALT, v", "Control+Alt v", "Ctrl+Alt+V recolle la dernière dictée"},
};

// The command a binding runs: the executable, quoted only when shellWord requires it, then
// --action and the action word.
QString run(const QString &executable, const QString &action)
{
    return shellWord(executable) + u" --action "_s + action;
}

} // namespace

// Each compositor's own socket or instance variable is checked first, in table order, so a sway
// session reports sway whatever XDG_CURRENT_DESKTOP says. river has no such variable and relies on
// the caller's riverControl flag. Otherwise the desktop list is lowercased and gnome or kde wins
// wherever it appears. Failing that, the first entry is returned, which is empty when the variable
// is unset.
QString recognise(const std::function<QString(const char *)> &environment, bool riverControl)
{
    static const std::pair<const char *, const char *> signs[] = {
        {"SWAYSOCK", "sway"},     {"HYPRLAND_INSTANCE_SIGNATURE", "hyprland"},
        {"WAYFIRE_SOCKET", "wayfire"}, {"LABWC_PID", "labwc"},
        {"NIRI_SOCKET", "niri"},
    };
    for (const auto &[variable, name] : signs)
        if (!environment(variable).isEmpty())
            return QString::fromLatin1(name);
    if (riverControl)
        return u"river"_s;
    const QStringList desktops = environment("XDG_CURRENT_DESKTOP").toLower().split(u':', Qt::SkipEmptyParts);
    for (const QString &desktop : desktops) {
        // "ubuntu:GNOME", "pop:GNOME": the desktop behind the distribution's name.
        if (desktop == u"gnome"_s || desktop == u"kde"_s)
            return desktop;
    }
    return desktops.value(0);
}

// A path is left bare only if it is not empty and every character is in the plain set. Otherwise
// it is wrapped in single quotes, and each inner quote becomes '\'' so the shell closes, escapes
// and reopens the quoting: it's becomes 'it'\''s'.
QString shellWord(const QString &path)
{
    static const QString plain = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._+-"_s;
    bool safe = !path.isEmpty();
    for (const QChar c : path)
        safe = safe && plain.contains(c);
    if (safe)
        return path;
    QString word = path;
    word.replace(u'\'', u"'\\''"_s);
    return u'\'' + word + u'\'';
}

// The first two lines bind the dictation key: one fires on press (no-repeat under sway) and one on
// release. Then there is one line per kShortcuts entry. Any compositor other than sway, i3,
// hyprland or river gets an empty list.
QStringList bindingLines(const QString &compositor, const QString &executable, const QString &keysym)
{
    QStringList lines;
    if (compositor == u"sway"_s || compositor == u"i3"_s) {
        lines << u"bindsym --no-repeat %1 exec %2"_s.arg(keysym, run(executable, u"dictee-debut"_s))
              << u"bindsym --release %1 exec %2"_s.arg(keysym, run(executable, u"dictee-fin"_s));
        for (const Action &a : kShortcuts)
            lines << u"bindsym %1 exec %2"_s.arg(QLatin1String(a.sway), run(executable, QLatin1String(a.name)));
    } else if (compositor == u"hyprland"_s) {
        lines << u"bind = , %1, exec, %2"_s.arg(keysym, run(executable, u"dictee-debut"_s))
              << u"bindr = , %1, exec, %2"_s.arg(keysym, run(executable, u"dictee-fin"_s));
        for (const Action &a : kShortcuts)
            lines << u"bind = %1, exec, %2"_s.arg(QLatin1String(a.hyprland), run(executable, QLatin1String(a.name)));
    } else if (compositor == u"river"_s) {
        // riverctl's spawn takes the whole command as one argument.
        const auto spawn = [&](const QString &action) -> QString { return u"\""_s + run(executable, action) + u'"'; };
        // None means no modifier in riverctl. The -release mapping is what makes the second
        // command fire when the key is let go.
        lines << u"riverctl map normal None %1 spawn %2"_s.arg(keysym, spawn(u"dictee-debut"_s))
              << u"riverctl map -release normal None %1 spawn %2"_s.arg(keysym, spawn(u"dictee-fin"_s));
        for (const Action &a : kShortcuts)
            lines << u"riverctl map normal %1 spawn %2"_s.arg(QLatin1String(a.river), spawn(QLatin1String(a.name)));
    }
    return lines;
}

// Chooses where the user should put the lines. Paths under home are shown with ~. Returns the
// file, the system config to include when the user has none of their own, and whether the file is
// a new one to create.
ConfigPlace swayPlace(const QString &home, const QString &configHome, const QString &configPath,
                      const QStringList &includes)
{
    const auto shown = [&home](const QString &path) {
        // Matching home plus a slash stops /home/ab from matching /home/abc/x, which stays as it
        // is, while /home/ab/x becomes ~/x.
        return !home.isEmpty() && path.startsWith(home + u'/') ? u"~"_s + path.mid(home.size()) : path;
    };
    const QString base = configHome.isEmpty() ? home + u"/.config"_s : configHome;
    // The config counts as the user's only when it lies under home. /etc/sway/config, or no file
    // at all, does not count.
    const bool users = !configPath.isEmpty() && !home.isEmpty() && configPath.startsWith(home + u'/');
    // Without a file of their own, sway reads the system's: a new file would
    // replace all of it (Super+Entrée, the very key that reloads).
    if (!users)
        return {shown(base + u"/sway/config"_s), configPath.isEmpty() ? u"/etc/sway/config"_s : configPath, false};
    for (const QString &pattern : includes) {
        if (!pattern.endsWith(u"/*"_s))
            continue;
        const QString dir = pattern.chopped(2);
        if (dir.startsWith(home + u'/') && !dir.contains(u'*') && !dir.contains(u'?') && !dir.contains(u'['))
            return {shown(dir + u"/ombry-voice"_s), {}, true};
    }
    // Otherwise the lines go at the end of the user's own main file.
    return {shown(configPath), {}, false};
}

// Returns the autostart line in each compositor's syntax. For any other compositor it is empty,
// and loginNote then returns no note.
QString loginLine(const QString &compositor, const QString &executable)
{
    if (compositor == u"sway"_s || compositor == u"i3"_s)
        return u"exec "_s + shellWord(executable);
    if (compositor == u"hyprland"_s)
        return u"exec-once = "_s + shellWord(executable);
    if (compositor == u"river"_s)
        return u"riverctl spawn \""_s + shellWord(executable) + u'"';
    return {};
}

QString loginNote(const QString &compositor, const QString &executable)
{
    const QString line = loginLine(compositor, executable);
    if (line.isEmpty())
        return {};
    return u"Ton compositeur ne lance pas les applis de démarrage automatique : ajoute « %1 » à sa "
           u"configuration (la ligne est dans Autorisations, avec les raccourcis)."_s.arg(line);
}

// The login line is computed for every compositor but appended only in the sway, hyprland and
// river branches. Sway gets one of three forms: a new file that first includes the system config
// when the user has none of their own, a new file in an included folder, or lines appended to the
// main file.
QString bindingAdvice(const QString &compositor, const QString &executable, const QString &keysym,
                      const QString &keyLabel, const ConfigPlace &place)
{
    QStringList shortcuts;
    for (const Action &a : kShortcuts)
        shortcuts << QString::fromUtf8(a.label);
    const QString what = u"%1 dicte ; "_s.arg(keyLabel) + shortcuts.join(u", "_s) + u'.';
    const QStringList lines = bindingLines(compositor, executable, keysym);
    const QString login = u"\nPour lancer Ombry Voice à l'ouverture de session (ce compositeur ne lit pas le "
                          u"démarrage automatique des bureaux), ajoute aussi :\n"_s
                          + loginLine(compositor, executable);
    if (compositor == u"sway"_s) {
        const QString escape = u" Échap annule une dictée en cours, même avec la touche tenue : Ombry Voice le "
                               u"lie auprès de sway le temps de l'enregistrement seulement, sans toucher à tes "
                               u"propres raccourcis."_s;
        const QString reload = u", puis recharge sway (Super+Maj+C dans la configuration par défaut, ou "
                               u"swaymsg reload) : "_s;
        // Falls back to the usual path when swayPlace gave no file.
        const QString file = place.file.isEmpty() ? u"~/.config/sway/config"_s : place.file;
        if (!place.systemConfig.isEmpty())
            return u"Sway lit sa configuration par défaut (%1) : crée le fichier %2 (et son dossier) avec ces "
                   u"lignes ; la première garde tout le bureau par défaut"_s.arg(place.systemConfig, file)
                   + reload + what + escape + u"\ninclude "_s + place.systemConfig + u'\n' + lines.join(u'\n')
                   + login;
        return (place.ownFile ? u"Crée le fichier %1 avec ces lignes"_s.arg(file)
                              : u"Ajoute ces lignes à la fin de %1"_s.arg(file))
               + reload + what + escape + u'\n' + lines.join(u'\n') + login;
    }
    if (compositor == u"hyprland"_s)
        return u"Ajoute ces lignes à ~/.config/hypr/hyprland.conf : "_s + what
               + u" Échap annule une dictée en cours : Ombry Voice le réserve par hyprctl le temps "
                 u"de l'enregistrement seulement.\n"_s
               + lines.join(u'\n') + login;
    if (compositor == u"river"_s)
        return u"Ajoute ces lignes à ~/.config/river/init : "_s + what
               + u" Échap annule une dictée en cours : Ombry Voice le réserve par riverctl le temps "
                 u"de l'enregistrement seulement.\n"_s
               + lines.join(u'\n') + login;
    // These bind a key on press only: a shortcut starts the dictation, the next one ends it.
    if (compositor == u"gnome"_s || compositor == u"kde"_s)
        return DesktopWords::customShortcuts(compositor, executable, DesktopAnswers::Shortcuts::NotAsked);
    // Any other compositor gets every command spelled out for the user to bind by hand, including
    // annuler for Escape, because escapeCommands binds nothing for it.
    return u"Dans les raccourcis de ton compositeur, lance « %1 » à l'appui de %2 et « %3 » à son relâchement ; "
           u"« %4 » pendant une dictée l'annule (Échap), et « %5 », « %6 », « %7 », « %8 » corrigent, traduisent, "
           u"lisent la sélection et recollent la dernière dictée."_s
        .arg(run(executable, u"dictee-debut"_s), keyLabel, run(executable, u"dictee-fin"_s),
             run(executable, u"annuler"_s), run(executable, u"corriger"_s), run(executable, u"traduire"_s),
             run(executable, u"lire"_s), run(executable, u"recoller"_s));
}

namespace {

// The next word of a sway statement from `*pos`, its quotes taken off.
QString nextWord(const QString &line, qsizetype *pos)
{
    // Skips leading blanks, then collects characters until an unquoted blank. Quote characters
    // open and close quoted runs and are dropped, so in set $x "a b" the third word is a b. An
    // unclosed quote runs to the end of the line.
    qsizetype i = *pos;
    while (i < line.size() && line.at(i).isSpace())
        ++i;
    QString word;
    QChar quote;
    for (; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c.isSpace()) {
            break;
        } else {
            word += c;
        }
    }
    *pos = i;
    return word;
}

// Flags that make a binding of its own beside a plain one, which ours does not replace.
bool apart(const QStringList &flags)
{
    // sway matches a binding with any of these flags separately from a plain one. --group= is
    // listed too, but escapeCommands reads that flag itself before it ever calls this.
    static const QStringList kinds = {u"--release"_s, u"--locked"_s, u"--inhibited"_s, u"--border"_s,
                                      u"--whole-window"_s, u"--exclude-titlebar"_s};
    for (const QString &flag : flags)
        if (kinds.contains(flag) || flag.startsWith(u"--input-device="_s) || flag.startsWith(u"--group="_s))
            return true;
    return false;
}

// The statements of a configuration, continued lines joined, comments dropped.
QStringList statements(const QString &config)
{
    // A line ending in a backslash is held and joined to the next with a space. A line is dropped
    // as a comment only when the whole joined line starts with #, so a # later in a line stays.
    QStringList out;
    QString joined;
    for (const QString &raw : config.split(u'\n')) {
        const QString part = raw.trimmed();
        if (part.endsWith(u'\\')) {
            joined += part.chopped(1) + u' ';
            continue;
        }
        const QString line = QString(joined + part).trimmed();
        joined.clear();
        if (!line.isEmpty() && !line.startsWith(u'#'))
            out << line;
    }
    return out;
}

// sway's `set $name value`, replaced in the statements after it, longest name first.
struct Variables
{
    // Kept sorted by descending name length, so that $mod cannot replace the start of $modkey. The
    // stable sort keeps definition order among names of equal length.
    QList<std::pair<QString, QString>> all;

    bool take(const QString &line)
    {
        qsizetype pos = 0;
        if (nextWord(line, &pos) != u"set"_s)
            return false;
        const QString name = nextWord(line, &pos);
        if (!name.startsWith(u'$'))
            return false;
        // The value is expanded with the variables already known, so a later set can refer to
        // earlier ones. Redefining a name drops its old entry.
        const QString value = apply(line.mid(pos).trimmed());
        all.removeIf([&name](const auto &v) { return v.first == name; });
        all.append({name, value});
        std::stable_sort(all.begin(), all.end(),
                         [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
        return true;
    }
    QString apply(QString line) const
    {
        // Plain text replacement anywhere in the line, inside quotes too.
        for (const auto &[name, value] : all)
            line.replace(name, value);
        return line;
    }
};

// A modifier of sway's, as a bit; 0 for anything else.
unsigned modifierBit(const QString &name)
{
    // The bit values are X11's modifier masks: Shift 1, Lock 2, Control 4, Mod1 8 and so on up to
    // Mod5 128. ctrl, alt and super are aliases, and hyprctl's modmask values are compared against
    // these same bits.
    static const std::pair<const char *, unsigned> names[] = {
        {"shift", 1},   {"lock", 2},   {"control", 4}, {"ctrl", 4}, {"mod1", 8},  {"alt", 8},
        {"mod2", 16},   {"mod3", 32},  {"mod4", 64},   {"super", 64}, {"mod5", 128},
    };
    for (const auto &[n, bit] : names)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return bit;
    return 0;
}

// The modifiers Escape is bound with while recording: none, or any that can be
// held with it (the dictation key's own, Shift…), as bits. Locked ones (Caps
// Lock, NumLock) need no form of their own: wlroots leaves them out of the
// modifiers its compositors match bindings against.
const QList<unsigned> &escapeModifiers()
{
    // Each of the 32 subsets of Shift, Control, Mod1, Mod4 and Mod5, with bit i of the counter
    // picking mods[i]. Set 5 (binary 00101) gives 1|8 = 9, Shift with Mod1. Subset 0 is Escape
    // alone. The list is built once.
    static const QList<unsigned> sets = [] {
        const unsigned mods[] = {1, 4, 8, 64, 128};
        QList<unsigned> list;
        for (unsigned set = 0; set < 32; ++set) {
            unsigned bits = 0;
            for (unsigned i = 0; i < 5; ++i)
                if (set & (1u << i))
                    bits |= mods[i];
            list.append(bits);
        }
        return list;
    }();
    return sets;
}

// `bits` in a compositor's names, joined by `separator`.
QString modifierNames(unsigned bits, const char *const names[5], const QString &separator)
{
    // names must list a compositor's words in the same order as mods. For example, bits 9 with
    // sway's names gives Shift+Mod1.
    const unsigned mods[] = {1, 4, 8, 64, 128};
    QStringList out;
    for (unsigned i = 0; i < 5; ++i)
        if (bits & mods[i])
            out << QLatin1String(names[i]);
    return out.join(separator);
}

// Hyprland's own Escape bindings (`hyprctl binds -j`), ours left from an
// earlier run aside: their modifier sets.
QList<unsigned> hyprlandEscapes(const QString &binds, const QString &cancel)
{
    // Invalid JSON, or JSON that is not an array, gives an empty list and so no taken sets. A bind
    // with an empty key but keycode 9 also counts as Escape. Binds whose arg equals the cancel
    // command are not counted.
    QList<unsigned> taken;
    const QJsonArray list = QJsonDocument::fromJson(binds.toUtf8()).array();
    for (const QJsonValue &v : list) {
        const QJsonObject b = v.toObject();
        const bool escape = b.value(u"key"_s).toString().compare(u"Escape"_s, Qt::CaseInsensitive) == 0
                            || (b.value(u"key"_s).toString().isEmpty() && b.value(u"keycode"_s).toInt() == 9);
        if (escape && b.value(u"arg"_s).toString() != cancel)
            taken << unsigned(b.value(u"modmask"_s).toInt());
    }
    return taken;
}

// river's Escape mappings of the normal mode in its init script; a mapping on
// release is one apart.
QList<unsigned> riverEscapes(const QString &init)
{
    // riverctl is searched for anywhere in a statement, so a line that starts with other shell
    // words still counts. Options are then skipped, with -layout consuming its value, and the
    // mode, modifiers and key are read. riverctl map normal Super+Shift Escape spawn x gives 64|1
    // = 65. None gives 0, since modifierBit knows no such name.
    QList<unsigned> taken;
    for (const QString &line : statements(init)) {
        qsizetype pos = 0;
        QString word;
        while (pos < line.size() && (word = nextWord(line, &pos)) != u"riverctl"_s)
            ;
        if (word != u"riverctl"_s || nextWord(line, &pos) != u"map"_s)
            continue;
        bool release = false;
        word = nextWord(line, &pos);
        for (; word.startsWith(u'-'); word = nextWord(line, &pos)) {
            if (word == u"-release"_s)
                release = true;
            else if (word == u"-layout"_s)
                nextWord(line, &pos);
        }
        const QString mods = nextWord(line, &pos);
        const QString key = nextWord(line, &pos);
        if (release || word != u"normal"_s || key.compare(u"Escape"_s, Qt::CaseInsensitive) != 0)
            continue;
        unsigned bits = 0;
        for (const QString &m : mods.split(u'+'))
            bits |= modifierBit(m);
        taken << bits;
    }
    return taken;
}

} // namespace

// Walks the statements with a stack of open braces. Variables are recorded only at top level, a
// closing brace pops the stack (or is ignored when it is empty), and lines inside a bindsym { }
// block are prefixed with its head. Only bindings outside any non-default mode, and outside any
// other block such as a bar, are returned.
QList<SwayBinding> swayBindings(const QString &config)
{
    struct Block
    {
        enum Kind { DefaultMode, OtherMode, Bind, Other } kind;
        QString head; // a bind block's words, which each of its lines continues
    };
    QList<Block> blocks;
    QList<SwayBinding> found;
    Variables variables;
    for (const QString &statement : statements(config)) {
        if (blocks.isEmpty() && variables.take(statement))
            continue;
        QString line = variables.apply(statement);
        if (line == u"}"_s) {
            if (!blocks.isEmpty())
                blocks.removeLast();
            continue;
        }
        if (!blocks.isEmpty() && blocks.last().kind == Block::Bind)
            line = blocks.last().head + u' ' + line;
        qsizetype pos = 0;
        const QString first = nextWord(line, &pos);
        if (line.endsWith(u'{')) {
            const QString head = line.chopped(1).trimmed();
            Block block{Block::Other, {}};
            if (first == u"mode"_s) {
                // pos still points just past the first word. head is the same line without its
                // brace, so reading head from pos reaches the mode's name once any -- options are
                // skipped.
                QString name = nextWord(head, &pos);
                while (name.startsWith(u"--"_s))
                    name = nextWord(head, &pos);
                block.kind = name == u"default"_s ? Block::DefaultMode : Block::OtherMode;
            } else if (first == u"bindsym"_s || first == u"bindcode"_s) {
                block = {Block::Bind, head};
            }
            blocks.append(block);
            continue;
        }
        // Another mode's bindings, or a bar's, are not the default mode's.
        if (std::any_of(blocks.cbegin(), blocks.cend(),
                        [](const Block &b) { return b.kind == Block::OtherMode || b.kind == Block::Other; }))
            continue;
        if (first != u"bindsym"_s && first != u"bindcode"_s)
            continue;
        // bindsym --release Mod4+x exec foo gives flags [--release], key Mod4+x and command exec
        // foo.
        SwayBinding binding{first, {}, {}, {}};
        QString word = nextWord(line, &pos);
        while (word.startsWith(u"--"_s)) {
            binding.flags << word;
            word = nextWord(line, &pos);
        }
        binding.key = word;
        binding.command = line.mid(pos).trimmed();
        found << binding;
    }
    return found;
}

// Builds commands that bind Escape to the cancel action for every modifier subset while recording,
// and commands that free them again. Subsets the user's config already binds are skipped and
// listed in note. Any compositor other than sway, hyprland or river gets empty commands.
EscapeCommands escapeCommands(const QString &compositor, const QString &executable, const QString &bound)
{
    const QString cancel = run(executable, u"annuler"_s);
    if (compositor == u"sway"_s) {
        // Only a binding of the user's for a layout group is of the same kind as ours.
        QList<std::pair<int, unsigned>> taken;
        for (const SwayBinding &b : swayBindings(bound)) {
            QStringList parts = b.key.split(u'+');
            // Only bindsym keys whose last part is Escape count. Mod4+Escape splits into Mod4 and
            // Escape.
            if (b.keyword != u"bindsym"_s || parts.last().compare(u"Escape"_s, Qt::CaseInsensitive) != 0)
                continue;
            int group = 0;
            bool other = false;
            for (const QString &flag : b.flags) {
                if (flag.startsWith(u"--group="_s))
                    group = flag.mid(8).toInt();
                else if (apart({flag}))
                    other = true;
            }
            unsigned bits = 0;
            // Every part but the last is a modifier, except a Group part, which sets the group:
            // Group2+Shift+Escape gives group 2 with bits 1.
            for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
                const QString &part = parts.at(i);
                if (part.startsWith(u"Group"_s, Qt::CaseInsensitive))
                    group = part.mid(5).toInt();
                else
                    bits |= modifierBit(part);
            }
            // group stays 0 when neither the flag nor a prefix names one, and such a binding is
            // not recorded.
            if (group > 0 && !other)
                taken.append({group, bits});
        }
        static const char *const names[5] = {"Shift", "Ctrl", "Mod1", "Mod4", "Mod5"};
        QStringList bind, unbind, laterBind, laterUnbind, left;
        // Four groups times 32 subsets gives up to 128 bindings, joined with semicolons into one
        // swaymsg call each. bind and unbind use the Group prefix; laterBind and laterUnbind use
        // the --group= flag form of the same bindings.
        for (int group = 1; group <= 4; ++group) {
            for (const unsigned bits : escapeModifiers()) {
                const QString mods = modifierNames(bits, names, u"+"_s);
                const QString key = mods + (mods.isEmpty() ? QString() : u"+"_s) + u"Escape"_s;
                if (taken.contains(std::pair<int, unsigned>{group, bits})) {
                    left << u"Group%1+"_s.arg(group) + key;
                    continue;
                }
                bind << u"bindsym Group%1+%2 exec %3"_s.arg(group).arg(key, cancel);
                unbind << u"unbindsym Group%1+%2"_s.arg(group).arg(key);
                laterBind << u"bindsym --group=%1 %2 exec %3"_s.arg(group).arg(key, cancel);
                laterUnbind << u"unbindsym --group=%1 %2"_s.arg(group).arg(key);
            }
        }
        EscapeCommands commands;
        // All four commands stay empty when every combination is already taken.
        if (!bind.isEmpty()) {
            commands.bind = {u"swaymsg"_s, bind.join(u"; "_s)};
            commands.unbind = {u"swaymsg"_s, unbind.join(u"; "_s)};
            commands.laterBind = {u"swaymsg"_s, laterBind.join(u"; "_s)};
            commands.laterUnbind = {u"swaymsg"_s, laterUnbind.join(u"; "_s)};
        }
        if (!left.isEmpty())
            commands.note = u"hotkey: Échap laissé à la configuration de sway, qui le lie déjà pour ces groupes ("_s
                            + left.join(u", "_s) + u')';
        return commands;
    }
    // Elsewhere a binding of ours would replace the user's of the same keys, and
    // freeing ours would remove theirs: those are left to the user.
    const bool hyprland = compositor == u"hyprland"_s;
    if (!hyprland && compositor != u"river"_s)
        return {};
    const QList<unsigned> taken = hyprland ? hyprlandEscapes(bound, cancel) : riverEscapes(bound);
    QStringList bind, unbind, sets, left;
    for (const unsigned bits : escapeModifiers()) {
        if (hyprland) {
            static const char *const names[5] = {"SHIFT", "CTRL", "ALT", "SUPER", "MOD5"};
            const QString mods = modifierNames(bits, names, u" "_s);
            if (taken.contains(bits)) {
                left << (mods.isEmpty() ? QString() : mods + u" "_s) + u"Escape"_s;
                continue;
            }
            bind << u"keyword bind "_s + mods + u", Escape, exec, "_s + cancel;
            unbind << u"keyword unbind "_s + mods + u", Escape"_s;
        } else {
            static const char *const names[5] = {"Shift", "Control", "Mod1", "Mod4", "Mod5"};
            // river needs the word None for no modifiers. Hyprland instead takes an empty modifier
            // field, as in keyword bind , Escape, exec, followed by the command.
            const QString mods = bits ? modifierNames(bits, names, u"+"_s) : u"None"_s;
            if (taken.contains(bits)) {
                left << mods + u"+Escape"_s;
                continue;
            }
            sets << mods;
        }
    }
    EscapeCommands commands;
    if (hyprland && !bind.isEmpty()) {
        // hyprctl --batch runs every keyword in one call, separated by " ; ".
        commands.bind = {u"hyprctl"_s, u"--batch"_s, bind.join(u" ; "_s)};
        commands.unbind = {u"hyprctl"_s, u"--batch"_s, unbind.join(u" ; "_s)};
    } else if (!sets.isEmpty()) {
        // riverctl takes one mapping a call: the modifier sets are the loop's
        // words, the command its $0, so nothing is quoted twice.
        commands.bind = QStringList{u"sh"_s, u"-c"_s,
                                    u"for m; do riverctl map normal \"$m\" Escape spawn \"$0\" || exit; done"_s, cancel}
                        + sets;
        // Here sh merely fills $0, which the script does not use, so the modifier sets become the
        // loop's words from $1 on.
        commands.unbind = QStringList{u"sh"_s, u"-c"_s, u"for m; do riverctl unmap normal \"$m\" Escape; done"_s, u"sh"_s}
                          + sets;
    }
    if (!left.isEmpty())
        commands.note = u"hotkey: Échap laissé à la configuration du compositeur, qui le lie déjà ("_s
                        + left.join(u", "_s) + u')';
    return commands;
}

// The command whose output escapeBound reads: sway's loaded config and hyprland's binds, both as
// JSON. river reads its init file directly and needs none, and any other compositor gets an empty
// list.
QStringList escapeProbe(const QString &compositor)
{
    if (compositor == u"sway"_s)
        return {u"swaymsg"_s, u"-t"_s, u"get_config"_s, u"-r"_s};
    if (compositor == u"hyprland"_s)
        return {u"hyprctl"_s, u"binds"_s, u"-j"_s};
    return {};
}

QString escapeBound(const QString &compositor, const QByteArray &probed, const Files &files)
{
    if (compositor == u"sway"_s) {
        // sway answers with its main file only: what it includes is read here,
        // relative to where that file would be.
        const QString main = QJsonDocument::fromJson(probed).object().value(u"config"_s).toString();
        // Invalid JSON gives an empty main text. Includes are resolved against the path
        // swayConfigPath finds, not against anything in the answer.
        return swayExpand(main, swayConfigPath(files), files).text;
    }
    if (compositor == u"river"_s) {
        // Falls back to ~/.config when XDG_CONFIG_HOME is unset. A missing init file gives empty
        // text.
        QString configHome = files.environment("XDG_CONFIG_HOME");
        if (configHome.isEmpty())
            configHome = files.environment("HOME") + u"/.config"_s;
        return files.read(configHome + u"/river/init"_s).value_or(QString());
    }
    // Hyprland's JSON is passed through as text for hyprlandEscapes; any other compositor also
    // gets the raw output.
    return QString::fromUtf8(probed);
}

QString swayConfigPath(const Files &files)
{
    // Returns the first readable candidate in this order: sway's two locations, then i3's, then
    // the system files. A successful read of the whole file is the existence test. Returns empty
    // when none can be read.
    const QString home = files.environment("HOME");
    QString configHome = files.environment("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = home + u"/.config"_s;
    const QString candidates[] = {home + u"/.sway/config"_s, configHome + u"/sway/config"_s,
                                  home + u"/.i3/config"_s,   configHome + u"/i3/config"_s,
                                  u"/etc/sway/config"_s,     u"/etc/i3/config"_s};
    for (const QString &path : candidates)
        if (files.read(path))
            return path;
    return {};
}

namespace {

// `pattern` (absolute) as the files it names, in order.
QStringList glob(const QString &pattern, const Files &files)
{
    const QStringList parts = pattern.split(u'/', Qt::SkipEmptyParts);
    // Starts from one empty path, so the first segment becomes /segment.
    QStringList found{QString()};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        QStringList next;
        const bool wild = part.contains(u'*') || part.contains(u'?') || part.contains(u'[');
        for (const QString &dir : std::as_const(found)) {
            if (!wild) {
                next << dir + u'/' + part;
                continue;
            }
            const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                part, QRegularExpression::UnanchoredWildcardConversion));
            // The unanchored conversion is wrapped in \A and \z so the whole name must match, not
            // just a part of it.
            const QRegularExpression whole(u"\\A(?:"_s + re.pattern() + u")\\z"_s);
            QStringList names = files.list(dir.isEmpty() ? u"/"_s : dir);
            names.sort();
            for (const QString &name : std::as_const(names))
                if (!name.startsWith(u'.') && whole.match(name).hasMatch())
                    next << dir + u'/' + name;
        }
        found = next;
    }
    return found;
}

// `~`, `$NAME` and `${NAME}` of the environment, as the shell's word expansion does.
QString expandWord(QString word, const Files &files)
{
    // Only a lone ~ or a leading ~/ is replaced, not ~user. A variable is replaced by whatever
    // files.environment returns, which for diskFiles is empty when unset: $X/y with X unset gives
    // /y.
    if (word == u"~"_s || word.startsWith(u"~/"_s))
        word = files.environment("HOME") + word.mid(1);
    static const QRegularExpression variable(u"\\$(?:\\{(\\w+)\\}|(\\w+))"_s);
    QString out;
    qsizetype last = 0;
    for (auto it = variable.globalMatch(word); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        out += word.mid(last, m.capturedStart() - last) + files.environment(name.toUtf8().constData());
        last = m.capturedEnd();
    }
    return out + word.mid(last);
}

void expandInto(const QString &text, const QString &path, const Files &files, Variables &variables,
                QStringList &loaded, Expanded &out)
{
    // dir is the folder of path, used for relative includes. A path without a slash gives an empty
    // dir, so the pattern becomes absolute from the root.
    const QString dir = path.left(std::max<qsizetype>(path.lastIndexOf(u'/'), 0));
    // depth counts open braces within this file only. set and include take effect only at depth 0.
    int depth = 0;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        qsizetype pos = 0;
        const QString first = line.startsWith(u'#') ? QString() : nextWord(line, &pos);
        if (depth == 0 && first == u"set"_s)
            variables.take(line);
        depth += int(line.endsWith(u'{')) - int(line == u"}"_s);
        if (depth != 0 || first != u"include"_s) {
            // Every other line, set included, is copied unchanged. Top-level include lines are not
            // copied, so the result is the text with each include replaced by the included files'
            // content.
            out.text += raw + u'\n';
            continue;
        }
        QString pattern = expandWord(variables.apply(line.mid(pos).trimmed()), files);
        // Quotes are removed only when the same character opens and closes the pattern.
        if (pattern.size() > 1 && (pattern.startsWith(u'"') || pattern.startsWith(u'\''))
            && pattern.endsWith(pattern.at(0)))
            pattern = pattern.mid(1, pattern.size() - 2);
        if (!pattern.startsWith(u'/'))
            pattern = dir + u'/' + pattern;
        // The pattern is recorded even when it matches no file, since swayPlace looks for folder
        // patterns here.
        out.includes << pattern;
        for (const QString &file : glob(pattern, files)) {
            // loaded holds the main path and every file read, so a file included twice, or one
            // including itself, is expanded once and the recursion ends.
            if (loaded.contains(file))
                continue;
            const std::optional<QString> included = files.read(file);
            if (!included)
                continue;
            loaded << file;
            // Recurses with the included file's own folder for its relative includes. The shared
            // variables let later files see earlier sets.
            expandInto(*included, file, files, variables, loaded, out);
        }
    }
}

} // namespace

Expanded swayExpand(const QString &text, const QString &path, const Files &files)
{
    Expanded out;
    Variables variables;
    // The main path is marked loaded up front, so an include that names it back is skipped.
    QStringList loaded{path};
    expandInto(text, path, files, variables, loaded, out);
    return out;
}

Files diskFiles()
{
    Files files;
    // Returns nullopt for a folder or an unreadable file, which swayConfigPath and expandInto
    // treat as absent. The content is decoded as UTF-8.
    files.read = [](const QString &path) -> std::optional<QString> {
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll());
    };
    files.list = [](const QString &dir) { return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); };
    files.environment = [](const char *name) { return qEnvironmentVariable(name); };
    return files;
}

ConfigPlace swayPlaceOnDisk()
{
    const Files files = diskFiles();
    const QString path = swayConfigPath(files);
    // With no config found, includes stay empty and swayPlace gets an empty path. It then proposes
    // sway/config under the config folder, with /etc/sway/config to include.
    const Expanded expanded = path.isEmpty() ? Expanded{} : swayExpand(files.read(path).value_or(QString()), path, files);
    return swayPlace(files.environment("HOME"), files.environment("XDG_CONFIG_HOME"), path, expanded.includes);
}

} // namespace CompositorAdvice
