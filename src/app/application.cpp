#include "app/application.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFont>
#include <QBitmap>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSplashScreen>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

#include "core/app_context.h"
#include "core/background_call.h"
#include "core/clock.h"
#include "core/command_line.h"
#include "core/console.h"
#include "app/main_window.h"
#include "core/qt_prompts.h"
#include "core/resources.h"
#include "core/theme.h"
#include "marketdata/default_client.h"
#include "portfolio/model/portfolio_lock.h"

namespace kelvora {

void apply_application_look(QApplication &app)
{
    app.setStyle(make_application_style());
    app.setFont(QFont(QStringLiteral("Segoe UI"), 12));

    QPalette pal = app.palette();
    const auto set = [&pal](QPalette::ColorRole role, const char *hex) {
        pal.setColor(QPalette::All, role, QColor(QLatin1String(hex)));
    };
    set(QPalette::Window, "#1e1e1e");
    set(QPalette::WindowText, "#f0f0f1");
    set(QPalette::Base, "#2a2a2b");
    set(QPalette::Text, "#f0f0f1");
    set(QPalette::Button, "#3a3a3b");
    set(QPalette::ButtonText, "#f0f0f1");
    set(QPalette::Highlight, "#5a99d4");
    set(QPalette::PlaceholderText, theme_colour::PLACEHOLDER_TEXT);
    app.setPalette(pal);
}

namespace {
constexpr int SPLASH_MARGIN = 20;
constexpr int SPLASH_BAND = 36;
constexpr int SPLASH_RADIUS = 16;
} // namespace

int splash_text_band_height() { return SPLASH_BAND; }

void round_splash_corners(QSplashScreen &splash)
{
    // Without a compositor a splash cannot be translucent (its clear pixels come out
    // black), so the picture is opaque and its rounded corners are cut away by a mask.
    QBitmap mask(splash.size());
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(QRect(QPoint(0, 0), splash.size()), SPLASH_RADIUS, SPLASH_RADIUS);
    painter.end();
    splash.setMask(mask);
}

QPixmap splash_picture(const QPixmap &logo)
{
    const QSize logo_size = logo.isNull() ? QSize(240, 240) : logo.size();
    QPixmap card(logo_size.width() + 2 * SPLASH_MARGIN,
                 logo_size.height() + SPLASH_MARGIN + SPLASH_BAND);
    card.fill(QColor(QLatin1String(theme_colour::WINDOW)));
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(QStringLiteral("#404040")));
    painter.drawRoundedRect(QRectF(card.rect()).adjusted(0.5, 0.5, -0.5, -0.5), SPLASH_RADIUS,
                            SPLASH_RADIUS);
    if (!logo.isNull())
        painter.drawPixmap(SPLASH_MARGIN, SPLASH_MARGIN, logo);
    painter.end();
    return card;
}

void show_splash_message(QSplashScreen &splash, const QString &text)
{
    // The message is drawn at the very bottom of the picture, inside the band below the
    // logo; its font is kept small enough for the band.
    QFont font = splash.font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    splash.setFont(font);
    splash.showMessage(text, Qt::AlignBottom | Qt::AlignHCenter, QColor(QLatin1String(theme_colour::TEXT)));
}

void show_main_window(QSplashScreen &splash, QWidget &window)
{
    // finish() waits until the window is on screen before closing the splash, so the
    // window must be shown first: the other way round, finish() waits in vain for up
    // to a second and the splash is gone before the window appears.
    window.show();
    splash.finish(&window);
}

int run_until_closed(QApplication &app, QWidget &window)
{
    if (!window.isVisible())
        return 0;
    return app.exec();
}

