// Dark theme and menu bar of the main window.
#include "app/main_window.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>

#include "core/prompts.h"
#include "core/theme.h"
#include "dashboard/dashboard_widget.h"
#include "help/help_dialogs.h"
#include "help/help_texts.h"
#include "portfolio/widgets/currency_dialog.h"
#include "portfolio/widgets/portfolio_widget.h"
#include "portfolio/prices/shared_portfolio.h"

namespace kelvora {

void MainWindow::_apply_dark_theme()
{
    QPalette pal = palette();
    set_dark_palette_roles(pal);
    setPalette(pal);
    init_theme_resources();
    keep_placeholders_muted();
    setStyleSheet(QString::fromUtf8(DARK_QSS));
}

void MainWindow::_build_menubar()
{
    QMenuBar *bar = menuBar();

    QMenu *file_menu = bar->addMenu(QStringLiteral("&File"));
    file_menu->addAction(QStringLiteral("Modify Commodities…"), this,
                         [this] { CommodityActions::modify(this); });
    file_menu->addSeparator();
    file_menu->addAction(QStringLiteral("Load CSV…"), this, &MainWindow::on_load_csv);
    file_menu->addAction(QStringLiteral("Export CSV…"), this, &MainWindow::on_export_csv);
    file_menu->addSeparator();
    // The window's one Ctrl+E binding: the key and the menu entry are the same action,
    // so a key press exports exactly once.
    QAction *export_png = file_menu->addAction(QStringLiteral("Export Chart as PNG…"), this,
                                               &MainWindow::_export_chart_png);
    export_png->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    export_png->setShortcutContext(Qt::WindowShortcut);
    file_menu->addSeparator();
    file_menu->addAction(QStringLiteral("Save Current as Default"), this,
                         &MainWindow::on_save_as_default);
    file_menu->addAction(QStringLiteral("Restore Original Commodities…"), this,
                         &MainWindow::on_restore_builtin);
    file_menu->addSeparator();
    QAction *quit = file_menu->addAction(QStringLiteral("Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

    QMenu *settings_menu = bar->addMenu(QStringLiteral("&Settings"));
    settings_menu->addAction(QStringLiteral("Currency…"), this,
                             &MainWindow::_show_currency_settings);

    QMenu *help_menu = bar->addMenu(QStringLiteral("&Help"));
    help_menu->addAction(QStringLiteral("User Guide..."), this, &MainWindow::_show_user_guide);
    help_menu->addAction(QStringLiteral("Investment Dictionary..."), this,
                         &MainWindow::_show_dictionary);
    help_menu->addSeparator();
    help_menu->addAction(QStringLiteral("About Kelvora..."), this, &MainWindow::_show_about);
}

void MainWindow::_show_currency_settings()
{
    show_currency_settings(this, _ctx, *portfolio_manager,
                           [this] { shared_portfolio->currency_changed(); });
}

void MainWindow::_show_user_guide()
{
    HowToDialog dialog(this);
    run_help_dialog ? run_help_dialog(dialog) : dialog.exec();
}

void MainWindow::_show_dictionary()
{
    DictionaryDialog dialog(this);
    run_help_dialog ? run_help_dialog(dialog) : dialog.exec();
}

void MainWindow::_show_about()
{
    _ctx.prompts->about(this, QStringLiteral("About Kelvora"), about_html());
}

} // namespace kelvora
