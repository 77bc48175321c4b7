#pragma once

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "marketdata/price_table.h"

// The memory and disk cache of the Compare view's closing prices.
namespace kelvora {

class Clock;
class MarketDataClient;

// A request as the memory cache knows it: the tickers in the order requested and the
// window's dates as "yyyy-MM-dd".
struct MemoryKey
{
    QStringList tickers;
    QString start;
    QString end;

    bool operator==(const MemoryKey &o) const
    {
        return tickers == o.tickers && start == o.start && end == o.end;
    }
};
uint qHash(const MemoryKey &key, uint seed = 0);

// Downloaded tables by request, for the life of the process: no limit, no expiry, no
// removal. One lock guards the map, held only for a lookup or an insertion.
class PriceMemoryCache
{
public:
    SharedPriceTable lookup(const MemoryKey &key) const;
    // A later insertion under the same key replaces the earlier one.
    void insert(const MemoryKey &key, SharedPriceTable table);

private:
    mutable std::mutex _lock;
    QHash<MemoryKey, SharedPriceTable> _tables;
};

// The process-wide memory cache shared by every price worker. It is never destroyed, so a
// worker left running when the program ends never meets a destroyed map.
extern PriceMemoryCache &DATA_CACHE;

// Where prices come from: the client, the disk cache folder (CACHE_DIR), the clock that
// decides whether a window is recent, and the memory cache (none: DATA_CACHE).
struct PriceSource
{
    std::shared_ptr<MarketDataClient> client;
    QString cache_dir;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<PriceMemoryCache> memory = nullptr;

    PriceMemoryCache &memory_cache() const { return memory ? *memory : DATA_CACHE; }
};

// A failed write of both cache files.
class CacheWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// tag "__" tickers joined by "_" "__" start "__" end, with every character that could
// leave the cache folder or break a file name replaced.
QString _cache_key(const QStringList &tickers, const QString &start_text, const QString &end_text,
                   const QString &tag = QStringLiteral("close"));
// cache_dir/key".parquet" and cache_dir/key".csv"; a key too long for one file name is
// shortened to a prefix and a digest of the whole key.
QString _parquet_path(const QString &cache_dir, const QString &key);
QString _csv_path(const QString &cache_dir, const QString &key);
// The Parquet file of the key, else its CSV file; nothing when neither reads as a
// table the cache could have written (at least one row, a value in every column).
std::optional<PriceTable> _load_from_disk_cache(const QString &cache_dir, const QString &key);
// Writes the Parquet file, or the CSV file when that fails; each to a temporary name
// renamed into place. Throws CacheWriteError when both fail.
void _save_to_disk_cache(const PriceTable &table, const QString &cache_dir, const QString &key);
// True when `end` is not earlier than UTC-today minus two days.
bool _is_recent(const QDate &end, const Clock &clock);

// A cache file of either kind (Parquet recognised by its magic bytes, else CSV).
std::optional<PriceTable> read_cache_file(const QString &path);

// The outcome of fetch_closes_through_cache.
struct CloseFetch
{
    enum class Origin { memory, disk, download, none };
    bool ok = false;         // the table is there
    QString error;           // not ok: the message when the request has no table
    SharedPriceTable table;  // the close table; null on failure or cancellation
    Origin origin = Origin::none;
    bool cancelled = false;  // ended at a cancellation point (not ok, no error)
};

struct FetchHooks
{
    std::function<void(const QString &)> progress;
    std::function<bool()> is_cancelled;
};

// The close table of the tickers over [start, end]: from the memory cache, from the disk
// cache (windows that are not recent), or downloaded, stored in memory and, for windows
// that are not recent, on disk. Throws on failures of the client or of the disk write
// (the table is in the memory cache by then).
CloseFetch fetch_closes_through_cache(const PriceSource &source, const QStringList &tickers,
                                      const QDate &start, const QDate &end,
                                      const FetchHooks &hooks = {});

// The closing prices of a download, one column per symbol: a single column answered for a
// single ticker is named after it. Rows without any price are dropped.
PriceTable closes_of_download(const PriceTable &download, const QStringList &tickers);

} // namespace kelvora
