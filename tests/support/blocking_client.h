#pragma once

#include <QMutex>
#include <QWaitCondition>

#include <atomic>

#include "marketdata/market_data_client.h"

namespace kelvora::test {

// A market-data client whose downloads wait until released: for code that must
// cope with a download still in progress (Escape, closing the window).
class BlockingClient final : public MarketDataClient
{
public:
    // Lets every waiting and future download return (with an empty table).
    void release()
    {
        QMutexLocker lock(&_mutex);
        _released = true;
        _cond.wakeAll();
    }
    int calls() const { return _calls.load(); }

    PriceTable downloadDaily(const QStringList &, const DateWindow &, bool) override
    {
        ++_calls;
        QMutexLocker lock(&_mutex);
        while (!_released)
            _cond.wait(&_mutex);
        return {};
    }
    std::optional<FundData> fundData(const QString &) override { return std::nullopt; }

private:
    QMutex _mutex;
    QWaitCondition _cond;
    bool _released = false;
    std::atomic<int> _calls{0};
};

} // namespace kelvora::test
