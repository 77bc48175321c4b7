#include "analytics/sector_logic.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "analytics/allocation_logic.h"
#include "portfolio/model/portfolio_manager.h"

namespace kelvora {

void put_weight(WeightMap &map, const QString &key, JsonValue weight)
{
    for (auto &entry : map) {
        if (entry.first == key) {
            entry.second = std::move(weight);
            return;
        }
    }
    map.push_back({key, std::move(weight)});
}

QString title_case_label(const QString &key)
{
    QString text = key;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    bool after_letter = false;
    for (QChar &c : text) {
        if (c.isLetter()) {
            c = after_letter ? c.toLower() : c.toUpper();
            after_letter = true;
        } else {
            after_letter = false;
        }
    }
    return text;
}

namespace {

// A scalar read as a number: a number, a boolean (1 or 0) or text holding a number.
// Non-finite numbers are refused: one of them would turn every sum it enters into NaN.
std::optional<double> scalar_number(const JsonValue &value)
{
    double number = 0.0;
    if (value.is_number()) {
        number = value.to_number();
    } else if (value.is_bool()) {
        number = value.to_bool() ? 1.0 : 0.0;
    } else if (value.is_string()) {
        bool ok = false;
        number = value.to_string().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

} // namespace

std::optional<double> read_fraction(const JsonValue &weight)
{
    if (weight.is_object()) {
        if (const JsonValue *value = weight.find(QStringLiteral("value")))
            return scalar_number(*value);
        if (weight.members().size() == 1)
            return scalar_number(weight.members().front().value);
        return std::nullopt;
    }
    if (weight.is_array()) {
        if (weight.items().size() == 1 && weight.items().front().is_number())
            return scalar_number(weight.items().front());
        return std::nullopt;
    }
    return scalar_number(weight);
}

std::optional<double> read_sector_weight(const JsonValue &weight)
{
    if (weight.is_object()) {
        if (const JsonValue *value = weight.find(QStringLiteral("value")))
            return scalar_number(*value);
        return std::nullopt;
    }
    return scalar_number(weight);
}

QVector<FundBreakdown> breakdown_records(const PortfolioManager &manager,
                                         const QMap<QString, double> &prices)
{
    QVector<FundBreakdown> records;
    QHash<QString, int> index_of;
    for (const PortfolioHolding &h : manager.holdings) {
        const auto price = prices.constFind(h.ticker);
        const double value = price == prices.constEnd() ? 0.0 : h.total_units() * price.value();
        const auto found = index_of.constFind(h.ticker);
        if (found != index_of.constEnd()) {
            // One fund held at two brokers is one look-through record worth both.
            records[found.value()].value += value;
            continue;
        }
        index_of.insert(h.ticker, records.size());
        FundBreakdown record;
        record.name = h.name;
        record.ticker = h.ticker;
        record.value = value;
        records.push_back(std::move(record));
    }
    return records;
}

void fill_breakdown(FundBreakdown &record, const FundData &fund)
{
    if (!fund.sector_weights.isEmpty()) {
        for (const auto &entry : fund.sector_weights)
            put_weight(record.sectors, entry.first, JsonValue(entry.second));
        record.has_data = true;
    }
    if (!fund.top_holdings.isEmpty()) {
        for (const FundHolding &h : fund.top_holdings) {
            const QString name = !h.name.isEmpty() ? h.name : h.symbol;
            if (h.weight > 0.0)
                put_weight(record.top_holdings, name, JsonValue(h.weight));
        }
        record.has_data = true;
    }
    if (!fund.asset_classes.isEmpty()) {
        for (const auto &entry : fund.asset_classes)
            put_weight(record.asset_classes, entry.first, JsonValue(entry.second));
        record.has_data = true;
    }
}

QVector<FundAnswer> fetch_fund_answers(MarketDataClient &client, const QStringList &tickers,
                                       int parallel)
{
    QVector<FundAnswer> answers(tickers.size());
    FundAnswer *const out = answers.data();  // each thread writes only the slots it took
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next++; i < tickers.size(); i = next++) {
            FundAnswer &answer = out[i];
            try {
                answer.fund = client.fundData(tickers.at(i));
                answer.ok = true;
            } catch (const std::exception &e) {
                answer.error = QString::fromUtf8(e.what());
                if (answer.error.isEmpty())
                    answer.error = QStringLiteral("request failed");
            } catch (...) {
                answer.error = QStringLiteral("request failed");
            }
        }
    };
    // The calling thread takes part too, so the fetch completes even when no further
    // thread can be started.
    const int helpers = std::min<int>(std::max(parallel, 1), tickers.size()) - 1;
    std::vector<std::thread> threads;
    for (int t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error &) {
            break;
        }
    }
    work();
    for (std::thread &t : threads)
        t.join();
    return answers;
}

