#pragma once

#include <QDate>
#include <QString>
#include <QVector>

#include <deque>

#include "analytics/value_series.h"
#include "portfolio/model/portfolio_records.h"

namespace kelvora::test {

// Holdings for the analytics tests: each keeps its address while the fixture lives.
class Holdings
{
public:
    PortfolioHolding &add(const QString &ticker, const QString &name = QString())
    {
        PortfolioHolding h;
        h.id = new_short_id();
        h.ticker = ticker;
        h.name = name.isEmpty() ? ticker : name;
        _store.push_back(h);
        return _store.back();
    }
    static void buy(PortfolioHolding &h, const QString &date, double amount, double fees,
                    double units)
    {
        PortfolioTransaction t;
        t.id = new_short_id();
        t.date = date;
        t.amount = amount;
        t.fees = fees;
        t.units = units;
        t.price_at_purchase = units > 0 ? (amount - fees) / units : 0.0;
        h.transactions.push_back(t);
    }
    // A sale of `units` for gross proceeds `amount`, `fees` the costs of selling.
    static void sell(PortfolioHolding &h, const QString &date, double units, double amount,
                     double fees = 0.0)
    {
        PortfolioSale s;
        s.id = new_short_id();
        s.date = date;
        s.units = units;
        s.amount = amount;
        s.fees = fees;
        h.sales.push_back(s);
    }
    QVector<const PortfolioHolding *> all() const
    {
        QVector<const PortfolioHolding *> out;
        for (const PortfolioHolding &h : _store)
            out.push_back(&h);
        return out;
    }

private:
    std::deque<PortfolioHolding> _store;
};

inline QDate day(const char *text)
{
    return QDate::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd"));
}

// A series from "yyyy-MM-dd" texts and closes.
inline DatedSeries series(std::initializer_list<std::pair<const char *, double>> points)
{
    DatedSeries out;
    for (const auto &p : points) {
        out.dates.push_back(day(p.first));
        out.closes.push_back(p.second);
    }
    return out;
}

} // namespace kelvora::test
