#include "marketdata/default_client.h"

#include "marketdata/market_data_client.h"

namespace kelvora {

namespace {

// Stands in until the HTTPS client arrives: every request fails plainly.
class UnavailableClient final : public MarketDataClient
{
public:
    PriceTable downloadDaily(const QStringList &symbols, const DateWindow &, bool) override
    {
        throw MarketDataError(
            QStringLiteral("%1: market data is not available in this build")
                .arg(symbols.join(QLatin1Char(',')))
                .toStdString());
    }
    std::optional<FundData> fundData(const QString &symbol) override
    {
        throw MarketDataError(
            QStringLiteral("%1: market data is not available in this build").arg(symbol).toStdString());
    }
};

} // namespace

std::shared_ptr<MarketDataClient> make_default_market_client()
{
    return std::make_shared<UnavailableClient>();
}

} // namespace kelvora
