#pragma once

#include <QDate>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

#include "marketdata/price_table.h"

namespace kelvora {

class Clock;
class MarketDataClient;

// Where a price worker gets its prices: the client, the disk cache folder and the clock
// that decides whether a window is recent.
struct PriceSource
{
    std::shared_ptr<MarketDataClient> client;
    QString cache_dir;
    std::shared_ptr<Clock> clock;
};

// Delivers closing prices for the Compare view (stub until the cache arrives).
class FetchThread : public QThread
{
    Q_OBJECT
public:
    FetchThread(PriceSource source, QStringList tickers, QDate start, QDate end, QString mode,
                QObject *parent = nullptr);

    void cancel() { _cancelled.store(true); }
    bool is_cancelled() const { return _cancelled.load(); }

    const QStringList tickers;
    const QDate start_dt;
    const QDate end_dt;
    const QString mode;

Q_SIGNALS:
    void finished(kelvora::PriceTable table, QStringList tickers, QString mode);
    void failed(QString message);
    void progress(QString message);

protected:
    void run() override;

private:
    PriceSource _source;
    std::atomic<bool> _cancelled{false};
};

// Finds the first date on which all ticked instruments have a price (stub).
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
