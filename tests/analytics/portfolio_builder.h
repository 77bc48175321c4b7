#pragma once

#include <QString>

#include <memory>

#include "marketdata/market_data_client.h"
#include "portfolio/model/portfolio_manager.h"
#include "support/temp_home.h"

namespace kelvora::test {

// A store under a scratch home, filled in memory (nothing is saved), with the
// holdings the analytics read from it.
class PortfolioBuilder
{
public:
    PortfolioBuilder() : store(std::make_unique<PortfolioManager>(home.path() + "/portfolio.json")) {}

    // One holding with one purchase of `amount` (fees included) and `units`.
    PortfolioBuilder &add(const QString &ticker, const QString &name, double amount, double units,
                          double fees = 0.0, const QString &broker = {}, const QString &account = {})
    {
        PortfolioHolding h;
        h.id = QString::number(store->holding_count() + 1);
        h.ticker = ticker;
        h.name = name;
        h.broker = broker;
        h.account_type = account;
        h.transactions.push_back({QStringLiteral("t%1").arg(h.id), QStringLiteral("2024-01-02"), amount,
                                  fees, units, units > 0 ? (amount - fees) / units : 0.0});
        store->holdings.insert(std::move(h));
        return *this;
    }

    TempHome home;
    std::unique_ptr<PortfolioManager> store;
};

// A fund's composition of sector weights alone.
inline FundData sectors_only(const QList<QPair<QString, double>> &sectors)
{
    FundData f;
    f.sector_weights = sectors;
    return f;
}

} // namespace kelvora::test