void apply_fund_answers(QVector<FundBreakdown> &records, const QVector<FundAnswer> &answers)
{
    for (int i = 0; i < records.size() && i < answers.size(); ++i) {
        if (!answers.at(i).ok)
            records[i].error = answers.at(i).error;
        else if (answers.at(i).fund)
            fill_breakdown(records[i], *answers.at(i).fund);
    }
}

QVector<FundBreakdown> fetch_breakdowns(MarketDataClient &client, QVector<FundBreakdown> records,
                                        int parallel)
{
    QStringList tickers;
    tickers.reserve(records.size());
    for (const FundBreakdown &r : records)
        tickers.push_back(r.ticker);
    apply_fund_answers(records, fetch_fund_answers(client, tickers, parallel));
    return records;
}

QString fetch_summary_text(const QVector<FundBreakdown> &records)
{
    const auto with_data = std::count_if(records.begin(), records.end(),
                                         [](const FundBreakdown &r) { return r.has_data; });
    QString text = QStringLiteral("Fetched data for %1/%2 holdings.")
                       .arg(static_cast<int>(with_data))
                       .arg(records.size());
    if (with_data == 0)
        text += QStringLiteral(" Note: Sector data may not be available for all fund types.");
    const auto failed = std::find_if(records.begin(), records.end(),
                                     [](const FundBreakdown &r) { return !r.error.isEmpty(); });
    if (failed != records.end()) {
        const auto count = std::count_if(records.begin(), records.end(),
                                         [](const FundBreakdown &r) { return !r.error.isEmpty(); });
        text += QStringLiteral(" Could not fetch %1 of them: %2")
                    .arg(static_cast<int>(count))
                    .arg(failed->error);
    }
    return text;
}

QString top_sector_text(const FundBreakdown &record)
{
    static const QString none = QStringLiteral("\u2014");
    double best = -1.0;
    const QString *best_key = nullptr;
    for (const auto &entry : record.sectors) {
        const std::optional<double> weight = read_sector_weight(entry.second);
        if (weight && *weight > best) {
            best = *weight;
            best_key = &entry.first;
        }
    }
    if (!best_key || best_key->isEmpty())
        return none;
    return title_case_label(*best_key) + QStringLiteral(" (") + decimal_text(best * 100.0, 1)
           + QStringLiteral("%)");
}

namespace {

constexpr EnumText<SectorView> SECTOR_VIEW_NAMES[] = {
    {SectorView::SectorWeights, "Sector Weights"},
    {SectorView::TopHoldings, "Top Holdings"},
    {SectorView::AssetClasses, "Asset Classes"},
};

const WeightMap &source_map(const FundBreakdown &record, SectorView view)
{
    switch (view) {
    case SectorView::TopHoldings:
        return record.top_holdings;
    case SectorView::AssetClasses:
        return record.asset_classes;
    case SectorView::SectorWeights:
        break;
    }
    return record.sectors;
}

} // namespace

QString sector_view_text(SectorView view) { return text_of(SECTOR_VIEW_NAMES, view); }

std::optional<SectorView> sector_view_from_text(const QString &text)
{
    return value_of(SECTOR_VIEW_NAMES, text);
}

