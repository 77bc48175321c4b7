#include "core/json_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace kelvora {

JsonValue JsonValue::array()
{
    JsonValue v;
    v._type = Type::Array;
    return v;
}

JsonValue JsonValue::object()
{
    JsonValue v;
    v._type = Type::Object;
    return v;
}

void JsonValue::append(JsonValue value)
{
    _items.push_back(std::move(value));
}

void JsonValue::insert(QString key, JsonValue value)
{
    _members.push_back(JsonMember{std::move(key), std::move(value)});
}

const JsonValue *JsonValue::find(const QString &key) const
{
    for (auto it = _members.rbegin(); it != _members.rend(); ++it) {
        if (it->key == key)
            return &it->value;
    }
    return nullptr;
}

bool JsonValue::operator==(const JsonValue &other) const
{
    if (_type != other._type)
        return false;
    switch (_type) {
    case Type::Null:
        return true;
    case Type::Bool:
        return _bool == other._bool;
    case Type::Number:
        return _number == other._number;
    case Type::String:
        return _string == other._string;
    case Type::Array:
        return _items == other._items;
    case Type::Object:
        if (_members.size() != other._members.size())
            return false;
        for (std::size_t i = 0; i < _members.size(); ++i) {
            if (_members[i].key != other._members[i].key
                || _members[i].value != other._members[i].value)
                return false;
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- reading

namespace {

// Keys of the portfolio and backup files, shared instead of allocated per member;
// null for any other key.
const QString *interned_key(const char *text, int size)
{
    static const QString keys[] = {
        QStringLiteral("id"), QStringLiteral("date"), QStringLiteral("amount"),
        QStringLiteral("fees"), QStringLiteral("units"), QStringLiteral("price_at_purchase"),
        QStringLiteral("notes"), QStringLiteral("ticker"), QStringLiteral("name"),
        QStringLiteral("broker"), QStringLiteral("account_type"),
        QStringLiteral("transactions"), QStringLiteral("dividends"), QStringLiteral("sales"),
        QStringLiteral("version"), QStringLiteral("currency"), QStringLiteral("holdings"),
        QStringLiteral("backup_date")};
    for (const QString &k : keys) {
        if (k.size() != size)
            continue;
        bool same = true;
        for (int i = 0; i < size && same; ++i)
            same = k.at(i).unicode() == static_cast<unsigned char>(text[i]);
        if (same)
            return &k;
    }
    return nullptr;
}

constexpr int MAX_DEPTH = 256;

class Parser
{
public:
    Parser(const char *begin, const char *end)
        : _begin(begin), _p(begin), _end(end), _member_stack(MAX_DEPTH + 2), _item_stack(MAX_DEPTH + 2)
    {
    }

    JsonValue document()
    {
        if (_end - _p >= 3 && std::memcmp(_p, "\xEF\xBB\xBF", 3) == 0)
            _p += 3;
        skip_blanks();
        JsonValue v = value(0);
        skip_blanks();
        if (_p != _end)
            fail("extra data after the document");
        return v;
    }

private:
    const char *_begin;
    const char *_p;
    const char *_end;
    // Members and elements of the containers being read, one list per depth, so
    // that each container gets its list in one allocation of the right size.
    std::vector<std::vector<JsonMember>> _member_stack;
    std::vector<std::vector<JsonValue>> _item_stack;

    template <typename T>
    static std::vector<T> take_exact(std::vector<T> &scratch)
    {
        std::vector<T> out(std::make_move_iterator(scratch.begin()),
                           std::make_move_iterator(scratch.end()));
        scratch.clear();
        return out;
    }

    [[noreturn]] void fail(const char *what) const
    {
        int line = 1;
        int column = 1;
        for (const char *q = _begin; q < _p && q < _end; ++q) {
            if (*q == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw JsonError(std::string("invalid JSON at line ") + std::to_string(line)
                        + ", column " + std::to_string(column) + ": " + what);
    }

    void skip_blanks()
    {
        while (_p < _end && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t'))
            ++_p;
    }

    bool take(char c)
    {
        if (_p < _end && *_p == c) {
            ++_p;
            return true;
        }
        return false;
    }

    void expect_word(const char *word)
    {
        const std::size_t n = std::strlen(word);
        if (static_cast<std::size_t>(_end - _p) < n || std::memcmp(_p, word, n) != 0)
            fail("expecting a value");
        _p += n;
    }

    JsonValue value(int depth)
    {
        if (_p >= _end)
            fail("expecting a value");
        switch (*_p) {
        case '{':
            return object(depth + 1);
        case '[':
            return array(depth + 1);
        case '"':
            return JsonValue(string(false));
        case 't':
            expect_word("true");
            return JsonValue(true);
        case 'f':
            expect_word("false");
            return JsonValue(false);
        case 'n':
            expect_word("null");
            return JsonValue();
        default:
            if (*_p == '-' || (*_p >= '0' && *_p <= '9'))
                return JsonValue(number());
            fail("expecting a value");
        }
    }

    JsonValue object(int depth)
    {
        if (depth > MAX_DEPTH)
            fail("nested too deeply");
        ++_p;  // '{'
        JsonValue obj = JsonValue::object();
        skip_blanks();
        if (take('}'))
            return obj;
        _member_stack[depth].clear();
        for (;;) {
            if (_p >= _end || *_p != '"')
                fail("expecting a key in double quotes");
            QString key = string(true);
            skip_blanks();
            if (!take(':'))
                fail("expecting ':' after a key");
            skip_blanks();
            JsonValue v = value(depth);
            _member_stack[depth].push_back(JsonMember{std::move(key), std::move(v)});
            skip_blanks();
            if (take(',')) {
                skip_blanks();
            } else if (take('}')) {
                obj.set_members(take_exact(_member_stack[depth]));
                return obj;
            } else {
                fail("expecting ',' or '}'");
            }
        }
    }

    JsonValue array(int depth)
    {
        if (depth > MAX_DEPTH)
            fail("nested too deeply");
        ++_p;  // '['
        JsonValue arr = JsonValue::array();
        skip_blanks();
        if (take(']'))
            return arr;
        _item_stack[depth].clear();
        for (;;) {
            JsonValue v = value(depth);
            _item_stack[depth].push_back(std::move(v));
            skip_blanks();
            if (take(',')) {
                skip_blanks();
            } else if (take(']')) {
                arr.set_items(take_exact(_item_stack[depth]));
                return arr;
            } else {
                fail("expecting ',' or ']'");
            }
        }
    }

    unsigned hex4()
    {
        if (_end - _p < 4)
            fail("incomplete \\u escape");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *_p++;
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= unsigned(c - 'A' + 10);
            else
                fail("invalid \\u escape");
        }
        return v;
    }

    // One UTF-8 sequence starting at _p (a byte of 0x80 or more); returns the code point.
    char32_t utf8_sequence()
    {
        const auto byte = [this](std::ptrdiff_t i) {
            return static_cast<unsigned char>(_p[i]);
        };
        const unsigned char b0 = byte(0);
        int length = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        char32_t cp = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            cp = b0 & 0x0F;
            if (b0 == 0xE0)
                lo = 0xA0;
            else if (b0 == 0xED)
                hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            cp = b0 & 0x07;
            if (b0 == 0xF0)
                lo = 0x90;
            else if (b0 == 0xF4)
                hi = 0x8F;
        } else {
            fail("invalid UTF-8");
        }
        if (_end - _p < length)
            fail("invalid UTF-8");
        for (int i = 1; i < length; ++i) {
            const unsigned char b = byte(i);
            const unsigned char min = i == 1 ? lo : 0x80;
            const unsigned char max = i == 1 ? hi : 0xBF;
            if (b < min || b > max)
                fail("invalid UTF-8");
            cp = (cp << 6) | (b & 0x3F);
        }
        _p += length;
        return cp;
    }

    QString string(bool is_key)
    {
        ++_p;  // opening quote
        const char *start = _p;
        // Plain ASCII without escapes: the common case, read in one go.
        while (_p < _end && *_p != '"' && *_p != '\\'
               && static_cast<unsigned char>(*_p) >= 0x20
               && static_cast<unsigned char>(*_p) < 0x80)
            ++_p;
        if (_p < _end && *_p == '"') {
            const int size = static_cast<int>(_p - start);
            ++_p;
            if (is_key) {
                if (const QString *k = interned_key(start, size))
                    return *k;
            }
            return QString::fromLatin1(start, size);
        }
        QString out = QString::fromLatin1(start, static_cast<int>(_p - start));
        for (;;) {
            if (_p >= _end)
                fail("unterminated string");
            const unsigned char c = static_cast<unsigned char>(*_p);
            if (c == '"') {
                ++_p;
                return out;
            }
            if (c < 0x20)
                fail("control character in a string");
            if (c == '\\') {
                ++_p;
                if (_p >= _end)
                    fail("unterminated string");
                const char e = *_p++;
                switch (e) {
                case '"': out.append(QLatin1Char('"')); break;
                case '\\': out.append(QLatin1Char('\\')); break;
                case '/': out.append(QLatin1Char('/')); break;
                case 'b': out.append(QLatin1Char('\b')); break;
                case 'f': out.append(QLatin1Char('\f')); break;
                case 'n': out.append(QLatin1Char('\n')); break;
                case 'r': out.append(QLatin1Char('\r')); break;
                case 't': out.append(QLatin1Char('\t')); break;
                case 'u': out.append(QChar(static_cast<ushort>(hex4()))); break;
                default: fail("invalid escape");
                }
                continue;
            }
            if (c < 0x80) {
                out.append(QLatin1Char(static_cast<char>(c)));
                ++_p;
                continue;
            }
            const char32_t cp = utf8_sequence();
            if (cp >= 0x10000) {
                out.append(QChar(static_cast<ushort>(0xD800 + ((cp - 0x10000) >> 10))));
                out.append(QChar(static_cast<ushort>(0xDC00 + ((cp - 0x10000) & 0x3FF))));
            } else {
                out.append(QChar(static_cast<ushort>(cp)));
            }
        }
    }

    double number()
    {
        const char *start = _p;
        take('-');
        const char *int_start = _p;
        if (take('0')) {
            // a leading zero stands alone
        } else if (_p < _end && *_p >= '1' && *_p <= '9') {
            while (_p < _end && *_p >= '0' && *_p <= '9')
                ++_p;
        } else {
            fail("invalid number");
        }
        const char *int_end = _p;
        if (take('.')) {
            if (_p >= _end || *_p < '0' || *_p > '9')
                fail("invalid number");
            while (_p < _end && *_p >= '0' && *_p <= '9')
                ++_p;
        }
        const char *mantissa_end = _p;
        long exponent = 0;
        if (_p < _end && (*_p == 'e' || *_p == 'E')) {
            ++_p;
            bool negative = false;
            if (!take('+'))
                negative = take('-');
            if (_p >= _end || *_p < '0' || *_p > '9')
                fail("invalid number");
            while (_p < _end && *_p >= '0' && *_p <= '9') {
                if (exponent < 100000)
                    exponent = exponent * 10 + (*_p - '0');
                ++_p;
            }
            if (negative)
                exponent = -exponent;
        }
        double result = 0.0;
        const auto [ptr, ec] = std::from_chars(start, _p, result);
        if (ec == std::errc::result_out_of_range) {
            // Decimal exponent of the first significant digit tells overflow from underflow.
            long position = int_end - int_start;
            const char *q = int_start;
            for (; q < mantissa_end; ++q) {
                if (*q == '.')
                    continue;
                if (*q != '0')
                    break;
                --position;
            }
            if (q == mantissa_end || exponent + position <= 0)
                return *start == '-' ? -0.0 : 0.0;
            fail("number too large");
        }
        if (ec != std::errc() || ptr != _p)
            fail("invalid number");
        return result;
    }
};

// ---------------------------------------------------------------- writing

// The longest text a string of this many UTF-16 units can take: \uXXXX for each,
// and the two quotes.
int string_room(const QString &s)
{
    return 6 * s.size() + 2;
}

// Writes the string in double quotes at `w` (string_room bytes of room); returns the end.
char *put_string(char *w, const QString &s)
{
    static const char hex[] = "0123456789abcdef";
    *w++ = '"';
    for (const QChar ch : s) {
        const ushort c = ch.unicode();
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            *w++ = static_cast<char>(c);
            continue;
        }
        *w++ = '\\';
        switch (c) {
        case '"': *w++ = '"'; continue;
        case '\\': *w++ = '\\'; continue;
        case '\n': *w++ = 'n'; continue;
        case '\r': *w++ = 'r'; continue;
        case '\t': *w++ = 't'; continue;
        case '\b': *w++ = 'b'; continue;
        case '\f': *w++ = 'f'; continue;
        default: break;
        }
        *w++ = 'u';
        *w++ = hex[(c >> 12) & 0xF];
        *w++ = hex[(c >> 8) & 0xF];
        *w++ = hex[(c >> 4) & 0xF];
        *w++ = hex[c & 0xF];
    }
    *w++ = '"';
    return w;
}

// The text of append_json_number at `out` (room for 32 characters); returns its end.
char *put_json_number(char *out, double value)
{
    // Shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)XX
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char *p = buf;
    const char *end = result.ptr;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    char digits[32];
    int ndigits = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.')
            digits[ndigits++] = *p;
    }
    int exponent = 0;
    std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, end, exponent);

    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            // integer part: the first exponent+1 digits, padded with zeros
            for (int i = 0; i <= exponent; ++i)
                *out++ = i < ndigits ? digits[i] : '0';
            *out++ = '.';
            if (ndigits > exponent + 1) {
                std::memcpy(out, digits + exponent + 1, std::size_t(ndigits - exponent - 1));
                out += ndigits - exponent - 1;
            } else {
                *out++ = '0';
            }
        } else {
            *out++ = '0';
            *out++ = '.';
            for (int i = 0; i < -exponent - 1; ++i)
                *out++ = '0';
            std::memcpy(out, digits, std::size_t(ndigits));
            out += ndigits;
        }
        return out;
    }
    *out++ = digits[0];
    if (ndigits > 1) {
        *out++ = '.';
        std::memcpy(out, digits + 1, std::size_t(ndigits - 1));
        out += ndigits - 1;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude >= 100)
        *out++ = char('0' + magnitude / 100);
    *out++ = char('0' + magnitude / 10 % 10);
    *out++ = char('0' + magnitude % 10);
    return out;
}

