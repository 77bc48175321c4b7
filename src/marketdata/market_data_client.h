#pragma once

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

#include "marketdata/price_table.h"

namespace kelvora {

// The window of a daily download: a start and an end date (both included),
// a start date alone (up to today), or a named period such as "max" or "1mo".
struct DateWindow
{
    QDate start;
    QDate end;       // invalid: up to today
    QString period;  // non-empty: a named period; start and end are then unused

    static DateWindow between(const QDate &start, const QDate &end) { return {start, end, {}}; }
    static DateWindow from(const QDate &start) { return {start, {}, {}}; }
    static DateWindow named(const QString &period) { return {{}, {}, period}; }
};

struct FundHolding
{
    QString symbol;
    QString name;
    double weight = 0.0;  // a fraction of the fund, as the service reports it
};

// The composition of a fund, in the service's order.
struct FundData
{
    QList<QPair<QString, double>> sector_weights;  // sector key -> fraction
    QList<FundHolding> top_holdings;
    QList<QPair<QString, double>> asset_classes;   // e.g. "stockPosition" -> fraction
};

// A failure of a whole request: network, TLS, server errors after retries,
// an unreadable answer. The text is one line naming the symbol and the cause.
class MarketDataError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A failed request whose cause is that the service could not be reached at all (no
// name resolution, no connection): most likely this machine is offline.
class MarketDataOffline : public MarketDataError
{
public:
    using MarketDataError::MarketDataError;
};

// Access to daily closes and fund composition. Implementations accept calls
// from several threads at once.
class MarketDataClient
{
public:
    virtual ~MarketDataClient() = default;

    // One close column per symbol that had data in the window, named as requested;
    // an empty table when none had. Throws MarketDataError on a failed request.
    virtual PriceTable downloadDaily(const QStringList &symbols, const DateWindow &window,
                                     bool parallel) = 0;

    // The fund's composition, or nothing for a symbol without fund data.
    // Throws MarketDataError on a failed request.
    virtual std::optional<FundData> fundData(const QString &symbol) = 0;
};

} // namespace kelvora
