#include "dashboard/dashboard_widget.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "core/console.h"
#include "chart/plot_canvas.h"
#include "chart/time_axis_item.h"
#include "core/background_call.h"
#include "core/clock.h"
#include "core/empty_state.h"
#include "core/icons.h"
#include "core/steady_button.h"
#include "dashboard/dashboard_summary.h"
#include "marketdata/market_data_client.h"
#include "marketdata/portfolio_currency.h"
#include "portfolio/model/portfolio_manager.h"
#include "portfolio/prices/shared_portfolio.h"

namespace kelvora {

namespace {

// Scoped to the panel by its name: a bare "QFrame" rule would also match every label
// inside (a QLabel is a QFrame) and box each title and list.
const char *const PANEL_STYLE =
    "QFrame#dashboardPanel { background-color: #2a2a2b; border: 1px solid #404040;"
    " border-radius: 10px; }";

// The window's style sheet gives every label 14px; a label's own sheet is what
// makes its font size stick.
QLabel *titled_label(const QString &text, int point_size)
{
    auto *label = new QLabel(text);
    label->setFont(QFont(QStringLiteral("Segoe UI"), point_size, QFont::Bold));
    label->setStyleSheet(QStringLiteral("font-family: \"Segoe UI\"; font-size: %1pt;"
                                        " font-weight: bold;")
                             .arg(point_size));
    return label;
}

QLabel *section_title(const QString &text) { return titled_label(text, 12); }

QLabel *list_label()
{
    auto *label = new QLabel;
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("padding: 5px;"));
    label->setTextFormat(Qt::RichText);
    return label;
}

// The room a list cell leaves around its text (the table's spacing and padding).
constexpr int CELL_GAP = 8;

// Names cut to the width `list` leaves them beside the widest text of each other
// column, measured in the list's font, with "…" where they are cut.
NameFit name_fit(const QLabel *list)
{
    const QFontMetrics metrics(list->font());
    const int room = list->contentsRect().width();
    return [metrics, room](const QString &name, const QVector<QStringList> &other_columns) {
        int used = CELL_GAP * (other_columns.size() + 1);
        for (const QStringList &column : other_columns) {
            int widest = 0;
            for (const QString &text : column)
                widest = std::max(widest, metrics.horizontalAdvance(text));
            used += widest;
        }
        const int least = metrics.horizontalAdvance(QStringLiteral("MMM…"));
        return metrics.elidedText(name, Qt::ElideRight, std::max(room - used, least));
    };
}

// Shows or hides `widget` only where that changes what is seen. A part that is merely
// not on screen yet (the dashboard not shown) comes on with the dashboard by itself;
// showing it explicitly now would polish it and lay it out at once, before it hangs
// in the window whose style sheet it takes, where all of that is done again.
void set_shown(QWidget *widget, bool shown)
{
    const bool hidden_on_purpose =
        widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->isHidden();
    if (shown == hidden_on_purpose)
        widget->setVisible(shown);
}

void show_lists(QLabel *top, QLabel *recent, const DashboardView &view)
{
    top->setText(view.top_holdings_html);
    top->setToolTip(view.top_holdings_tip);
    recent->setText(view.recent_activity_html);
    recent->setToolTip(view.recent_activity_tip);
}

// Calls `changed` each time the watched widget's width changes.
class WidthWatcher : public QObject
{
public:
    WidthWatcher(QWidget *watched, std::function<void()> changed)
        : QObject(watched), _changed(std::move(changed))
    {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            const auto *resize = static_cast<QResizeEvent *>(event);
            if (resize->size().width() != resize->oldSize().width())
                _changed();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> _changed;
};

} // namespace

DashboardWidget::DashboardWidget(SharedPortfolio *shared, QWidget *parent)
    : QWidget(parent), document(shared), portfolio_manager(&shared->store()),
      _last_view(std::make_unique<DashboardView>())
{
    _build();
}

DashboardWidget::DashboardWidget(PortfolioManager *portfolio_manager,
                                 std::shared_ptr<MarketDataClient> market,
                                 std::shared_ptr<Clock> clock, QWidget *parent)
    : QWidget(parent), document(nullptr), portfolio_manager(portfolio_manager),
      _last_view(std::make_unique<DashboardView>())
{
    _own_document = std::make_unique<SharedPortfolio>(portfolio_manager, std::move(market),
                                                      std::move(clock));
    document = _own_document.get();
    _build();
}

const QMap<QString, double> &DashboardWidget::current_prices() const
{
    return document->current_prices();
}

const PriceFreshness &DashboardWidget::prices_freshness() const
{
    return document->freshness();
}

ClosesByTicker DashboardWidget::price_history() const
{
    const PriceTable &table = document->history();
    ClosesByTicker out;
    const ClosesByTicker all = series_from_table(table, table.column_names());
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (!it.value().isEmpty())
            out.insert(it.key(), it.value());
    }
    return out;
}

