#include "marketdata/parquet/thrift_compact.h"

namespace kelvora::parquet {

namespace {
constexpr int MAX_DEPTH = 32;
constexpr std::size_t MAX_STRUCT_NESTING = 64;
} // namespace

void CompactWriter::field_header(std::int16_t id, WireType type)
{
    const int delta = id - _last_id;
    if (delta > 0 && delta <= 15) {
        _out.push_back(std::uint8_t(delta << 4 | int(type)));
    } else {
        _out.push_back(std::uint8_t(type));
        varint(zigzag(id));
    }
    _last_id = id;
}

void CompactWriter::varint(std::uint64_t v)
{
    while (v >= 0x80) {
        _out.push_back(std::uint8_t(v | 0x80));
        v >>= 7;
    }
    _out.push_back(std::uint8_t(v));
}

void CompactWriter::field_i32(std::int16_t id, std::int32_t v)
{
    field_header(id, WireType::i32);
    varint(zigzag(v));
}

void CompactWriter::field_i64(std::int16_t id, std::int64_t v)
{
    field_header(id, WireType::i64);
    varint(zigzag(v));
}

void CompactWriter::field_bool(std::int16_t id, bool v)
{
    field_header(id, v ? WireType::bool_true : WireType::bool_false);
}

void CompactWriter::field_binary(std::int16_t id, const std::string &v)
{
    field_header(id, WireType::binary);
    element_binary(v);
}

void CompactWriter::element_binary(const std::string &v)
{
    varint(v.size());
    _out.insert(_out.end(), v.begin(), v.end());
}

void CompactWriter::field_struct(std::int16_t id)
{
    field_header(id, WireType::struct_);
    struct_begin();
}

void CompactWriter::field_list(std::int16_t id, WireType element, std::uint32_t size)
{
    field_header(id, WireType::list);
    if (size < 15) {
        _out.push_back(std::uint8_t(size << 4 | int(element)));
    } else {
        _out.push_back(std::uint8_t(0xF0 | int(element)));
        varint(size);
    }
}

void CompactWriter::struct_begin()
{
    _stack.push_back(_last_id);
    _last_id = 0;
}

void CompactWriter::struct_end()
{
    _out.push_back(0);
    if (!_stack.empty()) {
        _last_id = _stack.back();
        _stack.pop_back();
    }
}

std::uint8_t CompactReader::byte()
{
    if (_p >= _end)
        throw FormatError("metadata ends early");
    return *_p++;
}

std::uint64_t CompactReader::varint()
{
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        const std::uint8_t b = byte();
        v |= std::uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return v;
    }
    throw FormatError("varint too long");
}

CompactReader::Field CompactReader::next_field()
{
    const std::uint8_t b = byte();
    Field f;
    f.type = WireType(b & 0x0F);
    if (f.type == WireType::stop)
        return f;
    if (int(f.type) > int(WireType::struct_))
        throw FormatError("unknown wire type");
    const int delta = b >> 4;
    if (delta != 0) {
        f.id = std::int16_t(_last_id + delta);
    } else {
        const std::int64_t id = unzigzag(varint());
        if (id < INT16_MIN || id > INT16_MAX)
            throw FormatError("field id out of range");
        f.id = std::int16_t(id);
    }
    _last_id = f.id;
    return f;
}

void CompactReader::struct_begin()
{
    if (_stack.size() >= MAX_STRUCT_NESTING)
        throw FormatError("structs nested too deeply");
    _stack.push_back(_last_id);
    _last_id = 0;
}

void CompactReader::struct_end()
{
    if (_stack.empty())
        throw FormatError("unbalanced struct");
    _last_id = _stack.back();
    _stack.pop_back();
}

std::int32_t CompactReader::read_i32()
{
    const std::int64_t v = unzigzag(varint());
    if (v < INT32_MIN || v > INT32_MAX)
        throw FormatError("i32 out of range");
    return std::int32_t(v);
}

std::int64_t CompactReader::read_i64() { return unzigzag(varint()); }

bool CompactReader::read_bool(const Field &f)
{
    if (f.type == WireType::bool_true)
        return true;
    if (f.type == WireType::bool_false)
        return false;
    throw FormatError("field is not a bool");
}

std::string CompactReader::read_binary()
{
    const std::uint64_t n = varint();
    if (n > std::uint64_t(_end - _p))
        throw FormatError("binary runs past the end");
    std::string s(reinterpret_cast<const char *>(_p), std::size_t(n));
    _p += n;
    return s;
}

std::pair<WireType, std::uint32_t> CompactReader::read_list_header()
{
    const std::uint8_t b = byte();
    const auto type = WireType(b & 0x0F);
    std::uint64_t size = b >> 4;
    if (size == 15)
        size = varint();
    // every element takes at least one byte, except bools packed in their headers never
    if (size > std::uint64_t(_end - _p))
        throw FormatError("list longer than the data");
    return {type, std::uint32_t(size)};
}

void CompactReader::skip(WireType type, int depth)
{
    if (depth > MAX_DEPTH)
        throw FormatError("values nested too deeply");
    switch (type) {
    case WireType::bool_true:
    case WireType::bool_false:
        return;  // a bool field carries its value in the header
    case WireType::byte:
        byte();
        return;
    case WireType::i16:
    case WireType::i32:
    case WireType::i64:
        varint();
        return;
    case WireType::double_:
        if (_end - _p < 8)
            throw FormatError("double runs past the end");
        _p += 8;
        return;
    case WireType::binary:
        read_binary();
        return;
    case WireType::list:
    case WireType::set: {
        const auto [elem, size] = read_list_header();
        for (std::uint32_t i = 0; i < size; ++i)
            skip_element(elem, depth + 1);
        return;
    }
    case WireType::map: {
        const std::uint64_t size = varint();
        if (size == 0)
            return;
        if (size > std::uint64_t(_end - _p))
            throw FormatError("map longer than the data");
        const std::uint8_t kv = byte();
        for (std::uint64_t i = 0; i < size; ++i) {
            skip_element(WireType(kv >> 4), depth + 1);
            skip_element(WireType(kv & 0x0F), depth + 1);
        }
        return;
    }
    case WireType::struct_: {
        struct_begin();
        for (;;) {
            const Field f = next_field();
            if (f.type == WireType::stop)
                break;
            skip(f.type, depth + 1);
        }
        struct_end();
        return;
    }
    case WireType::stop:
        break;
    }
    throw FormatError("unknown wire type");
}

void CompactReader::skip_element(WireType type, int depth)
{
    // inside lists and maps a bool is a byte of its own
    if (type == WireType::bool_true || type == WireType::bool_false)
        byte();
    else
        skip(type, depth);
}

void expect_type(const CompactReader::Field &f, WireType type)
{
    if (f.type != type)
        throw FormatError("unexpected field type");
}

} // namespace kelvora::parquet
