#include "fake_market_client.h"

#include <QDeadlineTimer>

#include <cmath>
#include <limits>
#include <set>

namespace kelvora::test {

void FakeMarketClient::set_history(const QString &symbol, const QVector<QDate> &dates,
                                   const QVector<double> &closes)
{
    QMutexLocker lock(&_mutex);
    auto &h = _histories[symbol];
    h.clear();
    for (int i = 0; i < dates.size(); ++i)
        h[dates[i]] = closes.at(i);
}

void FakeMarketClient::keep_empty_columns(bool keep)
{
    QMutexLocker lock(&_mutex);
    _keep_empty = keep;
}

void FakeMarketClient::fail_with(const QString &message)
{
    QMutexLocker lock(&_mutex);
    _failure = message;
}

void FakeMarketClient::close_gate()
{
    QMutexLocker lock(&_mutex);
    _gate_closed = true;
}

void FakeMarketClient::release()
{
    QMutexLocker lock(&_mutex);
    _gate_closed = false;
    _changed.wakeAll();
}

bool FakeMarketClient::wait_until_blocked(int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    QMutexLocker lock(&_mutex);
    while (_blocked == 0) {
        if (!_changed.wait(&_mutex, deadline))
            return _blocked > 0;
    }
    return true;
}

QList<FakeMarketClient::Call> FakeMarketClient::calls() const
{
    QMutexLocker lock(&_mutex);
    return _calls;
}

PriceTable FakeMarketClient::downloadDaily(const QStringList &symbols, const DateWindow &window, bool)
{
    QMutexLocker lock(&_mutex);
    _calls.push_back({symbols, window});
    ++_blocked;
    _changed.wakeAll();
    while (_gate_closed)
        _changed.wait(&_mutex);
    --_blocked;
    if (!_failure.isEmpty())
        throw MarketDataError(_failure.toStdString());

    auto inside = [&window](const QDate &d) {
        if (!window.period.isEmpty())
            return true;
        return d >= window.start && (!window.end.isValid() || d <= window.end);
    };
    std::set<QDate> all_dates;
    QStringList names;
    for (const auto &s : symbols) {
        const auto it = _histories.find(s);
        if (it == _histories.end())
            continue;
        bool any = false;
        for (const auto &[d, v] : it->second) {
            if (inside(d)) {
                all_dates.insert(d);
                any = any || !std::isnan(v);
            }
        }
        if (any || _keep_empty)
            names.push_back(s);
    }
    if (names.isEmpty())
        return {};
    QVector<QDate> dates(all_dates.begin(), all_dates.end());
    QVector<QVector<double>> columns;
    for (const auto &s : names) {
        const auto &h = _histories.at(s);
        QVector<double> col;
        for (const auto &d : dates) {
            const auto f = h.find(d);
            col.push_back(f == h.end() ? std::numeric_limits<double>::quiet_NaN() : f->second);
        }
        columns.push_back(std::move(col));
    }
    return PriceTable(std::move(dates), names, std::move(columns));
}

std::optional<FundData> FakeMarketClient::fundData(const QString &) { return std::nullopt; }

} // namespace kelvora::test
