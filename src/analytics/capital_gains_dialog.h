#pragma once

#include <QDialog>

#include "core/app_context.h"
#include "portfolio/model/capital_gains.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kelvora {

class PortfolioManager;

// "Capital Gains": the portfolio's sales matched with its purchases as HMRC
// requires, for one UK tax year at a time: a row per matched part of each disposal
// and the year's totals against its annual exempt amount, with an export to CSV.
// Computes once from the store when opened; changes nothing and downloads nothing.
// A portfolio not in GBP gets only a note that HMRC's figures need sterling. A
// failed export is told in a message box through the context's prompts.
class CapitalGainsDialog : public QDialog
{
    Q_OBJECT
public:
    CapitalGainsDialog(const PortfolioManager *manager, const AppContext &context,
                       QWidget *parent = nullptr);

    QLabel *sterling_label = nullptr;  // only in a portfolio not in GBP
    QComboBox *year_combo = nullptr;
    QTableWidget *rows_table = nullptr;
    QTableWidget *totals_table = nullptr;
    QLabel *warnings_label = nullptr;
    QLabel *note_label = nullptr;
    QPushButton *btn_export = nullptr;

private:
    // Shows the year chosen in `year_combo`.
    void _show_year();
    void _export_csv();
    // The year now shown; nothing in a portfolio not in GBP.
    std::optional<TaxYear> _year() const;

    AppContext _ctx;
    CapitalGainsReport _report;
    QVector<TaxYear> _years;
};

} // namespace kelvora
