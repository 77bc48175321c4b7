#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

#include "portfolio/model/capital_gains.h"

namespace kelvora {

class PortfolioManager;

// What the Capital Gains dialog and `kelvora-portfolio --capital-gains` show of the
// store's sales: the HMRC matching of capital_gains.h over the holdings outside
// tax-free wrappers, in pounds. Reads the store only; downloads nothing.

// True when the portfolio's figures are in pounds, the only currency HMRC's
// computation can be made in.
bool capital_gains_apply(const PortfolioManager &store);

// Said instead of any figure for a portfolio in another currency.
QString capital_gains_sterling_only_text(const QString &currency);

// What the report leaves out, and that it is no tax advice.
QString capital_gains_not_covered_text();

// The matching of every taxable holding's purchases and sales.
CapitalGainsReport capital_gains_of(const PortfolioManager &store);

// The tax years offered: those with a disposal, and the one `today` falls in,
// latest first.
QVector<TaxYear> capital_gains_years(const CapitalGainsReport &report, const QDate &today);

// Pounds to the penny without grouping ("1234.50"), rounded only here; never
// "-0.00".
QString pennies_text(double pounds);
// Units as entered: up to 12 significant digits, no trailing zeros ("2200", "12.5").
QString cgt_units_text(double units);

// The tool's CSV: a header `date,ticker,units,proceeds,cost,gain,rule` and one row
// per matched part, the rule as `same-day`, `30-day` or `pool`.
QVector<QStringList> capital_gains_rows_csv(const QVector<CgtMatch> &matches);
// `tax_year,disposals,proceeds,gains,losses,net_gain,exempt_amount,taxable_gain` and
// one row (the exempt amount empty for a year without one).
QVector<QStringList> capital_gains_summary_csv(const CgtYearSummary &summary);

// The dialog's export: its table's columns with their headers in words, the rule
// as the table shows it, the matched purchase's day ("pool" for the pool), then a
// blank line and the year's totals, one per line.
QVector<QStringList> capital_gains_export_rows(const QVector<CgtMatch> &matches,
                                               const CgtYearSummary &summary);

// One line of a year's totals: its label, which says what it sums, and its figure.
struct CgtTotalLine
{
    QString label;
    std::optional<double> pounds;  // nothing: the count below, or a figure not known
    int count = -1;                // the number of disposals; -1 on the money lines

    // "£1,234.50", the count, or "not known".
    QString shown() const;
    // "1234.50", the count, or empty.
    QString plain() const;
};

// The totals in the dialog's order; for 2024-25 also the net gains before and from
// 30 October 2024.
QVector<CgtTotalLine> capital_gains_total_lines(const CgtYearSummary &summary);

} // namespace kelvora
