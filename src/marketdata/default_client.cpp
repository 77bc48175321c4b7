#include "marketdata/default_client.h"

#include <QByteArray>

#include "marketdata/yahoo_client.h"

namespace kelvora {

std::shared_ptr<MarketDataClient> make_default_market_client()
{
    const QByteArray base = qgetenv("KELVORA_MARKET_DATA_URL").trimmed();
    if (base.isEmpty())
        return std::make_shared<YahooClient>();
    return std::make_shared<YahooClient>(YahooClientOptions::with_base(QString::fromUtf8(base)));
}

} // namespace kelvora
