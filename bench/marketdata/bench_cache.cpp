// The disk and memory price cache on a table of 36 tickers over 7,800 trading days
// (about 30 years): Parquet and CSV, in memory and through the cache files.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "core/clock.h"
#include "marketdata/cache_csv.h"
#include "marketdata/market_data_client.h"
#include "marketdata/parquet/parquet_table.h"
#include "marketdata/price_cache.h"

using namespace kelvora;

namespace {

constexpr int COLUMNS = 36;
constexpr int ROWS = 7800;

// Random-walk prices; some tickers start late, a few days are missing.
const PriceTable &big_table()
{
    static const PriceTable table = [] {
        QRandomGenerator rng(7);
        QVector<QDate> dates;
        QDate d(1995, 1, 2);
        while (dates.size() < ROWS) {
            if (d.dayOfWeek() <= 5)
                dates.push_back(d);
            d = d.addDays(1);
        }
        QStringList names;
        QVector<QVector<double>> columns;
        for (int c = 0; c < COLUMNS; ++c) {
            names.push_back(QStringLiteral("TICK%1.L").arg(c));
            const int start = c % 4 == 0 ? int(rng.bounded(3000)) : 0;
            double price = 50 + rng.bounded(5000.0);
            QVector<double> col;
            col.reserve(ROWS);
            for (int r = 0; r < ROWS; ++r) {
                price *= 1 + (rng.generateDouble() - 0.5) * 0.02;
                const bool missing = r < start || rng.bounded(100) == 0;
                col.push_back(missing ? std::numeric_limits<double>::quiet_NaN() : price);
            }
            columns.push_back(col);
        }
        return PriceTable(dates, names, columns);
    }();
    return table;
}

void ParquetWrite(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parquet::write_price_table(big_table()));
}
BENCHMARK(ParquetWrite)->Unit(benchmark::kMillisecond);

void ParquetRead(benchmark::State &state)
{
    const auto bytes = parquet::write_price_table(big_table());
    state.counters["bytes"] = double(bytes.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(parquet::read_price_table(bytes.data(), bytes.size()));
}
BENCHMARK(ParquetRead)->Unit(benchmark::kMillisecond);

void CsvWrite(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(write_cache_csv(big_table()));
}
BENCHMARK(CsvWrite)->Unit(benchmark::kMillisecond);

void CsvRead(benchmark::State &state)
{
    const QByteArray csv = write_cache_csv(big_table());
    state.counters["bytes"] = double(csv.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(read_cache_csv(csv.constData(), std::size_t(csv.size())));
}
BENCHMARK(CsvRead)->Unit(benchmark::kMillisecond);

// Through the cache files: write with _save_to_disk_cache, read with _load_from_disk_cache.
void ParquetSaveToDisk(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString key = _cache_key(big_table().column_names(), "1995-01-02", "2024-11-29");
    for (auto _ : state)
        _save_to_disk_cache(big_table(), dir.path(), key);
}
BENCHMARK(ParquetSaveToDisk)->Unit(benchmark::kMillisecond);

// The CSV fallback of the cache files: the Parquet place is taken by a folder.
void CsvSaveToDisk(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString key = _cache_key(big_table().column_names(), "1995-01-02", "2024-11-29");
    QDir(dir.path()).mkdir(QFileInfo(_parquet_path(dir.path(), key)).fileName());
    for (auto _ : state)
        _save_to_disk_cache(big_table(), dir.path(), key);
}
BENCHMARK(CsvSaveToDisk)->Unit(benchmark::kMillisecond);

void ParquetLoadFromDisk(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString key = _cache_key(big_table().column_names(), "1995-01-02", "2024-11-29");
    _save_to_disk_cache(big_table(), dir.path(), key);
    for (auto _ : state)
        benchmark::DoNotOptimize(_load_from_disk_cache(dir.path(), key));
}
BENCHMARK(ParquetLoadFromDisk)->Unit(benchmark::kMillisecond);

void CsvLoadFromDisk(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString key = _cache_key(big_table().column_names(), "1995-01-02", "2024-11-29");
    QFile f(_csv_path(dir.path(), key));
    f.open(QIODevice::WriteOnly);
    f.write(write_cache_csv(big_table()));
    f.close();
    for (auto _ : state)
        benchmark::DoNotOptimize(_load_from_disk_cache(dir.path(), key));
}
BENCHMARK(CsvLoadFromDisk)->Unit(benchmark::kMillisecond);

// A repeated request answered from the memory cache, as the price worker asks for it.
class NoClient : public MarketDataClient
{
public:
    PriceTable downloadDaily(const QStringList &, const DateWindow &, bool) override
    {
        throw MarketDataError("not expected");
    }
    std::optional<FundData> fundData(const QString &) override { return std::nullopt; }
};

void MemoryCacheHit(benchmark::State &state)
{
    PriceSource source{std::make_shared<NoClient>(), QString(),
                       std::make_shared<FixedClock>(QDateTime(QDate(2025, 1, 1), QTime(12, 0))),
                       std::make_shared<PriceMemoryCache>()};
    const QStringList tickers = big_table().column_names();
    const QDate start(1995, 1, 2), end(2024, 11, 29);
    source.memory->insert({tickers, "1995-01-02", "2024-11-29"},
                          std::make_shared<const PriceTable>(big_table()));
    for (auto _ : state)
        benchmark::DoNotOptimize(fetch_closes_through_cache(source, tickers, start, end));
}
BENCHMARK(MemoryCacheHit)->Unit(benchmark::kMicrosecond);

} // namespace
