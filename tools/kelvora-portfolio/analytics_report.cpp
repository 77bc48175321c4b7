#include "analytics_report.h"

#include <cstdio>

#include "core/csv_formula.h"
#include "core/csv_io.h"
#include "marketdata/portfolio_currency.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/prices/portfolio_prices.h"

namespace kelvora {

QMap<QString, double> refresh_current_prices(MarketDataClient &client, const PortfolioManager &store,
                                             bool *failed)
{
    const QStringList tickers = store.get_all_tickers();
    if (tickers.isEmpty())
        return {};
    try {
        // The Portfolio tab's own download; its units are not applied, the file stays.
        const RefreshResult result = download_refresh(client, tickers, store.currency);
        if (result.no_data) {
            std::fputs("Could not fetch price data.\n", stderr);
            *failed = true;
            return {};
        }
        report_missing_pairs(result.missing_pairs);
        return result.current;
    } catch (const MarketDataError &e) {
        std::fprintf(stderr, "Failed to fetch prices: %s\n", e.what());
        *failed = true;
        return {};
    }
}

QByteArray allocation_report(const PortfolioManager &store, const QMap<QString, double> &prices,
                             AllocationView view, AllocationMeasure measure)
{
    QVector<QStringList> rows{{QStringLiteral("label"), QStringLiteral("value"), QStringLiteral("percentage")}};
    const AllocationChart chart = allocation_chart(allocation_data(store, prices, view, measure));
    for (const AllocationRow &row : chart.rows)
        rows.push_back({row.label, decimal_text(row.value, 2), decimal_text(row.percentage, 1)});
    return write_csv(neutralise_formulas(rows));
}

QByteArray sector_report(MarketDataClient &client, const PortfolioManager &store,
                         const QMap<QString, double> &prices, SectorView view,
                         QStringList *failures)
{
    QVector<QStringList> rows{{QStringLiteral("label"), QStringLiteral("weight_pct"), QStringLiteral("value")}};
    const QVector<FundBreakdown> records = fetch_breakdowns(client, breakdown_records(store, prices));
    for (const FundBreakdown &record : records) {
        if (!record.error.isEmpty())
            failures->push_back(record.ticker + QStringLiteral(": ") + record.error);
    }
    if (const std::optional<SectorDisplay> display = sector_display(records, view)) {
        for (const SectorRow &row : display->rows)
            rows.push_back({sector_row_label(view, row.key), decimal_text(row.fraction * 100.0, 2),
                            decimal_text(row.fraction * display->covered_value, 0)});
    }
    return write_csv(neutralise_formulas(rows));
}

namespace {

constexpr EnumText<AllocationView> VIEW_OPTIONS[] = {
    {AllocationView::Holding, "holding"},
    {AllocationView::Broker, "broker"},
    {AllocationView::AccountType, "account"},
};
constexpr EnumText<SectorView> SECTOR_OPTIONS[] = {
    {SectorView::SectorWeights, "sectors"},
    {SectorView::TopHoldings, "holdings"},
    {SectorView::AssetClasses, "classes"},
};

} // namespace

std::optional<AllocationView> allocation_view_option(const QString &word)
{
    return value_of(VIEW_OPTIONS, word);
}

std::optional<SectorView> sector_view_option(const QString &word)
{
    return value_of(SECTOR_OPTIONS, word);
}

} // namespace kelvora
