#pragma once

#include <QString>
#include <QVector>

#include <array>
#include <limits>
#include <optional>

namespace kelvora {

class CanvasLine;

// Line colours of ordinary series, in the order they are handed out.
inline constexpr std::array<const char *, 10> COLORS{
    "#5470c6", "#91cc75", "#fac858", "#ee6666", "#73c0de",
    "#3ba272", "#fc8452", "#9a60b4", "#ea7ccc", "#48b8d0"};

// Wedge colours of the pies; the first ten are COLORS.
inline constexpr std::array<const char *, 15> PIE_PALETTE{
    "#5470c6", "#91cc75", "#fac858", "#ee6666", "#73c0de",
    "#3ba272", "#fc8452", "#9a60b4", "#ea7ccc", "#48b8d0",
    "#6c5ce7", "#a29bfe", "#fd79a8", "#00b894", "#e17055"};

// One series handed to ModernChart::plot_series. Absent optionals take the defaults
// documented per field.
struct SeriesInput
{
    QString name;                     // display name and key, distinct within one call
    std::optional<QString> ticker;    // absent: the name
    QVector<double> x;                // seconds since 1970-01-01 UTC of each bar's date, ascending
    QVector<double> y;                // values as drawn, same length as x
    std::optional<double> pct_change; // change over the range in percent; absent or NaN: unknown
    std::optional<double> first_value; // absent: y.first(), or 0 for an empty y
    bool is_benchmark = false;
    bool is_portfolio = false;
};

// The chart's record of one drawn series.
struct SeriesData
{
    QString name;
    QString ticker;
    QVector<double> x;
    QVector<double> y;
    double pct_change = std::numeric_limits<double>::quiet_NaN();
    QString color; // #rrggbb
    double first_value = 0.0;
    bool visible = true;
    CanvasLine *plot_item = nullptr;
    bool is_benchmark = false;
    bool is_portfolio = false;
};

// Series records keyed by name, iterated in insertion (drawing) order.
class SeriesMap
{
public:
    using const_iterator = QVector<SeriesData>::const_iterator;

    // Stores the record; a name already present keeps its place and gets the new record.
    void insert(const SeriesData &data);
    SeriesData *find(const QString &name);
    const SeriesData *find(const QString &name) const;
    bool contains(const QString &name) const { return find(name) != nullptr; }
    void clear() { _items.clear(); }
    int size() const { return _items.size(); }
    bool empty() const { return _items.isEmpty(); }
    const SeriesData &at(int index) const { return _items.at(index); }
    QStringList names() const;

    const_iterator begin() const { return _items.cbegin(); }
    const_iterator end() const { return _items.cend(); }

private:
    QVector<SeriesData> _items;
};

} // namespace kelvora
