#include "analytics/benchmark_comparison_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "analytics/analytics_canvas.h"
#include "analytics/analytics_logic.h"
#include "analytics/dialog_download.h"
#include "chart/plot_canvas.h"
#include "core/theme.h"
#include "core/clock.h"
#include "core/prompts.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/prices/portfolio_prices.h"

namespace kelvora {

namespace {
const QString COMPARE_TEXT = QStringLiteral("\u21bb Compare");
} // namespace

BenchmarkComparisonDialog::BenchmarkComparisonDialog(const AppContext &ctx, PortfolioManager *manager,
                                                     const QVector<const PortfolioHolding *> &holdings,
                                                     QWidget *parent)
    : QDialog(parent), portfolio_manager(manager), _ctx(ctx)
{
    setWindowTitle(QStringLiteral("Benchmark Comparison"));
    resize(first_window_size(QSize(1100, 750), QSize(700, 500), available_screen_size(parent)));
    _holdings = holdings_or_all(*portfolio_manager, holdings);
    _earliest_date = earliest_purchase_date(_holdings);

    auto *layout = new QVBoxLayout(this);
    auto *controls = new QHBoxLayout();
    controls->addWidget(new QLabel(QStringLiteral("Benchmark:"), this));
    benchmark_combo = new QComboBox(this);
    for (const BenchmarkInfo &b : BENCHMARKS)
        benchmark_combo->addItem(QString::fromUtf8(b.name), QString::fromUtf8(b.ticker));
    controls->addWidget(benchmark_combo);
    controls->addSpacing(20);
    controls->addWidget(new QLabel(QStringLiteral("Period:"), this));
    period_combo = new QComboBox(this);
    period_combo->addItems(benchmark_periods());
    controls->addWidget(period_combo);
    // A period takes effect when it is chosen.
    connect(period_combo, &QComboBox::currentTextChanged, this, [this] { _run_comparison(); });
    controls->addStretch();
    btn_compare = new QPushButton(COMPARE_TEXT, this);
    connect(btn_compare, &QPushButton::clicked, this, [this] { _run_comparison(); });
    controls->addWidget(btn_compare);
    layout->addLayout(controls);

    chart = make_analytics_canvas(this, QStringLiteral("Normalized Return (%)"));
    chart->set_value_labels(QString(), QStringLiteral("%"));
    layout->addWidget(chart, 1);

    results_label = new QLabel(this);
    results_label->setTextFormat(Qt::RichText);
    results_label->setWordWrap(true);
    results_label->setStyleSheet(
        QStringLiteral("background: #2a2a2b; padding: 15px; border-radius: 8px;"));
    layout->addWidget(results_label);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(close);

    _run_comparison();
}

QDate BenchmarkComparisonDialog::_get_period_start() const
{
    return benchmark_period_start(period_combo->currentText(), _earliest_date,
                                  _ctx.clock->today());
}

void BenchmarkComparisonDialog::_run_comparison()
{
    QString benchmark_name;
    QString currency;
    download_while_held<ComparisonPrices>(
        this, btn_compare, {COMPARE_TEXT, QStringLiteral("Comparison failed: ")}, _ctx.prompts,
        [&]() -> DownloadCall<ComparisonPrices> {
            const QStringList tickers = distinct_tickers(_holdings);
            benchmark_name = benchmark_combo->currentText();
            const QString benchmark = benchmark_combo->currentData().toString();
            const QDate start = _get_period_start();
            std::shared_ptr<MarketDataClient> client = _ctx.market;
            currency = portfolio_manager->currency;
            return [client, tickers, benchmark, start, currency] {
                return download_comparison_prices(*client, tickers, benchmark, start, currency);
            };
        },
        [&](ComparisonPrices &prices) {
            const std::optional<Comparison> comparison = compare_with_benchmark(
                PricedHoldings(_holdings).holdings(), prices);  // pending purchases left out
            if (!comparison) {
                _ctx.prompts->warning(this, QStringLiteral("No Data"),
                                      QStringLiteral("No portfolio value data available."));
                return;
            }
            chart->clear();
            const QVector<double> x = dates_as_seconds(comparison->series.dates);
            chart->add_line(x, comparison->portfolio_pct, QPen(QColor(QStringLiteral("#4ade80")), 3),
                            QStringLiteral("Your Portfolio"));
            if (comparison->has_benchmark)
                chart->add_line(x, comparison->benchmark_pct,
                                QPen(QColor(QStringLiteral("#fac858")), 2), benchmark_name);
            chart->add_line(x, QVector<double>(x.size(), 0.0),
                            QPen(QColor(QStringLiteral("#555555")), 1, Qt::DashLine));
            chart->fit_view();
            results_label->setText(comparison_results_html(*comparison, benchmark_name, currency));
        });
}

} // namespace kelvora
