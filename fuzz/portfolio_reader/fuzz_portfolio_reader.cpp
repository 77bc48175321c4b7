// Any bytes given to the portfolio reader either fail with its own error or give a
// portfolio whose written form reads back as the same portfolio and writes the same.

#include <cstdint>
#include <cstdlib>

#include "portfolio/portfolio_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    kelvora::PortfolioDocument doc;
    try {
        doc = kelvora::read_portfolio(bytes);
    } catch (const kelvora::JsonError &) {
        return 0;
    } catch (const kelvora::PortfolioFormatError &) {
        return 0;
    }
    const QByteArray written = kelvora::write_portfolio(doc.holdings, doc.currency);
    const kelvora::PortfolioDocument again = kelvora::read_portfolio(written);
    if (again.holdings != doc.holdings || again.currency != doc.currency
        || kelvora::write_portfolio(again.holdings, again.currency) != written)
        std::abort();
    return 0;
}
