#include "portfolio/model/capital_gains.h"

#include "portfolio/model/holding_map.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kelvora {

namespace {

// Units below this are what is left of a whole after divisions: nothing.
constexpr double UNITS_EPSILON = 1e-9;

QString units_text(double units)
{
    return QString::number(units, 'g', 12);
}

// One day of one ticker: everything bought that day as one acquisition, everything
// sold as one disposal, and what of each is not yet identified.
struct TickerDay
{
    QDate date;
    double bought = 0.0;
    double cost = 0.0;
    double sold = 0.0;
    double proceeds = 0.0;
    double fees = 0.0;
    double bought_left = 0.0;
    double sold_left = 0.0;

    // The cost of `units` of this day's acquisition.
    double cost_of(double units) const { return cost * units / bought; }
    // The proceeds after costs of selling of `units` of this day's disposal: the
    // gross proceeds and the costs of selling are both shared out by units, so each
    // part carries its own share of the fees.
    double net_proceeds_of(double units) const { return (proceeds - fees) * units / sold; }
};

CgtMatch make_match(const QString &ticker, const TickerDay &sale, double units, double cost,
                    CgtRule rule, const QDate &acquired)
{
    CgtMatch m;
    m.date = sale.date;
    m.ticker = ticker;
    m.units = units;
    m.proceeds = sale.net_proceeds_of(units);
    m.cost = cost;
    m.gain = m.proceeds - m.cost;
    m.rule = rule;
    m.acquired = acquired;
    return m;
}

void match_ticker(const CgtTickerHistory &history, CapitalGainsReport &report)
{
    QMap<QDate, TickerDay> by_date;
    for (const CgtAcquisition &a : history.acquisitions) {
        if (!a.date.isValid() || !(a.units > 0.0)) {
            report.warnings << QStringLiteral("A purchase of %1 on %2 has no units and is left out.")
                                   .arg(history.ticker, a.date.toString(Qt::ISODate));
            continue;
        }
        TickerDay &day = by_date[a.date];
        day.date = a.date;
        day.bought += a.units;
        day.cost += a.cost;
    }
    for (const CgtDisposal &d : history.disposals) {
        if (!d.date.isValid() || !(d.units > 0.0)) {
            report.warnings << QStringLiteral("A sale of %1 on %2 has no units and is left out.")
                                   .arg(history.ticker, d.date.toString(Qt::ISODate));
            continue;
        }
        TickerDay &day = by_date[d.date];
        day.date = d.date;
        day.sold += d.units;
        day.proceeds += d.proceeds;
        day.fees += d.fees;
    }
    QVector<TickerDay> days;
    days.reserve(by_date.size());
    for (TickerDay &day : by_date) {
        day.bought_left = day.bought;
        day.sold_left = day.sold;
        days.append(day);
    }

    // 1. The same day (s105(1)(b)).
    for (TickerDay &day : days) {
        if (day.bought_left <= 0.0 || day.sold_left <= 0.0)
            continue;
        const double units = std::min(day.bought_left, day.sold_left);
        report.matches.append(
            make_match(history.ticker, day, units, day.cost_of(units), CgtRule::SameDay, day.date));
        day.bought_left -= units;
        day.sold_left -= units;
    }

    // 2. The 30 days after (s106A(5)): disposals in date order, so that an
    // acquisition within 30 days of two disposals goes to the earlier one, and within
    // each the acquisitions earliest first.
    for (int i = 0; i < days.size(); ++i) {
        TickerDay &sale = days[i];
        if (sale.sold_left <= UNITS_EPSILON)
            continue;
        const QDate last = sale.date.addDays(30);
        for (int j = i + 1; j < days.size() && days[j].date <= last; ++j) {
            TickerDay &buy = days[j];
            if (buy.bought_left <= UNITS_EPSILON)
                continue;
            const double units = std::min(buy.bought_left, sale.sold_left);
            report.matches.append(make_match(history.ticker, sale, units, buy.cost_of(units),
                                             CgtRule::ThirtyDays, buy.date));
            buy.bought_left -= units;
            sale.sold_left -= units;
            if (sale.sold_left <= UNITS_EPSILON)
                break;
        }
    }

    // 3. The section 104 pool of every acquisition not identified above, in date
    // order; on one day either a purchase or a sale is left after step 1.
    double pool_units = 0.0;
    double pool_cost = 0.0;
    for (const TickerDay &day : days) {
        if (day.bought_left > UNITS_EPSILON) {
            pool_units += day.bought_left;
            pool_cost += day.cost_of(day.bought_left);
        }
        if (day.sold_left <= UNITS_EPSILON)
            continue;
        const double units = std::min(day.sold_left, pool_units);
        if (units > UNITS_EPSILON) {
            const double cost = pool_cost * units / pool_units;
            report.matches.append(make_match(history.ticker, day, units, cost, CgtRule::Pool, QDate()));
            pool_units -= units;
            pool_cost -= cost;
            if (pool_units <= UNITS_EPSILON) {
                pool_units = 0.0;
                pool_cost = 0.0;
            }
        }
        const double over = day.sold_left - units;
        if (over > UNITS_EPSILON) {
            report.warnings
                << QStringLiteral("The sale of %1 units of %2 on %3 is more than the units held: "
                                  "%4 units are left out.")
                       .arg(units_text(day.sold), history.ticker, day.date.toString(Qt::ISODate),
                            units_text(over));
        }
    }
}

int rule_order(CgtRule rule)
{
    return static_cast<int>(rule);
}

} // namespace

