#pragma once

#include <memory>

#include "core/app_paths.h"

namespace kelvora {

class Clock;
class Prompts;
class MarketDataClient;

// The seams handed to the main window and on to every part of the program:
// the clock, the user prompts, the per-user paths and the market-data client.
struct AppContext
{
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Prompts> prompts;
    AppPaths paths;
    std::shared_ptr<MarketDataClient> market;
};

} // namespace kelvora