namespace {

// The local socket through which a second start asks the running window to come
// forward: one name per user and home directory.
QString window_server_name(const AppPaths &paths)
{
    const QByteArray home = QCryptographicHash::hash(paths.home.toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("kelvora-%1-%2").arg(::getuid()).arg(QString::fromLatin1(home.toHex().left(16)));
}

// Asks the running window to come forward; false when it did not answer within a second.
bool bring_running_window_forward(const QString &server_name)
{
    QLocalSocket socket;
    socket.connectToServer(server_name);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write("raise\n");
    const bool sent = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return sent;
}

// The portfolio has one writer: this window, for as long as it runs. Another
// Kelvora (or kelvora-portfolio run) holding it is said in a box, and this start
// ends without opening the portfolio (exit 0); so does a lock that cannot be made
// (exit 1). Nothing when this start holds the lock.
std::optional<int> refuse_second_writer(PortfolioLock &lock, const AppPaths &paths, const QString &server_name,
                                        Prompts &prompts)
{
    LockHolder holder;
    QString error;
    switch (lock.acquire(paths.portfolio_file, &holder, &error)) {
    case PortfolioLock::Outcome::Taken:
        return std::nullopt;
    case PortfolioLock::Outcome::Held: {
        const bool raised = bring_running_window_forward(server_name);
        const QString text =
            QStringLiteral("Kelvora is already running: %1 uses %2.\n%3")
                .arg(holder.text(), paths.portfolio_file,
                     raised ? QStringLiteral("Its window has been brought forward.")
                            : QStringLiteral("Close it before starting Kelvora again."));
        console_line(text);
        prompts.information(nullptr, QStringLiteral("Kelvora is already running"), text);
        return 0;
    }
    case PortfolioLock::Outcome::Failed: {
        const QString text = QStringLiteral("Kelvora cannot open its portfolio for writing: %1").arg(error);
        console_line(text);
        prompts.critical(nullptr, QStringLiteral("Portfolio Locked"), text);
        return 1;
    }
    }
    return 1;
}

} // namespace

int run_application(int argc, char *argv[])
{
    // Answered before the application object, which needs a display.
    if (const std::optional<int> answered = answer_help_or_version(
            argc, argv, "kelvora",
            "Usage: kelvora [--help | --version]\n"
            "Starts Kelvora's window: Compare, Portfolio and Dashboard. Everything it keeps\n"
            "lives in ~/.quillmere; KELVORA_MARKET_DATA_URL points it at another address\n"
            "than the Yahoo Finance service. Only one Kelvora at a time uses a portfolio.\n"))
        return *answered;
    AppContext ctx;
    ctx.paths = AppPaths::for_current_user();
    ctx.paths.ensure_directories();  // before the application object exists

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

    QApplication app(argc, argv);
    const QString logo = resource_path(QStringLiteral("Logo_Kelvora.png"));
    app.setWindowIcon(QIcon(logo));
    apply_application_look(app);

    ctx.prompts = std::make_shared<QtPrompts>();
    PortfolioLock lock;
    const QString server_name = window_server_name(ctx.paths);
    if (const std::optional<int> refused = refuse_second_writer(lock, ctx.paths, server_name, *ctx.prompts))
        return *refused;
    // Holding the lock, any server of that name is a dead run's.
    QLocalServer::removeServer(server_name);
    QLocalServer window_server;
    window_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!window_server.listen(server_name))
        console_line(QStringLiteral("Kelvora cannot answer a second start (it will not be brought forward): ")
                     + window_server.errorString());

    QPixmap picture;
    if (picture.load(logo))
        picture = picture.scaled(240, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QSplashScreen splash(splash_picture(picture));
    round_splash_corners(splash);
    show_splash_message(splash, QStringLiteral("Starting Kelvora…"));
    splash.show();
    app.processEvents();

    ctx.clock = std::make_shared<SystemClock>();
    ctx.market = make_default_market_client();

    MainWindow window(ctx);
    QObject::connect(&window_server, &QLocalServer::newConnection, &window, [&window_server, &window] {
        while (QLocalSocket *socket = window_server.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (window.isMinimized())
                window.showNormal();
            window.raise();
            window.activateWindow();
        }
    });
    show_splash_message(splash, QStringLiteral("Loading categories…"));
    window.post_init();
    show_main_window(splash, window);
    const int rc = run_until_closed(app, window);

    if (window.has_running_workers() || background_calls_running()) {
        // A worker is still inside a download: end the process without waiting for it.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(rc);
    }
    return rc;
}

} // namespace kelvora
