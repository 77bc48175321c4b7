// kelvora-screenshot OUT.png [WIDTH HEIGHT]
// Renders Kelvora's main window with a plotted comparison to a PNG file. Prices come
// from the loopback fake of the market-data service (synthetic histories), and the
// window runs with a scratch home, so nothing of the user's is read or written.
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>
#include <functional>

#include "core/app_context.h"
#include "app/application.h"
#include "core/clock.h"
#include "app/main_window.h"
#include "core/prompts.h"
#include "core/resources.h"
#include "chart/modern_chart.h"
#include "fake_market_server.h"
#include "marketdata/yahoo_client.h"

using namespace kelvora;

namespace {

bool wait_until(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool tick(MainWindow &w, const QString &ticker)
{
    for (int i = 0; i < w.tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *category = w.tree->topLevelItem(i);
        for (int j = 0; j < category->childCount(); ++j) {
            QTreeWidgetItem *item = category->child(j);
            if (item->data(0, Qt::UserRole).toString() == ticker) {
                category->setExpanded(true);
                item->setCheckState(0, Qt::Checked);
                return true;
            }
        }
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kelvora-screenshot OUT.png [WIDTH HEIGHT]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    apply_application_look(app);
    const QString out = QString::fromLocal8Bit(argv[1]);
    const int width = argc > 3 ? QString::fromLocal8Bit(argv[2]).toInt() : 1400;
    const int height = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 860;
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

    MainWindow w(ctx);
    w.post_init();
    w.resize(width, height);
    w.show();
    w.tab_widget->setCurrentIndex(1);

    for (const char *ticker : {"GC=F", "SI=F", "HG=F", "PL=F"}) {
        if (!tick(w, QString::fromLatin1(ticker))) {
            std::fprintf(stderr, "kelvora-screenshot: %s is not in the catalogue\n", ticker);
            return 1;
        }
    }
    if (!wait_until([&] { return w.lbl_common->text().endsWith(QLatin1String("(auto)")); }, 20000)) {
        std::fprintf(stderr, "kelvora-screenshot: no common start date: %s\n",
                     qPrintable(w.lbl_common->text()));
        return 1;
    }
    w.range_combo->setCurrentText(QStringLiteral("10Y"));
    w.benchmark_combo->setCurrentText(QStringLiteral("S&P 500 (^GSPC)"));
    w.on_plot();
    if (!wait_until([&] { return !w.chart->series_data().empty() && w.btn_plot->isEnabled(); },
                    20000)) {
        std::fprintf(stderr, "kelvora-screenshot: nothing was plotted\n");
        return 1;
    }
    wait_until([] { return false; }, 300);  // let layouts and the legend settle

    const QPixmap picture = w.grab();
    if (!picture.save(out, "PNG")) {
        std::fprintf(stderr, "kelvora-screenshot: cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s (%d x %d)\n", qPrintable(out), picture.width(), picture.height());
    w.close();
    server.stop();
    return 0;
}
