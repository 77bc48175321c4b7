#include "marketdata/price_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/console.h"
#include "marketdata/cache_csv.h"
#include "marketdata/market_data_client.h"
#include "marketdata/parquet/parquet_table.h"

namespace kelvora {

PriceMemoryCache &DATA_CACHE = *new PriceMemoryCache;

namespace {

constexpr int MAX_STEM_BYTES = 200;  // leaves room for the extension within NAME_MAX

bool breaks_file_name(QChar c)
{
    switch (c.unicode()) {
    case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return true;
    default:
        return c.category() == QChar::Other_Control;
    }
}

QString file_stem(const QString &key)
{
    if (key.toUtf8().size() <= MAX_STEM_BYTES)
        return key;
    const QByteArray digest =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    QString prefix = key.left(120);
    while (prefix.toUtf8().size() > 120)
        prefix.chop(1);
    return prefix + QLatin1Char('~') + QString::fromLatin1(digest);
}

std::optional<QByteArray> read_whole(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<PriceTable> read_parquet_file(const QString &path)
{
    const auto bytes = read_whole(path);
    if (!bytes)
        return std::nullopt;
    return parquet::read_price_table(reinterpret_cast<const std::uint8_t *>(bytes->constData()),
                                     std::size_t(bytes->size()));
}

std::optional<PriceTable> read_csv_file(const QString &path)
{
    const auto bytes = read_whole(path);
    if (!bytes)
        return std::nullopt;
    return read_cache_csv(bytes->constData(), std::size_t(bytes->size()));
}

} // namespace

uint qHash(const MemoryKey &key, uint seed)
{
    uint h = ::qHash(key.start, seed) ^ (::qHash(key.end, seed) * 31u);
    for (const auto &t : key.tickers)
        h = h * 131u + ::qHash(t, seed);
    return h;
}

SharedPriceTable PriceMemoryCache::lookup(const MemoryKey &key) const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _tables.value(key);
}

void PriceMemoryCache::insert(const MemoryKey &key, SharedPriceTable table)
{
    std::lock_guard<std::mutex> lock(_lock);
    _tables.insert(key, std::move(table));
}

QString _cache_key(const QStringList &tickers, const QString &start_text, const QString &end_text,
                   const QString &tag)
{
    QString joined = tickers.join(QLatin1Char('_'));
    for (QChar &c : joined) {
        if (c == QLatin1Char('/'))
            c = QLatin1Char('-');
        else if (c == QLatin1Char(' '))
            c = QLatin1Char('_');
        else if (breaks_file_name(c))
            c = QLatin1Char('-');
    }
    const QString sep = QStringLiteral("__");
    return tag + sep + joined + sep + start_text + sep + end_text;
}

QString _parquet_path(const QString &cache_dir, const QString &key)
{
    return QDir(cache_dir).filePath(file_stem(key) + QStringLiteral(".parquet"));
}

QString _csv_path(const QString &cache_dir, const QString &key)
{
    return QDir(cache_dir).filePath(file_stem(key) + QStringLiteral(".csv"));
}

namespace {

// Only a download with prices is ever saved (no empty rows, and a ticker without
// any price is not a column of it), so a table with no rows or a column without a
// value came from elsewhere (a cut-short copy, another program). Taken as an
// answer it would fail every later request for its window; as a miss it is
// downloaded again and replaced.
std::optional<PriceTable> as_cached_answer(std::optional<PriceTable> table)
{
    if (!table || table->is_empty())
        return std::nullopt;
    for (int c = 0; c < table->column_count(); ++c) {
        if (!table->first_valid(c))
            return std::nullopt;
    }
    return table;
}

} // namespace

std::optional<PriceTable> _load_from_disk_cache(const QString &cache_dir, const QString &key)
{
    const QString parquet_file = _parquet_path(cache_dir, key);
    if (QFileInfo::exists(parquet_file)) {
        if (auto t = as_cached_answer(read_parquet_file(parquet_file)))
            return t;
    }
    const QString csv_file = _csv_path(cache_dir, key);
    if (QFileInfo::exists(csv_file))
        return as_cached_answer(read_csv_file(csv_file));
    return std::nullopt;
}

void _save_to_disk_cache(const PriceTable &table, const QString &cache_dir, const QString &key)
{
    const QString parquet_path = _parquet_path(cache_dir, key);
    QString why;
    try {
        const auto bytes = parquet::write_price_table(table);
        const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data()),
                                                        int(bytes.size()));
        if (write_file_atomically(parquet_path, data, &why))
            return;
    } catch (const std::exception &e) {
        why = QString::fromUtf8(e.what());
    }
    console_line(QStringLiteral("Price cache %1 not written as Parquet (%2): written as CSV instead")
                     .arg(QDir::toNativeSeparators(parquet_path), why));
    const QByteArray csv = write_cache_csv(table, parquet::index_column_name(table));
    const QString path = _csv_path(cache_dir, key);
    QString error;
    if (!write_file_atomically(path, csv, &error))
        throw CacheWriteError(QStringLiteral("cannot write the cache file %1: %2")
                                  .arg(QDir::toNativeSeparators(path), error)
                                  .toStdString());
}