void DashboardWidget::_build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(15);

    auto *header = new QHBoxLayout;
    header->addWidget(titled_label(QStringLiteral("Portfolio Dashboard"), 20));
    header->addStretch();
    lbl_prices_as_of = new QLabel;
    header->addWidget(lbl_prices_as_of);
    layout->addLayout(header);

    auto *cards = new QHBoxLayout;
    cards->setSpacing(15);
    card_value = _create_card(QStringLiteral("Current Value"), QStringLiteral("£0.00"),
                              QStringLiteral("#4ade80"));
    card_invested = _create_card(QStringLiteral("Total Invested"), QStringLiteral("£0.00"),
                                 QStringLiteral("#5470c6"));
    card_gain = _create_card(QStringLiteral("Total Gain"), QStringLiteral("£0.00 (0%)"),
                             QStringLiteral("#fac858"));
    card_realised = _create_card(QStringLiteral("Realised Gain"), QStringLiteral("£0.00"),
                                 QStringLiteral("#73c0de"));
    card_realised->setToolTip(QStringLiteral(
        "Sale proceeds less costs of selling less the pooled average cost (purchase fees "
        "included) of the units sold"));
    card_unrealised = _create_card(QStringLiteral("Unrealised Gain"), QStringLiteral("£0.00"),
                                   QStringLiteral("#9a60b4"));
    card_unrealised->setToolTip(QStringLiteral(
        "Current value of the units still held less their pooled average cost (purchase fees "
        "included)"));
    card_dividends = _create_card(QStringLiteral("Dividends"), QStringLiteral("£0.00"),
                                  QStringLiteral("#91cc75"));
    card_holdings = _create_card(QStringLiteral("Holdings"), QStringLiteral("0"),
                                 QStringLiteral("#ee6666"));
    for (QFrame *card : {card_value, card_invested, card_gain, card_realised, card_unrealised,
                         card_dividends, card_holdings})
        cards->addWidget(card);
    layout->addLayout(cards);

    auto *content = new QHBoxLayout;
    content->setSpacing(15);

    auto *chart_panel = new QFrame;
    chart_panel->setObjectName(QStringLiteral("dashboardPanel"));
    chart_panel->setStyleSheet(QString::fromLatin1(PANEL_STYLE));
    auto *chart_layout = new QVBoxLayout(chart_panel);
    chart_layout->setContentsMargins(15, 15, 15, 15);
    chart_layout->addWidget(section_title(QStringLiteral("Portfolio Value (Last 30 Days)")));
    mini_chart = new PlotCanvas;
    mini_chart->set_background_color(QColor(QStringLiteral("#2a2a2b")));
    mini_chart->setMinimumHeight(250);
    mini_chart->show_grid(true, true, 0.2);
    // Dated like the Compare chart; the labels show once there is a line to date.
    mini_chart->set_bottom_axis(QSharedPointer<TimeAxisItem>::create(QStringLiteral("bottom")));
    mini_chart->set_tick_labels_visible(PlotCanvas::Axis::Bottom, false);
    mini_chart->set_tick_label_color(PlotCanvas::Axis::Bottom, QColor(QStringLiteral("#a0a0a3")));
    mini_chart->set_tick_label_color(PlotCanvas::Axis::Left, QColor(QStringLiteral("#a0a0a3")));
    chart_layout->addWidget(mini_chart, 1);
    _chart_text = std::make_unique<CanvasTextItem>();
    content->addWidget(chart_panel, 2);

    auto *lists_panel = new QFrame;
    lists_panel->setObjectName(QStringLiteral("dashboardPanel"));
    lists_panel->setStyleSheet(QString::fromLatin1(PANEL_STYLE));
    auto *lists_layout = new QVBoxLayout(lists_panel);
    lists_layout->setContentsMargins(15, 15, 15, 15);
    lists_layout->addWidget(section_title(QStringLiteral("Top Holdings by Value")));
    top_holdings_list = list_label();
    lists_layout->addWidget(top_holdings_list);
    lists_layout->addSpacing(15);
    lists_layout->addWidget(section_title(QStringLiteral("Recent Transactions")));
    recent_activity_list = list_label();
    lists_layout->addWidget(recent_activity_list);
    lists_layout->addStretch();
    // Names are cut to the lists' width: the lists of the last refresh are fitted again
    // whenever it changes.
    new WidthWatcher(top_holdings_list, [this] {
        fit_lists(*_last_view, name_fit(top_holdings_list));
        show_lists(top_holdings_list, recent_activity_list, *_last_view);
    });
    content->addWidget(lists_panel, 1);
    layout->addLayout(content);

    empty_state = new EmptyState(QStringLiteral("No holdings yet. Add your first holding, or import "
                                                "your purchases from a CSV file, and the dashboard "
                                                "sums them up here."));
    btn_first_holding = empty_state->add_action(get_icon(QStringLiteral("add")),
                                                QStringLiteral("Add your first holding"));
    btn_first_import = empty_state->add_action(get_icon(QStringLiteral("import")),
                                               QStringLiteral("Import a CSV"));
    connect(btn_first_holding, &QPushButton::clicked, this, &DashboardWidget::add_holding_requested);
    connect(btn_first_import, &QPushButton::clicked, this, &DashboardWidget::import_requested);
    layout->addWidget(empty_state, 1, Qt::AlignCenter);
    _filled_parts = {card_value, card_invested, card_gain, card_realised, card_unrealised,
                     card_dividends, card_holdings, chart_panel, lists_panel};

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btn_refresh = new SteadyButton({QStringLiteral("↻ Refresh"), QStringLiteral("Refreshing..."),
                                    QStringLiteral("Refresh Dashboard")});
    connect(btn_refresh, &QPushButton::clicked, this, &DashboardWidget::_fetch_and_refresh);
    buttons->addWidget(btn_refresh);
    layout->addLayout(buttons);

    connect(document, &SharedPortfolio::store_changed, this, &DashboardWidget::refresh_data);
    connect(document, &SharedPortfolio::prices_changed, this, &DashboardWidget::refresh_data);
    refresh_data();
}

