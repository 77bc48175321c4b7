#pragma once

#include <QDir>
#include <QTemporaryDir>

#include <memory>

#include "analytics/analytics_fixture.h"
#include "portfolio/model/portfolio_manager.h"

namespace kelvora::test {

// A portfolio held in memory only (its file is never written by these tests):
// holdings added in order, purchases with their units already known.
class DashboardPortfolio
{
public:
    DashboardPortfolio()
        : manager(QDir(_dir.path()).filePath(QStringLiteral("portfolio.json")))
    {
    }

    PortfolioHolding &add(const QString &ticker, const QString &name = QString())
    {
        PortfolioHolding h;
        h.id = new_short_id();
        h.ticker = ticker;
        h.name = name.isEmpty() ? ticker : name;
        return manager.holdings.insert(h);
    }
    static void buy(PortfolioHolding &h, const QString &date, double amount, double fees,
                    double units)
    {
        Holdings::buy(h, date, amount, fees, units);
    }
    // A holding of `ticker` worth `value` at a price of 1.
    PortfolioHolding &worth(const QString &ticker, double value, const QString &date = "2024-05-01")
    {
        PortfolioHolding &h = add(ticker);
        buy(h, date, value, 0.0, value);
        return h;
    }

private:
    QTemporaryDir _dir;

public:
    PortfolioManager manager;
};

} // namespace kelvora::test