void write_value(JsonTextWriter &w, const JsonValue &v)
{
    switch (v.type()) {
    case JsonValue::Type::Null:
        w.null_value();
        return;
    case JsonValue::Type::Bool:
        w.value(v.to_bool());
        return;
    case JsonValue::Type::Number:
        w.value(v.to_number());
        return;
    case JsonValue::Type::String:
        w.value(v.to_string());
        return;
    case JsonValue::Type::Array:
        w.begin_array();
        for (const JsonValue &item : v.items())
            write_value(w, item);
        w.end_array();
        return;
    case JsonValue::Type::Object:
        w.begin_object();
        for (const JsonMember &m : v.members()) {
            w.key(m.key);
            write_value(w, m.value);
        }
        w.end_object();
        return;
    }
}

} // namespace

JsonValue parse_json(const QByteArray &utf8)
{
    Parser parser(utf8.constData(), utf8.constData() + utf8.size());
    return parser.document();
}

QByteArray write_json(const JsonValue &value)
{
    JsonTextWriter w;
    write_value(w, value);
    return w.text();
}

// ---------------------------------------------------------------- JsonTextWriter

JsonTextWriter::JsonTextWriter()
{
    reserve(1 << 16);
}

char *JsonTextWriter::_room(int bytes)
{
    // The text is written straight into the array's spare room; `_used` bytes of it
    // are the text, the rest is room.
    if (_out.size() - _used < bytes)
        _out.resize(std::max(2 * _out.size(), _used + bytes + 4096));
    return _out.data() + _used;
}

