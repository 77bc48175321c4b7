#pragma once

#include <memory>

namespace kelvora {

class MarketDataClient;

// The client Kelvora uses for real: the Yahoo Finance service, or the address in
// KELVORA_MARKET_DATA_URL when that is set.
std::shared_ptr<MarketDataClient> make_default_market_client();

} // namespace kelvora
