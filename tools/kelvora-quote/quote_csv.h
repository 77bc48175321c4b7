#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

#include "marketdata/market_data_client.h"

namespace kelvora {

struct PriceSource;

// What one run of kelvora-quote asks for.
struct QuoteRequest
{
    QStringList symbols;
    DateWindow window = DateWindow::named(QStringLiteral("1mo"));
    bool fund = false;  // --fund: the fund data of symbols[0] instead of closes
};

// Exit statuses of kelvora-quote.
enum QuoteExit { QUOTE_OK = 0, QUOTE_FAILED = 1, QUOTE_USAGE = 2, QUOTE_NO_DATA = 3 };

// "Date,SYM1,SYM2,…" then one line per date; an empty cell for a missing close, every
// close in the shortest text that reads back as the same double.
QByteArray price_table_csv(const PriceTable &table);

// One line per entry: "sector,KEY,WEIGHT", "holding,SYMBOL,NAME,WEIGHT", "asset,KEY,WEIGHT".
QByteArray fund_data_csv(const FundData &fund);

// The fewest digits that read back as `value`; plain notation for decimal exponents -4 to 15.
QByteArray shortest_text(double value);

// Runs the request against `client`: the CSV goes to `out`, messages to `err`; returns
// the exit status.
int run_quote(const QuoteRequest &request, MarketDataClient &client, FILE *out, FILE *err);

// Runs a request for closes through the memory cache, the disk cache in source.cache_dir
// and a download, as the Compare view's price worker does. The window is
// request.window.start to its end, or to the clock's today when it has none. Where the
// answer came from goes to `err` as "kelvora-quote: answer from memory|disk|download".
int run_cached_quote(const QuoteRequest &request, const PriceSource &source, FILE *out, FILE *err);

// Prints the price cache file at `path` (Parquet or CSV) as CSV.
int run_read_cache(const QString &path, FILE *out, FILE *err);

} // namespace kelvora
