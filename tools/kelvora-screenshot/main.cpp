// kelvora-screenshot OUT.png [WIDTH HEIGHT]
// kelvora-screenshot --tabs DIR [WIDTH HEIGHT]
// Renders Kelvora's main window to PNG files: the Compare tab with a plotted comparison
// (OUT.png), or one picture per tab (DIR/dashboard.png, DIR/compare.png and
// DIR/portfolio.png) with a sample portfolio on the Dashboard and Portfolio tabs. Prices
// come from the loopback fake of the market-data service (synthetic histories), and the
// window runs with a scratch home, so nothing of the user's is read or written.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "core/app_context.h"
#include "core/atomic_file.h"
#include "core/background_call.h"
#include "app/application.h"
#include "core/clock.h"
#include "core/command_line.h"
#include "app/main_window.h"
#include "core/qt_prompts.h"
#include "core/resources.h"
#include "compare_scene.h"
#include "dashboard/dashboard_widget.h"
#include "marketdata/portfolio_currency.h"
#include "portfolio/model/portfolio_manager.h"
#include "fake_market_server.h"
#include "marketdata/yahoo_client.h"

using namespace kelvora;

namespace {

// The last weekday on or before `days` days before `today`, as the portfolio writes dates.
QString weekday_before(const QDate &today, int days)
{
    QDate d = today.addDays(-days);
    while (d.dayOfWeek() > 5)
        d = d.addDays(-1);
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

struct SamplePurchase
{
    int days_ago;
    double amount;
    double fees;
};

struct SampleHolding
{
    const char *ticker;
    const char *name;
    const char *broker;
    const char *account_type;
    QVector<SamplePurchase> purchases;
};

// A sample portfolio of London-listed funds (quoted in pence, so no exchange rate is
// needed), written to the scratch home through the portfolio store. Units come from
// the fake's closes on the purchase dates, as the Portfolio tab's look-up fills them.
bool write_sample_portfolio(const AppContext &ctx)
{
    const QVector<SampleHolding> sample{
        {"VWRL.L", "Vanguard FTSE All-World ETF", "Vanguard", "ISA",
         {{700, 5000.0, 0.0}, {400, 2000.0, 0.0}, {20, 1000.0, 0.0}}},
        {"VUSA.L", "Vanguard S&P 500 ETF", "Hargreaves Lansdown", "SIPP",
         {{600, 3000.0, 11.95}, {12, 500.0, 11.95}}},
        {"SGLN.L", "iShares Physical Gold ETC", "Interactive Investor", "GIA",
         {{300, 1500.0, 7.99}}},
        {"ISF.L", "iShares Core FTSE 100 ETF", "Vanguard", "ISA", {{500, 2500.0, 0.0}, {5, 750.0, 0.0}}},
        {"IGLT.L", "iShares Core UK Gilts ETF", "AJ Bell", "SIPP", {{200, 1200.0, 1.5}}},
        {"VMID.L", "Vanguard FTSE 250 ETF", "AJ Bell", "ISA", {{90, 800.0, 1.5}}},
    };
    const QDate today = ctx.clock->today();
    PortfolioManager manager(ctx.paths.portfolio_file, ctx.clock);
    QStringList tickers;
    int oldest = 0;
    for (const SampleHolding &h : sample) {
        const SamplePurchase &first = h.purchases.first();
        PortfolioHolding *added = manager.add_holding(
            QString::fromUtf8(h.ticker), QString::fromUtf8(h.name), QString::fromUtf8(h.broker),
            QString::fromUtf8(h.account_type), weekday_before(today, first.days_ago), first.amount,
            first.fees);
        if (!added)
            return false;
        const PortfolioHolding &holding = *added;
        for (int i = 1; i < h.purchases.size(); ++i) {
            const SamplePurchase &p = h.purchases.at(i);
            manager.add_transaction(holding.id, weekday_before(today, p.days_ago), p.amount, p.fees);
        }
        tickers << holding.ticker;
        oldest = std::max(oldest, first.days_ago);
    }
    manager.add_dividend(manager.holdings.at(0).id, weekday_before(today, 45), 38.20);
    manager.add_dividend(manager.holdings.at(3).id, weekday_before(today, 30), 61.75);

    const PriceTable closes = download_in_currency(
        *ctx.market, tickers, DateWindow::from(today.addDays(-oldest - 7)), true, manager.currency);
    PriceData by_date;
    for (int c = 0; c < closes.column_count(); ++c) {
        auto &dates = by_date[closes.column_names().at(c)];
        for (const auto &[date, close] : closes.valid_values(c))
            dates.insert(date.toString(QStringLiteral("yyyy-MM-dd")), close);
    }
    if (by_date.size() != tickers.size())
        return false;
    return manager.update_units_from_prices(by_date);
}

bool grab_to(QWidget &window, const QString &path)
{
    const QPixmap picture = window.grab();
    QString error;
    if (!write_file_atomically(
            path, [&picture](QIODevice &out) { return picture.save(&out, "PNG"); }, &error)) {
        std::fprintf(stderr, "kelvora-screenshot: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(error));
        return false;
    }
    std::printf("%s (%d x %d)\n", qPrintable(path), picture.width(), picture.height());
    return true;
}

// Lets layouts, queued replots and any download a tab started finish.
void settle()
{
    wait_until([] { return !background_calls_running(); }, 20000);
    wait_until([] { return false; }, 300);
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> answered = answer_help_or_version(
            argc, argv, "kelvora-screenshot",
            "usage: kelvora-screenshot OUT.png [WIDTH HEIGHT]\n"
            "       kelvora-screenshot --tabs DIR [WIDTH HEIGHT]\n"
            "       kelvora-screenshot --sample-home HOME\n"
            "       kelvora-screenshot --help | --version\n"
            "Renders Kelvora's window offscreen against the loopback fake of the market-data\n"
            "service: the Compare tab with a plotted comparison to OUT.png, or with --tabs one\n"
            "picture per tab (DIR/dashboard.png, DIR/compare.png, DIR/portfolio.png).\n"
            "--sample-home writes the pictures' sample portfolio into HOME/.quillmere instead\n"
            "(HOME must hold no portfolio yet), with units from the fake's closes.\n"))
        return *answered;
    if (argc > 1 && qstrcmp(argv[1], "--sample-home") == 0) {
        if (argc != 3 || argv[2][0] == '-') {
            std::fprintf(stderr, "usage: kelvora-screenshot --sample-home HOME\n");
            return 2;
        }
        QCoreApplication app(argc, argv);
        FakeMarketServer server;
        if (!server.start()) {
            std::fprintf(stderr, "kelvora-screenshot: cannot start the fake market service\n");
            return 1;
        }
        AppContext ctx;
        ctx.paths = AppPaths::for_home(QString::fromLocal8Bit(argv[2]));
        if (QFileInfo::exists(ctx.paths.portfolio_file)) {
            std::fprintf(stderr, "kelvora-screenshot: %s already holds a portfolio\n",
                         qPrintable(ctx.paths.portfolio_file));
            return 1;
        }
        ctx.paths.ensure_directories();
        ctx.clock = std::make_shared<SystemClock>();
        ctx.market = std::make_shared<YahooClient>(YahooClientOptions::with_base(server.base_url()));
        if (!write_sample_portfolio(ctx)) {
            std::fprintf(stderr, "kelvora-screenshot: cannot write the sample portfolio\n");
            return 1;
        }
        std::printf("%s\n", qPrintable(ctx.paths.portfolio_file));
        return 0;
    }
    const bool all_tabs = argc > 1 && qstrcmp(argv[1], "--tabs") == 0;
    const int first_arg = all_tabs ? 2 : 1;
    // An option it does not know is never taken for a file name.
    if (argc <= first_arg || argv[first_arg][0] == '-') {
        std::fprintf(stderr, "usage: kelvora-screenshot OUT.png [WIDTH HEIGHT]\n"
                             "       kelvora-screenshot --tabs DIR [WIDTH HEIGHT]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    apply_application_look(app);
    const QString out = QString::fromLocal8Bit(argv[first_arg]);
    const bool sized = argc > first_arg + 2;
    const int width = sized ? QString::fromLocal8Bit(argv[first_arg + 1]).toInt() : 1400;
    const int height = sized ? QString::fromLocal8Bit(argv[first_arg + 2]).toInt() : 860;
    if (all_tabs && !QDir().mkpath(out)) {
        std::fprintf(stderr, "kelvora-screenshot: cannot create %s\n", qPrintable(out));
        return 1;
    }
    auto picture_path = [&](const char *tab) {
        return all_tabs ? QDir(out).filePath(QString::fromLatin1(tab) + QStringLiteral(".png"))
                        : out;
    };
    if (width < 1200 || height < 720) {
        std::fprintf(stderr, "kelvora-screenshot: the window is at least 1200 x 720\n");
        return 2;
    }

    FakeMarketServer server;
    if (!server.start()) {
        std::fprintf(stderr, "kelvora-screenshot: cannot start the fake market service\n");
        return 1;
    }
    QTemporaryDir home;
    AppContext ctx;
    ctx.paths = AppPaths::for_home(home.path());
    ctx.paths.ensure_directories();
    ctx.clock = std::make_shared<SystemClock>();
    ctx.prompts = std::make_shared<QtPrompts>();
    ctx.market = std::make_shared<YahooClient>(YahooClientOptions::with_base(server.base_url()));

    if (all_tabs && !write_sample_portfolio(ctx)) {
        std::fprintf(stderr, "kelvora-screenshot: cannot write the sample portfolio\n");
        return 1;
    }

    MainWindow w(ctx);
    w.post_init();
    w.resize(width, height);
    w.show();
    if (all_tabs) {
        // post_init starts the dashboard's first download half a second later.
        if (!wait_until([&] {
                return w.dashboard_widget->btn_refresh->text() ==
                           QLatin1String("Refresh Dashboard") &&
                       !background_calls_running();
            }, 20000)) {
            std::fprintf(stderr, "kelvora-screenshot: the dashboard did not refresh\n");
            return 1;
        }
        settle();
        if (!grab_to(w, picture_path("dashboard")))
            return 1;
    }
    w.tab_widget->setCurrentIndex(1);

    QString error;
    if (!plot_compare_scene(w, &error)) {
        std::fprintf(stderr, "kelvora-screenshot: %s\n", qPrintable(error));
        return 1;
    }
    if (!grab_to(w, picture_path("compare")))
        return 1;

    if (all_tabs) {
        // Showing the Portfolio tab refreshes its prices; the picture waits for that.
        w.tab_widget->setCurrentIndex(2);
        settle();
        if (!grab_to(w, picture_path("portfolio")))
            return 1;
    }
    w.close();
    server.stop();
    return 0;
}
