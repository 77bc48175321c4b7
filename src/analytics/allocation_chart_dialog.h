#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

#include "analytics/allocation_logic.h"
#include "analytics/allocation_pie.h"

class QComboBox;
class QLabel;
class QTableWidget;

namespace kelvora {

class PortfolioManager;

// How the portfolio divides by holding, broker or account type, by current value
// or by amount invested: a pie (or, without one, a text table) and a details table
// with a colour chip per group. Reads the store and the prices it was given for its
// whole life; changes nothing and fetches nothing.
class AllocationChartDialog : public QDialog
{
    Q_OBJECT
public:
    AllocationChartDialog(PortfolioManager *manager, QMap<QString, double> current_prices,
                          QWidget *parent = nullptr, PieFacility facility = PieFacility::Drawn);

    QComboBox *view_combo = nullptr;
    QComboBox *value_combo = nullptr;
    PieChartView *pie = nullptr;          // with a pie
    QLabel *text_table = nullptr;         // without one
    QTableWidget *details_table = nullptr;

private:
    Allocation _get_allocation_data() const;
    void _update_chart();

    PortfolioManager *_manager;
    QMap<QString, double> _current_prices;
};

} // namespace kelvora