void JsonTextWriter::_done(const char *end)
{
    _used = static_cast<int>(end - _out.constData());
}

void JsonTextWriter::_put(char c)
{
    char *w = _room(1);
    *w = c;
    _done(w + 1);
}

void JsonTextWriter::_before_value()
{
    if (_after_key) {
        _after_key = false;
        return;
    }
    if (_has_items.empty())
        return;
    const std::size_t depth = _has_items.size();
    char *w = _room(static_cast<int>(2 + 2 * depth));
    if (_has_items.back())
        *w++ = ',';
    _has_items.back() = true;
    _done(_put_new_line(w, depth));
}

char *JsonTextWriter::_put_new_line(char *w, std::size_t depth)
{
    *w++ = '\n';
    std::memset(w, ' ', 2 * depth);
    return w + 2 * depth;
}

void JsonTextWriter::reserve(std::size_t bytes)
{
    const int room = static_cast<int>(std::min<std::size_t>(bytes, std::numeric_limits<int>::max() / 4));
    if (_out.size() - _used < room)
        _out.resize(_used + room);
}

void JsonTextWriter::_open(char bracket)
{
    _before_value();
    _put(bracket);
    _has_items.push_back(false);
}

void JsonTextWriter::_close(char bracket)
{
    const bool had_items = _has_items.back();
    _has_items.pop_back();
    const std::size_t depth = _has_items.size();
    char *w = _room(static_cast<int>(2 + 2 * depth));
    if (had_items)
        w = _put_new_line(w, depth);
    *w++ = bracket;
    _done(w);
}

