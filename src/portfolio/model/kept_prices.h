#pragma once

#include <QDate>
#include <QMap>
#include <QString>

namespace kelvora {

// One ticker's latest close as the last successful refresh saw it: the date of
// that close, the price (already in the portfolio's currency) and that currency.
struct KeptPrice
{
    QDate date;
    double price = 0.0;
    QString currency;

    bool operator==(const KeptPrice &o) const
    {
        return date == o.date && price == o.price && currency == o.currency;
    }
};

// How old the prices on show are: the date of the newest close in use, and whether
// they are older prices shown because a refresh failed (or none has run yet).
struct PriceFreshness
{
    QDate as_of;         // invalid: no price on show
    bool stale = false;  // true: kept prices, not the latest the service has

    // "Prices as of yyyy-MM-dd"; empty without a date.
    QString text() const;
    // The neutral colour for the latest prices, the substitute colour for older ones.
    QString color() const { return stale ? QStringLiteral("#fac858") : QStringLiteral("#a0a0a3"); }
};

// The latest prices of the last successful refresh, kept in one small file
// (CACHE_DIR/last_prices.json) so that a start without network still shows values,
// marked as old. The file is replaced atomically on every save; a missing or
// unreadable file reads as no prices (it is only a convenience, never the record).
class KeptPrices
{
public:
    QMap<QString, KeptPrice> prices;  // ticker -> latest close

    static QString file_in(const QString &cache_dir);

    // Missing, unreadable or damaged: nothing kept. Entries without a valid date or a
    // finite price above 0 are left out.
    static KeptPrices load(const QString &path);
    // Writes the file atomically; false with the reason in `error` on failure.
    bool save(const QString &path, QString *error = nullptr) const;

    // The prices kept in `currency`, by ticker.
    QMap<QString, double> prices_in(const QString &currency) const;
    // The newest close date among the prices in `currency`; invalid when none.
    QDate newest_date(const QString &currency) const;
    // The kept prices of `tickers` in `currency` and their freshness (stale: they are
    // from an earlier run); nothing when none is kept.
    QMap<QString, double> prices_for(const QStringList &tickers, const QString &currency,
                                     PriceFreshness *freshness) const;
};

} // namespace kelvora
