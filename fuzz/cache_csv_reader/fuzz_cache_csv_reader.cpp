// Any bytes given to the CSV reader of the price cache: a table or a refusal, never a
// crash, a sanitizer report or a hang. A table read back must survive writing and reading.
#include <cstdint>
#include <cstdlib>

#include "marketdata/cache_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto table = kelvora::read_cache_csv(reinterpret_cast<const char *>(data), size);
    if (table) {
        const QByteArray csv = kelvora::write_cache_csv(*table);
        const auto again = kelvora::read_cache_csv(csv.constData(), std::size_t(csv.size()));
        if (!again || *again != *table)
            std::abort();
    }
    return 0;
}
