#include "analytics/capital_gains_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "analytics/allocation_logic.h"
#include "analytics/capital_gains_view.h"
#include "core/csv_formula.h"
#include "core/csv_io.h"
#include "core/clock.h"
#include "core/prompts.h"
#include "portfolio/model/portfolio_manager.h"

namespace kelvora {

namespace {

const char *GAIN_COLOUR = "#4ade80";
const char *LOSS_COLOUR = "#f87171";

QTableWidgetItem *figure_item(const QString &text, Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(static_cast<int>(align));
    return item;
}

} // namespace

CapitalGainsDialog::CapitalGainsDialog(const PortfolioManager *manager, const AppContext &context,
                                       QWidget *parent)
    : QDialog(parent), _ctx(context)
{
    setWindowTitle(QStringLiteral("Capital Gains"));
    resize(1080, 760);
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (!capital_gains_apply(*manager)) {
        sterling_label = new QLabel(capital_gains_sterling_only_text(manager->currency));
        sterling_label->setWordWrap(true);
        sterling_label->setStyleSheet(QStringLiteral("color: #e0e0e0; padding: 20px;"));
        layout->addWidget(sterling_label);
        layout->addStretch();
        layout->addWidget(buttons);
        return;
    }

    _report = capital_gains_of(*manager);
    _years = capital_gains_years(_report, _ctx.clock->today());

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Tax year (6 April to 5 April):")));
    year_combo = new QComboBox;
    for (const TaxYear &y : _years)
        year_combo->addItem(y.name());
    top->addWidget(year_combo);
    top->addStretch();
    btn_export = new QPushButton(QStringLiteral("Export to CSV…"));
    top->addWidget(btn_export);
    layout->addLayout(top);

    rows_table = new QTableWidget(0, 8, this);
    rows_table->setHorizontalHeaderLabels(
        {QStringLiteral("Date"), QStringLiteral("Ticker"), QStringLiteral("Units"),
         QStringLiteral("Proceeds\n(less costs of selling)"),
         QStringLiteral("Allowable cost\n(with costs of buying)"),
         QStringLiteral("Gain or loss\n(proceeds less cost)"), QStringLiteral("Rule"),
         QStringLiteral("Matched with\n(day bought)")});
    rows_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rows_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    rows_table->verticalHeader()->setVisible(false);
    rows_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(rows_table, 1);

    totals_table = new QTableWidget(0, 2, this);
    totals_table->setHorizontalHeaderLabels({QStringLiteral("Year's totals"), QStringLiteral("")});
    totals_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    totals_table->verticalHeader()->setVisible(false);
    totals_table->setWordWrap(false);
    totals_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    totals_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    totals_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    layout->addWidget(totals_table);

    warnings_label = new QLabel;
    warnings_label->setWordWrap(true);
    warnings_label->setStyleSheet(QStringLiteral("color: #fac858;"));
    warnings_label->setText(_report.warnings.join(QLatin1Char('\n')));
    warnings_label->setVisible(!_report.warnings.isEmpty());
    layout->addWidget(warnings_label);

    note_label = new QLabel(capital_gains_not_covered_text());
    note_label->setWordWrap(true);
    note_label->setStyleSheet(QStringLiteral("color: #a0a0a3;"));
    layout->addWidget(note_label);
    layout->addWidget(buttons);

    connect(year_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CapitalGainsDialog::_show_year);
    connect(btn_export, &QPushButton::clicked, this, &CapitalGainsDialog::_export_csv);
    _show_year();
}

std::optional<TaxYear> CapitalGainsDialog::_year() const
{
    if (!year_combo)
        return std::nullopt;
    const int i = year_combo->currentIndex();
    if (i < 0 || i >= _years.size())
        return std::nullopt;
    return _years.at(i);
}

void CapitalGainsDialog::_show_year()
{
    const std::optional<TaxYear> year = _year();
    if (!year)
        return;
    const QString pound = QStringLiteral("£");
    const QVector<CgtMatch> matches = matches_in_tax_year(_report, *year);
    rows_table->setRowCount(matches.size());
    for (int i = 0; i < matches.size(); ++i) {
        const CgtMatch &m = matches.at(i);
        rows_table->setItem(i, 0, new QTableWidgetItem(m.date.toString(Qt::ISODate)));
        rows_table->setItem(i, 1, new QTableWidgetItem(m.ticker));
        rows_table->setItem(i, 2, figure_item(cgt_units_text(m.units)));
        rows_table->setItem(i, 3, figure_item(money_text(pound, m.proceeds)));
        rows_table->setItem(i, 4, figure_item(money_text(pound, m.cost)));
        QTableWidgetItem *gain = figure_item(money_text(pound, m.gain));
        gain->setForeground(QColor(QLatin1String(m.gain < 0.0 ? LOSS_COLOUR : GAIN_COLOUR)));
        rows_table->setItem(i, 5, gain);
        rows_table->setItem(i, 6, new QTableWidgetItem(cgt_rule_label(m.rule)));
        rows_table->setItem(i, 7, new QTableWidgetItem(m.acquired.isValid()
                                                           ? m.acquired.toString(Qt::ISODate)
                                                           : QStringLiteral("pool average")));
    }

    const QVector<CgtTotalLine> lines = capital_gains_total_lines(summarise_tax_year(_report, *year));
    totals_table->setRowCount(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        totals_table->setItem(i, 0, new QTableWidgetItem(lines.at(i).label));
        totals_table->setItem(i, 1, figure_item(lines.at(i).shown()));
    }
    // Every total in sight: the table is as tall as its rows.
    int height = totals_table->horizontalHeader()->sizeHint().height() + 2 * totals_table->frameWidth();
    for (int i = 0; i < totals_table->rowCount(); ++i)
        height += totals_table->rowHeight(i);
    totals_table->setFixedHeight(height);
}

void CapitalGainsDialog::_export_csv()
{
    const std::optional<TaxYear> year = _year();
    if (!year)
        return;
    Prompts &prompts = *_ctx.prompts;
    const QString path = prompts.save_file_name(
        this, QStringLiteral("Export Capital Gains"),
        _ctx.paths.documents_or_home() + QStringLiteral("/capital_gains_%1.csv").arg(year->name()),
        QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty())
        return;
    const QVector<QStringList> rows = neutralise_formulas(
        capital_gains_export_rows(matches_in_tax_year(_report, *year), summarise_tax_year(_report, *year)));
    QString error;
    if (!write_csv_file(path, rows, &error)) {
        prompts.critical(this, QStringLiteral("Export Failed"), error);
        return;
    }
    prompts.information(this, QStringLiteral("Exported"),
                        QStringLiteral("Capital gains for %1 exported to:\n%2").arg(year->name(), path));
}

} // namespace kelvora
