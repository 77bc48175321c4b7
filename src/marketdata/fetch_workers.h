#pragma once

#include <QDate>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

#include "marketdata/price_cache.h"
#include "marketdata/price_table.h"

namespace kelvora {

class MarketDataClient;

// The table the Compare view plots: in relative mode every column rebased to 100 at its own
// first price (columns without a price, or whose first price is 0, left out); in any other
// mode the close table itself. Columns without any value are dropped in both modes.
PriceTable prepare_compare_table(const PriceTable &closes, const QString &mode);

// The first date on which every column with any price has one: the latest of the columns'
// first dates; nothing when no column has a price.
std::optional<QDate> latest_first_date(const PriceTable &closes);

// Delivers the closing prices of the Compare view from the memory cache, the disk cache
// or a download, on its own thread; reports only through its signals.
class FetchThread : public QThread
{
    Q_OBJECT
public:
    FetchThread(PriceSource source, QStringList tickers, QDate start, QDate end, QString mode,
                QObject *parent = nullptr);

    // Takes effect at the next cancellation point; a download under way runs to its end.
    void cancel() { _cancelled.store(true); }
    bool is_cancelled() const { return _cancelled.load(); }

    const QStringList tickers;
    const QDate start_dt;
    const QDate end_dt;
    const QString mode;

Q_SIGNALS:
    // The worker's result (not the thread's end-of-run notification, QThread::finished).
    void finished(kelvora::PriceTable table, QStringList tickers, QString mode);
    void failed(QString message);
    void progress(QString message);

protected:
    void run() override;

private:
    void _run();

    PriceSource _source;
    std::atomic<bool> _cancelled{false};
};

// Downloads the whole history of the ticked instruments and reports the first date on
// which all of them have a price.
class CommonStartThread : public QThread
{
    Q_OBJECT
public:
    CommonStartThread(std::shared_ptr<MarketDataClient> client, QStringList tickers,
                      QObject *parent = nullptr);

    const QStringList tickers;

Q_SIGNALS:
    void found(QDate date);
    void failed(QString message);

protected:
    void run() override;

private:
    std::shared_ptr<MarketDataClient> _client;
};

} // namespace kelvora
