#pragma once

#include <QDate>
#include <QDialog>
#include <QVector>

#include <optional>

#include "core/app_context.h"
#include "portfolio/model/portfolio_records.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace kelvora {

class PlotCanvas;
class PortfolioManager;

// The portfolio's return beside a benchmark's price change over the dates both cover,
// in percent since the first of them, both in the portfolio's currency. The
// portfolio's line is its time-weighted return (dividends included, fees counted), so
// money added never shows as growth; the results add the money-weighted return of the
// window. Without any date the benchmark covers, the results say there is no
// benchmark data for the period.
//
// Downloads the holdings' and the benchmark's closes (both in the portfolio's
// currency) in one request while it is built, on a background thread with this dialog
// disabled, and afresh on "↻ Compare" and on every choice of period; the benchmark
// choice is read then. A download that fails or holds nothing, or a window without
// any valued date, is reported in a warning box and leaves the chart and results as
// they were; closed while one runs, the dialog draws and says nothing more
// (download_while_held). Reads the holdings, never changes them.
class BenchmarkComparisonDialog : public QDialog
{
    Q_OBJECT
public:
    // `holdings` (the store's records): those compared; empty: every holding of the store.
    BenchmarkComparisonDialog(const AppContext &ctx, PortfolioManager *manager,
                              const QVector<const PortfolioHolding *> &holdings = {},
                              QWidget *parent = nullptr);

    PortfolioManager *portfolio_manager;
    QComboBox *benchmark_combo = nullptr;
    QComboBox *period_combo = nullptr;
    QPushButton *btn_compare = nullptr;
    PlotCanvas *chart = nullptr;
    QLabel *results_label = nullptr;

private:
    QDate _get_period_start() const;
    void _run_comparison();

    QVector<const PortfolioHolding *> _holdings;
    std::optional<QDate> _earliest_date;
    AppContext _ctx;
};

} // namespace kelvora
