#include "marketdata/fetch_workers.h"

#include <cmath>

#include "marketdata/market_data_client.h"

namespace kelvora {

namespace {

void register_types()
{
    static const bool done = [] {
        qRegisterMetaType<kelvora::PriceTable>("kelvora::PriceTable");
        qRegisterMetaType<kelvora::PriceTable>("PriceTable");
        return true;
    }();
    (void)done;
}

} // namespace

PriceTable prepare_compare_table(const PriceTable &closes, const QString &mode)
{
    if (mode != QLatin1String("relative"))
        return closes.drop_empty_columns();
    QStringList names;
    QVector<QVector<double>> columns;
    for (int c = 0; c < closes.column_count(); ++c) {
        const auto first = closes.first_valid(c);
        if (!first || first->second == 0.0)
            continue;
        const double base = first->second;
        QVector<double> rebased;
        rebased.reserve(closes.row_count());
        for (double price : closes.column(c))
            rebased.push_back(price / base * 100.0);  // NaN stays NaN
        names.push_back(closes.column_names().at(c));
        columns.push_back(std::move(rebased));
    }
    return PriceTable(closes.dates(), std::move(names), std::move(columns)).drop_empty_columns();
}

std::optional<QDate> latest_first_date(const PriceTable &closes)
{
    std::optional<QDate> latest;
    for (int c = 0; c < closes.column_count(); ++c) {
        const auto first = closes.first_valid(c);
        if (first && (!latest || *latest < first->first))
            latest = first->first;
    }
    return latest;
}

FetchThread::FetchThread(PriceSource source, QStringList tickers, QDate start, QDate end,
                         QString mode, QObject *parent)
    : QThread(parent), tickers(std::move(tickers)), start_dt(start), end_dt(end),
      mode(std::move(mode)), _source(std::move(source))
{
    register_types();
}

void FetchThread::run()
{
    try {
        _run();
    } catch (const std::exception &e) {
        if (!is_cancelled())
            Q_EMIT failed(QStringLiteral("Failed to fetch/prepare data: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        if (!is_cancelled())
            Q_EMIT failed(QStringLiteral("Failed to fetch/prepare data: unknown error"));
    }
}

void FetchThread::_run()
{
    if (tickers.isEmpty()) {
        Q_EMIT failed(QStringLiteral("Please select at least one item."));
        return;
    }
    FetchHooks hooks;
    hooks.progress = [this](const QString &text) { Q_EMIT progress(text); };
    hooks.is_cancelled = [this] { return is_cancelled(); };
    const CloseFetch fetch = fetch_closes_through_cache(_source, tickers, start_dt, end_dt, hooks);
    if (fetch.cancelled)
        return;
    if (!fetch.ok) {
        Q_EMIT failed(fetch.error);
        return;
    }
    if (is_cancelled())
        return;
    const PriceTable result = prepare_compare_table(*fetch.table, mode);
    if (result.is_empty()) {
        Q_EMIT failed(QStringLiteral("Selected items have no data in the chosen date range."));
        return;
    }
    Q_EMIT finished(result, tickers, mode);
}

CommonStartThread::CommonStartThread(std::shared_ptr<MarketDataClient> client, QStringList tickers,
                                     QObject *parent)
    : QThread(parent), tickers(std::move(tickers)), _client(std::move(client))
{
    register_types();
}

void CommonStartThread::run()
{
    try {
        if (tickers.isEmpty()) {
            Q_EMIT failed(QStringLiteral("No tickers selected."));
            return;
        }
        const PriceTable history =
            _client->downloadDaily(tickers, DateWindow::named(QStringLiteral("max")), true);
        if (history.is_empty()) {
            Q_EMIT failed(QStringLiteral("No history returned."));
            return;
        }
        const auto date = latest_first_date(closes_of_download(history, tickers));
        if (!date) {
            Q_EMIT failed(QStringLiteral("No valid start dates for the selection."));
            return;
        }
        Q_EMIT found(*date);
    } catch (const std::exception &e) {
        Q_EMIT failed(QString::fromUtf8(e.what()));
    } catch (...) {
        Q_EMIT failed(QStringLiteral("unknown error"));
    }
}

} // namespace kelvora
