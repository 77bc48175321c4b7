// Any bytes given to the Parquet reader of the price cache: a table or a refusal, never a
// crash, a sanitizer report or a hang. A table read back must survive writing and reading.
#include <cstdint>
#include <cstdlib>

#include "marketdata/parquet/parquet_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto table = kelvora::parquet::read_price_table(data, size);
    if (table) {
        const auto bytes = kelvora::parquet::write_price_table(*table);
        const auto again = kelvora::parquet::read_price_table(bytes.data(), bytes.size());
        if (!again || *again != *table)
            std::abort();
    }
    return 0;
}