DashboardWidget::~DashboardWidget() = default;

QFrame *DashboardWidget::_create_card(const QString &title, const QString &value,
                                      const QString &color)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("dashboardCard"));
    card->setStyleSheet(QStringLiteral("QFrame#dashboardCard { background-color: #2a2a2b; border: 1px solid "
                                       "#404040; border-left: 4px solid %1; border-radius: 8px; }")
                            .arg(color));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(15, 12, 15, 12);
    layout->setSpacing(5);
    auto *title_label = new QLabel(title);
    title_label->setStyleSheet(QStringLiteral("color: #a0a0a3; font-size: 11px; border: none;"));
    layout->addWidget(title_label);
    auto *value_label = new QLabel(value);
    value_label->setStyleSheet(
        QStringLiteral("color: #e0e0e0; font-size: 18px; font-weight: bold; border: none;"));
    value_label->setObjectName(QStringLiteral("value_label"));
    layout->addWidget(value_label);
    return card;
}

void DashboardWidget::_update_card(QFrame *card, const QString &value, const QString &color)
{
    auto *label = card ? card->findChild<QLabel *>(QStringLiteral("value_label")) : nullptr;
    if (!label)
        return;
    label->setText(value);
    if (!color.isEmpty()) {
        label->setStyleSheet(
            QStringLiteral("color: %1; font-size: 18px; font-weight: bold; border: none;")
                .arg(color));
    }
}

QString DashboardWidget::_fmt(double value, int decimals, bool show_sign) const
{
    return portfolio_manager->format_currency(value, decimals, show_sign);
}

QString DashboardWidget::_sym() const { return portfolio_manager->currency_symbol(); }

void DashboardWidget::_fetch_and_refresh()
{
    _run_refresh(false);
}

void DashboardWidget::refresh_if_stale()
{
    _run_refresh(true);
}

void DashboardWidget::_run_refresh(bool only_if_stale)
{
    // The download waits in a local event loop, where a timer could ask again.
    if (document->is_refreshing() || portfolio_manager->get_all_tickers().isEmpty())
        return;
    if (only_if_stale && document->is_fresh())
        return;
    btn_refresh->setEnabled(false);
    btn_refresh->setText(QStringLiteral("Refreshing..."));
    QCoreApplication::processEvents();

    const QPointer<DashboardWidget> self(this);
    QPushButton *button = btn_refresh;
    const SharedPortfolio::Runner run = [button](std::function<RefreshResult()> work) {
        // Run at start-up and on showing the tab, not asked for: the window takes input
        // as usual meanwhile.
        return run_in_background<RefreshResult>(std::move(work),
                                                BackgroundHold{nullptr, button, false});
    };
    const SharedPortfolio::Report report = document->refresh(run);
    if (report.kind == SharedPortfolio::Report::Closing || !self)
        return;  // the program is closing
    if (report.kind == SharedPortfolio::Report::Failed)
        console_line(QStringLiteral("Dashboard refresh error: ") + report.error);
    else if (!report.save_error.isEmpty())
        console_line(QStringLiteral("Dashboard refresh: the refreshed units could not be saved: ")
                     + report.save_error);
    else if (!report.keep_error.isEmpty())
        console_line(QStringLiteral("Could not keep the latest prices: ") + report.keep_error);
    btn_refresh->setEnabled(true);
    btn_refresh->setText(QStringLiteral("Refresh Dashboard"));
}

