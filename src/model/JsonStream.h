/*
 * Writes and reads compact JSON for records without building a QJsonDocument. ObjectWriter appends
 * one object's members, in call order, into a byte array. Reader walks a UTF-8 byte range, and the
 * caller reads each value with the matching method, in document order. Once any method fails, the
 * reader's ok flag stays false, and object and array turn a failure inside their callback into
 * their own failure, so one fault ends the whole read.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

// Compact JSON written and read straight from and into records, without an
// intermediate document: the history files are large and saved often.
namespace Json {

// A JSON string literal, quotes included.
void appendString(QByteArray &out, const QString &text);
// A JSON number in its shortest form; a non-finite value is written as 0.
void appendNumber(QByteArray &out, double value);

// Builds one object in field order.
class ObjectWriter
{
public:
    ObjectWriter() { out_.append('{'); }
    // The name is appended as it stands, without escaping, so it must be a plain literal with no
    // quote or backslash. A comma goes before every member but the first.
    void key(const char *name)
    {
        if (!first_)
            out_.append(',');
        first_ = false;
        out_.append('"').append(name).append("\":");
    }
    void string(const char *name, const QString &value)
    {
        key(name);
        appendString(out_, value);
    }
    void optionalString(const char *name, const std::optional<QString> &value)
    {
        if (value)
            string(name, *value);
    }
    void number(const char *name, double value)
    {
        key(name);
        appendNumber(out_, value);
    }
    // json goes in unchecked, so it must already be one valid JSON value.
    void raw(const char *name, const QByteArray &json)
    {
        key(name);
        out_.append(json);
    }
    // Moves the buffer out, so it is the last call on a writer.
    QByteArray finish()
    {
        out_.append('}');
        return std::move(out_);
    }

private:
    // The object being built, opened with '{' by the constructor.
    QByteArray out_;
    bool first_ = true;
};

// A strict pull parser over UTF-8 JSON (RFC 8259): the files are read straight into
// records, without an intermediate document. Any fault makes the whole read fail.
class Reader
{
public:
    Reader(const char *begin, const char *end)
        : p_(begin)
        , end_(end)
    {
        // A byte-order mark written by an editor.
        if (end_ - p_ >= 3 && uchar(p_[0]) == 0xEF && uchar(p_[1]) == 0xBB && uchar(p_[2]) == 0xBF)
            p_ += 3;
    }

    bool ok() const { return ok_; }
    // Clears ok_ and returns false, so methods end with "return fail()" or "x || fail()". Nothing
    // sets ok_ back to true.
    bool fail() { return ok_ = false; }

    // Whitespace, then the next byte (0 at the end).
    char peek()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
        return p_ < end_ ? *p_ : 0;
    }
    // A NUL byte inside the input also peeks as 0, so the position is checked as well: only the
    // real end counts.
    bool atEnd() { return peek() == 0 && p_ == end_; }
    // Where the next byte is read (after skipping whitespace).
    const char *position()
    {
        peek();
        return p_;
    }
    bool consume(char c)
    {
        if (peek() != c)
            return false;
        ++p_;
        return true;
    }

    // Returns false without failing when the next byte is not 'n', so a caller can try another
    // form. A word that starts with 'n' but is not null fails the reader.
    bool null()
    {
        if (peek() != 'n')
            return false;
        if (end_ - p_ < 4 || std::memcmp(p_, "null", 4) != 0)
            return fail();
        p_ += 4;
        return true;
    }

    bool string(QString &out)
    {
        std::string_view raw;
        std::string buffer;
        if (!stringBytes(raw, buffer))
            return false;
        // Invalid UTF-8 fails the read; it is never replaced with substitute characters.
        if (!validUtf8(raw))
            return fail();
        out = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
        return true;
    }

    // A key as UTF-8 bytes, escapes resolved.
    bool key(std::string &out)
    {
        std::string_view raw;
        std::string buffer;
        if (!stringBytes(raw, buffer) || !validUtf8(raw))
            return fail();
        out.assign(raw);
        // The colon is consumed here, so onKey starts at the member's value.
        return consume(':') || fail();
    }

    // Follows the JSON number grammar: an optional minus sign, then 0 or a digit run without a
    // leading zero, then an optional fraction with at least one digit, then an optional exponent.
    // In "01" only the "0" is taken, and the "1" left behind fails the enclosing object or array.
    // "+1", ".5" and "1." fail here.
    bool number(double &out)
    {
        peek();
        const char *start = p_;
        const char *q = p_;
        if (q < end_ && *q == '-')
            ++q;
        if (q < end_ && *q == '0') {
            ++q;
        } else if (q < end_ && *q >= '1' && *q <= '9') {
            while (q < end_ && isDigit(*q))
                ++q;
        } else {
            return fail();
        }
        if (q < end_ && *q == '.') {
            ++q;
            if (!(q < end_ && isDigit(*q)))
                return fail();
            while (q < end_ && isDigit(*q))
                ++q;
        }
        if (q < end_ && (*q == 'e' || *q == 'E')) {
            ++q;
            if (q < end_ && (*q == '+' || *q == '-'))
                ++q;
            if (!(q < end_ && isDigit(*q)))
                return fail();
            while (q < end_ && isDigit(*q))
                ++q;
        }
        // from_chars converts exactly the checked span. A value too large for a double, such as
        // 1e400, comes back as out of range, and the isfinite test rejects any infinity that
        // remains.
        const auto result = std::from_chars(start, q, out);
        if (result.ec != std::errc() || result.ptr != q || !std::isfinite(out))
            return fail();
        // p_ moves only on success.
        p_ = q;
        return true;
    }

    // Calls onKey(key) for each member; onKey reads the value and returns false to stop.
    template<typename F>
    bool object(F &&onKey)
    {
        // An empty object is accepted. A trailing comma fails because the next byte is then not a
        // quote. A key that occurs twice reaches onKey twice, in order.
        if (!consume('{'))
            return fail();
        if (consume('}'))
            return true;
        std::string name;
        do {
            if (peek() != '"' || !key(name) || !onKey(name) || !ok_)
                return fail();
        } while (consume(','));
        return consume('}') || fail();
    }

    // Same shape as object: onElement must read exactly one element. "[]" is accepted, and "[1,]"
    // fails.
    template<typename F>
    bool array(F &&onElement)
    {
        if (!consume('['))
            return fail();
        if (consume(']'))
            return true;
        do {
            if (!onElement() || !ok_)
                return fail();
        } while (consume(','));
        return consume(']') || fail();
    }

    // Reads and discards one value of any type, with the same checks as the typed methods. depth
    // counts nesting, and more than 256 levels fail rather than recursing further.
    bool skipValue(int depth = 0)
    {
        if (depth > 256)
            return fail();
        switch (peek()) {
        case '{':
            return object([&](const std::string &) { return skipValue(depth + 1); });
        case '[':
            return array([&] { return skipValue(depth + 1); });
        case '"': {
            QString ignored;
            return string(ignored);
        }
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return null();
        // Anything that starts no other value is tried as a number, whose grammar then rejects it.
        default: {
            double ignored;
            return number(ignored);
        }
        }
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool literal(const char *word)
    {
        const size_t n = std::strlen(word);
        if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
            return fail();
        p_ += n;
        return true;
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Returns false without failing the reader and without moving p_; the callers fail.
    bool hex4(uint &out)
    {
        if (end_ - p_ < 4)
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = hexValue(p_[i]);
            if (v < 0)
                return false;
            out = out * 16 + uint(v);
        }
        p_ += 4;
        return true;
    }

    // Encodes one code point, up to 0x10FFFF, in 1 to 4 bytes: 0xE9 becomes C3 A9.
    static void appendUtf8(std::string &out, uint c)
    {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }

    // The bytes of a string value: a view into the input, or `buffer` when it had escapes.
    bool stringBytes(std::string_view &out, std::string &buffer)
    {
        if (!consume('"'))
            return fail();
        const char *start = p_;
        // Fast path: a string without escapes is returned as a view into the input, with no copy.
        // Raw control bytes below 0x20 are rejected on both paths.
        while (p_ < end_ && *p_ != '"' && *p_ != '\\') {
            if (uchar(*p_) < 0x20)
                return fail();
            ++p_;
        }
        if (p_ >= end_)
            return fail();
        if (*p_ == '"') {
            out = std::string_view(start, size_t(p_ - start));
            ++p_;
            return true;
        }
        // At the first backslash, the bytes so far are copied into buffer, and the rest is decoded
        // into it.
        buffer.assign(start, size_t(p_ - start));
        while (p_ < end_ && *p_ != '"') {
            const char c = *p_++;
            if (uchar(c) < 0x20)
                return fail();
            if (c != '\\') {
                buffer += c;
                continue;
            }
            if (p_ >= end_)
                return fail();
            switch (*p_++) {
            case '"': buffer += '"'; break;
            case '\\': buffer += '\\'; break;
            case '/': buffer += '/'; break;
            case 'b': buffer += '\b'; break;
            case 'f': buffer += '\f'; break;
            case 'n': buffer += '\n'; break;
            case 'r': buffer += '\r'; break;
            case 't': buffer += '\t'; break;
            case 'u': {
                uint c1;
                if (!hex4(c1))
                    return fail();
                if (c1 >= 0xD800 && c1 <= 0xDBFF) {
                    uint c2;
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                        return fail();
                    p_ += 2;
                    if (!hex4(c2) || c2 < 0xDC00 || c2 > 0xDFFF)
                        return fail();
                    c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                } else if (c1 >= 0xDC00 && c1 <= 0xDFFF) {
                    return fail();
                }
                appendUtf8(buffer, c1);
                break;
            }
            default:
                return fail();
            }
        }
        if (p_ >= end_)
            return fail();
        ++p_;
        // out points into buffer, so it is valid only while the caller's buffer lives.
        out = buffer;
        return true;
    }

    // Accepts only well-formed UTF-8. The lead bytes C0, C1 and F5 to FF fail, as do overlong
    // forms, surrogates (ED A0 80 would be 0xD800) and anything above 0x10FFFF. E2 82 AC decodes
    // to 0x20AC and passes.
    static bool validUtf8(std::string_view s)
    {
        const auto *p = reinterpret_cast<const uchar *>(s.data());
        const auto *end = p + s.size();
        while (p < end) {
            const uchar c = *p;
            if (c < 0x80) {
                ++p;
                continue;
            }
            int extra;
            uint cp;
            if (c >= 0xC2 && c <= 0xDF) {
                extra = 1;
                cp = c & 0x1F;
            } else if (c >= 0xE0 && c <= 0xEF) {
                extra = 2;
                cp = c & 0x0F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                extra = 3;
                cp = c & 0x07;
            } else {
                return false;
            }
            // A lead byte needs extra continuation bytes after it. If only extra bytes or fewer
            // remain, counting the lead itself, the sequence is cut short.
            if (end - p <= extra)
                return false;
            for (int i = 1; i <= extra; ++i) {
                if ((p[i] & 0xC0) != 0x80)
                    return false;
                cp = (cp << 6) | (p[i] & 0x3F);
            }
            if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
                return false;
            p += extra + 1;
        }
        return true;
    }

    // p_ only moves forward, and end_ is one past the last byte.
    const char *p_;
    const char *end_;
    bool ok_ = true;
};

} // namespace Json
