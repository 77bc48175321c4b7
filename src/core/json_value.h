#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <string>
#include <vector>

namespace kelvora {

// A failure to read a JSON text or to write a value as one. The text names the
// place (line and column, or the value's path) and the cause.
class JsonError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct JsonMember;

// A JSON value whose objects keep their members in order, as read or as built.
// Objects may hold a key more than once (as read); `find` gives the last one.
class JsonValue
{
public:
    enum class Type { Null, Bool, Number, String, Array, Object };

    JsonValue() = default;
    JsonValue(bool b) : _type(Type::Bool), _bool(b) {}
    JsonValue(double n) : _type(Type::Number), _number(n) {}
    JsonValue(QString s) : _type(Type::String), _string(std::move(s)) {}
    static JsonValue array();
    static JsonValue object();

    Type type() const { return _type; }
    bool is_null() const { return _type == Type::Null; }
    bool is_bool() const { return _type == Type::Bool; }
    bool is_number() const { return _type == Type::Number; }
    bool is_string() const { return _type == Type::String; }
    bool is_array() const { return _type == Type::Array; }
    bool is_object() const { return _type == Type::Object; }

    bool to_bool() const { return _bool; }
    double to_number() const { return _number; }
    const QString &to_string() const { return _string; }

    // Elements of an array (empty for any other type).
    const std::vector<JsonValue> &items() const { return _items; }
    void append(JsonValue value);

    // Members of an object in order (empty for any other type).
    const std::vector<JsonMember> &members() const { return _members; }
    // Adds a member at the end, also when the key is already there.
    void insert(QString key, JsonValue value);
    // The last member with this key, or null when there is none.
    const JsonValue *find(const QString &key) const;

    // Replaces the members (of an object) or the elements (of an array) at once.
    void set_members(std::vector<JsonMember> members) { _members = std::move(members); }
    void set_items(std::vector<JsonValue> items) { _items = std::move(items); }

    bool operator==(const JsonValue &other) const;
    bool operator!=(const JsonValue &other) const { return !(*this == other); }

private:
    Type _type = Type::Null;
    bool _bool = false;
    double _number = 0.0;
    QString _string;
    std::vector<JsonValue> _items;
    std::vector<JsonMember> _members;
};

struct JsonMember
{
    QString key;
    JsonValue value;
};

// Writes JSON text in the form of `write_json` as the values come, without building
// a JsonValue first. Calls must nest properly; inside an object each value follows
// its `key`.
class JsonTextWriter
{
public:
    JsonTextWriter();
    void begin_object() { _open('{'); }
    void end_object() { _close('}'); }
    void begin_array() { _open('['); }
    void end_array() { _close(']'); }
    void key(const QString &key);
    void value(const QString &text);
    void value(double number);  // throws JsonError when not finite
    void value(bool b);
    void null_value();
    template <typename T>
    void member(const QString &k, const T &v)
    {
        key(k);
        value(v);
    }
    // The text written so far.
    QByteArray text() const;
    // Room for this many bytes of text, so that a long text is not moved as it grows.
    void reserve(std::size_t bytes);

private:
    mutable QByteArray _out;  // the text, then spare room
    int _used = 0;
    std::vector<char> _has_items;  // per open container: true once it has an item
    bool _after_key = false;

    char *_room(int bytes);
    void _done(const char *end);
    void _put(char c);
    static char *_put_new_line(char *w, std::size_t depth);
    void _before_value();
    void _open(char bracket);
    void _close(char bracket);
};

// Builds a JsonValue from the same calls as JsonTextWriter.
class JsonBuilder
{
public:
    void begin_object() { _open(JsonValue::object()); }
    void end_object() { _close(); }
    void begin_array() { _open(JsonValue::array()); }
    void end_array() { _close(); }
    void key(const QString &key) { _keys.push_back(key); }
    void value(const QString &text) { _add(JsonValue(text)); }
    void value(double number) { _add(JsonValue(number)); }
    void value(bool b) { _add(JsonValue(b)); }
    void null_value() { _add(JsonValue()); }
    template <typename T>
    void member(const QString &k, const T &v)
    {
        key(k);
        value(v);
    }
    // The finished value.
    JsonValue take() { return std::move(_result); }

private:
    std::vector<JsonValue> _open_values;
    std::vector<QString> _keys;
    JsonValue _result;

    void _open(JsonValue container);
    void _close();
    void _add(JsonValue v);
};

// Reads one JSON document from UTF-8 text (a leading byte-order mark is skipped).
// Strict JSON: no comments, no trailing commas, no NaN or Infinity; a number too
// large for a double is refused, one too small reads as zero. Throws JsonError.
JsonValue parse_json(const QByteArray &utf8);

// Writes the value with 2 blanks of indentation per level, each member and element
// on a line of its own, ": " after keys, "[]" and "{}" for empty containers, only
// ASCII (\uXXXX escapes, surrogate pairs beyond the basic plane) and no line break
// at the end. Throws JsonError for a number that is not finite.
QByteArray write_json(const JsonValue &value);

// The shortest decimal text that reads back as the same double: whole values keep
// ".0", exponent form below 1e-4 and from 1e16 on ("1e-05", "1e+16").
// Precondition: the value is finite.
void append_json_number(std::string &out, double value);

} // namespace kelvora
