#include "model/ServiceText.h"

#include "model/TextUtil.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringView>

namespace {

constexpr char16_t kEsc = 0x1B;

bool isBlank(QChar c)
{
    return TextUtil::isWhiteSpace(c.unicode());
}

// No blank goes before closing punctuation nor after an opening one.
bool closes(QChar c)
{
    return QStringView(u".,;:!?)]}»…").contains(c);
}

bool opens(QChar c)
{
    return QStringView(u"([{«").contains(c);
}

bool inRange(const QString &s, qsizetype i, char16_t low, char16_t high)
{
    return i < s.size() && s.at(i).unicode() >= low && s.at(i).unicode() <= high;
}

// Past the control at `i` and the sequence it opens. A sequence left
// unfinished loses only its opening: the words after it stay.
qsizetype pastControl(const QString &s, qsizetype i)
{
    const char16_t c = s.at(i).unicode();
    qsizetype j = i + 1;
    bool csi = c == 0x9B;
    bool string = c == 0x90 || c == 0x98 || c == 0x9D || c == 0x9E || c == 0x9F;
    if (c == kEsc && j < s.size()) {
        const char16_t next = s.at(j).unicode();
        csi = next == u'[';
        string = next == u']' || next == u'P' || next == u'X' || next == u'^' || next == u'_';
        ++j;
        if (!csi && !string) {
            // ESC, intermediates, one final character: ESC ( B, ESC c, ESC 7…
            j = i + 1;
            while (inRange(s, j, 0x20, 0x2F))
                ++j;
            return inRange(s, j, 0x30, 0x7E) ? j + 1 : i + 1;
        }
    }
    const qsizetype opened = j;
    if (csi) {
        while (inRange(s, j, 0x20, 0x3F))
            ++j;
        return inRange(s, j, 0x40, 0x7E) ? j + 1 : opened;
    }
    if (string) {
        // To BEL or the string terminator (ESC \ or its C1 form).
        for (; j < s.size(); ++j) {
            const char16_t d = s.at(j).unicode();
            if (d == 0x07 || d == 0x9C)
                return j + 1;
            if (d == kEsc && j + 1 < s.size() && s.at(j + 1) == u'\\')
                return j + 2;
        }
        return opened;
    }
    return j;
}

} // namespace

namespace ServiceText {

QString cleaned(const QString &text, Target target)
{
    const bool terminal = target == Target::Terminal;
    QString out;
    out.reserve(text.size());
    bool removed = false;
    // A line break, or in a terminal one blank in place of breaks and tabs.
    const auto breakLine = [&](bool tab) {
        removed = false;
        if (!terminal) {
            out += tab ? u'\t' : u'\n';
        } else if (!out.isEmpty() && !isBlank(out.back())) {
            out += u' ';
        }
    };
    for (qsizetype i = 0; i < text.size();) {
        const QChar ch = text.at(i);
        const char16_t c = ch.unicode();
        if (c == u'\r') {
            i += i + 1 < text.size() && text.at(i + 1) == u'\n' ? 2 : 1;
            breakLine(false);
        } else if (c == u'\n' || c == 0x0B || c == 0x0C || c == 0x85 || (terminal && (c == 0x2028 || c == 0x2029))) {
            ++i;
            breakLine(false);
        } else if (c == u'\t') {
            ++i;
            breakLine(true);
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            i = pastControl(text, i);
            removed = true;
        } else {
            if (removed && !out.isEmpty() && !isBlank(out.back()) && !isBlank(ch) && !opens(out.back()) && !closes(ch))
                out += u' ';
            removed = false;
            out += ch;
            ++i;
        }
    }
    return out;
}

QJsonValue cleaned(const QJsonValue &value)
{
    if (value.isString())
        return cleaned(value.toString());
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &item : value.toArray())
            array.append(cleaned(item));
        return array;
    }
    if (value.isObject()) {
        const QJsonObject source = value.toObject();
        QJsonObject object;
        for (auto it = source.constBegin(); it != source.constEnd(); ++it)
            object.insert(cleaned(it.key()), cleaned(it.value()));
        return object;
    }
    return value;
}

} // namespace ServiceText
