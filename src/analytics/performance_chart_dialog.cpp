#include "analytics/performance_chart_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "analytics/analytics_canvas.h"
#include "analytics/analytics_logic.h"
#include "analytics/dialog_download.h"
#include "chart/chart_logic.h"
#include "chart/chart_types.h"
#include "chart/plot_canvas.h"
#include "core/clock.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/prices/portfolio_prices.h"

namespace kelvora {

namespace {
const QString REFRESH_TEXT = QStringLiteral("\u21bb Refresh");
} // namespace

PerformanceChartDialog::PerformanceChartDialog(const AppContext &ctx, PortfolioManager *manager,
                                               const QVector<const PortfolioHolding *> &selected_holdings,
                                               QWidget *parent)
    : QDialog(parent), portfolio_manager(manager), _ctx(ctx)
{
    _holdings = holdings_or_all(*portfolio_manager, selected_holdings);
    QString title = QStringLiteral("Portfolio Performance");
    if (!selected_holdings.isEmpty())
        title += QStringLiteral(" (%1 selected)").arg(selected_holdings.size());
    setWindowTitle(title);
    resize(1000, 700);
    _earliest_date = _find_earliest_date();

    auto *layout = new QVBoxLayout(this);
    auto *controls = new QHBoxLayout();
    controls->addWidget(new QLabel(QStringLiteral("Period:"), this));
    period_combo = new QComboBox(this);
    period_combo->addItems(performance_periods());
    controls->addWidget(period_combo);
    if (_earliest_date) {
        auto *first = new QLabel(QStringLiteral("(First purchase: %1)")
                                     .arg(_earliest_date->toString(QStringLiteral("yyyy-MM-dd"))),
                                 this);
        first->setStyleSheet(QStringLiteral("color: #a0a0a3;"));
        controls->addWidget(first);
    }
    controls->addSpacing(20);
    chk_show_invested = new QCheckBox(QStringLiteral("Show Cost Lines"), this);
    chk_show_invested->setChecked(true);
    chk_show_invested->setToolTip(
        QStringLiteral("Show Gross Cost (orange) and Net Invested (blue dashed)"));
    controls->addWidget(chk_show_invested);
    chk_show_individual = new QCheckBox(QStringLiteral("Show Individual Holdings"), this);
    controls->addWidget(chk_show_individual);
    controls->addStretch();
    btn_refresh = new QPushButton(REFRESH_TEXT, this);
    controls->addWidget(btn_refresh);
    layout->addLayout(controls);
    connect(chk_show_invested, &QCheckBox::stateChanged, this, [this] { _update_chart(); });
    connect(chk_show_individual, &QCheckBox::stateChanged, this, [this] { _update_chart(); });
    connect(btn_refresh, &QPushButton::clicked, this, [this] { _fetch_and_update(); });
    // A period takes effect when it is chosen: its window is downloaded at once.
    connect(period_combo, &QComboBox::currentTextChanged, this, [this] { _fetch_and_update(); });

    chart = make_analytics_canvas(this, performance_axis_title(portfolio_manager->currency_symbol()));
    chart->set_value_labels(portfolio_manager->currency_symbol(), QString());
    layout->addWidget(chart, 1);

    stats_label = new QLabel(this);
    stats_label->setTextFormat(Qt::RichText);
    stats_label->setStyleSheet(
        QStringLiteral("background: #2a2a2b; padding: 10px; border-radius: 5px;"));
    layout->addWidget(stats_label);
    current_label = new QLabel(this);
    current_label->setStyleSheet(QStringLiteral("color: #a0a0a3;"));
    layout->addWidget(current_label);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(close);

    _fetch_and_update();
}

std::optional<QDate> PerformanceChartDialog::_find_earliest_date() const
{
    return earliest_purchase_date(_holdings);
}

QDate PerformanceChartDialog::_get_period_start() const
{
    return performance_period_start(period_combo->currentText(), _earliest_date,
                                    _ctx.clock->today());
}

void PerformanceChartDialog::_fetch_and_update()
{
    const QStringList tickers = distinct_tickers(_holdings);
    if (tickers.isEmpty())
        return;
    QDate start;
    download_while_held<ClosesByTicker>(
        this, btn_refresh, {REFRESH_TEXT, QStringLiteral("Failed to fetch data: ")}, _ctx.prompts,
        [&]() -> DownloadCall<ClosesByTicker> {
            start = _get_period_start();
            std::shared_ptr<MarketDataClient> client = _ctx.market;
            const QString currency = portfolio_manager->currency;
            return [client, tickers, start, currency] {
                return download_holding_prices(*client, tickers, start, currency);
            };
        },
        [&](ClosesByTicker &prices) {
            _price_data = std::move(prices);
            _price_start = start;
            _update_chart();
        });
}

void PerformanceChartDialog::_update_chart()
{
    chart->clear();
    if (_price_data.isEmpty())
        return;
    const bool individual = chk_show_individual->isChecked();
    // Purchases whose price is pending are left out until priced.
    const ValueSeries series = compute_value_series(PricedHoldings(_holdings).holdings(), _price_data,
                                                    ValueSeriesOptions{true, individual, _price_start});
    if (series.isEmpty())
        return;
    const QVector<double> x = dates_as_seconds(series.dates);

    chart->add_line(x, series.value, QPen(QColor(QStringLiteral("#4ade80")), 3),
                    QStringLiteral("Portfolio Value"));
    if (chk_show_invested->isChecked()) {
        chart->add_line(x, series.gross_cost, QPen(QColor(QStringLiteral("#fac858")), 2),
                        QStringLiteral("Gross Cost"));
        chart->add_line(x, series.net_invested,
                        QPen(QColor(QStringLiteral("#5470c6")), 2, Qt::DashLine),
                        QStringLiteral("Net Invested"));
    }
    if (individual) {
        QStringList tickers;
        for (const auto &holding : _holdings)
            tickers << holding->ticker;
        // each holding in its instrument's colour, the one it has on the Compare chart
        const QHash<QString, QString> colours = instrument_colours(tickers);
        for (int h = 0; h < _holdings.size(); ++h) {
            if (series.holding_values.at(h).isEmpty())
                continue;
            const QColor colour(colours.value(_holdings.at(h)->ticker));
            chart->add_line(x, series.holding_values.at(h), QPen(colour, 1),
                            QFontMetrics(font()).elidedText(_holdings.at(h)->name, Qt::ElideRight, 220));
        }
    }
    chart->fit_view();
    // The last day's totals, then the returns of the period shown.
    stats_label->setText(performance_summary_html(series, portfolio_manager->currency_symbol())
                         + QStringLiteral("<br>") + period_returns_html(series));
}

void PerformanceChartDialog::show_current_value(const QMap<QString, double> &prices,
                                                const PriceFreshness &freshness)
{
    double value = 0.0;
    bool priced = false;
    for (const PortfolioHolding *h : _holdings) {
        const HoldingValue v = value_holding(*h, prices);
        value += v.value;
        priced = priced || v.priced;
    }
    QString text = QStringLiteral("Current Value: ")
                   + (priced ? portfolio_manager->format_currency(value) : QStringLiteral("—"));
    if (!freshness.text().isEmpty())
        text += QStringLiteral(" · ") + freshness.text();
    current_label->setText(text);
}

} // namespace kelvora
