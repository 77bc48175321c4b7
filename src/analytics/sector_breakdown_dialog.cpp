#include "analytics/sector_breakdown_dialog.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

#include "analytics/allocation_logic.h"
#include "core/background_call.h"
#include "core/table_items.h"
#include "portfolio/model/portfolio_manager.h"

namespace kelvora {

namespace {

const QString FETCH_TEXT = QStringLiteral("\u21bb Fetch Data");
// The panel look is scoped to the frame itself: left open, its padding would reach
// the table header sections inside and squash them.
QString panel_style(const QString &name, const QString &look)
{
    return QStringLiteral("QFrame#%1 { %2 }").arg(name, look);
}
const QString PANEL_LOOK = QStringLiteral("background: #2a2a2b; border-radius: 10px; padding: 10px;");

QTableWidget *make_table(const QStringList &headers, QWidget *parent)
{
    auto *table = new QTableWidget(0, headers.size(), parent);
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    allow_sorting_by_header(table);
    return table;
}

} // namespace

SectorBreakdownDialog::SectorBreakdownDialog(PortfolioManager *manager,
                                             QMap<QString, double> current_prices,
                                             const AppContext &context, QWidget *parent,
                                             PieFacility facility)
    : QDialog(parent), _manager(manager), _current_prices(std::move(current_prices)),
      _context(context)
{
    setWindowTitle(QStringLiteral("Sector Breakdown"));
    resize(1000, 750);
    auto *layout = new QVBoxLayout(this);

    auto *controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("View:"), this));
    view_combo = new QComboBox(this);
    for (SectorView v : {SectorView::SectorWeights, SectorView::TopHoldings, SectorView::AssetClasses})
        view_combo->addItem(sector_view_text(v));
    connect(view_combo, &QComboBox::currentTextChanged, this, [this] { _update_display(); });
    controls->addWidget(view_combo);
    controls->addStretch();
    fetch_button = new QPushButton(FETCH_TEXT, this);
    connect(fetch_button, &QPushButton::clicked, this, [this] { _fetch_sector_data(); });
    controls->addWidget(fetch_button);
    layout->addLayout(controls);

    info_label = new QLabel(
        QStringLiteral("Click '\u21bb Fetch Data' to load sector information from Yahoo Finance"), this);
    info_label->setStyleSheet(QStringLiteral("color: #a0a0a3; font-style: italic; padding: 10px;"));
    layout->addWidget(info_label);

    auto *panels = new QHBoxLayout;
    auto *chart_frame = new QFrame(this);
    chart_frame->setObjectName(QStringLiteral("chartFrame"));
    chart_frame->setStyleSheet(
        panel_style(chart_frame->objectName(), QStringLiteral("background: #2a2a2b; border-radius: 10px;")));
    auto *chart_layout = new QVBoxLayout(chart_frame);
    if (facility == PieFacility::Drawn) {
        pie = new PieChartView(QSize(600, 500), QStringLiteral("#2a2a2b"), chart_frame);
        chart_layout->addWidget(pie);
    } else {
        chart_placeholder = new QLabel(QStringLiteral("Pie charts are not available here."), chart_frame);
        chart_placeholder->setAlignment(Qt::AlignCenter);
        chart_layout->addWidget(chart_placeholder);
    }
    panels->addWidget(chart_frame, 1);

    auto *details_frame = new QFrame(this);
    details_frame->setObjectName(QStringLiteral("detailsFrame"));
    details_frame->setStyleSheet(panel_style(details_frame->objectName(), PANEL_LOOK));
    auto *details_layout = new QVBoxLayout(details_frame);
    details_title = new QLabel(QStringLiteral("<b>Breakdown Details</b>"), details_frame);
    details_layout->addWidget(details_title);
    details_table = make_table({QStringLiteral("Category"), QStringLiteral("Weight"),
                                QStringLiteral("Value (est.)")},
                               details_frame);
    details_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    details_layout->addWidget(details_table);
    panels->addWidget(details_frame, 1);
    layout->addLayout(panels, 1);

    auto *holdings_frame = new QFrame(this);
    holdings_frame->setObjectName(QStringLiteral("holdingsFrame"));
    holdings_frame->setStyleSheet(panel_style(holdings_frame->objectName(), PANEL_LOOK));
    auto *holdings_layout = new QVBoxLayout(holdings_frame);
    holdings_layout->addWidget(new QLabel(QStringLiteral("<b>Per-Holding Breakdown</b>"), holdings_frame));
    holdings_table = make_table({QStringLiteral("Holding"), QStringLiteral("Value"),
                                 QStringLiteral("Status"), QStringLiteral("Top Sector")},
                                holdings_frame);
    holdings_table->setMaximumHeight(200);
    holdings_layout->addWidget(holdings_table);
    layout->addWidget(holdings_frame);

    auto *close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close);
}

