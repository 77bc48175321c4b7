#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "marketdata/parquet/parquet_format.h"
#include "marketdata/price_table.h"

// A price table as a Parquet file: one row group; a date index column first (REQUIRED,
// as DATE or as TIMESTAMP_MILLIS), then one OPTIONAL DOUBLE column per ticker with
// missing prices as nulls; data pages v1, PLAIN values, RLE definition levels,
// UNCOMPRESSED or SNAPPY pages. The footer carries pandas metadata naming the index.
namespace kelvora::parquet {

enum class DateStorage { date32, timestamp_millis };

struct WriteOptions
{
    Codec codec = SNAPPY;
    DateStorage dates = DateStorage::timestamp_millis;
};

// The whole file. Throws FormatError when the table cannot be stored (a page over 2 GiB).
std::vector<std::uint8_t> write_price_table(const PriceTable &table, const WriteOptions &options = {});

// The table back from a file of the subset above. Throws FormatError, with the reason,
// on damage or on anything outside the subset.
PriceTable decode_price_table(const std::uint8_t *data, std::size_t size);
// As decode_price_table, but nothing instead of an exception.
std::optional<PriceTable> read_price_table(const std::uint8_t *data, std::size_t size);

// The name the index column gets: "Date", unless a ticker already has that name.
QString index_column_name(const PriceTable &table);

} // namespace kelvora::parquet
