#include "marketdata/price_table.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kelvora {

PriceTable::PriceTable(QVector<QDate> dates, QStringList names, QVector<QVector<double>> columns)
    : _dates(std::move(dates)), _names(std::move(names)), _columns(std::move(columns))
{
    if (_names.size() != _columns.size())
        throw std::invalid_argument("PriceTable: column names and columns differ in number");
    for (const auto &c : _columns) {
        if (c.size() != _dates.size())
            throw std::invalid_argument("PriceTable: a column differs in length from the dates");
    }
}

PriceTable PriceTable::drop_empty_rows() const
{
    QVector<int> keep;
    keep.reserve(_dates.size());
    for (int r = 0; r < _dates.size(); ++r) {
        const bool any = std::any_of(_columns.cbegin(), _columns.cend(),
                                     [r](const QVector<double> &c) { return !std::isnan(c[r]); });
        if (any)
            keep.push_back(r);
    }
    if (keep.size() == _dates.size())
        return *this;
    QVector<QDate> dates;
    dates.reserve(keep.size());
    for (int r : keep)
        dates.push_back(_dates[r]);
    QVector<QVector<double>> columns;
    columns.reserve(_columns.size());
    for (const auto &c : _columns) {
        QVector<double> out;
        out.reserve(keep.size());
        for (int r : keep)
            out.push_back(c[r]);
        columns.push_back(std::move(out));
    }
    PriceTable out(std::move(dates), _names, std::move(columns));
    out._currencies = _currencies;
    return out;
}

PriceTable PriceTable::drop_empty_columns() const
{
    QStringList names;
    QStringList currencies;
    QVector<QVector<double>> columns;
    for (int i = 0; i < _columns.size(); ++i) {
        const auto &c = _columns[i];
        if (std::any_of(c.cbegin(), c.cend(), [](double v) { return !std::isnan(v); })) {
            names.push_back(_names[i]);
            currencies.push_back(currency(i));
            columns.push_back(c);
        }
    }
    PriceTable out(_dates, std::move(names), std::move(columns));
    out._currencies = std::move(currencies);
    return out;
}

QVector<QPair<QDate, double>> PriceTable::valid_values(int column) const
{
    QVector<QPair<QDate, double>> out;
    const auto &c = _columns.at(column);
    for (int r = 0; r < c.size(); ++r) {
        if (!std::isnan(c[r]))
            out.push_back({_dates[r], c[r]});
    }
    return out;
}

std::optional<QPair<QDate, double>> PriceTable::first_valid(int column) const
{
    const auto &c = _columns.at(column);
    for (int r = 0; r < c.size(); ++r) {
        if (!std::isnan(c[r]))
            return QPair<QDate, double>(_dates[r], c[r]);
    }
    return std::nullopt;
}

std::optional<QPair<QDate, double>> PriceTable::last_valid(int column) const
{
    const auto &c = _columns.at(column);
    for (int r = c.size() - 1; r >= 0; --r) {
        if (!std::isnan(c[r]))
            return QPair<QDate, double>(_dates[r], c[r]);
    }
    return std::nullopt;
}

std::optional<QPair<QDate, double>> PriceTable::latest_on_or_before(int column,
                                                                   const QDate &date) const
{
    const auto &c = _columns.at(column);
    // first row dated after `date`, then walk back to a valid value
    int r = int(std::upper_bound(_dates.cbegin(), _dates.cend(), date) - _dates.cbegin()) - 1;
    for (; r >= 0; --r) {
        if (!std::isnan(c[r]))
            return QPair<QDate, double>(_dates[r], c[r]);
    }
    return std::nullopt;
}

PriceTable PriceTable::with_column_renamed(int column, const QString &name) const
{
    PriceTable out(_dates, QStringList{name}, QVector<QVector<double>>{_columns.at(column)});
    out._currencies = QStringList{currency(column)};
    return out;
}

bool PriceTable::operator==(const PriceTable &other) const
{
    if (_dates != other._dates || _names != other._names)
        return false;
    for (int i = 0; i < _columns.size(); ++i) {
        const auto &a = _columns[i];
        const auto &b = other._columns[i];
        for (int r = 0; r < a.size(); ++r) {
            const bool na = std::isnan(a[r]), nb = std::isnan(b[r]);
            if (na != nb || (!na && a[r] != b[r]))
                return false;
        }
    }
    return true;
}

} // namespace kelvora