bool _is_recent(const QDate &end, const Clock &clock)
{
    return end >= clock.today_utc().addDays(-2);
}

std::optional<PriceTable> read_cache_file(const QString &path)
{
    const auto bytes = read_whole(path);
    if (!bytes)
        return std::nullopt;
    if (bytes->startsWith("PAR1"))
        return parquet::read_price_table(reinterpret_cast<const std::uint8_t *>(bytes->constData()),
                                         std::size_t(bytes->size()));
    return read_cache_csv(bytes->constData(), std::size_t(bytes->size()));
}

PriceTable closes_of_download(const PriceTable &download, const QStringList &tickers)
{
    if (tickers.size() == 1 && download.column_count() == 1
        && download.column_names().front() != tickers.front())
        return download.with_column_renamed(0, tickers.front()).drop_empty_rows();
    return download.drop_empty_rows();
}

CloseFetch fetch_closes_through_cache(const PriceSource &source, const QStringList &tickers,
                                      const QDate &start, const QDate &end, const FetchHooks &hooks)
{
    const auto cancelled = [&hooks] { return hooks.is_cancelled && hooks.is_cancelled(); };
    const QString date_format = QStringLiteral("yyyy-MM-dd");
    const QString start_text = start.toString(date_format);
    const QString end_text = end.toString(date_format);
    const MemoryKey memory_key{tickers, start_text, end_text};
    PriceMemoryCache &memory = source.memory_cache();

    CloseFetch out;
    if (SharedPriceTable hit = memory.lookup(memory_key)) {
        out.ok = true;
        out.table = std::move(hit);
        out.origin = CloseFetch::Origin::memory;
        return out;
    }

    const bool recent = _is_recent(end, *source.clock);
    const QString disk_key = _cache_key(tickers, start_text, end_text, QStringLiteral("close"));
    if (!recent) {
        if (auto table = _load_from_disk_cache(source.cache_dir, disk_key)) {
            out.ok = true;
            out.table = std::make_shared<const PriceTable>(std::move(*table));
            out.origin = CloseFetch::Origin::disk;
            return out;
        }
    }

    if (hooks.progress)
        hooks.progress(QStringLiteral("Fetching %1 ticker(s)...").arg(tickers.size()));
    if (cancelled()) {
        out.cancelled = true;
        return out;
    }
    PriceTable download;
    try {
        download = source.client->downloadDaily(tickers, DateWindow::between(start, end), true);
    } catch (const MarketDataOffline &e) {
        // Past windows plot offline from the disk cache; one that reaches today cannot.
        if (!recent)
            throw;
        out.error = QStringLiteral("Offline: the market-data service cannot be reached, and a "
                                   "window ending today needs fresh prices (%1)")
                        .arg(QString::fromUtf8(e.what()));
        return out;
    }
    if (cancelled()) {
        out.cancelled = true;
        return out;
    }
    if (download.is_empty()) {
        out.error = QStringLiteral("No data returned. Try a different date range or symbols.");
        return out;
    }
    PriceTable closes = closes_of_download(download, tickers);
    if (closes.row_count() == 0) {
        out.error = QStringLiteral("No closing prices available for the chosen period.");
        return out;
    }
    auto shared = std::make_shared<const PriceTable>(std::move(closes));
    memory.insert(memory_key, shared);
    out.ok = true;
    out.table = shared;
    out.origin = CloseFetch::Origin::download;
    if (!recent)
        _save_to_disk_cache(*shared, source.cache_dir, disk_key);
    return out;
}

} // namespace kelvora