void JsonTextWriter::key(const QString &key)
{
    _before_value();
    char *w = put_string(_room(string_room(key) + 2), key);
    *w++ = ':';
    *w++ = ' ';
    _done(w);
    _after_key = true;
}

void JsonTextWriter::value(const QString &text)
{
    _before_value();
    _done(put_string(_room(string_room(text)), text));
}

void JsonTextWriter::value(double number)
{
    if (!std::isfinite(number))
        throw JsonError("a number that is not finite cannot be written");
    _before_value();
    _done(put_json_number(_room(32), number));
}

void JsonTextWriter::value(bool b)
{
    _before_value();
    const char *text = b ? "true" : "false";
    const std::size_t size = std::strlen(text);
    char *w = _room(static_cast<int>(size));
    std::memcpy(w, text, size);
    _done(w + size);
}

void JsonTextWriter::null_value()
{
    _before_value();
    char *w = _room(4);
    std::memcpy(w, "null", 4);
    _done(w + 4);
}

QByteArray JsonTextWriter::text() const
{
    // Cut to the text in place, so that the caller shares it without a copy; a
    // later write makes the writer's own copy again.
    _out.resize(_used);
    return _out;
}

// ---------------------------------------------------------------- JsonBuilder

void JsonBuilder::_open(JsonValue container)
{
    _open_values.push_back(std::move(container));
}

void JsonBuilder::_close()
{
    JsonValue done = std::move(_open_values.back());
    _open_values.pop_back();
    _add(std::move(done));
}

void JsonBuilder::_add(JsonValue v)
{
    if (_open_values.empty()) {
        _result = std::move(v);
    } else if (_open_values.back().is_object()) {
        _open_values.back().insert(std::move(_keys.back()), std::move(v));
        _keys.pop_back();
    } else {
        _open_values.back().append(std::move(v));
    }
}

void append_json_number(std::string &out, double value)
{
    char text[32];
    out.append(text, static_cast<std::size_t>(put_json_number(text, value) - text));
}

} // namespace kelvora
