#pragma once

#include <condition_variable>
#include <map>
#include <mutex>

#include "marketdata/market_data_client.h"

namespace kelvora::test {

// An in-process market-data client: each symbol has a fixed history; a download answers
// the symbols' closes inside the window (both ends included, "max" for all). Downloads can
// be held at a gate until released, to test what happens while one is under way.
class FakeMarketClient : public MarketDataClient
{
public:
    struct Call
    {
        QStringList symbols;
        DateWindow window;
    };

    // One price per date for the symbol; NaN for a day without a price.
    // `currency` is the quote currency the answer states ("USD", "GBp"); empty: none stated.
    void set_history(const QString &symbol, const QVector<QDate> &dates, const QVector<double> &closes,
                     const QString &currency = QString());
    // Weekday closes from `from` for `days` calendar days, rising by 1 a calendar day
    // from `start` (a Monday's close is the Friday's plus 3).
    void set_weekday_history(const QString &symbol, const QDate &from, int days, double start,
                             const QString &currency = QStringLiteral("GBP"));
    // Answers symbols without any price in the window as columns of NaN instead of leaving them out.
    void keep_empty_columns(bool keep);
    // The next downloads throw MarketDataError with this text (empty: none).
    void fail_with(const QString &message);
    // The next downloads throw MarketDataOffline, as when the service cannot be reached.
    void fail_offline(const QString &message);

    // The composition fundData answers for the symbol.
    void set_fund_data(const QString &symbol, const FundData &fund);
    // fundData for the symbol throws MarketDataError with this text (empty: no longer).
    void fail_fund_with(const QString &symbol, const QString &message);
    // The symbols fundData was asked for, in the order asked.
    QStringList fund_calls() const;

    // Downloads and fund requests block at the gate until release() (or until close_gate(false)).
    void close_gate();
    void release();
    // Waits until a download is blocked at the gate; false after the timeout.
    bool wait_until_blocked(int timeout_ms = 10000);

    QList<Call> calls() const;

    PriceTable downloadDaily(const QStringList &symbols, const DateWindow &window,
                             bool parallel) override;
    std::optional<FundData> fundData(const QString &symbol) override;

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::map<QString, std::map<QDate, double>> _histories;
    std::map<QString, QString> _currencies;
    QString _failure;
    bool _offline = false;
    bool _gate_closed = false;
    bool _keep_empty = false;
    int _blocked = 0;
    QList<Call> _calls;
    std::map<QString, FundData> _funds;
    std::map<QString, QString> _fund_failures;
    QStringList _fund_calls;

    void _wait_at_gate(std::unique_lock<std::mutex> &lock);
};

} // namespace kelvora::test