std::optional<SectorDisplay> sector_display(const QVector<FundBreakdown> &records, SectorView view)
{
    SectorDisplay display;
    display.view = view;
    for (const FundBreakdown &r : records) {
        if (r.value > 0.0) {
            display.total_value += r.value;
            if (r.has_data)
                display.covered_value += r.value;
        }
    }
    if (!(display.total_value > 0.0))
        return std::nullopt;
    display.coverage = display.covered_value / display.total_value * 100.0;

    QVector<SectorRow> aggregate;
    QHash<QString, int> index_of;
    for (const FundBreakdown &r : records) {
        if (!r.has_data || !(r.value > 0.0))
            continue;
        const double portfolio_weight = r.value / display.covered_value;
        for (const auto &entry : source_map(r, view)) {
            const std::optional<double> fraction = read_fraction(entry.second);
            if (!fraction)
                continue;
            const auto found = index_of.constFind(entry.first);
            if (found == index_of.constEnd()) {
                index_of.insert(entry.first, aggregate.size());
                aggregate.push_back({entry.first, *fraction * portfolio_weight});
            } else {
                aggregate[found.value()].fraction += *fraction * portfolio_weight;
            }
        }
    }
    display.aggregate_empty = aggregate.isEmpty();
    if (display.aggregate_empty)
        return display;

    std::stable_sort(aggregate.begin(), aggregate.end(),
                     [](const SectorRow &a, const SectorRow &b) { return a.fraction > b.fraction; });
    double other = 0.0;
    switch (view) {
    case SectorView::TopHoldings: {
        // A fund lists only its largest holdings: "Other" is everything the rows do
        // not show, not just the listed holdings below the tenth.
        double listed = 0.0;
        for (int i = 0; i < aggregate.size() && i < 10; ++i) {
            display.rows.push_back(aggregate.at(i));
            listed += aggregate.at(i).fraction;
        }
        const double rest = 1.0 - listed;
        // Less than half a hundredth of a percent is rounding, not a row.
        other = rest >= 0.00005 ? rest : 0.0;
        break;
    }
    case SectorView::SectorWeights:
        for (const SectorRow &row : aggregate) {
            if (row.fraction >= 0.02)
                display.rows.push_back(row);
            else
                other += row.fraction;
        }
        break;
    case SectorView::AssetClasses:
        display.rows = aggregate;
        break;
    }
    if (other > 0.0)
        display.rows.push_back({QStringLiteral("Other"), other});
    return display;
}

QString sector_details_title(SectorView view, const SectorDisplay &display)
{
    QString title = QStringLiteral("<b>") + sector_view_text(view) + QStringLiteral("</b>");
    if (display.coverage < 100.0)
        title += QStringLiteral(" <span style='color:#a0a0a3;'>(covers ") + decimal_text(display.coverage, 0)
                 + QStringLiteral("% of portfolio)</span>");
    return title;
}

QString sector_no_data_title(SectorView view)
{
    return QStringLiteral("<b>") + sector_view_text(view)
           + QStringLiteral("</b> - No data available for this view");
}

QString sector_row_label(SectorView view, const QString &key)
{
    if (view == SectorView::AssetClasses) {
        static const QHash<QString, QString> words{
            {QStringLiteral("stockPosition"), QStringLiteral("Stocks")},
            {QStringLiteral("cashPosition"), QStringLiteral("Cash")},
            {QStringLiteral("bondPosition"), QStringLiteral("Bonds")},
            {QStringLiteral("preferredPosition"), QStringLiteral("Preferred")},
            {QStringLiteral("convertiblePosition"), QStringLiteral("Convertible")},
            {QStringLiteral("otherPosition"), QStringLiteral("Other")},
        };
        const auto word = words.constFind(key);
        if (word != words.constEnd())
            return word.value();
    }
    return title_case_label(key);
}

QVector<QStringList> sector_table_rows(const SectorDisplay &display, const QString &symbol)
{
    QVector<QStringList> rows;
    rows.reserve(display.rows.size());
    for (const SectorRow &row : display.rows) {
        rows.push_back({sector_row_label(display.view, row.key), decimal_text(row.fraction * 100.0, 2) + QLatin1Char('%'),
                        money_text(symbol, row.fraction * display.covered_value, 0)});
    }
    return rows;
}

} // namespace kelvora
