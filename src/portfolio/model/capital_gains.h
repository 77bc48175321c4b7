#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace kelvora {

class HoldingMap;

// UK capital gains on shares and fund units, matched as HMRC requires for disposals
// from 6 April 2008 (TCGA 1992 s105 and s106A; the Capital Gains Manual from
// CG51550): each disposal of a ticker is identified first with that ticker's
// acquisitions on the same day, then with its acquisitions in the 30 days after the
// disposal (earliest first, and an acquisition goes to the earlier disposal first),
// and what remains with the section 104 pool of every other acquisition at its
// average cost. All of one day's acquisitions of a ticker count as one acquisition,
// and all of one day's disposals as one disposal. Plain computation on figures
// handed in: no records, no files, no money rounded.

// One purchase: `cost` is the whole amount paid, the costs of buying included.
struct CgtAcquisition
{
    QDate date;
    double units = 0.0;
    double cost = 0.0;
};

// One sale: `proceeds` is the gross amount received (units x price), `fees` the
// costs of selling, which are deducted from it.
struct CgtDisposal
{
    QDate date;
    double units = 0.0;
    double proceeds = 0.0;
    double fees = 0.0;
};

// Everything bought and sold of one ticker, in any order, from every account that
// counts: one ticker at several brokers is one pool.
struct CgtTickerHistory
{
    QString ticker;
    QVector<CgtAcquisition> acquisitions;
    QVector<CgtDisposal> disposals;
};

enum class CgtRule { SameDay, ThirtyDays, Pool };

// "Same day", "30 days", "Pool".
QString cgt_rule_label(CgtRule rule);
// "same-day", "30-day", "pool": the tool's CSV.
QString cgt_rule_code(CgtRule rule);

// One matched part of a disposal: the units of one disposal identified under one
// rule (with one acquisition day for the same-day and 30-day rules).
struct CgtMatch
{
    QDate date;  // of the disposal
    QString ticker;
    double units = 0.0;
    // The disposal's gross proceeds less its costs of selling, both apportioned by
    // units: (proceeds - fees) x units / disposal units.
    double proceeds = 0.0;
    // The allowable cost of the units: the matched acquisition's cost x units /
    // its units, or the pool's cost x units / the pool's units.
    double cost = 0.0;
    double gain = 0.0;  // proceeds - cost; below 0 a loss
    CgtRule rule = CgtRule::Pool;
    QDate acquired;  // the matched acquisition's day; invalid for the pool
};

// The UK tax year that starts on 6 April of `start_year` and ends on 5 April of
// the next year, named like "2023-24".
struct TaxYear
{
    int start_year = 0;

    QString name() const;
    QDate first_day() const { return QDate(start_year, 4, 6); }
    QDate last_day() const { return QDate(start_year + 1, 4, 5); }
    bool contains(const QDate &date) const { return date >= first_day() && date <= last_day(); }
    static TaxYear of(const QDate &date);
    // "2023-24" (the second part the next year's last two digits) for years from
    // FIRST_CGT_TAX_YEAR; nothing for any other text.
    static std::optional<TaxYear> parse(const QString &text);

    bool operator==(const TaxYear &o) const { return start_year == o.start_year; }
    bool operator<(const TaxYear &o) const { return start_year < o.start_year; }
};

// The first tax year of the matching rules above (2008-09).
constexpr int FIRST_CGT_TAX_YEAR = 2008;

// An individual's annual exempt amount for the tax year as HMRC published it, in
// pounds: 2008-09 £9,600 ... 2019-20 £12,000, 2020-21 to 2022-23 £12,300, 2023-24
// £6,000, £3,000 from 2024-25. Nothing before 2008-09.
std::optional<double> annual_exempt_amount(const TaxYear &year);

// The day the main rates on these gains changed within 2024-25: disposals on or
// after 30 October 2024 are taxed at the new rates.
QDate cgt_rate_change_2024();

// The matched parts of every disposal, in order of disposal date, then ticker, then
// rule (same day, 30 days, pool), then acquisition day; and what could not be
// matched.
struct CapitalGainsReport
{
    QVector<CgtMatch> matches;
    // One line per disposal of more units than were held (on the day, in the pool
    // and bought in the 30 days after): the units left over are not in `matches`.
    QStringList warnings;
};

CapitalGainsReport compute_capital_gains(const QVector<CgtTickerHistory> &histories);

// The totals of one tax year. Gains and losses are summed over matched parts: each
// part's gain adds to `gains`, each part's loss (as a positive amount) to `losses`.
struct CgtYearSummary
{
    TaxYear year;
    int disposals = 0;   // (ticker, day) disposals: one day's sales of a ticker are one
    double proceeds = 0.0;  // sum of the parts' proceeds, after costs of selling
    double cost = 0.0;      // sum of the parts' allowable costs
    double gains = 0.0;
    double losses = 0.0;
    double net_gain = 0.0;  // gains - losses
    std::optional<double> exempt_amount;
    double taxable_gain = 0.0;  // net_gain above the exempt amount, never below 0
    // 2024-25 only: the net gain of disposals before 30 October 2024 and of those on
    // or after it.
    std::optional<double> net_gain_before_rate_change;
    std::optional<double> net_gain_from_rate_change;
};

CgtYearSummary summarise_tax_year(const CapitalGainsReport &report, const TaxYear &year);

// The parts of disposals within the year, in report order.
QVector<CgtMatch> matches_in_tax_year(const CapitalGainsReport &report, const TaxYear &year);

// The tax years with at least one matched part, earliest first.
QVector<TaxYear> tax_years_with_disposals(const CapitalGainsReport &report);

// True for an account type that is a tax-free wrapper, whose gains are outside
// capital gains tax: any ISA (ISA, LISA, JISA, "Stocks & Shares ISA", "Lifetime
// ISA", "Junior ISA" ...), a SIPP, SSAS or other pension. GIA, "Other", an empty or
// any other type is taxable.
bool is_tax_free_account_type(const QString &account_type);

// The purchases and sales of every holding whose account type is not a tax-free
// wrapper, one history per ticker in the order the tickers first appear: the
// holdings of one ticker at several brokers or taxable accounts are one pool. A
// purchase's cost is its whole amount (its fees are in it); a sale brings its gross
// amount and its fees.
QVector<CgtTickerHistory> cgt_histories(const HoldingMap &holdings);

} // namespace kelvora
