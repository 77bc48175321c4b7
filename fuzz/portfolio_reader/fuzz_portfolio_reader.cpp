// Any bytes given to the portfolio reader either fail with its own error or give a
// portfolio whose written form reads back as the same portfolio and writes the same;
// either way the full reader, which the quick reading leaves its doubts to, gives
// the same outcome.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "portfolio/model/portfolio_file.h"

namespace {

// The document, or the failure's message.
std::string outcome(kelvora::PortfolioDocument (*read)(const QByteArray &), const QByteArray &bytes,
                    kelvora::PortfolioDocument *doc)
{
    try {
        *doc = read(bytes);
        return {};
    } catch (const kelvora::JsonError &e) {
        return e.what();
    } catch (const kelvora::PortfolioFormatError &e) {
        return e.what();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    kelvora::PortfolioDocument doc;
    kelvora::PortfolioDocument full;
    const std::string failure = outcome(&kelvora::read_portfolio, bytes, &doc);
    if (failure != outcome(&kelvora::read_portfolio_fully, bytes, &full))
        std::abort();
    if (!failure.empty())
        return 0;
    // (a repeated id is given a fresh random id by each reading)
    if (doc.currency != full.currency || doc.notes.size() != full.notes.size()
        || (doc.notes.isEmpty() && doc.holdings != full.holdings))
        std::abort();
    const QByteArray written = kelvora::write_portfolio(doc.holdings, doc.currency);
    const kelvora::PortfolioDocument again = kelvora::read_portfolio(written);
    if (again.holdings != doc.holdings || again.currency != doc.currency
        || kelvora::write_portfolio(again.holdings, again.currency) != written)
        std::abort();
    return 0;
}
