#include "fake_market_client.h"

#include <cmath>
#include <limits>
#include <set>

namespace kelvora::test {

void FakeMarketClient::set_history(const QString &symbol, const QVector<QDate> &dates,
                                   const QVector<double> &closes, const QString &currency)
{
    std::unique_lock<std::mutex> lock(_mutex);
    _currencies[symbol] = currency;
    auto &h = _histories[symbol];
    h.clear();
    for (int i = 0; i < dates.size(); ++i)
        h[dates[i]] = closes.at(i);
}

void FakeMarketClient::set_weekday_history(const QString &symbol, const QDate &from, int days,
                                           double start, const QString &currency)
{
    QVector<QDate> dates;
    QVector<double> closes;
    for (int i = 0; i < days; ++i) {
        const QDate d = from.addDays(i);
        if (d.dayOfWeek() <= 5) {
            dates << d;
            closes << start + i;
        }
    }
    set_history(symbol, dates, closes, currency);
}

void FakeMarketClient::keep_empty_columns(bool keep)
{
    std::unique_lock<std::mutex> lock(_mutex);
    _keep_empty = keep;
}

void FakeMarketClient::fail_with(const QString &message)
{
    std::unique_lock<std::mutex> lock(_mutex);
    _failure = message;
    _offline = false;
}

void FakeMarketClient::fail_offline(const QString &message)
{
    std::unique_lock<std::mutex> lock(_mutex);
    _failure = message;
    _offline = true;
}

void FakeMarketClient::close_gate()
{
    std::unique_lock<std::mutex> lock(_mutex);
    _gate_closed = true;
}

void FakeMarketClient::release()
{
    std::unique_lock<std::mutex> lock(_mutex);
    _gate_closed = false;
    _changed.notify_all();
}

bool FakeMarketClient::wait_until_blocked(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return _blocked > 0; });
}

QList<FakeMarketClient::Call> FakeMarketClient::calls() const
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _calls;
}

PriceTable FakeMarketClient::downloadDaily(const QStringList &symbols, const DateWindow &window, bool)
{
    std::unique_lock<std::mutex> lock(_mutex);
    _calls.push_back({symbols, window});
    _wait_at_gate(lock);
    if (!_failure.isEmpty() && _offline)
        throw MarketDataOffline(_failure.toStdString());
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
    QStringList currencies;
    for (const auto &s : names) {
        currencies.push_back(_currencies[s]);
        const auto &h = _histories.at(s);
        QVector<double> col;
        for (const auto &d : dates) {
            const auto f = h.find(d);
            col.push_back(f == h.end() ? std::numeric_limits<double>::quiet_NaN() : f->second);
        }
        columns.push_back(std::move(col));
    }
    PriceTable table(std::move(dates), names, std::move(columns));
    table.set_currencies(currencies);
    return table;
}

void FakeMarketClient::set_fund_data(const QString &symbol, const FundData &fund)
{
    std::unique_lock<std::mutex> lock(_mutex);
    _funds[symbol] = fund;
}

void FakeMarketClient::fail_fund_with(const QString &symbol, const QString &message)
{
    std::unique_lock<std::mutex> lock(_mutex);
    _fund_failures[symbol] = message;
}

QStringList FakeMarketClient::fund_calls() const
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _fund_calls;
}

void FakeMarketClient::_wait_at_gate(std::unique_lock<std::mutex> &lock)
{
    ++_blocked;
    _changed.notify_all();
    _changed.wait(lock, [this] { return !_gate_closed; });
    --_blocked;
}

std::optional<FundData> FakeMarketClient::fundData(const QString &symbol)
{
    std::unique_lock<std::mutex> lock(_mutex);
    _fund_calls.push_back(symbol);
    _wait_at_gate(lock);
    const auto failure = _fund_failures.find(symbol);
    if (failure != _fund_failures.end() && !failure->second.isEmpty())
        throw MarketDataError(failure->second.toStdString());
    const auto fund = _funds.find(symbol);
    if (fund == _funds.end())
        return std::nullopt;
    return fund->second;
}

} // namespace kelvora::test
