#pragma once

#include <QDate>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

#include "marketdata/market_data_client.h"
#include "marketdata/portfolio_currency.h"
#include "portfolio/transfer/portfolio_import.h"

namespace kelvora {

class PortfolioManager;

// The window of one purchase's price look-up: 14 days before its date to 7 after.
DateWindow purchase_window(const QDate &date);

// One purchase's price in `currency` from quoted closes that cover its window: the
// closes of its own window alone are converted (so the pence rule sees exactly what
// a download of that window would give), then the date rule picks one.
std::optional<double> purchase_price(const QuotedPrices &prices, const QString &ticker,
                                     const QDate &date, const QString &currency);

// What the look-up found for one purchase.
struct LookupAnswer
{
    bool ok = false;              // false: the download failed
    QString error;                // not ok: the reason
    std::optional<double> price;  // in the portfolio's currency; nothing: no data
};

// The price look-ups of queued purchases, one download per ticker covering every
// window of its purchases, the tickers downloaded in parallel (at most `parallel`
// at once) on threads of their own. Every price passes through the portfolio
// currency step. Thread-safe; the downloads own what they use, so they may outlive
// this object (their results are then dropped). Copies share the same downloads.
class GroupedLookups
{
public:
    GroupedLookups(std::shared_ptr<MarketDataClient> client, const QVector<QueuedLookup> &queue,
                   const QString &currency, int parallel = 8);

    // Starts every download; later calls do nothing.
    void start() const;
    bool ready(const QString &ticker) const;
    // Blocks until the ticker's download has ended (starting the downloads if needed).
    void wait(const QString &ticker) const;
    // The answer for one queued purchase; its ticker must be ready.
    LookupAnswer answer(const QueuedLookup &purchase) const;
    // The tickers, in order of first appearance in the queue.
    QStringList tickers() const;

private:
    struct State;
    std::shared_ptr<State> _state;
};

// How the look-up loop shows itself: a progress dialog, or nothing in a tool.
class LookupProgress
{
public:
    virtual ~LookupProgress() = default;
    virtual bool cancelled() = 0;
    // Purchase `index` (from 0) of the queue is next, with its label text.
    virtual void step(int index, const QString &label) = 0;
    // Runs `wait` (which blocks) so that the windows stay responsive; false when the
    // program is closing and the loop must stop at once.
    virtual bool wait(const std::function<void()> &wait) = 0;
};

// No window: never cancelled, nothing shown, each wait made where it stands
// (tools, tests, benchmarks).
class ImmediateProgress : public LookupProgress
{
public:
    bool cancelled() override { return false; }
    void step(int, const QString &) override {}
    bool wait(const std::function<void()> &wait) override
    {
        wait();
        return true;
    }
};

// Answers the queued purchases in queue order, stopping when `progress` says it was
// cancelled. A found price above 0 sets the purchase's units ((amount - fees) /
// price) and price, unless a figure would not be sound (set_units_from_price); a
// purchase the store no longer holds is left alone; a failed download writes
// "Auto-fetch price failed for TICKER: reason" to standard output. The answers are
// put on disk (`save_purchases`) each time the last queued purchase of a ticker has
// been answered, and once more at the end for whatever is left; answers that could
// not be put on disk are undone (units and price 0 again, looked up at the next
// refresh) and the store's reason goes to the report's `save_error`; purchases the
// service had no price for go to its `not_found`. Returns how many purchases were
// answered (found or not), or -1 when the program is closing.
struct LookupReport
{
    QString save_error;
    QVector<QueuedLookup> not_found;
};
int run_lookups(PortfolioManager &store, GroupedLookups &lookups,
                const QVector<QueuedLookup> &queue, LookupProgress &progress,
                LookupReport *report = nullptr);

// Every purchase of the store still without units: units 0, a date of the form
// year-month-day not after `today`, and a net amount (amount - fees) above 0; in
// store order, leaving out the tickers in `skip`. The price refresh looks each of
// them up again, whatever its date.
QVector<QueuedLookup> unpriced_purchases(const PortfolioManager &store, const QDate &today,
                                         const QSet<QString> &skip = {});

// The look-ups of unpriced_purchases, as the refresh runs them after the month's
// prices (run_lookups with its report). Returns as run_lookups does; 0 when there
// were none.
int fill_unpriced_purchases(PortfolioManager &store, std::shared_ptr<MarketDataClient> client,
                            const QDate &today, const QSet<QString> &skip,
                            LookupProgress &progress, LookupReport *report = nullptr);

// The console line for purchases whose look-up found no price:
// "No price found for 2 purchase(s), left without units: GONE 2024-06-10, GONE 2024-06-11"
QString not_found_line(const QVector<QueuedLookup> &not_found);

// "Fetching price for TICKER (i/N)"
QString lookup_label(const QString &ticker, int index, int count);

} // namespace kelvora
