// Loading and saving a portfolio of 1,000 holdings with 20 purchases each.

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include "portfolio/model/portfolio_file.h"
#include "portfolio/model/portfolio_manager.h"

namespace {

using kelvora::PortfolioHolding;
using kelvora::PortfolioManager;
using kelvora::PortfolioTransaction;

struct LargePortfolio
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("portfolio.json"));

    LargePortfolio()
    {
        PortfolioManager store(path);
        for (int i = 0; i < 1000; ++i) {
            PortfolioHolding h;
            h.id = kelvora::new_short_id();
            h.ticker = QStringLiteral("T%1.L").arg(i);
            h.name = QStringLiteral("Holding %1 Caf\u00e9").arg(i);
            h.broker = QStringLiteral("Broker");
            h.account_type = QStringLiteral("ISA");
            for (int j = 0; j < 20; ++j) {
                PortfolioTransaction t;
                t.id = kelvora::new_short_id();
                t.date = QStringLiteral("2024-%1-%2").arg(1 + j % 12, 2, 10, QLatin1Char('0'))
                             .arg(1 + (i + j) % 28, 2, 10, QLatin1Char('0'));
                t.amount = 100.0 + i * 1.37 + j * 0.01;
                t.fees = 1.5;
                t.units = t.amount / (3.0 + j);
                t.price_at_purchase = 3.0 + j / 7.0;
                h.transactions.append(t);
            }
            store.holdings.insert(h);
        }
        store.save();
    }
};

LargePortfolio &large()
{
    static LargePortfolio p;
    return p;
}

void BM_PortfolioLoad(benchmark::State &state)
{
    const QString path = large().path;
    for (auto _ : state) {
        PortfolioManager store(path);
        benchmark::DoNotOptimize(store.holding_count());
    }
}
BENCHMARK(BM_PortfolioLoad)->Unit(benchmark::kMillisecond);

void BM_PortfolioSave(benchmark::State &state)
{
    PortfolioManager store(large().path);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.save());
}
BENCHMARK(BM_PortfolioSave)->Unit(benchmark::kMillisecond);

// The text alone, without the file: read_portfolio and write_portfolio.
void BM_PortfolioReadText(benchmark::State &state)
{
    QFile file(large().path);
    file.open(QIODevice::ReadOnly);
    const QByteArray text = file.readAll();
    state.counters["bytes"] = double(text.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(kelvora::read_portfolio(text));
}
BENCHMARK(BM_PortfolioReadText)->Unit(benchmark::kMillisecond);

void BM_PortfolioWriteText(benchmark::State &state)
{
    PortfolioManager store(large().path);
    for (auto _ : state)
        benchmark::DoNotOptimize(kelvora::write_portfolio(store.holdings, store.currency));
}
BENCHMARK(BM_PortfolioWriteText)->Unit(benchmark::kMillisecond);

} // namespace
