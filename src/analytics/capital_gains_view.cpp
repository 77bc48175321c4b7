#include "analytics/capital_gains_view.h"

#include <algorithm>

#include "analytics/allocation_logic.h"
#include "portfolio/model/portfolio_manager.h"

namespace kelvora {

bool capital_gains_apply(const PortfolioManager &store)
{
    return store.currency == QLatin1String("GBP");
}

QString capital_gains_sterling_only_text(const QString &currency)
{
    return QStringLiteral(
               "HMRC's capital gains figures need sterling. This portfolio's amounts are in %1, "
               "so no capital gains are worked out for it.")
        .arg(currency);
}

QString capital_gains_not_covered_text()
{
    return QStringLiteral(
        "Sales are matched with purchases as HMRC's share identification rules require: first "
        "purchases on the same day, then purchases in the 30 days after the sale, then the "
        "section 104 pool at its average cost. Holdings in ISAs, pensions and other tax-free "
        "accounts are left out; holdings of one ticker at different brokers are one pool. "
        "Not covered: income from accumulation funds' notional distributions (which adds to "
        "the cost), corporate actions (splits, consolidations, rights and bonus issues, "
        "takeovers), losses of earlier years, and anything not recorded here. "
        "This is no tax advice: check the figures before you use them.");
}

CapitalGainsReport capital_gains_of(const PortfolioManager &store)
{
    return compute_capital_gains(cgt_histories(store.holdings));
}

QVector<TaxYear> capital_gains_years(const CapitalGainsReport &report, const QDate &today)
{
    QVector<TaxYear> years = tax_years_with_disposals(report);
    const TaxYear current = TaxYear::of(today);
    if (current.start_year >= FIRST_CGT_TAX_YEAR && !years.contains(current))
        years.append(current);
    std::sort(years.begin(), years.end(), [](const TaxYear &a, const TaxYear &b) { return b < a; });
    return years;
}

QString pennies_text(double pounds)
{
    QString text = decimal_text(pounds, 2);
    if (text == QLatin1String("-0.00"))
        text = QStringLiteral("0.00");
    return text;
}

QString cgt_units_text(double units)
{
    return QString::number(units, 'g', 12);
}

QVector<QStringList> capital_gains_rows_csv(const QVector<CgtMatch> &matches)
{
    QVector<QStringList> rows{{QStringLiteral("date"), QStringLiteral("ticker"), QStringLiteral("units"),
                               QStringLiteral("proceeds"), QStringLiteral("cost"), QStringLiteral("gain"),
                               QStringLiteral("rule")}};
    for (const CgtMatch &m : matches) {
        rows.push_back({m.date.toString(Qt::ISODate), m.ticker, cgt_units_text(m.units),
                        pennies_text(m.proceeds), pennies_text(m.cost), pennies_text(m.gain),
                        cgt_rule_code(m.rule)});
    }
    return rows;
}

QVector<QStringList> capital_gains_summary_csv(const CgtYearSummary &s)
{
    return {{QStringLiteral("tax_year"), QStringLiteral("disposals"), QStringLiteral("proceeds"),
             QStringLiteral("gains"), QStringLiteral("losses"), QStringLiteral("net_gain"),
             QStringLiteral("exempt_amount"), QStringLiteral("taxable_gain")},
            {s.year.name(), QString::number(s.disposals), pennies_text(s.proceeds), pennies_text(s.gains),
             pennies_text(s.losses), pennies_text(s.net_gain),
             s.exempt_amount ? pennies_text(*s.exempt_amount) : QString(), pennies_text(s.taxable_gain)}};
}

namespace {

QStringList table_headers()
{
    return {QStringLiteral("Date"),
            QStringLiteral("Ticker"),
            QStringLiteral("Units"),
            QStringLiteral("Proceeds (£, less costs of selling)"),
            QStringLiteral("Allowable cost (£, with costs of buying)"),
            QStringLiteral("Gain or loss (£)"),
            QStringLiteral("Rule"),
            QStringLiteral("Purchase matched (day, or the pool)")};
}

} // namespace

QVector<QStringList> capital_gains_export_rows(const QVector<CgtMatch> &matches,
                                               const CgtYearSummary &summary)
{
    QVector<QStringList> rows{table_headers()};
    for (const CgtMatch &m : matches) {
        rows.push_back({m.date.toString(Qt::ISODate), m.ticker, cgt_units_text(m.units),
                        pennies_text(m.proceeds), pennies_text(m.cost), pennies_text(m.gain),
                        cgt_rule_label(m.rule),
                        m.acquired.isValid() ? m.acquired.toString(Qt::ISODate) : QStringLiteral("pool")});
    }
    rows.push_back({});
    rows.push_back({QStringLiteral("Tax year"), summary.year.name()});
    for (const CgtTotalLine &line : capital_gains_total_lines(summary))
        rows.push_back({line.label, line.plain()});
    return rows;
}

QString CgtTotalLine::shown() const
{
    if (count >= 0)
        return QString::number(count);
    return pounds ? money_text(QStringLiteral("£"), *pounds) : QStringLiteral("not known");
}

QString CgtTotalLine::plain() const
{
    if (count >= 0)
        return QString::number(count);
    return pounds ? pennies_text(*pounds) : QString();
}

QVector<CgtTotalLine> capital_gains_total_lines(const CgtYearSummary &s)
{
    QVector<CgtTotalLine> lines{
        {QStringLiteral("Disposals (one ticker's sales on one day count as one)"), std::nullopt, s.disposals},
        {QStringLiteral("Proceeds (less costs of selling)"), s.proceeds},
        {QStringLiteral("Allowable costs (with costs of buying)"), s.cost},
        {QStringLiteral("Gains (the parts sold at a gain)"), s.gains},
        {QStringLiteral("Losses (the parts sold at a loss)"), s.losses},
        {QStringLiteral("Net gain (gains less losses)"), s.net_gain},
    };
    if (s.net_gain_before_rate_change && s.net_gain_from_rate_change) {
        lines.append({QStringLiteral("Net gain of disposals before 30 October 2024"),
                      *s.net_gain_before_rate_change});
        lines.append({QStringLiteral("Net gain of disposals on or after 30 October 2024 (new rates)"),
                      *s.net_gain_from_rate_change});
    }
    lines.append({QStringLiteral("Annual exempt amount %1").arg(s.year.name()), s.exempt_amount});
    lines.append({QStringLiteral("Gain above the exempt amount (net gain less the exempt amount, "
                                 "not below £0)"),
                  s.taxable_gain});
    return lines;
}

} // namespace kelvora
