#include "analytics/allocation_chart_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/table_items.h"
#include "portfolio/model/portfolio_manager.h"

namespace kelvora {

AllocationChartDialog::AllocationChartDialog(PortfolioManager *manager,
                                             QMap<QString, double> current_prices,
                                             QWidget *parent, PieFacility facility)
    : QDialog(parent), _manager(manager), _current_prices(std::move(current_prices))
{
    setWindowTitle(QStringLiteral("Portfolio Allocation"));
    resize(900, 700);
    auto *layout = new QVBoxLayout(this);

    auto *controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("View by:"), this));
    view_combo = new QComboBox(this);
    for (AllocationView v : {AllocationView::Holding, AllocationView::Broker, AllocationView::AccountType})
        view_combo->addItem(allocation_view_text(v));
    controls->addWidget(view_combo);
    controls->addSpacing(20);
    value_combo = new QComboBox(this);
    for (AllocationMeasure m : {AllocationMeasure::CurrentValue, AllocationMeasure::AmountInvested})
        value_combo->addItem(allocation_measure_text(m));
    controls->addWidget(value_combo);
    controls->addStretch();
    layout->addLayout(controls);
    connect(view_combo, &QComboBox::currentTextChanged, this, [this] { _update_chart(); });
    connect(value_combo, &QComboBox::currentTextChanged, this, [this] { _update_chart(); });

    if (facility == PieFacility::Drawn) {
        pie = new PieChartView(QSize(800, 600), QStringLiteral("#1e1e1e"), this);
        layout->addWidget(pie, 1);
    } else {
        text_table = new QLabel(this);
        text_table->setTextFormat(Qt::RichText);
        text_table->setWordWrap(true);
        text_table->setStyleSheet(
            QStringLiteral("background: #2a2a2b; padding: 20px; border-radius: 8px;"));
        layout->addWidget(text_table, 1);
    }

    details_table = new QTableWidget(0, 4, this);
    details_table->setHorizontalHeaderLabels(
        {QStringLiteral("Category"), QStringLiteral("Value"), QStringLiteral("Percentage"),
         QStringLiteral("Color")});
    details_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    details_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    details_table->setMaximumHeight(200);
    allow_sorting_by_header(details_table);
    layout->addWidget(details_table);

    auto *close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close);

    _update_chart();
}

Allocation AllocationChartDialog::_get_allocation_data() const
{
    const AllocationView view =
        allocation_view_from_text(view_combo->currentText()).value_or(AllocationView::Holding);
    const AllocationMeasure measure = allocation_measure_from_text(value_combo->currentText())
                                          .value_or(AllocationMeasure::CurrentValue);
    return allocation_data(*_manager, _current_prices, view, measure);
}

void AllocationChartDialog::_update_chart()
{
    const Allocation allocation = _get_allocation_data();
    if (allocation.isEmpty())
        return;
    const AllocationChart chart = allocation_chart(allocation);
    const QString symbol = _manager->currency_symbol();

    if (pie) {
        if (chart.total > 0.0) {
            QVector<PieWedge> wedges;
            wedges.reserve(chart.rows.size());
            for (const AllocationRow &row : chart.rows)
                wedges.push_back({row.value, row.colour, wedge_percentage_label(row.percentage),
                                  allocation_legend_label(row, symbol)});
            pie->show_pie(wedges, {QStringLiteral("#1e1e1e"), QString(), true});
        } else {
            // A pie of nothing cannot be drawn; the details table still lists the groups.
            pie->show_message(QStringLiteral("Nothing to show"), QStringLiteral("#a0a0a3"), 14);
        }
    } else {
        text_table->setText(allocation_text_table(chart, symbol));
    }

    details_table->setUpdatesEnabled(false);
    details_table->clearContents();
    const SortingPause pause(details_table);
    details_table->setRowCount(chart.rows.size());
    for (int i = 0; i < chart.rows.size(); ++i) {
        const AllocationRow &row = chart.rows.at(i);
        details_table->setItem(i, 0, new QTableWidgetItem(row.label));
        details_table->setItem(i, 1, new FigureItem(money_text(symbol, row.value), row.value));
        details_table->setItem(
            i, 2, new FigureItem(decimal_text(row.percentage, 1) + QLatin1Char('%'), row.percentage));
        auto *chip = new QTableWidgetItem(QStringLiteral("\u25a0"));
        chip->setForeground(QColor(row.colour));
        details_table->setItem(i, 3, chip);
    }
    details_table->setUpdatesEnabled(true);
}

} // namespace kelvora
