// Any bytes as a Retry-After value: a wait of zero or more milliseconds, or -1 for an
// unreadable value; never a crash, an overflow report or a hang.
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

#include "marketdata/http_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray value(reinterpret_cast<const char *>(data), static_cast<int>(size));
    if (kelvora::parse_retry_after(value) < -1)
        std::abort();
    return 0;
}
