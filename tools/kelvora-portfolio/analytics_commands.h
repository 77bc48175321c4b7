#pragma once

#include <QStringList>

#include <cstdio>

namespace kelvora {

class Clock;
class MarketDataClient;
class PortfolioManager;

// True when the arguments after FILE ask for --performance or --benchmark.
bool is_analytics_command(const QStringList &options);

// Runs `--performance [--period P] [--holdings ID,...]` or `--benchmark TICKER
// [--period P]` on the loaded store, with the same downloads and computations as the
// performance chart and the benchmark comparison, writing CSV to `out` and messages
// to `err`. Exit status: 0 done, 3 no data or a failed download, 64 wrong usage.
int run_analytics_command(const QStringList &options, const PortfolioManager &store,
                          MarketDataClient &client, const Clock &clock, std::FILE *out,
                          std::FILE *err);

} // namespace kelvora
