#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "marketdata/parquet/thrift_compact.h"

// The footer and page-header structures of a Parquet file, as far as the price cache
// uses them, with their compact-protocol encoding. Fields a reader meets but does not
// need are skipped.
namespace kelvora::parquet {

enum PhysicalType : std::int32_t { INT32 = 1, INT64 = 2, DOUBLE = 5 };
enum ConvertedType : std::int32_t { CONVERTED_DATE = 6, CONVERTED_TIMESTAMP_MILLIS = 9 };
enum Repetition : std::int32_t { REQUIRED = 0, OPTIONAL = 1 };
enum Encoding : std::int32_t { PLAIN = 0, RLE = 3 };
enum Codec : std::int32_t { UNCOMPRESSED = 0, SNAPPY = 1 };
enum PageType : std::int32_t { DATA_PAGE = 0 };

// The logical type of a column, reduced to the kinds the cache tells apart.
struct LogicalType
{
    enum Kind { none, date, timestamp, other } kind = none;
    bool adjusted_to_utc = false;    // timestamp only
    enum Unit { millis, micros, nanos, unknown } unit = unknown;  // timestamp only
};

struct SchemaElement
{
    std::optional<std::int32_t> type;
    std::optional<std::int32_t> repetition;
    std::string name;
    std::optional<std::int32_t> num_children;
    std::optional<std::int32_t> converted_type;
    LogicalType logical;
};

struct ColumnMetaData
{
    std::int32_t type = 0;
    std::vector<std::int32_t> encodings;
    std::vector<std::string> path_in_schema;
    std::int32_t codec = 0;
    std::int64_t num_values = 0;
    std::int64_t total_uncompressed_size = 0;
    std::int64_t total_compressed_size = 0;
    std::int64_t data_page_offset = 0;
    std::optional<std::int64_t> dictionary_page_offset;
};

struct ColumnChunk
{
    bool has_file_path = false;  // data in another file: not supported
    std::int64_t file_offset = 0;
    std::optional<ColumnMetaData> meta_data;
};

struct RowGroup
{
    std::vector<ColumnChunk> columns;
    std::int64_t total_byte_size = 0;
    std::int64_t num_rows = 0;
};

struct KeyValue
{
    std::string key;
    std::optional<std::string> value;
};

struct FileMetaData
{
    std::int32_t version = 1;
    std::vector<SchemaElement> schema;
    std::int64_t num_rows = 0;
    std::vector<RowGroup> row_groups;
    std::vector<KeyValue> key_value_metadata;
    std::string created_by;
    bool encrypted = false;  // an encryption algorithm is named: not supported
};

struct DataPageHeader
{
    std::int32_t num_values = 0;
    std::int32_t encoding = 0;
    std::int32_t definition_level_encoding = 0;
    std::int32_t repetition_level_encoding = 0;
};

struct PageHeader
{
    std::int32_t type = 0;
    std::int32_t uncompressed_page_size = 0;
    std::int32_t compressed_page_size = 0;
    std::optional<DataPageHeader> data_page_header;
};

void write_file_metadata(std::vector<std::uint8_t> &out, const FileMetaData &m);
void write_page_header(std::vector<std::uint8_t> &out, const PageHeader &h);

// Both throw FormatError on damage or a missing required field.
FileMetaData read_file_metadata(const std::uint8_t *data, std::size_t size);
// Reads a page header from the front of `data`; `header_size` receives its length.
PageHeader read_page_header(const std::uint8_t *data, std::size_t size, std::size_t &header_size);

} // namespace kelvora::parquet
