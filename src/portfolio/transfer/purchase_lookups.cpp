#include "portfolio/transfer/purchase_lookups.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/console.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/prices/portfolio_prices.h"

namespace kelvora {

DateWindow purchase_window(const QDate &date)
{
    return DateWindow::between(date.addDays(-14), date.addDays(7));
}

std::optional<double> purchase_price(const QuotedPrices &prices, const QString &ticker,
                                     const QDate &date, const QString &currency)
{
    if (prices.quoted.is_empty())
        return std::nullopt;
    // The ticker's own column; a client naming it otherwise gives its first.
    const int column = std::max(0, prices.quoted.column_index(ticker));
    const DateWindow window = purchase_window(date);
    QVector<QDate> dates;
    QVector<double> closes;
    const QVector<QDate> &all = prices.quoted.dates();
    const QVector<double> &values = prices.quoted.column(column);
    for (int r = 0; r < all.size(); ++r) {
        if (all[r] >= window.start && all[r] <= window.end) {
            dates.append(all[r]);
            closes.append(values[r]);
        }
    }
    PriceTable own(dates, {ticker}, {closes});
    own.set_currencies({prices.quoted.currency(column)});
    QStringList missing;
    const PriceTable converted = convert_to_currency(own, prices.pairs, currency, &missing);
    report_missing_pairs(missing);
    const int c = converted.column_index(ticker);
    if (c < 0)
        return std::nullopt;
    const auto on_or_before = converted.latest_on_or_before(c, date);
    const auto chosen = on_or_before ? on_or_before : converted.first_valid(c);
    if (!chosen)
        return std::nullopt;
    return chosen->second;
}

struct GroupedLookups::State
{
    struct Group
    {
        DateWindow window;
        bool done = false;
        QuotedPrices prices;
        QString error;
    };

    std::shared_ptr<MarketDataClient> client;
    QString currency;
    int parallel = 8;
    QStringList tickers;
    QHash<QString, int> index;
    QVector<Group> groups;

    std::once_flag started;
    std::atomic<int> next{0};
    mutable std::mutex mutex;
    mutable std::condition_variable changed;