QString cgt_rule_label(CgtRule rule)
{
    switch (rule) {
    case CgtRule::SameDay:
        return QStringLiteral("Same day");
    case CgtRule::ThirtyDays:
        return QStringLiteral("30 days");
    case CgtRule::Pool:
        break;
    }
    return QStringLiteral("Pool");
}

QString cgt_rule_code(CgtRule rule)
{
    switch (rule) {
    case CgtRule::SameDay:
        return QStringLiteral("same-day");
    case CgtRule::ThirtyDays:
        return QStringLiteral("30-day");
    case CgtRule::Pool:
        break;
    }
    return QStringLiteral("pool");
}

QString TaxYear::name() const
{
    return QStringLiteral("%1-%2").arg(start_year).arg((start_year + 1) % 100, 2, 10, QLatin1Char('0'));
}

TaxYear TaxYear::of(const QDate &date)
{
    const int year = date.year();
    return TaxYear{date >= QDate(year, 4, 6) ? year : year - 1};
}

std::optional<TaxYear> TaxYear::parse(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int start = m.captured(1).toInt();
    if (start < FIRST_CGT_TAX_YEAR || start > 9998 || m.captured(2).toInt() != (start + 1) % 100)
        return std::nullopt;
    return TaxYear{start};
}

std::optional<double> annual_exempt_amount(const TaxYear &year)
{
    // Published by HMRC for each year (Capital Gains Tax rates and allowances).
    static const double AMOUNTS[] = {
        9600.0,   // 2008-09
        10100.0,  // 2009-10
        10100.0,  // 2010-11
        10600.0,  // 2011-12
        10600.0,  // 2012-13
        10900.0,  // 2013-14
        11000.0,  // 2014-15
        11100.0,  // 2015-16
        11100.0,  // 2016-17
        11300.0,  // 2017-18
        11700.0,  // 2018-19
        12000.0,  // 2019-20
        12300.0,  // 2020-21
        12300.0,  // 2021-22
        12300.0,  // 2022-23
        6000.0,   // 2023-24
        3000.0,   // 2024-25 and later
    };
    constexpr int count = static_cast<int>(sizeof(AMOUNTS) / sizeof(AMOUNTS[0]));
    if (year.start_year < FIRST_CGT_TAX_YEAR)
        return std::nullopt;
    return AMOUNTS[std::min(year.start_year - FIRST_CGT_TAX_YEAR, count - 1)];
}

QDate cgt_rate_change_2024()
{
    return QDate(2024, 10, 30);
}

