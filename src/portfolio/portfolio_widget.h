#pragma once

#include <QMap>
#include <QPair>
#include <QString>
#include <QVector>
#include <QWidget>

namespace kelvora {

class PortfolioManager;

using InstrumentList = QVector<QPair<QString, QString>>;  // display name, ticker

// Placeholder for the Portfolio tab.
class PortfolioWidget : public QWidget
{
    Q_OBJECT
public:
    PortfolioWidget(PortfolioManager *manager, InstrumentList instruments, QWidget *parent = nullptr);

    void set_available_instruments(const InstrumentList &instruments);
    void _refresh_prices();

    PortfolioManager *manager;
    InstrumentList available_instruments;
    QMap<QString, double> _current_prices;
    int refresh_count = 0;  // how often _refresh_prices ran
};

} // namespace kelvora
