#include "platform/CompositorAdvice.h"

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
    const QString toggle = u"« "_s + run(executable, u"dictee-basculer"_s) + u" »"_s;
    if (compositor == u"gnome"_s)
        return u"GNOME 48 et suivants offrent les raccourcis globaux : mets ton système à jour. En attendant, "
               u"dans Paramètres › Clavier › Raccourcis personnalisés, ajoute la commande "_s
               + toggle + u" : une pression commence la dictée, la suivante la finit."_s;
    if (compositor == u"kde"_s)
        return u"KDE Plasma 5.27 et suivants offrent les raccourcis globaux : mets ton système à jour. En attendant, "
               u"dans Configuration du système › Raccourcis, ajoute la commande "_s
               + toggle + u" : une pression commence la dictée, la suivante la finit."_s;
    return u"Dans les raccourcis de ton compositeur, lance « %1 » à l'appui de %2 et « %3 » à son relâchement ; "
           u"« %4 » pendant une dictée l'annule (Échap), et « %5 », « %6 », « %7 », « %8 » corrigent, traduisent, "
           u"lisent la sélection et recollent la dernière dictée."_s
        .arg(run(executable, u"dictee-debut"_s), keyLabel, run(executable, u"dictee-fin"_s),
             run(executable, u"annuler"_s), run(executable, u"corriger"_s), run(executable, u"traduire"_s),
             run(executable, u"lire"_s), run(executable, u"recoller"_s));
}

EscapeCommands escapeCommands(const QString &compositor, const QString &executable)
{
    const QString cancel = run(executable, u"annuler"_s);
    if (compositor == u"sway"_s)
        return {{u"swaymsg"_s, u"bindsym Escape exec "_s + cancel},
                {u"swaymsg"_s, u"unbindsym Escape"_s}};
    if (compositor == u"hyprland"_s)
        return {{u"hyprctl"_s, u"keyword"_s, u"bind"_s, u", Escape, exec, "_s + cancel},
                {u"hyprctl"_s, u"keyword"_s, u"unbind"_s, u", Escape"_s}};
    if (compositor == u"river"_s)
        return {{u"riverctl"_s, u"map"_s, u"normal"_s, u"None"_s, u"Escape"_s, u"spawn"_s, cancel},
                {u"riverctl"_s, u"unmap"_s, u"normal"_s, u"None"_s, u"Escape"_s}};
    return {};
}

} // namespace CompositorAdvice
