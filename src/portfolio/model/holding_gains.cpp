#include "portfolio/model/holding_gains.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "portfolio/model/portfolio_manager.h"

namespace kelvora {

namespace {

// One purchase or sale on the pool's time line.
struct PoolEvent
{
    const QString *date;
    int kind;   // 0 purchase, 1 sale: a day's purchases come first
    int index;  // in its list
};

std::vector<PoolEvent> events_in_order(const PortfolioHolding &h)
{
    std::vector<PoolEvent> events;
    events.reserve(std::size_t(h.transactions.size() + h.sales.size()));
    for (int i = 0; i < h.transactions.size(); ++i)
        events.push_back({&h.transactions.at(i).date, 0, i});
    for (int i = 0; i < h.sales.size(); ++i)
        events.push_back({&h.sales.at(i).date, 1, i});
    std::stable_sort(events.begin(), events.end(), [](const PoolEvent &a, const PoolEvent &b) {
        if (*a.date != *b.date)
            return *a.date < *b.date;
        return a.kind < b.kind;
    });
    return events;
}

} // namespace

PooledGains pooled_gains(const PortfolioHolding &holding)
{
    PooledGains out;
    if (holding.sales.isEmpty()) {  // the common case: the pool is every priced purchase
        out.units_held = holding.total_units();
        for (const PortfolioTransaction &t : holding.transactions) {
            if (t.units > 0)
                out.cost_held += t.amount;
        }
        return out;
    }
    double pool_units = 0.0;
    double pool_cost = 0.0;
    for (const PoolEvent &e : events_in_order(holding)) {
        if (e.kind == 0) {
            const PortfolioTransaction &t = holding.transactions.at(e.index);
            if (!(t.units > 0))
                continue;  // price pending: no units yet, so no cost in the pool either
            pool_units += t.units;
            pool_cost += t.amount;
            continue;
        }
        const PortfolioSale &s = holding.sales.at(e.index);
        // A sale is never more than the pool holds (see sale_refusal); should the
        // purchases have changed since, the pool gives no more than all it has.
        double fraction = pool_units > 0 ? s.units / pool_units : 0.0;
        fraction = std::clamp(fraction, 0.0, 1.0);
        const double cost = fraction == 1.0 ? pool_cost : pool_cost * fraction;
        pool_cost -= cost;
        pool_units -= s.units;
        out.proceeds += s.amount;
        out.sale_fees += s.fees;
        out.cost_of_sold += cost;
        out.realised += s.amount - s.fees - cost;
    }
    out.units_held = holding.total_units();
    out.cost_held = pool_cost;
    return out;
}

double units_available_to_sell(const PortfolioHolding &holding, const QString &date,
                               const QString &except_sale_id)
{
    std::vector<std::pair<QString, double>> moves;
    moves.reserve(std::size_t(holding.transactions.size() + holding.sales.size()));
    for (const PortfolioTransaction &t : holding.transactions)
        moves.emplace_back(t.date, t.units);
    for (const PortfolioSale &s : holding.sales) {
        if (except_sale_id.isEmpty() || s.id != except_sale_id)
            moves.emplace_back(s.date, -s.units);
    }
    std::stable_sort(moves.begin(), moves.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    double running = 0.0;
    double fewest = std::numeric_limits<double>::infinity();
    bool reached = false;  // the end of `date` has been passed
    for (std::size_t i = 0; i < moves.size();) {
        const QString &day = moves[i].first;
        if (!reached && day > date) {
            fewest = running;  // held at the end of `date`, with nothing on that day
            reached = true;
        }
        for (; i < moves.size() && moves[i].first == day; ++i)
            running += moves[i].second;
        if (day >= date) {
            fewest = std::min(reached ? fewest : running, running);
            reached = true;
        }
    }
    return reached ? fewest : running;
}

QString sales_problem(const PortfolioHolding &holding)
{
    for (int i = 0; i < holding.sales.size(); ++i) {
        const PortfolioSale &s = holding.sales.at(i);
        const QString why = sale_refusal(holding, s.date, s.units, s.id);
        if (!why.isEmpty())
            return QStringLiteral("sales[%1]: %2").arg(i).arg(why);
    }
    return QString();
}

bool holding_is_closed(const PortfolioHolding &holding)
{
    if (holding.sales.isEmpty())
        return false;
    return holding.total_units() <= 1e-9 * std::max(1.0, holding.units_bought());
}

QString units_text(double units)
{
    QString text = format_money(QString(), units, 6, false);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

QString sale_refusal(const PortfolioHolding &holding, const QString &date, double units,
                     const QString &except_sale_id)
{
    if (!std::isfinite(units) || !(units > 0))
        return QStringLiteral("The units sold must be more than 0.");
    const double available = std::max(0.0, units_available_to_sell(holding, date, except_sale_id));
    if (units > available + 1e-9 * std::max(1.0, available))
        return QStringLiteral("Cannot sell %1 units of %2 on %3: only %4 units are available.")
            .arg(units_text(units), holding.ticker, date, units_text(available));
    return QString();
}

} // namespace kelvora
