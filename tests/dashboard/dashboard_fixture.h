#pragma once

#include <QDir>
#include <QTemporaryDir>

#include <memory>

#include "portfolio/portfolio_manager.h"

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
    static PortfolioTransaction &buy(PortfolioHolding &h, const QString &date, double amount,
                                     double fees, double units)
    {
        PortfolioTransaction t;
        t.id = new_short_id();
        t.date = date;
        t.amount = amount;
        t.fees = fees;
        t.units = units;
        t.price_at_purchase = units > 0 ? (amount - fees) / units : 0.0;
        h.transactions.push_back(t);
        return h.transactions.last();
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
