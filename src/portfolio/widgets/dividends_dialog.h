#pragma once

#include <QDate>
#include <QDialog>
#include <QString>
#include <QVector>

class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QTableWidget;

namespace kelvora {

class Clock;
class PortfolioManager;
class Prompts;
struct Dividend;
struct PortfolioHolding;

// The figures of the dividend summary, over every dividend of every holding.
struct DividendSummary
{
    double total = 0.0;
    int payments = 0;
    int year = 0;
    double this_year = 0.0;
    double yield = 0.0;  // this year's dividends against the net invested, in percent
};

DividendSummary summarise_dividends(const PortfolioManager &manager, const QDate &today);
// The summary's rich text, amounts with the portfolio's `symbol`.
QString dividend_summary_text(const DividendSummary &summary, const QString &symbol);

// Every (dividend, holding) pair, newest date first (equal dates in store order).
struct DividendEntry
{
    const PortfolioHolding *holding;
    const Dividend *dividend;
};
QVector<DividendEntry> dividends_newest_first(const PortfolioManager &manager);

// The dividend tracker: every dividend of every holding in one table, a summary,
// a row to record a new dividend and deletion. Every change goes through the
// manager (which saves at once) and the dialog then redraws from the manager's
// data; it keeps nothing of its own. Accepted only by its Close button.
class DividendsDialog : public QDialog
{
    Q_OBJECT
public:
    DividendsDialog(PortfolioManager &manager, Prompts &prompts, const Clock &clock,
                    QWidget *parent = nullptr);

    QLabel *summary_label = nullptr;
    QComboBox *holding_combo = nullptr;
    QDateEdit *date_edit = nullptr;
    QDoubleSpinBox *amount_spin = nullptr;
    QTableWidget *table = nullptr;

private:
    void _populate_table();
    void _add_dividend();
    void _delete_dividend();

    PortfolioManager &_manager;
    Prompts &_prompts;
    const Clock &_clock;
};

} // namespace kelvora