CapitalGainsReport compute_capital_gains(const QVector<CgtTickerHistory> &histories)
{
    CapitalGainsReport report;
    for (const CgtTickerHistory &history : histories)
        match_ticker(history, report);
    std::stable_sort(report.matches.begin(), report.matches.end(),
                     [](const CgtMatch &a, const CgtMatch &b) {
                         return std::make_tuple(a.date, a.ticker, rule_order(a.rule), a.acquired)
                                < std::make_tuple(b.date, b.ticker, rule_order(b.rule), b.acquired);
                     });
    return report;
}

QVector<CgtMatch> matches_in_tax_year(const CapitalGainsReport &report, const TaxYear &year)
{
    QVector<CgtMatch> in_year;
    for (const CgtMatch &m : report.matches) {
        if (year.contains(m.date))
            in_year.append(m);
    }
    return in_year;
}

CgtYearSummary summarise_tax_year(const CapitalGainsReport &report, const TaxYear &year)
{
    CgtYearSummary s;
    s.year = year;
    const bool split = year.start_year == 2024;
    double before = 0.0;
    double from = 0.0;
    QSet<QPair<QString, qint64>> disposals;
    for (const CgtMatch &m : report.matches) {
        if (!year.contains(m.date))
            continue;
        disposals.insert(qMakePair(m.ticker, m.date.toJulianDay()));
        s.proceeds += m.proceeds;
        s.cost += m.cost;
        if (m.gain >= 0.0)
            s.gains += m.gain;
        else
            s.losses -= m.gain;
        (m.date < cgt_rate_change_2024() ? before : from) += m.gain;
    }
    s.disposals = disposals.size();
    s.net_gain = s.gains - s.losses;
    s.exempt_amount = annual_exempt_amount(year);
    s.taxable_gain = std::max(0.0, s.net_gain - s.exempt_amount.value_or(0.0));
    if (split) {
        s.net_gain_before_rate_change = before;
        s.net_gain_from_rate_change = from;
    }
    return s;
}

QVector<TaxYear> tax_years_with_disposals(const CapitalGainsReport &report)
{
    QVector<TaxYear> years;
    for (const CgtMatch &m : report.matches) {
        const TaxYear y = TaxYear::of(m.date);
        if (!years.contains(y))
            years.append(y);
    }
    std::sort(years.begin(), years.end());
    return years;
}

bool is_tax_free_account_type(const QString &account_type)
{
    // Word by word, so that "Stocks & Shares ISA" and "Junior SIPP" are wrappers and
    // a type that merely contains the letters (a broker's "VISA card") is not.
    static const QSet<QString> WRAPPERS = {
        QStringLiteral("isa"),  QStringLiteral("isas"),    QStringLiteral("lisa"),
        QStringLiteral("jisa"), QStringLiteral("sipp"),    QStringLiteral("ssas"),
        QStringLiteral("pension"), QStringLiteral("pensions"),
    };
    static const QRegularExpression separators(QStringLiteral("[^a-z]+"));
    const QStringList words =
        account_type.toLower().split(separators, Qt::SkipEmptyParts);
    for (const QString &w : words) {
        if (WRAPPERS.contains(w))
            return true;
    }
    return false;
}

QVector<CgtTickerHistory> cgt_histories(const HoldingMap &holdings)
{
    QVector<CgtTickerHistory> histories;
    QHash<QString, int> index;
    for (const PortfolioHolding &h : holdings) {
        if (is_tax_free_account_type(h.account_type))
            continue;
        const QString ticker = h.ticker.trimmed();
        auto found = index.constFind(ticker);
        if (found == index.constEnd()) {
            found = index.insert(ticker, histories.size());
            histories.append(CgtTickerHistory{ticker, {}, {}});
        }
        CgtTickerHistory &history = histories[*found];
        for (const PortfolioTransaction &t : h.transactions) {
            history.acquisitions.append(
                CgtAcquisition{QDate::fromString(t.date, Qt::ISODate), t.units, t.amount});
        }
        for (const PortfolioSale &s : h.sales) {
            history.disposals.append(
                CgtDisposal{QDate::fromString(s.date, Qt::ISODate), s.units, s.amount, s.fees});
        }
    }
    return histories;
}

} // namespace kelvora
