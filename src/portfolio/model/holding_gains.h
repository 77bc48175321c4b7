#pragma once

#include <QString>

#include "portfolio/model/portfolio_records.h"

namespace kelvora {

// The gains of one holding by its pooled average cost, the way HMRC's section 104
// pool works: every purchase adds its units and its whole amount (fees of buying
// included) to the pool; each sale takes out the pool's cost in proportion to the
// units it sells (cost x units sold / units in the pool), and its realised gain is
// its proceeds less the fees of selling less that cost. Records are taken in date
// order, a day's purchases before that day's sales, each kind in list order. A
// purchase whose price is pending (no units yet) is left out of the pool until it
// is priced, as the gains on the tab leave it out.
struct PooledGains
{
    double units_held = 0.0;    // units bought - units sold
    double cost_held = 0.0;     // the pool's cost of the units still held
    double proceeds = 0.0;      // gross proceeds of every sale
    double sale_fees = 0.0;     // costs of selling of every sale
    double cost_of_sold = 0.0;  // the pool's cost taken out by the sales
    double realised = 0.0;      // proceeds - sale_fees - cost_of_sold

    double net_proceeds() const { return proceeds - sale_fees; }
    // The gain of the units still held at a current value: value - cost_held.
    double unrealised(double value) const { return value - cost_held; }
};

PooledGains pooled_gains(const PortfolioHolding &holding);

// The most units a sale dated `date` may take: the fewest units the holding holds
// at the end of that date or of any later date of a purchase or sale, so that no
// day is left holding fewer than none. The sale with id `except_sale_id` (one being
// edited) is left out.
double units_available_to_sell(const PortfolioHolding &holding, const QString &date,
                               const QString &except_sale_id = QString());

// Why a sale of `units` on `date` cannot be recorded, naming the units available;
// empty when it can. Units must be a finite number above 0 and no more than
// units_available_to_sell (give or take a rounding of 1e-9 of the units).
QString sale_refusal(const PortfolioHolding &holding, const QString &date, double units,
                     const QString &except_sale_id = QString());

// What is wrong with a holding's sales as a whole: the first sale (in list order)
// that sale_refusal refuses, its own units set aside, as "sales[i]: <reason>"; empty
// when every sale fits the holding.
QString sales_problem(const PortfolioHolding &holding);

// A holding sold out: it has sales and holds no units (give or take a rounding).
// It stays in the store, and in the history, with its purchases and sales.
bool holding_is_closed(const PortfolioHolding &holding);

// Units as the messages write them: up to 6 decimals, no trailing zeros, grouped.
QString units_text(double units);

} // namespace kelvora
