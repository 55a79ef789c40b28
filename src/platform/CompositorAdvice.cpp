#include "platform/CompositorAdvice.h"

#include "platform/DesktopWords.h"

#include <algorithm>

namespace CompositorAdvice {
namespace {

using namespace Qt::StringLiterals;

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

QString run(const QString &executable, const QString &action)
{
    return shellWord(executable) + u" --action "_s + action;
}

} // namespace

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
        lines << u"riverctl map normal None %1 spawn %2"_s.arg(keysym, spawn(u"dictee-debut"_s))
              << u"riverctl map -release normal None %1 spawn %2"_s.arg(keysym, spawn(u"dictee-fin"_s));
        for (const Action &a : kShortcuts)
            lines << u"riverctl map normal %1 spawn %2"_s.arg(QLatin1String(a.river), spawn(QLatin1String(a.name)));
    }
    return lines;
}

QString bindingAdvice(const QString &compositor, const QString &executable, const QString &keysym,
                      const QString &keyLabel)
{
    QStringList shortcuts;
    for (const Action &a : kShortcuts)
        shortcuts << QString::fromUtf8(a.label);
    const QString what = u"%1 dicte ; "_s.arg(keyLabel) + shortcuts.join(u", "_s) + u'.';
    const QStringList lines = bindingLines(compositor, executable, keysym);
    if (compositor == u"sway"_s)
        return u"Ajoute ces lignes à ~/.config/sway/config, puis recharge sway (Super+Maj+C) : "_s + what
               + u" Échap annule une dictée en cours : Ombry Voice le réserve auprès de sway le temps "
                 u"de l'enregistrement seulement.\n"_s
               + lines.join(u'\n');
    if (compositor == u"hyprland"_s)
        return u"Ajoute ces lignes à ~/.config/hypr/hyprland.conf : "_s + what
               + u" Échap annule une dictée en cours : Ombry Voice le réserve par hyprctl le temps "
                 u"de l'enregistrement seulement.\n"_s
               + lines.join(u'\n');
    if (compositor == u"river"_s)
        return u"Ajoute ces lignes à ~/.config/river/init : "_s + what
               + u" Échap annule une dictée en cours : Ombry Voice le réserve par riverctl le temps "
                 u"de l'enregistrement seulement.\n"_s
               + lines.join(u'\n');
    // These bind a key on press only: a shortcut starts the dictation, the next one ends it.
    if (compositor == u"gnome"_s || compositor == u"kde"_s)
        return DesktopWords::customShortcuts(compositor, executable, DesktopAnswers::Shortcuts::NotAsked);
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

// Whether sway's IPC, which splits what it runs at ';' and ',' outside quotes,
// would take `command` for more than one.
bool splitByIpc(const QString &command)
{
    QChar quote;
    for (const QChar c : command) {
        if (!quote.isNull())
            quote = c == quote ? QChar() : quote;
        else if (c == u'"' || c == u'\'')
            quote = c;
        else if (c == u';' || c == u',')
            return true;
    }
    return false;
}

// Flags that make a binding of its own beside a plain one, which ours does not replace.
bool apart(const QStringList &flags)
{
    static const QStringList kinds = {u"--release"_s, u"--locked"_s, u"--inhibited"_s, u"--border"_s,
                                      u"--whole-window"_s, u"--exclude-titlebar"_s};
    for (const QString &flag : flags)
        if (kinds.contains(flag) || flag.startsWith(u"--input-device="_s) || flag.startsWith(u"--group="_s))
            return true;
    return false;
}

} // namespace

std::optional<SwayBinding> swayEscapeBinding(const QString &config)
{
    struct Block
    {
        enum Kind { DefaultMode, OtherMode, Bind, Other } kind;
        QString head; // a bind block's words, which each of its lines continues
    };
    QList<Block> blocks;
    std::optional<SwayBinding> found;
    QString joined;
    for (const QString &raw : config.split(u'\n')) {
        const QString part = raw.trimmed();
        if (part.endsWith(u'\\')) {
            joined += part.chopped(1) + u' ';
            continue;
        }
        QString line = QString(joined + part).trimmed();
        joined.clear();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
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
        SwayBinding binding{first, {}, {}, {}};
        QString word = nextWord(line, &pos);
        while (word.startsWith(u"--"_s)) {
            binding.flags << word;
            word = nextWord(line, &pos);
        }
        binding.key = word;
        binding.command = line.mid(pos).trimmed();
        const bool escape = first == u"bindsym"_s ? word.compare(u"Escape"_s, Qt::CaseInsensitive) == 0
                                                  : word == u"9"_s; // Escape's evdev code plus 8
        if (escape && !apart(binding.flags))
            found = binding; // a later one replaces an earlier one
    }
    return found;
}

EscapeCommands escapeCommands(const QString &compositor, const QString &executable, const QString &swayConfig)
{
    const QString cancel = run(executable, u"annuler"_s);
    if (compositor == u"sway"_s) {
        EscapeCommands commands{{u"swaymsg"_s, u"bindsym Escape exec "_s + cancel},
                                {u"swaymsg"_s, u"unbindsym Escape"_s}, {}};
        const std::optional<SwayBinding> users = swayEscapeBinding(swayConfig);
        if (!users)
            return commands;
        // Bound by key code, it would not be ours that runs; split, it could
        // not be put back as written.
        if (users->keyword != u"bindsym"_s || users->command.isEmpty() || splitByIpc(users->command))
            return {{}, {}, u"hotkey: Échap non réservé, la configuration de sway le lie déjà"_s};
        QStringList words{u"bindsym"_s};
        words << users->flags << users->key << users->command;
        commands.unbind = {u"swaymsg"_s, words.join(u' ')};
        commands.note = u"hotkey: Échap de la configuration de sway remplacé pendant les enregistrements, remis après"_s;
        return commands;
    }
    if (compositor == u"hyprland"_s)
        return {{u"hyprctl"_s, u"keyword"_s, u"bind"_s, u", Escape, exec, "_s + cancel},
                {u"hyprctl"_s, u"keyword"_s, u"unbind"_s, u", Escape"_s}, {}};
    if (compositor == u"river"_s)
        return {{u"riverctl"_s, u"map"_s, u"normal"_s, u"None"_s, u"Escape"_s, u"spawn"_s, cancel},
                {u"riverctl"_s, u"unmap"_s, u"normal"_s, u"None"_s, u"Escape"_s}, {}};
    return {};
}

} // namespace CompositorAdvice