    static void run(const std::shared_ptr<State> &self)
    {
        for (int i = self->next++; i < self->groups.size(); i = self->next++) {
            const QString &ticker = self->tickers.at(i);
            QuotedPrices prices;
            QString error;
            try {
                prices = download_quoted(*self->client, {ticker}, self->groups[i].window, false,
                                         self->currency);
            } catch (const std::exception &e) {
                error = QString::fromStdString(e.what());
                if (error.isEmpty())
                    error = QStringLiteral("the download failed");
            }
            std::lock_guard<std::mutex> lock(self->mutex);
            self->groups[i].prices = std::move(prices);
            self->groups[i].error = std::move(error);
            self->groups[i].done = true;
            self->changed.notify_all();
        }
    }
};

GroupedLookups::GroupedLookups(std::shared_ptr<MarketDataClient> client,
                               const QVector<QueuedLookup> &queue, const QString &currency,
                               int parallel)
    : _state(std::make_shared<State>())
{
    _state->client = std::move(client);
    _state->currency = currency;
    _state->parallel = std::max(1, parallel);
    for (const QueuedLookup &q : queue) {
        const QDate date = QDate::fromString(q.date, QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid())
            continue;
        const DateWindow own = purchase_window(date);
        auto found = _state->index.constFind(q.ticker);
        if (found == _state->index.constEnd()) {
            _state->index.insert(q.ticker, _state->groups.size());
            _state->tickers.append(q.ticker);
            _state->groups.append({own, false, {}, {}});
        } else {
            DateWindow &w = _state->groups[*found].window;
            w.start = std::min(w.start, own.start);
            w.end = std::max(w.end, own.end);
        }
    }
}

void GroupedLookups::start() const
{
    std::call_once(_state->started, [state = _state] {
        const int threads = std::min(state->parallel, static_cast<int>(state->groups.size()));
        for (int t = 0; t < threads; ++t)
            std::thread([state] { State::run(state); }).detach();
    });
}

bool GroupedLookups::ready(const QString &ticker) const
{
    const int i = _state->index.value(ticker, -1);
    if (i < 0)
        return true;
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->groups[i].done;
}

void GroupedLookups::wait(const QString &ticker) const
{
    const int i = _state->index.value(ticker, -1);
    if (i < 0)
        return;
    start();
    std::unique_lock<std::mutex> lock(_state->mutex);
    _state->changed.wait(lock, [&] { return _state->groups[i].done; });
}

LookupAnswer GroupedLookups::answer(const QueuedLookup &purchase) const
{
    LookupAnswer out;
    const QDate date = QDate::fromString(purchase.date, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
        out.error = QStringLiteral("unreadable date '%1'").arg(purchase.date);
        return out;
    }
    const int i = _state->index.value(purchase.ticker, -1);
    if (i < 0) {
        out.ok = true;
        return out;
    }
    std::lock_guard<std::mutex> lock(_state->mutex);
    const State::Group &g = _state->groups[i];
    if (!g.error.isEmpty()) {
        out.error = g.error;
        return out;
    }
    out.ok = true;
    out.price = purchase_price(g.prices, purchase.ticker, date, _state->currency);
    return out;
}

QStringList GroupedLookups::tickers() const
{
    return _state->tickers;
}

QString lookup_label(const QString &ticker, int index, int count)
{
    return QStringLiteral("Fetching price for %1 (%2/%3)").arg(ticker).arg(index + 1).arg(count);
}

int run_lookups(PortfolioManager &store, GroupedLookups &lookups,
                const QVector<QueuedLookup> &queue, LookupProgress &progress, LookupReport *report)
{
    // Puts the answers on disk; undoes them in memory when that fails.
    const auto save = [&store, report](QVector<QPair<QString, QString>> &unsaved) {
        if (!store.save_purchases(unsaved)) {
            for (const auto &u : unsaved) {
                if (PortfolioHolding *h = store.holdings.find(u.first)) {
                    for (PortfolioTransaction &t : h->transactions) {
                        if (t.id == u.second) {
                            t.units = 0.0;
                            t.price_at_purchase = 0.0;
                            break;
                        }
                    }
                }
            }
            if (report)
                report->save_error = store.save_error();
        }
        unsaved.clear();
    };
    QHash<QString, int> left;  // queued purchases not yet answered, per ticker
    for (const QueuedLookup &q : queue)
        ++left[q.ticker];
    QVector<QPair<QString, QString>> unsaved;  // (holding id, purchase id)
    int answered = 0;
    bool closing = false;
    for (int i = 0; i < queue.size(); ++i) {
        if (progress.cancelled())
            break;
        const QueuedLookup &q = queue.at(i);
        progress.step(i, lookup_label(q.ticker, i, queue.size()));
        if (!lookups.ready(q.ticker)
            && !progress.wait([lookups, ticker = q.ticker] { lookups.wait(ticker); })) {
            closing = true;
            break;
        }
        const LookupAnswer a = lookups.answer(q);
        ++answered;
        if (!a.ok) {
            console_line(QStringLiteral("Auto-fetch price failed for %1: %2").arg(q.ticker, a.error));
        } else if (!a.price || !(*a.price > 0) || !std::isfinite(*a.price)) {
            if (report)
                report->not_found.append(q);
        } else {
            if (PortfolioHolding *h = store.holdings.find(q.holding_id)) {
                for (PortfolioTransaction &t : h->transactions) {
                    if (t.id == q.transaction_id) {
                        if (set_units_from_price(t, *a.price))
                            unsaved.append({h->id, t.id});
                        else if (report)
                            report->not_found.append(q);  // no sound price
                        break;
                    }
                }
            }
        }
        // One save per ticker rather than per purchase: a ticker's answers arrive together.
        if (--left[q.ticker] == 0 && !unsaved.isEmpty())
            save(unsaved);
    }
    if (!unsaved.isEmpty())
        save(unsaved);
    return closing ? -1 : answered;
}

QVector<QueuedLookup> unpriced_purchases(const PortfolioManager &store, const QDate &today,
                                         const QSet<QString> &skip)
{
    QVector<QueuedLookup> out;
    for (const PortfolioHolding &h : store.holdings) {
        if (skip.contains(h.ticker))
            continue;
        for (const PortfolioTransaction &t : h.transactions) {
            if (t.units != 0.0 || !(t.amount - t.fees > 0))
                continue;
            const QDate date = parse_purchase_date(t.date);
            if (!date.isValid() || date > today)
                continue;
            out.append({h.id, t.id, h.ticker, date.toString(QStringLiteral("yyyy-MM-dd")), t.amount,
                        t.fees});
        }
    }
    return out;
}

int fill_unpriced_purchases(PortfolioManager &store, std::shared_ptr<MarketDataClient> client,
                            const QDate &today, const QSet<QString> &skip,
                            LookupProgress &progress, LookupReport *report)
{
    const QVector<QueuedLookup> queue = unpriced_purchases(store, today, skip);
    if (queue.isEmpty())
        return 0;
    GroupedLookups lookups(std::move(client), queue, store.currency);
    return run_lookups(store, lookups, queue, progress, report);
}

QString not_found_line(const QVector<QueuedLookup> &not_found)
{
    QStringList named;
    for (const QueuedLookup &q : not_found)
        named.append(q.ticker + QLatin1Char(' ') + q.date);
    return QStringLiteral("No price found for %1 purchase(s), left without units: %2")
        .arg(not_found.size())
        .arg(named.join(QStringLiteral(", ")));
}

} // namespace kelvora
