#include "marketdata/fetch_workers.h"

#include "marketdata/market_data_client.h"

namespace kelvora {

FetchThread::FetchThread(PriceSource source, QStringList tickers, QDate start, QDate end,
                         QString mode, QObject *parent)
    : QThread(parent), tickers(std::move(tickers)), start_dt(start), end_dt(end),
      mode(std::move(mode)), _source(std::move(source))
{
}

void FetchThread::run()
{
    try {
        if (_source.client)
            _source.client->downloadDaily(tickers, DateWindow::between(start_dt, end_dt), true);
    } catch (const std::exception &) {
    }
    if (!is_cancelled())
        Q_EMIT failed(QStringLiteral("Price fetching is not available yet."));
}

CommonStartThread::CommonStartThread(std::shared_ptr<MarketDataClient> client, QStringList tickers,
                                     QObject *parent)
    : QThread(parent), tickers(std::move(tickers)), _client(std::move(client))
{
}

void CommonStartThread::run()
{
    Q_EMIT failed(QStringLiteral("Common start search is not available yet."));
}

} // namespace kelvora
