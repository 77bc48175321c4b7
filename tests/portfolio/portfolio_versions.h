#pragma once

#include "portfolio/model/holding_map.h"

namespace kelvora::test {

// Version k of a portfolio for the interrupted-save test: its size and every
// figure depend on k, and the first holding's notes carry k itself.
inline void fill_version(HoldingMap &holdings, QString &currency, int k)
{
    holdings.clear();
    currency = k % 3 == 0 ? QStringLiteral("EUR") : QStringLiteral("GBP");
    const int count = 1 + (k * 7) % 40;
    for (int i = 0; i < count; ++i) {
        PortfolioHolding h;
        h.id = QStringLiteral("h%1").arg(i);
        h.ticker = QStringLiteral("T%1.L").arg(i);
        h.name = QStringLiteral("Caf\u00e9 %1").arg(k);
        h.notes = i == 0 ? QString::number(k) : QString();
        for (int j = 0; j <= (k + i) % 5; ++j) {
            PortfolioTransaction t;
            t.id = QStringLiteral("t%1").arg(j);
            t.date = QStringLiteral("2024-01-%1").arg(j + 10);
            t.amount = k + i * 0.01 + j;
            t.fees = 0.5;
            t.units = (k + j) / 3.0;
            t.price_at_purchase = 1.0 / (k + 1);
            h.transactions.append(t);
        }
        holdings.insert(h);
    }
}

} // namespace kelvora::test