void SectorBreakdownDialog::_fetch_sector_data()
{
    fetch_button->setEnabled(false);
    fetch_button->setText(QStringLiteral("Fetching..."));
    info_label->setText(QStringLiteral("Fetching fund data from Yahoo Finance..."));
    try {
        _sector_data.clear();
        const QVector<FundBreakdown> records = breakdown_records(*_manager, _current_prices);
        std::shared_ptr<MarketDataClient> client = _context.market;
        if (!client)
            throw std::runtime_error("no market-data client");
        std::optional<QVector<FundBreakdown>> fetched = run_in_background<QVector<FundBreakdown>>(
            [client, records] { return fetch_breakdowns(*client, records); },
            BackgroundHold{nullptr, fetch_button});
        if (!fetched)
            return;  // the program is closing
        _sector_data = std::move(*fetched);
        _update_holdings_table();
        _update_display();
        info_label->setText(fetch_summary_text(_sector_data));
    } catch (const std::exception &e) {
        info_label->setText(QStringLiteral("Error fetching data: ") + QString::fromUtf8(e.what()));
    }
    fetch_button->setEnabled(true);
    fetch_button->setText(FETCH_TEXT);
}

void SectorBreakdownDialog::_update_holdings_table()
{
    holdings_table->clearContents();
    const SortingPause pause(holdings_table);
    holdings_table->setRowCount(_sector_data.size());
    const QString symbol = _manager->currency_symbol();
    for (int i = 0; i < _sector_data.size(); ++i) {
        const FundBreakdown &r = _sector_data.at(i);
        holdings_table->setItem(i, 0, new QTableWidgetItem(r.name));
        holdings_table->setItem(i, 1, new FigureItem(money_text(symbol, r.value), r.value));
        auto *status = new QTableWidgetItem(r.has_data ? QStringLiteral("\u2713 Data")
                                                       : QStringLiteral("\u2717 No data"));
        status->setForeground(QColor(r.has_data ? QStringLiteral("#4ade80") : QStringLiteral("#f87171")));
        if (!r.error.isEmpty())
            status->setToolTip(QStringLiteral("Could not fetch: ") + r.error);
        holdings_table->setItem(i, 2, status);
        holdings_table->setItem(i, 3, new QTableWidgetItem(top_sector_text(r)));
    }
}

void SectorBreakdownDialog::_update_display()
{
    const std::optional<SectorView> view = sector_view_from_text(view_combo->currentText());
    if (!view)
        return;
    const std::optional<SectorDisplay> display = sector_display(_sector_data, *view);
    if (!display)
        return;  // nothing fetched yet, or nothing has a value: keep what is shown

    if (display->aggregate_empty) {
        details_title->setText(sector_no_data_title(*view));
        details_table->clearContents();
        details_table->setRowCount(0);
        if (pie)
            pie->show_message(QStringLiteral("No data available"), QStringLiteral("#a0a0a3"), 14);
        return;
    }

    if (pie) {
        double sum = 0.0;
        for (const SectorRow &row : display->rows)
            sum += row.fraction;
        if (sum > 0.0) {
            QVector<PieWedge> wedges;
            for (int i = 0; i < display->rows.size(); ++i) {
                const double fraction = display->rows.at(i).fraction;
                // the key names each wedge with its share
                wedges.push_back({fraction, pie_colour(i), wedge_percentage_label(fraction / sum * 100.0),
                                  sector_row_label(display->view, display->rows.at(i).key) + QStringLiteral(" (")
                                      + decimal_text(fraction / sum * 100.0, 1) + QStringLiteral("%)")});
            }
            pie->show_pie(wedges, {QStringLiteral("#2a2a2b"), sector_view_text(*view), true});
        } else {
            pie->show_message(QStringLiteral("Nothing to show"), QStringLiteral("#a0a0a3"), 14);
        }
    }

    details_title->setText(sector_details_title(*view, *display));
    const QVector<QStringList> rows = sector_table_rows(*display, _manager->currency_symbol());
    const SortingPause pause(details_table);
    details_table->clearContents();
    details_table->setRowCount(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        // the label, then its weight and its value: figures that sort by their number
        const SectorRow &row = display->rows.at(i);
        const double numbers[] = {row.fraction * 100.0, row.fraction * display->covered_value};
        for (int c = 0; c < rows.at(i).size(); ++c)
            details_table->setItem(i, c, c == 0 ? new QTableWidgetItem(rows.at(i).at(c))
                                                : new FigureItem(rows.at(i).at(c), numbers[c - 1]));
    }
}

} // namespace kelvora
