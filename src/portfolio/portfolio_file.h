#pragma once

#include <QByteArray>
#include <QString>

#include "portfolio/holding_map.h"

namespace kelvora {

// The contents of the portfolio file.
struct PortfolioDocument
{
    HoldingMap holdings;
    QString currency = QStringLiteral("GBP");
};

// Reads the text of a portfolio file: a JSON object whose "holdings" (absent:
// none) are read as holdings, a later holding with the same id replacing the
// earlier one's content in its place, and whose "currency" (absent: "GBP") may be
// any text. Other top-level keys are ignored. Throws JsonError or
// PortfolioFormatError with a description of the fault.
PortfolioDocument read_portfolio(const QByteArray &utf8);

// The written form of the portfolio file: "version" "1.0", the currency and every
// holding in map order. Throws JsonError for a figure that is not a finite number.
QByteArray write_portfolio(const HoldingMap &holdings, const QString &currency);

} // namespace kelvora
