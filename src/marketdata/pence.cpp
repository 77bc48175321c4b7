#include "marketdata/pence.h"

#include <QSet>

#include <cmath>

namespace kelvora {

namespace {

const QSet<QString> &gbx_set()
{
    static const QSet<QString> set{
        QStringLiteral("GBS.L"),  QStringLiteral("BULL.L"), QStringLiteral("IGLG.L"),
        QStringLiteral("IGLN.L"), QStringLiteral("PHAG.L"), QStringLiteral("PHAU.L"),
        QStringLiteral("PHGP.L"), QStringLiteral("PHSP.L"), QStringLiteral("SPLT.L"),
        QStringLiteral("FWRG.L"), QStringLiteral("PHPD.L"), QStringLiteral("PHPT.L"),
        QStringLiteral("SGLN.L"), QStringLiteral("SSLN.L")};
    return set;
}

bool is_london(const QString &upper) { return upper.endsWith(QLatin1String(".L")); }

} // namespace

bool is_gbx_ticker(const QString &ticker) { return gbx_set().contains(ticker.toUpper()); }

double convert_price_if_gbx(const QString &ticker, double price)
{
    const QString upper = ticker.toUpper();
    if (gbx_set().contains(upper))
        return price / 100.0;
    if (is_london(upper) && price > 1000.0)
        return price / 100.0;
    return price;
}

bool series_is_in_pence(const QString &ticker, const QVector<double> &series)
{
    if (is_gbx_ticker(ticker))
        return true;
    if (!is_london(ticker.toUpper()))
        return false;
    for (auto it = series.crbegin(); it != series.crend(); ++it) {
        if (!std::isnan(*it))
            return *it > 1000.0;
    }
    return false;
}

QVector<double> convert_series_if_gbx(const QString &ticker, const QVector<double> &series)
{
    if (!series_is_in_pence(ticker, series))
        return series;
    QVector<double> out;
    out.reserve(series.size());
    for (double v : series)
        out.push_back(v / 100.0);
    return out;
}

} // namespace kelvora
