#pragma once

#include "portfolio/model/portfolio_records.h"

namespace kelvora::test {

// One purchase with a new id, as the store makes them.
inline PortfolioTransaction purchase(const QString &date, double amount, double fees,
                                     double units = 0.0)
{
    PortfolioTransaction t;
    t.id = new_short_id();
    t.date = date;
    t.amount = amount;
    t.fees = fees;
    t.units = units;
    return t;
}

} // namespace kelvora::test
