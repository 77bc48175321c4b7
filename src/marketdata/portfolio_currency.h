#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include "marketdata/market_data_client.h"
#include "marketdata/price_table.h"

// The one step every price of the portfolio side (the Portfolio tab, the
// Dashboard, the analytics) passes through: closes as the service quotes them
// become closes in the portfolio's own currency. The Compare view never uses it.
namespace kelvora {

// True when the column is quoted in pence: the service says "GBp" or "GBX" (in
// any case), or the ticker is one of the fixed pence tickers; only when no
// currency is known, a ".L" ticker whose last valid close is above 1000.
bool column_is_in_pence(const QString &ticker, const QString &currency,
                        const QVector<double> &closes);

// The currency a column is in once pence are pounds: "GBP" for a pence column,
// the stated code in upper case otherwise; empty when none is known.
QString currency_after_pence(const QString &ticker, const QString &currency,
                             const QVector<double> &closes);

// The service's symbol of the exchange rate from one currency to another: the
// price of one `from` in `to`, such as "USDGBP=X".
QString exchange_pair_symbol(const QString &from, const QString &to);

// The exchange-rate pairs a table of quoted closes needs to reach `currency`,
// each once, in order of first need.
QStringList exchange_pairs_needed(const PriceTable &quoted, const QString &currency);

// The quoted closes in `currency`: a pence column divided by 100 as a whole; a
// column in another currency multiplied, date by date, by its pair's close on that
// date or the latest one before it (a value with no such rate becomes missing). A
// column whose pair has no close at all in `pairs` is left out and named in
// `missing_pairs` ("USDGBP=X for AAPL"). Columns in `currency`, or of unknown
// currency, stay as they are. The result carries `currency` for every column.
PriceTable convert_to_currency(const PriceTable &quoted, const PriceTable &pairs,
                               const QString &currency, QStringList *missing_pairs = nullptr);

// The latest close of every column, in `currency`: as `convert_to_currency`, but
// each rate is the pair's latest close, as a current price takes it. Columns
// without any close, or whose pair is missing, are left out (and named).
QMap<QString, double> latest_in_currency(const PriceTable &quoted, const PriceTable &pairs,
                                         const QString &currency,
                                         QStringList *missing_pairs = nullptr);

// Quoted closes and the exchange rates they need. Over a named period the pairs that
// the client's earlier answers call for come in the same request as the closes;
// a pair still missing once the closes state their currencies comes in one more
// request, over the same window (reaching a little further back for dated windows).
struct QuotedPrices
{
    PriceTable quoted;  // as the service quotes them, with each column's currency
    PriceTable pairs;   // the exchange-rate pairs, named by their symbols
};

// Downloads the symbols (in parallel when asked) and the pairs they need to reach
// `currency`. A failed pair request leaves `pairs` empty (each price in another
// currency is then left out on conversion); a failed price request throws
// MarketDataError as the client does.
QuotedPrices download_quoted(MarketDataClient &client, const QStringList &symbols,
                             const DateWindow &window, bool parallel, const QString &currency);

// `download_quoted`, converted with `convert_to_currency`; each missing pair goes
// as one line to standard output.
PriceTable download_in_currency(MarketDataClient &client, const QStringList &symbols,
                                const DateWindow &window, bool parallel,
                                const QString &currency);

// Prints one line on standard output for each missing exchange rate.
void report_missing_pairs(const QStringList &missing_pairs);

} // namespace kelvora
