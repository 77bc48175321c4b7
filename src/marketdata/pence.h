#pragma once

#include <QString>
#include <QVector>

// The pence rule: London tickers quoted in pence (GBX) and their conversion to pounds.
namespace kelvora {

// True when the upper-case ticker is one of the fixed tickers always quoted in pence.
bool is_gbx_ticker(const QString &ticker);

// The price in pounds for a pence-quoted ticker (or a ".L" ticker above 1000), else unchanged.
double convert_price_if_gbx(const QString &ticker, double price);

// True when a whole series of the ticker is to be divided by 100: a GBX ticker, or a
// ".L" ticker whose last valid price is above 1000.
bool series_is_in_pence(const QString &ticker, const QVector<double> &series);

// The series in pounds: every value divided by 100 when series_is_in_pence holds,
// otherwise the series unchanged. Missing values (NaN) stay missing.
QVector<double> convert_series_if_gbx(const QString &ticker, const QVector<double> &series);

} // namespace kelvora