void DashboardWidget::_show_prices_as_of()
{
    const PriceFreshness &freshness = prices_freshness();
    lbl_prices_as_of->setText(freshness.text());
    lbl_prices_as_of->setStyleSheet(QStringLiteral("color: %1;").arg(freshness.color()));
}

void DashboardWidget::refresh_data()
{
    _show_prices_as_of();
    // Until the lists have their first width, names go in whole: the first resize (when
    // the dashboard is first shown) fits them to the width the window gives, and a fit
    // that leaves the text as it is costs no second layout of the lists.
    const bool lists_sized = !top_holdings_list->testAttribute(Qt::WA_PendingResizeEvent);
    *_last_view = dashboard_view(*portfolio_manager, current_prices(),
                                 lists_sized ? name_fit(top_holdings_list) : NameFit());
    const DashboardView &view = *_last_view;
    _update_card(card_value, view.value.text, view.value.color);
    _update_card(card_invested, view.invested.text, view.invested.color);
    _update_card(card_gain, view.gain.text, view.gain.color);
    _update_card(card_realised, view.realised.text, view.realised.color);
    _update_card(card_unrealised, view.unrealised.text, view.unrealised.color);
    _update_card(card_dividends, view.dividends.text, view.dividends.color);
    _update_card(card_holdings, view.holdings.text, view.holdings.color);
    show_lists(top_holdings_list, recent_activity_list, view);
    const bool empty = portfolio_manager->holding_count() == 0;
    for (QWidget *part : _filled_parts)
        set_shown(part, !empty);
    set_shown(empty_state, empty);
    if (empty) {
        mini_chart->clear();
        mini_chart->replot_later();
        return;
    }
    _update_mini_chart();
}

void DashboardWidget::_show_chart_text(const QString &html, const QPointF &at,
                                       const QPointF &anchor)
{
    _chart_text->set_html(html);
    _chart_text->set_anchor(anchor);
    _chart_text->set_pos(at.x(), at.y());
    mini_chart->add_item(_chart_text.get(), true);
}

void DashboardWidget::_update_mini_chart()
{
    mini_chart->clear();
    mini_chart->set_tick_labels_visible(PlotCanvas::Axis::Bottom, false);
    const ClosesByTicker history = price_history();
    if (history.isEmpty()) {
        _show_chart_text(QStringLiteral("<span style=\"color: #a0a0a3;\">Click 'Refresh Dashboard' "
                                        "to load chart</span>"),
                         QPointF(0.0, 0.0), QPointF(0.5, 0.5));
        // An empty view would leave the hint wherever the last range put it.
        mini_chart->xAxis->setRange(-1.0, 1.0);
        mini_chart->yAxis->setRange(-1.0, 1.0);
        mini_chart->replot_later();
        return;
    }
    QVector<QDate> dates;
    const QVector<double> values = portfolio_manager->holding_count() > 0
                                       ? mini_chart_values(*portfolio_manager, history, &dates)
                                       : QVector<double>();
    if (values.isEmpty()) {
        mini_chart->replot_later();
        return;
    }
    // Each value at 00:00 UTC of its date, as the date axis reads it.
    QVector<double> x(values.size());
    for (int i = 0; i < x.size(); ++i)
        x[i] = double(QDateTime(dates.at(i), QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
    mini_chart->set_tick_labels_visible(PlotCanvas::Axis::Bottom, true);
    CanvasLine *line = mini_chart->add_line(x, values, QPen(QColor(QString::fromLatin1(GAIN_COLOR)), 2));
    const double fill_level = 0.99 * *std::min_element(values.cbegin(), values.cend());
    line->set_fill_level(fill_level, QColor(74, 222, 128, 50));
    mini_chart->set_value_labels(_sym(), QString());
    _show_chart_text(QStringLiteral("<span style=\"color: %1;\">%2</span>")
                         .arg(QString::fromLatin1(GAIN_COLOR),
                              format_money(_sym(), values.last(), 0, false).toHtmlEscaped()),
                     // above and left of the last point, clear of the line
                     QPointF(x.last(), values.last()), QPointF(1.0, 1.0));
    mini_chart->fit_view();
    // the fill reaches the bottom of the plot: no strip of background under it
    mini_chart->yAxis->setRangeLower(fill_level);
    mini_chart->keep_view_as_fitted();
}

} // namespace kelvora
