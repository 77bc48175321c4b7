#pragma once

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "marketdata/price_table.h"
#include "portfolio/model/kept_prices.h"
#include "portfolio/prices/portfolio_prices.h"

namespace kelvora {

class Clock;
class MarketDataClient;
class PortfolioManager;

// The one portfolio every view of the window reads, and kelvora-portfolio too: the
// store, the latest prices in the portfolio's currency with the date of their newest
// close, the month of closes behind them (each converted at the exchange rate of its
// own date), and the refresh that brings them. The Portfolio tab, the Dashboard and
// the analytics dialogs all show these prices, so they show one current value and
// one "Prices as of" date; one refresh serves all of them.
//
// A snapshot is fresh for FRESH_SECONDS after the refresh that brought it, as long as
// it covers every ticker the store holds: `refresh_if_stale` (run on each tab visit)
// downloads nothing while it is. Until the first refresh succeeds, the kept prices of
// an earlier run (KeptPrices) stand in, marked as older ones; a failed refresh keeps
// the prices on show and marks them so.
//
// Qt Core only. The download itself runs through the `Runner` the caller hands in: a
// window runs it in the background (run_in_background), a tool directly.
class SharedPortfolio : public QObject
{
    Q_OBJECT
public:
    // How long a snapshot counts as fresh: 15 minutes.
    static constexpr qint64 FRESH_SECONDS = 15 * 60;

    // Runs the download; nothing when the program is closing (nothing is then applied).
    using Runner = std::function<std::optional<RefreshResult>(std::function<RefreshResult()>)>;

    // `kept_prices_path` empty: no kept prices are read or written.
    SharedPortfolio(PortfolioManager *store, std::shared_ptr<MarketDataClient> market,
                    std::shared_ptr<Clock> clock, QString kept_prices_path = {},
                    QObject *parent = nullptr);
    ~SharedPortfolio() override;

    PortfolioManager &store() const { return *_store; }
    const QMap<QString, double> &current_prices() const { return _current_prices; }
    const PriceFreshness &freshness() const { return _freshness; }
    // The last refresh's month of closes, in the portfolio's currency (empty before one).
    const PriceTable &history() const { return _history; }
    bool is_refreshing() const { return _refreshing; }

    // True when the last successful refresh is younger than FRESH_SECONDS by the
    // clock and asked for every ticker the store now holds.
    bool is_fresh() const;

    // What a refresh did.
    struct Report
    {
        enum Kind { NothingHeld, Refreshed, NoData, Failed, Busy, Closing, Fresh };
        Kind kind = NothingHeld;
        QString error;                // Failed: the reason
        bool first_failure = false;   // NoData/Failed: the first in a row
        QString keep_error;           // Refreshed: why the kept prices could not be written
        // Refreshed: the store's reason when saving the units filled in failed (they
        // were undone, the prices stand); empty when saved.
        QString save_error;
        QSet<QString> without_pair;   // Refreshed: tickers whose exchange pair was missing
    };

    // Downloads the month of closes of every ticker the store holds and applies it:
    // the prices (added or replaced, never removed), the history, the date, the units
    // of purchases dated in the month (the store saves; a failed save is reported), the
    // kept prices file. A
    // refresh asked for while one runs is Busy and does nothing.
    Report refresh(const Runner &run = {});
    // `refresh` unless the snapshot is fresh (then Fresh, nothing requested).
    Report refresh_if_stale(const Runner &run = {});

    // Puts in prices as they stand, with their date (no download, no kept file): for
    // tests and benchmarks.
    void set_prices(const QMap<QString, double> &prices, const PriceFreshness &freshness = {});
    // The same for the month of closes.
    void set_history(PriceTable history);

    // Tells the views that the store has changed (after every change made through it).
    void mark_store_changed();
    // The portfolio's currency changed: the prices are read again from the kept prices
    // in the new currency and the next visit downloads.
    void currency_changed();

signals:
    // The holdings, purchases, dividends or currency changed.
    void store_changed();
    // The prices, their date or their freshness changed (after a refresh, also the
    // units it filled in).
    void prices_changed();

private:
    void _load_kept_prices();

    PortfolioManager *_store;
    std::shared_ptr<MarketDataClient> _market;
    std::shared_ptr<Clock> _clock;
    QString _kept_path;
    QMap<QString, double> _current_prices;
    PriceFreshness _freshness;
    PriceTable _history;
    QDateTime _fetched_at;
    QSet<QString> _fetched_tickers;
    QString _fetched_currency;
    bool _refreshing = false;
    bool _last_refresh_failed = false;
};

} // namespace kelvora
