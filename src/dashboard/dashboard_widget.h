#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

namespace kelvora {

class PortfolioManager;

// Placeholder for the Dashboard tab.
class DashboardWidget : public QWidget
{
    Q_OBJECT
public:
    DashboardWidget(PortfolioManager *manager, QWidget *parent = nullptr);

    void _fetch_and_refresh();

    PortfolioManager *manager;
    QMap<QString, double> current_prices;
    int refresh_count = 0;  // how often _fetch_and_refresh ran
};

} // namespace kelvora
