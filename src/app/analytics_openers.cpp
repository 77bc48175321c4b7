// Kept apart from the window's files: the allocation logic and the chart each define
// the pie palette, so one file cannot hold both headers.
#include "app/analytics_openers.h"

#include "analytics/allocation_chart_dialog.h"
#include "analytics/benchmark_comparison_dialog.h"
#include "analytics/capital_gains_dialog.h"
#include "analytics/performance_chart_dialog.h"
#include "analytics/sector_breakdown_dialog.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/prices/shared_portfolio.h"

namespace kelvora {

AnalyticsOpeners analytics_openers(const AppContext &context, PortfolioManager *manager,
                                   SharedPortfolio *shared)
{
    AnalyticsOpeners open;
    open.performance_chart = [context, manager, shared](
                                 QWidget *parent, const QVector<const PortfolioHolding *> &holdings) {
        PerformanceChartDialog dialog(context, manager, holdings, parent);
        dialog.show_current_value(shared->current_prices(), shared->freshness());
        dialog.exec();
    };
    open.benchmark_comparison = [context, manager](QWidget *parent) {
        BenchmarkComparisonDialog(context, manager, {}, parent).exec();
    };
    open.allocation_chart = [manager](QWidget *parent, const QMap<QString, double> &prices) {
        AllocationChartDialog(manager, prices, parent).exec();
    };
    open.sector_breakdown = [context, manager](QWidget *parent, const QMap<QString, double> &prices) {
        SectorBreakdownDialog(manager, prices, context, parent).exec();
    };
    open.capital_gains = [context, manager](QWidget *parent) {
        CapitalGainsDialog(manager, context, parent).exec();
    };
    return open;
}

} // namespace kelvora
