#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include "portfolio/model/holding_map.h"

namespace kelvora {

class PortfolioManager;

// The CSV export: a header line and one line per holding in store order, with its
// costs and, from `current_prices`, its value and gain (0 without a price). Numbers
// are written unrounded in their shortest form; a figure that is not finite is
// written as 0, so the file only ever holds numbers.
QVector<QStringList> export_rows(const HoldingMap &holdings,
                                 const QMap<QString, double> &current_prices);

// The transactions export, in the import's own columns (Ticker, Date, Type, Amount,
// Fees, Units, Price, Name, Broker, Account Type, Notes): every purchase ("Buy"),
// sale ("Sell") and dividend ("Dividend") of every holding, holding by holding in
// store order, so that importing the file into an empty portfolio gives the same
// holdings back. The holding's notes go on its first purchase, which starts it.
QVector<QStringList> transaction_export_rows(const HoldingMap &holdings);

// The backup file: "version", "backup_date" (local time, ISO form with
// microseconds, the fraction left out when it is 0), "currency" (the portfolio's
// display currency) and every holding. Throws JsonError for a figure that is not
// finite.
QByteArray write_backup(const HoldingMap &holdings, const QDateTime &now, const QString &currency);
QString backup_date_text(const QDateTime &now);
// "portfolio_backup_yyyyMMdd_HHmmss.json"
QString backup_file_name(const QDateTime &now);

// A backup (or portfolio) file read in full before anything is replaced.
struct RestoreSource
{
    HoldingMap holdings;     // every element, in file order, none dropped
    int element_count = 0;   // the elements of "holdings"
    QString backup_date;     // "backup_date", or "Unknown"
    QString currency;        // "currency"; empty when the backup has none
    QStringList renamed;     // one console line per holding or purchase given a fresh id
};

// Reads the whole document and every element of "holdings". A document without
// "holdings" fails with "Invalid backup file: missing 'holdings' key"; any element
// that cannot be read fails the whole read, naming the element; so do a purchase or
// dividend date that is not a calendar date "yyyy-MM-dd", a purchase's negative
// units and a "currency" outside PortfolioManager::CURRENCIES, each named by its
// place ("holdings[2].transactions[0].date"). A holding whose id an earlier one
// already has is kept under a fresh id, and so is a purchase whose id an earlier
// purchase of its holding has. False with the reason.
bool read_restore_source(const QByteArray &utf8, RestoreSource *source, QString *error);

// The question of "Confirm Restore" and the text of "Restore Complete".
QString restore_question(const RestoreSource &source, int current_holdings);
// `currency` is the backup's (empty: it had none, and `kept` stays).
QString restore_done_text(int restored, const QString &currency, const QString &kept);
QString backup_done_text(const QString &path, int holdings);

} // namespace kelvora
