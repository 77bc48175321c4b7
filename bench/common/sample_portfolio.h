#pragma once

// The large sample portfolio the start-up and Portfolio tab benchmarks measure: holding
// i has the ticker the caller gives (by default "T<i>.L"), a name, one of seven brokers,
// an ISA or SIPP account and `purchases` purchases spread over five months of 2024, each
// with its units known.

#include <QLatin1Char>
#include <QString>

#include "portfolio/model/portfolio_manager.h"
#include "portfolio/model/portfolio_records.h"

namespace kelvora::bench {

inline QString sample_ticker(int i)
{
    return QStringLiteral("T%1.L").arg(i);
}

inline PortfolioHolding sample_holding(int i, const QString &ticker, int purchases)
{
    PortfolioHolding h;
    h.id = new_short_id();
    h.ticker = ticker;
    h.name = QStringLiteral("Holding %1").arg(i);
    h.broker = QStringLiteral("Broker %1").arg(i % 7);
    h.account_type = i % 2 ? QStringLiteral("ISA") : QStringLiteral("SIPP");
    for (int j = 0; j < purchases; ++j) {
        PortfolioTransaction t;
        t.id = new_short_id();
        t.date = QStringLiteral("2024-%1-%2").arg(1 + j % 5, 2, 10, QLatin1Char('0'))
                     .arg(1 + (i + j) % 28, 2, 10, QLatin1Char('0'));
        t.amount = 100.0 + i * 1.37 + j;
        t.fees = 1.5;
        t.units = t.amount / (3.0 + j);
        h.transactions.append(t);
    }
    return h;
}

// Adds `holdings` sample holdings (tickers "T0.L", "T1.L", ...) to the store, in memory.
inline void add_sample_holdings(PortfolioManager &store, int holdings, int purchases)
{
    for (int i = 0; i < holdings; ++i)
        store.holdings.insert(sample_holding(i, sample_ticker(i), purchases));
}

// Writes the sample portfolio to `path` as the store saves it; false when it could not.
inline bool write_sample_portfolio(const QString &path, int holdings, int purchases)
{
    PortfolioManager store(path);
    add_sample_holdings(store, holdings, purchases);
    return store.save();
}

} // namespace kelvora::bench
