#pragma once

#include <QDate>
#include <QMetaType>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>

namespace kelvora {

// Daily closing prices: rows are trading dates in ascending order, one column of
// doubles per ticker (named as requested), a missing price is NaN. Each column may
// carry the currency it is quoted in.
class PriceTable
{
public:
    PriceTable() = default;
    // `columns[i]` holds one value per date; every column must be as long as `dates`.
    PriceTable(QVector<QDate> dates, QStringList names, QVector<QVector<double>> columns);

    const QVector<QDate> &dates() const { return _dates; }
    const QStringList &column_names() const { return _names; }
    int row_count() const { return _dates.size(); }
    int column_count() const { return _names.size(); }
    // True when the table has no row or no column.
    bool is_empty() const { return _dates.isEmpty() || _names.isEmpty(); }

    int column_index(const QString &name) const { return _names.indexOf(name); }
    const QVector<double> &column(int index) const { return _columns.at(index); }
    double value(int row, int column) const { return _columns.at(column).at(row); }

    // The currency a column is quoted in, as the service states it ("USD", "GBp");
    // empty when not known. Tables read from the cache carry none.
    QString currency(int column) const { return _currencies.value(column); }
    QString currency_of(const QString &name) const { return currency(column_index(name)); }
    // One entry per column, in column order (shorter: the rest unknown).
    void set_currencies(QStringList currencies) { _currencies = std::move(currencies); }
    const QStringList &currencies() const { return _currencies; }

    // Rows on which at least one column has a value.
    PriceTable drop_empty_rows() const;
    // Columns with at least one value.
    PriceTable drop_empty_columns() const;
    // The valid (non-NaN) values of a column with their dates, in date order.
    QVector<QPair<QDate, double>> valid_values(int column) const;
    std::optional<QPair<QDate, double>> first_valid(int column) const;
    std::optional<QPair<QDate, double>> last_valid(int column) const;
    // The latest valid value dated on or before `date`.
    std::optional<QPair<QDate, double>> latest_on_or_before(int column, const QDate &date) const;

    // A table with the same dates and only the given column (copied, with its currency).
    PriceTable with_column_renamed(int column, const QString &name) const;

    bool operator==(const PriceTable &other) const;  // NaN equals NaN here
    bool operator!=(const PriceTable &other) const { return !(*this == other); }

private:
    QVector<QDate> _dates;
    QStringList _names;
    QVector<QVector<double>> _columns;
    QStringList _currencies;
};

// A table shared between the cache and its readers; never changed once shared.
using SharedPriceTable = std::shared_ptr<const PriceTable>;

} // namespace kelvora

Q_DECLARE_METATYPE(kelvora::PriceTable)
Q_DECLARE_METATYPE(kelvora::SharedPriceTable)
