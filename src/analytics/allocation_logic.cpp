#include "analytics/allocation_logic.h"

#include <QHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "portfolio/model/holding_gains.h"
#include "portfolio/model/portfolio_manager.h"

namespace kelvora {

QString pie_colour(int index)
{
    const int n = static_cast<int>(PIE_PALETTE.size());
    return QString::fromLatin1(PIE_PALETTE[static_cast<std::size_t>(((index % n) + n) % n)]);
}

QString decimal_text(double value, int decimals)
{
    if (!std::isfinite(value))
        return QString::number(value);
    char buf[400];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed,
                                      std::clamp(decimals, 0, 20));
    return QString::fromLatin1(buf, static_cast<int>(result.ptr - buf));
}

QString money_text(const QString &symbol, double value, int decimals)
{
    return format_money(symbol, value, decimals, false);
}

QString wedge_percentage_label(double percentage)
{
    if (!(percentage > 3.0))
        return {};
    return decimal_text(percentage, 1) + QLatin1Char('%');
}

namespace {

constexpr EnumText<AllocationView> VIEW_NAMES[] = {
    {AllocationView::Holding, "Holding"},
    {AllocationView::Broker, "Broker"},
    {AllocationView::AccountType, "Account Type"},
};
constexpr EnumText<AllocationMeasure> MEASURE_NAMES[] = {
    {AllocationMeasure::CurrentValue, "Current Value"},
    {AllocationMeasure::AmountInvested, "Amount Invested"},
};

} // namespace

QString allocation_view_text(AllocationView view) { return text_of(VIEW_NAMES, view); }
QString allocation_measure_text(AllocationMeasure measure) { return text_of(MEASURE_NAMES, measure); }

std::optional<AllocationView> allocation_view_from_text(const QString &text)
{
    return value_of(VIEW_NAMES, text);
}

std::optional<AllocationMeasure> allocation_measure_from_text(const QString &text)
{
    return value_of(MEASURE_NAMES, text);
}

Allocation allocation_data(const PortfolioManager &manager, const QMap<QString, double> &prices,
                           AllocationView view, AllocationMeasure measure)
{
    Allocation groups;
    QHash<QString, int> index_of;
    for (const PortfolioHolding &h : manager.holdings) {
        const QString &label = view == AllocationView::Holding  ? h.name
                               : view == AllocationView::Broker ? h.broker
                                                                : h.account_type;
        double value = 0.0;
        const double price = prices.value(h.ticker, 0.0);
        if (!h.sales.isEmpty()) {
            // What is still invested after sales is the pooled cost of the units held.
            const double cost_held = pooled_gains(h).cost_held;
            value = measure == AllocationMeasure::AmountInvested ? cost_held
                    : price > 0.0                               ? h.total_units() * price
                                                                : cost_held;
        } else if (measure == AllocationMeasure::AmountInvested) {
            value = h.total_invested();
        } else {
            value = price > 0.0 ? h.total_units() * price : h.net_invested();
        }
        const auto found = index_of.constFind(label);
        if (found == index_of.constEnd()) {
            index_of.insert(label, groups.size());
            groups.push_back({label, value});
        } else {
            groups[found.value()].value += value;
        }
    }
    return groups;
}

AllocationChart allocation_chart(const Allocation &allocation)
{
    AllocationChart chart;
    Allocation sorted = allocation;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AllocationGroup &a, const AllocationGroup &b) { return a.value > b.value; });
    for (const AllocationGroup &g : sorted)
        chart.total += g.value;
    chart.rows.reserve(sorted.size());
    for (int i = 0; i < sorted.size(); ++i) {
        const AllocationGroup &g = sorted.at(i);
        const double percentage = chart.total > 0.0 ? g.value / chart.total * 100.0 : 0.0;
        chart.rows.push_back({g.label, g.value, percentage, pie_colour(i)});
    }
    return chart;
}

QString allocation_text_table(const AllocationChart &chart, const QString &symbol)
{
    QString html = QStringLiteral("<h3>Portfolio Allocation</h3><table>");
    for (const AllocationRow &row : chart.rows) {
        html += QStringLiteral("<tr><td>") + row.label.toHtmlEscaped() + QStringLiteral("</td><td>")
                + money_text(symbol, row.value) + QStringLiteral("</td><td>")
                + decimal_text(row.percentage, 1) + QStringLiteral("%</td></tr>");
    }
    html += QStringLiteral("</table>");
    return html;
}

QString allocation_legend_label(const AllocationRow &row, const QString &symbol)
{
    return row.label + QStringLiteral(": ") + money_text(symbol, row.value);
}

} // namespace kelvora
