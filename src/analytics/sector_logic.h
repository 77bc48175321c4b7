#pragma once

#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

#include "marketdata/market_data_client.h"
#include "core/json_value.h"

namespace kelvora {

class PortfolioManager;

// Weights of a fund's composition by key (sector, security, asset class), in the
// order the keys were first met. A weight is normally a number; it may also come as
// a map holding "value", a map of one entry, or text, which the readers below take.
using WeightMap = QVector<QPair<QString, JsonValue>>;

// Sets the weight of `key`: a key already there keeps its place and takes the new
// weight.
void put_weight(WeightMap &map, const QString &key, JsonValue weight);

// What one ticker of the portfolio holds through its fund.
struct FundBreakdown
{
    QString name;    // of the first holding of the ticker
    QString ticker;
    double value = 0.0;  // total units × current price over the ticker's holdings; 0 without a price
    WeightMap sectors;
    WeightMap top_holdings;
    WeightMap asset_classes;
    bool has_data = false;
    QString error;  // why the ticker's request failed; empty when it was answered
};

// The display form of a key: "_" becomes a blank, each letter after a non-letter
// (or at the start) upper case, every other letter lower case.
// consumer_cyclical -> Consumer Cyclical, NVIDIA CORP -> Nvidia Corp.
QString title_case_label(const QString &key);

// A weight read as a fraction for the aggregate: a number; a map's "value" entry;
// the value of a map of exactly one entry; the number of a one-element array; text
// holding a number. Nothing when it cannot be read, or is not finite.
std::optional<double> read_fraction(const JsonValue &weight);
// A weight read for the top sector: a number; a map's "value" entry; text holding a
// number. Nothing otherwise.
std::optional<double> read_sector_weight(const JsonValue &weight);

// One record per distinct ticker of the store, in order of first appearance: named
// by the ticker's first holding, valued at the sum of its holdings' total units ×
// the ticker's current price (0 without a price). Maps empty, no data yet.
QVector<FundBreakdown> breakdown_records(const PortfolioManager &manager,
                                         const QMap<QString, double> &prices);

// Fills the record's maps from the client's answer: the sector weights and asset
// classes as they come; the top holdings named by their name, else their symbol,
// entering only with a weight above 0. `has_data` is set for each part that is not
// empty, also when none of its holdings entered the map.
void fill_breakdown(FundBreakdown &record, const FundData &fund);

// The client's answer for one ticker: its composition, nothing when it has none, or
// the failure's text.
struct FundAnswer
{
    bool ok = false;                // false: the request failed
    QString error;                  // not ok: the reason
    std::optional<FundData> fund;   // nothing: the fund has no composition
};

// At most this many fund requests run at once.
constexpr int FUND_FETCH_PARALLEL = 16;

// Asks the client for every ticker's composition, up to `parallel` at once, and
// answers in the tickers' order. A failed request gives that ticker an error only.
QVector<FundAnswer> fetch_fund_answers(MarketDataClient &client, const QStringList &tickers,
                                       int parallel = FUND_FETCH_PARALLEL);

// The records of `breakdown_records` filled from the answers (one per record, in order);
// a failed request leaves its record without data and with the failure's reason.
void apply_fund_answers(QVector<FundBreakdown> &records, const QVector<FundAnswer> &answers);

// The records filled from the client: one request per record, all at once as above.
QVector<FundBreakdown> fetch_breakdowns(MarketDataClient &client, QVector<FundBreakdown> records,
                                        int parallel = FUND_FETCH_PARALLEL);

// "Fetched data for {with data}/{records} holdings.", with " Note: Sector data may not
// be available for all fund types." when none has data, and then, when requests
// failed, " Could not fetch {n} of them: {the first failure's reason}" so that a
// failed download is never taken for a fund without data.
QString fetch_summary_text(const QVector<FundBreakdown> &records);

// The per-holding table's Top Sector cell: "{label} ({weight × 100:.1}%)" for the
// largest sector weight (the first of equal ones), or "—".
QString top_sector_text(const FundBreakdown &record);

enum class SectorView { SectorWeights, TopHoldings, AssetClasses };

// "Sector Weights", "Top Holdings", "Asset Classes".
QString sector_view_text(SectorView view);
std::optional<SectorView> sector_view_from_text(const QString &text);

struct SectorRow
{
    QString key;  // as the fund gives it; "Other" for the rest (of the top holdings:
                  // the part of the funds that no row lists, 100 % less the rows)
    double fraction = 0.0;
};

struct SectorDisplay
{
    SectorView view = SectorView::SectorWeights;
    double total_value = 0.0;    // over the records with a value above 0
    double covered_value = 0.0;  // of those, the ones with data
    double coverage = 0.0;       // covered ÷ total × 100
    bool aggregate_empty = true;
    QVector<SectorRow> rows;     // the rows shown, "Other" last
};

// The combined exposure of the records in `view`; nothing when the total value is 0
// (no fetch yet, or nothing with a value): the view then keeps what it showed.
std::optional<SectorDisplay> sector_display(const QVector<FundBreakdown> &records, SectorView view);

// "<b>{view}</b>", with the coverage in grey when it is below 100 %.
QString sector_details_title(SectorView view, const SectorDisplay &display);
// "<b>{view}</b> - No data available for this view".
QString sector_no_data_title(SectorView view);

// A row's label as the details table shows it: an asset class in the words people use
// ("Stocks", "Cash", "Bonds", "Preferred", "Convertible", "Other" for the service's
// "stockPosition" ... "otherPosition"), every other key through `title_case_label`;
// "Other" stays "Other".
QString sector_row_label(SectorView view, const QString &key);

// The details table's texts for each row: Category, Weight, Value (est.), the value
// with the portfolio's `symbol`.
QVector<QStringList> sector_table_rows(const SectorDisplay &display, const QString &symbol);

} // namespace kelvora
