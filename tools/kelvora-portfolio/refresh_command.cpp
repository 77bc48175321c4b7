#include "refresh_command.h"

#include <QDate>
#include <QMap>
#include <QStringList>
#include <QVector>

#include <string>

#include "core/csv_formula.h"
#include "core/csv_io.h"
#include "core/console.h"
#include "marketdata/market_data_client.h"
#include "core/json_value.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/prices/portfolio_prices.h"
#include "portfolio/transfer/purchase_lookups.h"
#include "portfolio/prices/shared_portfolio.h"

namespace kelvora {

namespace {

// The shortest text that reads back as the same double, as the portfolio file writes it.
QString number(double value)
{
    std::string text;
    append_json_number(text, value);
    return QString::fromStdString(text);
}

} // namespace

namespace {

// The Portfolio tab's refresh through the shared portfolio, as the window runs it, then
// the look-up of purchases still without units whatever their date; -1 when it went
// through, else the exit status (the reason said on `err`).
int refresh_shared(SharedPortfolio &shared, const std::shared_ptr<MarketDataClient> &client,
                   FILE *err)
{
    PortfolioManager &store = shared.store();
    const auto not_saved = [err](const QString &why) {
        std::fprintf(err, "kelvora-portfolio: The refreshed units could not be saved: %s\n",
                     why.toUtf8().constData());
        return 3;
    };
    const SharedPortfolio::Report report = shared.refresh();
    switch (report.kind) {
    case SharedPortfolio::Report::NoData:
        std::fputs("kelvora-portfolio: Could not fetch price data.\n", err);
        return 3;
    case SharedPortfolio::Report::Failed:
        std::fprintf(err, "kelvora-portfolio: Failed to fetch prices: %s\n",
                     report.error.toUtf8().constData());
        return 3;
    case SharedPortfolio::Report::Refreshed:
        if (!report.save_error.isEmpty())
            return not_saved(report.save_error);
        break;
    default:
        return -1;  // nothing held
    }
    // Purchases still without units, whatever their date, as the tab looks them up.
    ImmediateProgress progress;
    LookupReport lookups;
    fill_unpriced_purchases(store, client, QDate::currentDate(), report.without_pair, progress,
                            &lookups);
    if (!lookups.not_found.isEmpty()) {
        console_line(not_found_line(lookups.not_found));
    }
    if (!lookups.save_error.isEmpty())
        return not_saved(lookups.save_error);
    return -1;
}

} // namespace

int run_value(const QString &file, std::shared_ptr<MarketDataClient> client,
              std::shared_ptr<Clock> clock, FILE *out, FILE *err)
{
    PortfolioManager store(file);
    if (!store.load_error().isEmpty())
        return 1;
    SharedPortfolio shared(&store, client, std::move(clock));
    if (const int status = refresh_shared(shared, client, err); status >= 0)
        return status;
    const PortfolioTotals totals = portfolio_totals(store, shared.current_prices());
    const QString value = QStringLiteral("Current Value: ")
                          + (totals.value > 0 ? store.format_currency(totals.value)
                                              : QStringLiteral("—"));
    std::fprintf(out, "%s\n%s\n", value.toUtf8().constData(),
                 shared.freshness().text().toUtf8().constData());
    std::fflush(out);
    return 0;
}

int run_refresh(const QString &file, const std::shared_ptr<MarketDataClient> &client, FILE *out,
                FILE *err)
{
    PortfolioManager store(file);
    if (!store.load_error().isEmpty())
        return 1;  // the store has said why on standard output

    SharedPortfolio shared(&store, client, {});
    if (const int status = refresh_shared(shared, client, err); status >= 0)
        return status;
    const QMap<QString, double> &prices = shared.current_prices();

    QVector<QStringList> rows{{"id", "name", "ticker", "units", "current_price", "current_value",
                               "gain", "gain_pct"}};
    for (const PortfolioHolding &h : store.holdings) {
        QStringList row{h.id, h.name, h.ticker, number(h.total_units())};
        const HoldingValue value = value_holding(h, prices);
        if (value.priced)
            row << number(value.price) << number(value.value) << number(value.gain)
                << number(value.gain_pct);
        else
            row << QString() << QString() << QString() << QString();
        rows.push_back(row);
    }
    const QByteArray csv = write_csv(neutralise_formulas(rows));
    std::fwrite(csv.constData(), 1, static_cast<size_t>(csv.size()), out);
    std::fflush(out);
    return 0;
}

} // namespace kelvora
