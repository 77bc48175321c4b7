// kelvora-screenshot OUT.png [WIDTH HEIGHT]
// Renders Kelvora's main window with a plotted comparison to a PNG file. Prices come
// from the loopback fake of the market-data service (synthetic histories), and the
// window runs with a scratch home, so nothing of the user's is read or written.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

#include "core/app_context.h"
#include "app/application.h"
#include "core/clock.h"
#include "app/main_window.h"
#include "core/prompts.h"
#include "core/resources.h"
#include "compare_scene.h"
#include "fake_market_server.h"
#include "marketdata/yahoo_client.h"

using namespace kelvora;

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

    QString error;
    if (!plot_compare_scene(w, &error)) {
        std::fprintf(stderr, "kelvora-screenshot: %s\n", qPrintable(error));
        return 1;
    }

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
