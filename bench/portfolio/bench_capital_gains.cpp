// The capital gains computation of a portfolio with 1,000 sales over 100 tickers:
// each ticker held at two brokers (200 taxable holdings, 30 purchases and 5 sales
// each) beside an ISA holding of it, left out. Sales fall within 30 days of later
// purchases and on purchase days, so every rule is used.

#include <benchmark/benchmark.h>

#include "portfolio/model/capital_gains.h"
#include "portfolio/model/holding_map.h"

namespace {

using namespace kelvora;

HoldingMap sales_portfolio()
{
    HoldingMap holdings;
    const QDate start(2015, 1, 5);
    for (int t = 0; t < 100; ++t) {
        for (int b = 0; b < 3; ++b) {
            PortfolioHolding h;
            h.id = QStringLiteral("%1%2").arg(t, 6, 10, QLatin1Char('0')).arg(b, 2, 10, QLatin1Char('0'));
            h.ticker = QStringLiteral("T%1.L").arg(t);
            h.name = h.ticker;
            h.broker = QStringLiteral("Broker %1").arg(b);
            h.account_type = b == 2 ? QStringLiteral("ISA") : QStringLiteral("GIA");
            for (int j = 0; j < 30; ++j) {
                PortfolioTransaction p;
                p.id = QStringLiteral("p%1").arg(j);
                p.date = start.addDays(j * 90 + t + b * 7).toString(Qt::ISODate);
                p.units = 100.0 + j;
                p.amount = p.units * (2.0 + j * 0.05 + t * 0.01) + 9.95;
                p.fees = 9.95;
                h.transactions.append(p);
            }
            for (int j = 0; j < 5; ++j) {
                PortfolioSale s;
                s.id = QStringLiteral("s%1").arg(j);
                // Some on a purchase day, the others 10 days before one.
                s.date = start.addDays((j * 5 + 3) * 90 + t + b * 7 - (j % 2 ? 10 : 0)).toString(Qt::ISODate);
                s.units = 150.0;
                s.amount = s.units * (3.0 + j * 0.1);
                s.fees = 11.95;
                h.sales.append(s);
            }
            holdings.insert(h);
        }
    }
    return holdings;
}

void BM_CapitalGains1000Sales(benchmark::State &state)
{
    const HoldingMap holdings = sales_portfolio();
    int matches = 0;
    for (auto _ : state) {
        const CapitalGainsReport report = compute_capital_gains(cgt_histories(holdings));
        const CgtYearSummary summary = summarise_tax_year(report, TaxYear{2020});
        benchmark::DoNotOptimize(summary.net_gain);
        matches = report.matches.size();
    }
    state.counters["matched_parts"] = matches;
}
BENCHMARK(BM_CapitalGains1000Sales)->Unit(benchmark::kMillisecond);

} // namespace
