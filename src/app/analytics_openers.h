#pragma once

#include "core/app_context.h"
#include "portfolio/widgets/portfolio_widget.h"

namespace kelvora {

class PortfolioManager;
class SharedPortfolio;

// The analytics dialogs the Portfolio tab opens (they sit above it): each runs a new
// dialog on `manager` to its end, the performance chart with the shared portfolio's
// current value. `manager` and `shared` must outlive the openers.
AnalyticsOpeners analytics_openers(const AppContext &context, PortfolioManager *manager,
                                   SharedPortfolio *shared);

} // namespace kelvora
