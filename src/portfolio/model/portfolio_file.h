#pragma once

#include <QByteArray>
#include <QString>

#include "portfolio/model/holding_map.h"

namespace kelvora {

// The contents of the portfolio file.
struct PortfolioDocument
{
    HoldingMap holdings;
    QString currency = QStringLiteral("GBP");
    // Lines for the console about what the reading mended (see keep_repeated_holdings).
    QStringList notes;
};

// Reads the text of a portfolio file: a JSON object whose "holdings" (absent:
// none) are read as holdings, all of them kept in order (a repeated id is
// replaced by a fresh one, see keep_repeated_holdings), and whose "currency" (absent: "GBP") may be
// any text. Other top-level keys are ignored. Throws JsonError or
// PortfolioFormatError with a description of the fault.
// A text with at least PORTFOLIO_READ_ROOM bytes of spare capacity after it
// (QByteArray::capacity) is read in place, without a copy.
PortfolioDocument read_portfolio(const QByteArray &utf8);
constexpr int PORTFOLIO_READ_ROOM = 64;

// The reader that read_portfolio leaves every document to that it does not read
// quickly: it reads any text and names any fault (line and column for invalid
// JSON). read_portfolio gives the same result or failure for every text; this one
// is open so that tests can hold the two to that.
PortfolioDocument read_portfolio_fully(const QByteArray &utf8);

// The written form of the portfolio file: "version" "1.0", the currency and every
// holding in map order. Throws JsonError for a figure that is not a finite number,
// naming the holding (id and ticker) and the field.
QByteArray write_portfolio(const HoldingMap &holdings, const QString &currency);

// The written form the portfolio file shares with the backup file: "version" "1.0",
// one text member (the currency, or the backup's date), a second one when
// `second_key` is not empty, then every holding under "holdings". Throws JsonError
// as write_portfolio does.
QByteArray write_holdings_document(const QString &key, const QString &value,
                                   const HoldingMap &holdings, const QString &second_key = {},
                                   const QString &second_value = {});

} // namespace kelvora
