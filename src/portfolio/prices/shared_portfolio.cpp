#include "portfolio/prices/shared_portfolio.h"

#include <exception>

#include "core/clock.h"
#include "marketdata/market_data_client.h"
#include "portfolio/model/portfolio_manager.h"

namespace kelvora {

SharedPortfolio::SharedPortfolio(PortfolioManager *store, std::shared_ptr<MarketDataClient> market,
                                 std::shared_ptr<Clock> clock, QString kept_prices_path,
                                 QObject *parent)
    : QObject(parent), _store(store), _market(std::move(market)), _clock(std::move(clock)),
      _kept_path(std::move(kept_prices_path))
{
    _load_kept_prices();
}

SharedPortfolio::~SharedPortfolio() = default;

void SharedPortfolio::_load_kept_prices()
{
    _current_prices.clear();
    _freshness = PriceFreshness{};
    if (!_kept_path.isEmpty())
        _current_prices = KeptPrices::load(_kept_path).prices_for(_store->get_all_tickers(),
                                                                  _store->currency, &_freshness);
}

bool SharedPortfolio::is_fresh() const
{
    if (!_fetched_at.isValid() || !_clock || _fetched_currency != _store->currency)
        return false;
    const qint64 age = _fetched_at.secsTo(_clock->now());
    if (age < 0 || age > FRESH_SECONDS)
        return false;
    for (const QString &ticker : _store->get_all_tickers()) {
        if (!_fetched_tickers.contains(ticker))
            return false;
    }
    return true;
}

SharedPortfolio::Report SharedPortfolio::refresh_if_stale(const Runner &run)
{
    if (is_fresh()) {
        Report report;
        report.kind = Report::Fresh;
        return report;
    }
    return refresh(run);
}

SharedPortfolio::Report SharedPortfolio::refresh(const Runner &run)
{
    Report report;
    const QStringList tickers = _store->get_all_tickers();
    if (tickers.isEmpty())
        return report;
    if (_refreshing) {
        report.kind = Report::Busy;
        return report;
    }
    _refreshing = true;
    struct Done
    {
        bool &flag;
        ~Done() { flag = false; }
    } done{_refreshing};

    const QString currency = _store->currency;
    std::shared_ptr<MarketDataClient> market = _market;
    std::function<RefreshResult()> work = [market, tickers, currency] {
        return download_refresh(*market, tickers, currency);
    };
    const auto failed = [this, &report](Report::Kind kind, const QString &error) {
        report.kind = kind;
        report.error = error;
        report.first_failure = !_last_refresh_failed;
        _last_refresh_failed = true;
        if (_freshness.as_of.isValid())
            _freshness.stale = true;
        emit prices_changed();
        return report;
    };
    std::optional<RefreshResult> result;
    try {
        result = run ? run(work) : std::optional<RefreshResult>(work());
    } catch (const std::exception &e) {
        return failed(Report::Failed, QString::fromUtf8(e.what()));
    }
    if (!result) {
        report.kind = Report::Closing;
        return report;
    }
    if (result->no_data)
        return failed(Report::NoData, QString());
    if (currency != _store->currency) {
        // The currency changed while the download ran: its prices are of no use now.
        report.kind = Report::Closing;
        return report;
    }

    if (!apply_refresh(*result, *_store, _current_prices))
        report.save_error = _store->save_error();
    report.without_pair = tickers_without_pair(*result);
    _history = std::move(result->history);
    if (const QDate newest = newest_close_date(*result); newest.isValid())
        _freshness = PriceFreshness{newest, false};
    _fetched_at = _clock ? _clock->now() : QDateTime();
    _fetched_tickers = QSet<QString>(tickers.cbegin(), tickers.cend());
    _fetched_currency = currency;
    _last_refresh_failed = false;
    report.kind = Report::Refreshed;
    if (!_kept_path.isEmpty())
        keep_refreshed_prices(*result, currency, _kept_path, &report.keep_error);
    // One signal for the prices and the units they filled in: every view redraws once.
    emit prices_changed();
    return report;
}

void SharedPortfolio::set_prices(const QMap<QString, double> &prices,
                                 const PriceFreshness &freshness)
{
    _current_prices = prices;
    _freshness = freshness;
    emit prices_changed();
}

void SharedPortfolio::set_history(PriceTable history)
{
    _history = std::move(history);
    emit prices_changed();
}

void SharedPortfolio::mark_store_changed()
{
    emit store_changed();
}

void SharedPortfolio::currency_changed()
{
    _fetched_at = QDateTime();
    _fetched_tickers.clear();
    _history = PriceTable();
    _load_kept_prices();
    emit store_changed();
    emit prices_changed();
}

} // namespace kelvora
