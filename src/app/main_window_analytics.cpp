// The analytics dialogs the Portfolio tab opens. Kept apart from main_window.cpp: the
// allocation logic and the chart each define the pie palette, so one file cannot hold
// both headers.
#include "app/main_window.h"

#include "analytics/allocation_chart_dialog.h"
#include "analytics/benchmark_comparison_dialog.h"
#include "analytics/capital_gains_dialog.h"
#include "analytics/performance_chart_dialog.h"
#include "analytics/sector_breakdown_dialog.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/widgets/portfolio_widget.h"
#include "portfolio/prices/shared_portfolio.h"

namespace kelvora {

void MainWindow::_hand_analytics_to_portfolio()
{
    AnalyticsOpeners &open = portfolio_widget->analytics;
    open.performance_chart = [this](QWidget *parent,
                                    const QVector<const PortfolioHolding *> &holdings) {
        PerformanceChartDialog dialog(_ctx, portfolio_manager.get(), holdings, parent);
        dialog.show_current_value(shared_portfolio->current_prices(), shared_portfolio->freshness());
        dialog.exec();
    };
    open.benchmark_comparison = [this](QWidget *parent) {
        BenchmarkComparisonDialog(_ctx, portfolio_manager.get(), {}, parent).exec();
    };
    open.allocation_chart = [this](QWidget *parent, const QMap<QString, double> &prices) {
        AllocationChartDialog(portfolio_manager.get(), prices, parent).exec();
    };
    open.sector_breakdown = [this](QWidget *parent, const QMap<QString, double> &prices) {
        SectorBreakdownDialog(portfolio_manager.get(), prices, _ctx, parent).exec();
    };
    open.capital_gains = [this](QWidget *parent) {
        CapitalGainsDialog(portfolio_manager.get(), _ctx, parent).exec();
    };
}

} // namespace kelvora
