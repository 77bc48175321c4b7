#include "support/window_context.h"

#include "core/clock.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"

namespace kelvora::test {

AppContext window_context(const TempHome &home, std::shared_ptr<FakePrompts> prompts,
                          const QDate &today, std::shared_ptr<MarketDataClient> market,
                          bool create_dirs)
{
    AppContext ctx;
    ctx.paths = home.paths(create_dirs);
    ctx.prompts = std::move(prompts);
    ctx.clock = std::make_shared<FixedClock>(QDateTime(today, QTime(10, 0)));
    ctx.market = market ? std::move(market) : std::make_shared<EmptyClient>();
    return ctx;
}

} // namespace kelvora::test
