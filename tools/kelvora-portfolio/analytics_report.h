#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

#include "analytics/allocation_logic.h"
#include "analytics/sector_logic.h"

namespace kelvora {

class MarketDataClient;
class PortfolioManager;

// Current prices as the Portfolio tab's refresh leaves them: the last month's latest
// close of every ticker, in the portfolio's currency. A failed download is told on
// standard error and leaves no prices, as the tab goes on without them; `failed` is
// then set.
QMap<QString, double> refresh_current_prices(MarketDataClient &client, const PortfolioManager &store,
                                             bool *failed);

// "label,value,percentage" and the allocation dialog's rows in its order (value with
// 2 decimals, percentage with 1).
QByteArray allocation_report(const PortfolioManager &store, const QMap<QString, double> &prices,
                             AllocationView view, AllocationMeasure measure);

// "label,weight_pct,value" and the sector dialog's details rows after a fetch from
// `client` (labels as the table shows them, "Other" last; weight with 2 decimals,
// value with none). Only the header when the view has nothing to show. Each ticker
// whose request failed is added to `failures` as "{ticker}: {reason}".
QByteArray sector_report(MarketDataClient &client, const PortfolioManager &store,
                         const QMap<QString, double> &prices, SectorView view,
                         QStringList *failures);

// The option words: holding, broker, account; sectors, holdings, classes.
std::optional<AllocationView> allocation_view_option(const QString &word);
std::optional<SectorView> sector_view_option(const QString &word);

} // namespace kelvora
