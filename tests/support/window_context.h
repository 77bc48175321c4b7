#pragma once

#include <QDate>

#include <memory>

#include "core/app_context.h"
#include "marketdata/market_data_client.h"

namespace kelvora::test {

class FakePrompts;
class TempHome;

// A market-data client that answers every request with nothing, at once.
class EmptyClient final : public MarketDataClient
{
public:
    PriceTable downloadDaily(const QStringList &, const DateWindow &, bool) override { return {}; }
    std::optional<FundData> fundData(const QString &) override { return std::nullopt; }
};

// The seams of a main window under test: paths under the scratch home, the test's
// prompts, a clock stopped at 10:00 on `today`, and `market` (an EmptyClient when none
// is given), so no test window ever reaches a real service or a real home.
AppContext window_context(const TempHome &home, std::shared_ptr<FakePrompts> prompts,
                          const QDate &today, std::shared_ptr<MarketDataClient> market = {},
                          bool create_dirs = true);

} // namespace kelvora::test
