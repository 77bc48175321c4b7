#pragma once

#include <QDate>
#include <QDialog>
#include <QMap>
#include <QVector>

#include <optional>

#include "analytics/value_series.h"
#include "core/app_context.h"
#include "portfolio/model/kept_prices.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace kelvora {

class PlotCanvas;
class PortfolioManager;

// What a set of holdings was worth on every trading day since a chosen start, against
// what was paid for it: the value, the gross cost and the net invested amount, with
// one line per holding on request and a summary of the last day below.
//
// Downloads the holdings' closes (in the portfolio's currency) once while it is built,
// on a background thread with this dialog disabled, and again on "↻ Refresh" and on
// every choice of period; the check boxes only redraw from the last download. Below
// the chart: the last day's totals and the period's returns. A download that fails or holds nothing is reported in a warning box
// and leaves the chart as it was; closed while one runs, the dialog draws and says
// nothing more (download_while_held). Reads the holdings, never changes them.
class PerformanceChartDialog : public QDialog
{
    Q_OBJECT
public:
    // `selected_holdings` (the store's records, in the order to draw them): the
    // holdings shown; empty: every holding of the store.
    PerformanceChartDialog(const AppContext &ctx, PortfolioManager *manager,
                           const QVector<const PortfolioHolding *> &selected_holdings = {},
                           QWidget *parent = nullptr);

    // The holdings drawn, in their order.
    const QVector<const PortfolioHolding *> &holdings() const { return _holdings; }

    PortfolioManager *portfolio_manager;
    QComboBox *period_combo = nullptr;
    QCheckBox *chk_show_invested = nullptr;
    QCheckBox *chk_show_individual = nullptr;
    QPushButton *btn_refresh = nullptr;
    PlotCanvas *chart = nullptr;
    QLabel *stats_label = nullptr;
    // "Current Value: … · Prices as of …": the selected holdings at the window's shared
    // prices, the same figure and date the Portfolio tab and the Dashboard show.
    QLabel *current_label = nullptr;
    void show_current_value(const QMap<QString, double> &prices, const PriceFreshness &freshness);

private:
    std::optional<QDate> _find_earliest_date() const;
    QDate _get_period_start() const;
    void _fetch_and_update();
    void _update_chart();

    QVector<const PortfolioHolding *> _holdings;
    std::optional<QDate> _earliest_date;
    ClosesByTicker _price_data;
    QDate _price_start;  // the first day of `_price_data`'s download
    AppContext _ctx;
};

} // namespace kelvora
