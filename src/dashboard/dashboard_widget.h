#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

#include <memory>

#include "analytics/value_series.h"
#include "portfolio/model/kept_prices.h"

class QFrame;
class QLabel;
class QPushButton;

namespace kelvora {

class Clock;
class MarketDataClient;
class CanvasTextItem;
struct DashboardView;
class EmptyState;
class PlotCanvas;
class PortfolioManager;
class SharedPortfolio;

// The Dashboard tab: five summary cards, the portfolio's value over the last month,
// its five largest holdings and its five latest purchases. It reads the shared
// portfolio and never changes it; it shows no dialog. It redraws whenever the
// portfolio or its prices change: the figures that need no price (holdings,
// invested, dividends, the latest purchases) at once, whatever the network; those
// that need one read "—" until the first price comes.
//
// `_fetch_and_refresh` (the button) runs the shared portfolio's refresh in the
// background (the windows stay painted, input is held); `refresh_if_stale` (a visit
// of the tab) only when its snapshot is no longer fresh. A failed download goes as
// "Dashboard refresh error: <why>" to standard output and the dashboard keeps what
// it showed, marked as older prices. `refresh_data` only recomputes.
class DashboardWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DashboardWidget(SharedPortfolio *document, QWidget *parent = nullptr);
    // A dashboard with a shared portfolio of its own over `portfolio_manager`.
    DashboardWidget(PortfolioManager *portfolio_manager, std::shared_ptr<MarketDataClient> market,
                    std::shared_ptr<Clock> clock, QWidget *parent = nullptr);
    ~DashboardWidget() override;

    void refresh_if_stale();
    void refresh_data();
    // The shared portfolio's prices, their date, and its month of closes by ticker.
    const QMap<QString, double> &current_prices() const;
    const PriceFreshness &prices_freshness() const;
    ClosesByTicker price_history() const;

    SharedPortfolio *document;
    PortfolioManager *portfolio_manager;

    QFrame *card_value = nullptr;
    QFrame *card_invested = nullptr;
    QFrame *card_gain = nullptr;
    QFrame *card_realised = nullptr;
    QFrame *card_unrealised = nullptr;
    QFrame *card_dividends = nullptr;
    QFrame *card_holdings = nullptr;
    PlotCanvas *mini_chart = nullptr;
    QLabel *top_holdings_list = nullptr;
    QLabel *recent_activity_list = nullptr;
    QPushButton *btn_refresh = nullptr;
    QLabel *lbl_prices_as_of = nullptr;
    // In place of the cards, chart and lists while there is no holding: what to do
    // first, with its two ways to begin (each asks for the Portfolio tab's own action).
    EmptyState *empty_state = nullptr;
    QPushButton *btn_first_holding = nullptr;
    QPushButton *btn_first_import = nullptr;

Q_SIGNALS:
    void add_holding_requested();
    void import_requested();

private:
    void _fetch_and_refresh();
    QFrame *_create_card(const QString &title, const QString &value, const QString &color);
    static void _update_card(QFrame *card, const QString &value, const QString &color = QString());
    void _update_mini_chart();
    QString _fmt(double value, int decimals = 2, bool show_sign = false) const;
    QString _sym() const;

    void _build();
    void _run_refresh(bool only_if_stale);
    void _show_prices_as_of();
    void _show_chart_text(const QString &html, const QPointF &at, const QPointF &anchor);

    // The chart's one text: the hint before any download, else the last value. Kept
    // here across the chart's clearing; on the chart only when shown.
    std::unique_ptr<CanvasTextItem> _chart_text;
    std::unique_ptr<SharedPortfolio> _own_document;
    // What the last refresh_data showed; its lists are fitted again when their width changes.
    std::unique_ptr<DashboardView> _last_view;
    QList<QWidget *> _filled_parts;  // what the empty state stands in for
};

} // namespace kelvora
