#pragma once

#include <QDialog>
#include <QMap>
#include <QString>
#include <QVector>

#include "analytics/allocation_pie.h"
#include "analytics/sector_logic.h"
#include "core/app_context.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kelvora {

class PortfolioManager;

// Looks through the funds of the portfolio: on Fetch it asks the market-data client
// for each distinct ticker's composition (all at once, on background threads, while
// the windows keep painting and Fetch stays disabled), weights each fund by its share
// of the portfolio value and shows the combined sectors, largest holdings or asset
// classes, with the share of the portfolio the figures cover and a per-holding table.
// Never changes the portfolio; keeps nothing between fetches. A failed request only
// leaves its ticker without data; a failed fetch is told in the information label.
class SectorBreakdownDialog : public QDialog
{
    Q_OBJECT
public:
    SectorBreakdownDialog(PortfolioManager *manager, QMap<QString, double> current_prices,
                          const AppContext &context, QWidget *parent = nullptr,
                          PieFacility facility = PieFacility::Drawn);

    QComboBox *view_combo = nullptr;
    QPushButton *fetch_button = nullptr;
    QLabel *info_label = nullptr;
    PieChartView *pie = nullptr;          // with a pie
    QLabel *chart_placeholder = nullptr;  // without one
    QLabel *details_title = nullptr;
    QTableWidget *details_table = nullptr;
    QTableWidget *holdings_table = nullptr;

private:
    void _fetch_sector_data();
    void _update_holdings_table();
    void _update_display();

    QVector<FundBreakdown> _sector_data;
    PortfolioManager *_manager;
    QMap<QString, double> _current_prices;
    AppContext _context;
};

} // namespace kelvora
