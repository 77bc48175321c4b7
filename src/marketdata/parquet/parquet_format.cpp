#include "marketdata/parquet/parquet_format.h"

namespace kelvora::parquet {

namespace {

// ---- writing ----

void write_logical_type(CompactWriter &w, const LogicalType &t)
{
    if (t.kind == LogicalType::date) {
        w.field_struct(10);
        w.field_struct(6);  // DATE: an empty struct
        w.struct_end();
        w.struct_end();
    } else if (t.kind == LogicalType::timestamp) {
        w.field_struct(10);
        w.field_struct(8);  // TIMESTAMP
        w.field_bool(1, t.adjusted_to_utc);
        w.field_struct(2);  // unit
        w.field_struct(t.unit == LogicalType::micros  ? 2
                       : t.unit == LogicalType::nanos ? 3
                                                      : 1);
        w.struct_end();
        w.struct_end();
        w.struct_end();
        w.struct_end();
    }
}

void write_schema_element(CompactWriter &w, const SchemaElement &e)
{
    w.struct_begin();
    if (e.type)
        w.field_i32(1, *e.type);
    if (e.repetition)
        w.field_i32(3, *e.repetition);
    w.field_binary(4, e.name);
    if (e.num_children)
        w.field_i32(5, *e.num_children);
    if (e.converted_type)
        w.field_i32(6, *e.converted_type);
    write_logical_type(w, e.logical);
    w.struct_end();
}

void write_column_meta(CompactWriter &w, const ColumnMetaData &m)
{
    w.field_i32(1, m.type);
    w.field_list(2, WireType::i32, std::uint32_t(m.encodings.size()));
    for (auto e : m.encodings)
        w.element_i32(e);
    w.field_list(3, WireType::binary, std::uint32_t(m.path_in_schema.size()));
    for (const auto &p : m.path_in_schema)
        w.element_binary(p);
    w.field_i32(4, m.codec);
    w.field_i64(5, m.num_values);
    w.field_i64(6, m.total_uncompressed_size);
    w.field_i64(7, m.total_compressed_size);
    w.field_i64(9, m.data_page_offset);
}

// ---- reading ----

// Calls `on_field` for every field of the struct the reader is in, then leaves it.
template <typename F>
void read_struct(CompactReader &r, F &&on_field)
{
    r.struct_begin();
    for (;;) {
        const auto f = r.next_field();
        if (f.type == WireType::stop)
            break;
        on_field(f);
    }
    r.struct_end();
}

template <typename F>
void read_list(CompactReader &r, const CompactReader::Field &f, WireType element, F &&on_element)
{
    expect_type(f, WireType::list);
    const auto [type, size] = r.read_list_header();
    if (size > 0 && type != element)
        throw FormatError("unexpected list element type");
    for (std::uint32_t i = 0; i < size; ++i)
        on_element();
}

std::int32_t i32_field(CompactReader &r, const CompactReader::Field &f)
{
    expect_type(f, WireType::i32);
    return r.read_i32();
}

std::int64_t i64_field(CompactReader &r, const CompactReader::Field &f)
{
    expect_type(f, WireType::i64);
    return r.read_i64();
}

std::string binary_field(CompactReader &r, const CompactReader::Field &f)
{
    expect_type(f, WireType::binary);
    return r.read_binary();
}

LogicalType read_logical_type(CompactReader &r)
{
    LogicalType t;
    t.kind = LogicalType::other;
    read_struct(r, [&](const CompactReader::Field &f) {
        if (f.id == 6 && f.type == WireType::struct_) {
            t.kind = LogicalType::date;
            r.skip(f.type);
        } else if (f.id == 8 && f.type == WireType::struct_) {
            t.kind = LogicalType::timestamp;
            read_struct(r, [&](const CompactReader::Field &g) {
                if (g.id == 1) {
                    t.adjusted_to_utc = r.read_bool(g);
                } else if (g.id == 2) {
                    expect_type(g, WireType::struct_);
                    read_struct(r, [&](const CompactReader::Field &u) {
                        t.unit = u.id == 1   ? LogicalType::millis
                                 : u.id == 2 ? LogicalType::micros
                                 : u.id == 3 ? LogicalType::nanos
                                             : LogicalType::unknown;
                        r.skip(u.type);
                    });
                } else {
                    r.skip(g.type);
                }
            });
        } else {
            r.skip(f.type);
        }
    });
    return t;
}

SchemaElement read_schema_element(CompactReader &r)
{
    SchemaElement e;
    bool has_name = false;
    read_struct(r, [&](const CompactReader::Field &f) {
        switch (f.id) {
        case 1: e.type = i32_field(r, f); break;
        case 3: e.repetition = i32_field(r, f); break;
        case 4: e.name = binary_field(r, f); has_name = true; break;
        case 5: e.num_children = i32_field(r, f); break;
        case 6: e.converted_type = i32_field(r, f); break;
        case 10:
            expect_type(f, WireType::struct_);
            e.logical = read_logical_type(r);
            break;
        default: r.skip(f.type);
        }
    });
    if (!has_name)
        throw FormatError("schema element without a name");
    return e;
}

ColumnMetaData read_column_meta(CompactReader &r)
{
    ColumnMetaData m;
    unsigned seen = 0;
    read_struct(r, [&](const CompactReader::Field &f) {
        switch (f.id) {
        case 1: m.type = i32_field(r, f); seen |= 1u; break;
        case 2:
            read_list(r, f, WireType::i32, [&] { m.encodings.push_back(r.read_i32()); });
            seen |= 2u;
            break;
        case 3:
            read_list(r, f, WireType::binary, [&] { m.path_in_schema.push_back(r.read_binary()); });
            seen |= 4u;
            break;
        case 4: m.codec = i32_field(r, f); seen |= 8u; break;
        case 5: m.num_values = i64_field(r, f); seen |= 16u; break;
        case 6: m.total_uncompressed_size = i64_field(r, f); seen |= 32u; break;
        case 7: m.total_compressed_size = i64_field(r, f); seen |= 64u; break;
        case 9: m.data_page_offset = i64_field(r, f); seen |= 128u; break;
        case 11: m.dictionary_page_offset = i64_field(r, f); break;
        default: r.skip(f.type);
        }
    });
    if (seen != 255u)
        throw FormatError("column metadata lacks a required field");
    return m;
}

ColumnChunk read_column_chunk(CompactReader &r)
{
    ColumnChunk c;
    bool has_offset = false;
    read_struct(r, [&](const CompactReader::Field &f) {
        switch (f.id) {
        case 1: binary_field(r, f); c.has_file_path = true; break;
        case 2: c.file_offset = i64_field(r, f); has_offset = true; break;
        case 3:
            expect_type(f, WireType::struct_);
            c.meta_data = read_column_meta(r);
            break;
        default: r.skip(f.type);
        }
    });
    if (!has_offset)
        throw FormatError("column chunk without a file offset");
    return c;
}

RowGroup read_row_group(CompactReader &r)
{
    RowGroup g;
    unsigned seen = 0;
    read_struct(r, [&](const CompactReader::Field &f) {
        switch (f.id) {
        case 1:
            read_list(r, f, WireType::struct_, [&] { g.columns.push_back(read_column_chunk(r)); });
            seen |= 1u;
            break;
        case 2: g.total_byte_size = i64_field(r, f); seen |= 2u; break;
        case 3: g.num_rows = i64_field(r, f); seen |= 4u; break;
        default: r.skip(f.type);
        }
    });
    if (seen != 7u)
        throw FormatError("row group lacks a required field");
    return g;
}

KeyValue read_key_value(CompactReader &r)
{
    KeyValue kv;
    bool has_key = false;
    read_struct(r, [&](const CompactReader::Field &f) {
        switch (f.id) {
        case 1: kv.key = binary_field(r, f); has_key = true; break;
        case 2: kv.value = binary_field(r, f); break;
        default: r.skip(f.type);
        }
    });
    if (!has_key)
        throw FormatError("key-value entry without a key");
    return kv;
}

} // namespace

void write_file_metadata(std::vector<std::uint8_t> &out, const FileMetaData &m)
{
    CompactWriter w(out);
    w.struct_begin();
    w.field_i32(1, m.version);
    w.field_list(2, WireType::struct_, std::uint32_t(m.schema.size()));
    for (const auto &e : m.schema)
        write_schema_element(w, e);
    w.field_i64(3, m.num_rows);
    w.field_list(4, WireType::struct_, std::uint32_t(m.row_groups.size()));
    for (const auto &g : m.row_groups) {
        w.struct_begin();
        w.field_list(1, WireType::struct_, std::uint32_t(g.columns.size()));
        std::int64_t compressed = 0;
        for (const auto &c : g.columns) {
            w.struct_begin();
            w.field_i64(2, c.file_offset);
            if (c.meta_data) {
                w.field_struct(3);
                write_column_meta(w, *c.meta_data);
                w.struct_end();
                compressed += c.meta_data->total_compressed_size;
            }
            w.struct_end();
        }
        w.field_i64(2, g.total_byte_size);
        w.field_i64(3, g.num_rows);
        if (!g.columns.empty())
            w.field_i64(5, g.columns.front().file_offset);
        w.field_i64(6, compressed);
        w.struct_end();
    }
    if (!m.key_value_metadata.empty()) {
        w.field_list(5, WireType::struct_, std::uint32_t(m.key_value_metadata.size()));
        for (const auto &kv : m.key_value_metadata) {
            w.struct_begin();
            w.field_binary(1, kv.key);
            if (kv.value)
                w.field_binary(2, *kv.value);
            w.struct_end();
        }
    }
    if (!m.created_by.empty())
        w.field_binary(6, m.created_by);
    w.struct_end();
}

void write_page_header(std::vector<std::uint8_t> &out, const PageHeader &h)
{
    CompactWriter w(out);
    w.struct_begin();
    w.field_i32(1, h.type);
    w.field_i32(2, h.uncompressed_page_size);
    w.field_i32(3, h.compressed_page_size);
    if (h.data_page_header) {
        const auto &d = *h.data_page_header;
        w.field_struct(5);
        w.field_i32(1, d.num_values);
        w.field_i32(2, d.encoding);
        w.field_i32(3, d.definition_level_encoding);
        w.field_i32(4, d.repetition_level_encoding);
        w.struct_end();
    }
    w.struct_end();
}

FileMetaData read_file_metadata(const std::uint8_t *data, std::size_t size)
{
    CompactReader r(data, size);
    FileMetaData m;
    unsigned seen = 0;
    read_struct(r, [&](const CompactReader::Field &f) {
        switch (f.id) {
        case 1: m.version = i32_field(r, f); seen |= 1u; break;
        case 2:
            read_list(r, f, WireType::struct_, [&] { m.schema.push_back(read_schema_element(r)); });
            seen |= 2u;
            break;
        case 3: m.num_rows = i64_field(r, f); seen |= 4u; break;
        case 4:
            read_list(r, f, WireType::struct_, [&] { m.row_groups.push_back(read_row_group(r)); });
            seen |= 8u;
            break;
        case 5:
            read_list(r, f, WireType::struct_,
                      [&] { m.key_value_metadata.push_back(read_key_value(r)); });
            break;
        case 6: m.created_by = binary_field(r, f); break;
        case 8: m.encrypted = true; r.skip(f.type); break;
        default: r.skip(f.type);
        }
    });
    if (seen != 15u)
        throw FormatError("file metadata lacks a required field");
    return m;
}

PageHeader read_page_header(const std::uint8_t *data, std::size_t size, std::size_t &header_size)
{
    CompactReader r(data, size);
    PageHeader h;
    unsigned seen = 0;
    read_struct(r, [&](const CompactReader::Field &f) {
        switch (f.id) {
        case 1: h.type = i32_field(r, f); seen |= 1u; break;
        case 2: h.uncompressed_page_size = i32_field(r, f); seen |= 2u; break;
        case 3: h.compressed_page_size = i32_field(r, f); seen |= 4u; break;
        case 5: {
            expect_type(f, WireType::struct_);
            DataPageHeader d;
            unsigned dseen = 0;
            read_struct(r, [&](const CompactReader::Field &g) {
                switch (g.id) {
                case 1: d.num_values = i32_field(r, g); dseen |= 1u; break;
                case 2: d.encoding = i32_field(r, g); dseen |= 2u; break;
                case 3: d.definition_level_encoding = i32_field(r, g); dseen |= 4u; break;
                case 4: d.repetition_level_encoding = i32_field(r, g); dseen |= 8u; break;
                default: r.skip(g.type);
                }
            });
            if (dseen != 15u)
                throw FormatError("data page header lacks a required field");
            h.data_page_header = d;
            break;
        }
        default: r.skip(f.type);
        }
    });
    if (seen != 7u)
        throw FormatError("page header lacks a required field");
    header_size = r.position();
    return h;
}

} // namespace kelvora::parquet
