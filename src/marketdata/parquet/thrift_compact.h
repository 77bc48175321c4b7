#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// The Thrift compact protocol, for the few structures of a Parquet footer and page header.
namespace kelvora::parquet {

// Wire types of the compact protocol.
enum class WireType : std::uint8_t {
    stop = 0,
    bool_true = 1,
    bool_false = 2,
    byte = 3,
    i16 = 4,
    i32 = 5,
    i64 = 6,
    double_ = 7,
    binary = 8,
    list = 9,
    set = 10,
    map = 11,
    struct_ = 12,
};

// Damaged or unsupported input; the reader of a cache file turns it into a miss.
class FormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class CompactWriter
{
public:
    explicit CompactWriter(std::vector<std::uint8_t> &out) : _out(out) {}

    void field_i32(std::int16_t id, std::int32_t v);
    void field_i64(std::int16_t id, std::int64_t v);
    void field_bool(std::int16_t id, bool v);
    void field_binary(std::int16_t id, const std::string &v);
    // Opens a nested struct field; close it with struct_end().
    void field_struct(std::int16_t id);
    // Opens a list field; the elements follow (structs each closed with struct_end()).
    void field_list(std::int16_t id, WireType element, std::uint32_t size);

    void struct_begin();  // a struct that is a list element
    void struct_end();    // writes the stop byte and returns to the enclosing struct

    void element_i32(std::int32_t v) { varint(zigzag(v)); }
    void element_binary(const std::string &v);

private:
    void field_header(std::int16_t id, WireType type);
    void varint(std::uint64_t v);
    static std::uint64_t zigzag(std::int64_t v)
    {
        return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
    }

    std::vector<std::uint8_t> &_out;
    std::int16_t _last_id = 0;
    std::vector<std::int16_t> _stack;
};

// Reads one struct at a time; every read is bounds-checked and throws FormatError.
class CompactReader
{
public:
    CompactReader(const std::uint8_t *data, std::size_t size) : _p(data), _end(data + size),
                                                                  _begin(data) {}

    struct Field
    {
        std::int16_t id = 0;
        WireType type = WireType::stop;
    };

    // The next field header of the current struct; type stop at its end.
    Field next_field();
    void struct_begin();  // enters a struct value (a field of type struct or a list element)
    void struct_end();    // leaves it after next_field() answered stop

    std::int32_t read_i32();
    std::int64_t read_i64();
    bool read_bool(const Field &f);  // the value of a bool field lives in its header
    std::string read_binary();
    // A list header: element type and size (bounded by the bytes left).
    std::pair<WireType, std::uint32_t> read_list_header();

    // Skips a value of the given type, nested values included.
    void skip(WireType type, int depth = 0);

    std::size_t position() const { return std::size_t(_p - _begin); }

private:
    void skip_element(WireType type, int depth);
    std::uint8_t byte();
    std::uint64_t varint();
    static std::int64_t unzigzag(std::uint64_t v)
    {
        return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
    }

    const std::uint8_t *_p;
    const std::uint8_t *_end;
    const std::uint8_t *_begin;
    std::int16_t _last_id = 0;
    std::vector<std::int16_t> _stack;
};

// Fails with FormatError unless the field has the expected wire type.
void expect_type(const CompactReader::Field &f, WireType type);

} // namespace kelvora::parquet
