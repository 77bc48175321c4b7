#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <memory>

#include "portfolio/transfer/portfolio_transfer_actions.h"

class QWidget;

namespace kelvora {

struct AppContext;
class LookupProgress;
class PortfolioManager;
class Prompts;

// The Portfolio tab's file actions in a window, a thin layer over the operations of
// portfolio_transfer_actions.h: each asks for the file through `ctx`'s prompts (a
// file dialog starting in the home directory), runs the operation on the path chosen
// and shows its report's messages as message boxes, in order; a dialog cancelled
// does nothing (an empty report). The questions the operations ask are question
// boxes. `after_change` is what the tab does once the portfolio changed (refill its
// table and refresh its prices): after the import's boxes, before the restore's
// "Restore Complete".
TransferReport export_portfolio_csv(QWidget *parent, const AppContext &ctx,
                                    const PortfolioManager &manager,
                                    const QMap<QString, double> &current_prices);
TransferReport export_transactions_csv(QWidget *parent, const AppContext &ctx,
                                       const PortfolioManager &manager);
// `seams` as window_import_seams gives them.
TransferReport import_portfolio_csv(QWidget *parent, const AppContext &ctx,
                                    PortfolioManager &manager, const InstrumentList &instruments,
                                    const std::function<void()> &after_change,
                                    const ImportSeams &seams, const ImportOptions &options = {});
TransferReport backup_portfolio(QWidget *parent, const AppContext &ctx,
                                const PortfolioManager &manager);
TransferReport restore_portfolio(QWidget *parent, const AppContext &ctx, PortfolioManager &manager,
                                 const std::function<void()> &after_change);

// A report's messages as information, warning and critical boxes, in order.
void show_transfer_report(QWidget *parent, Prompts &prompts, const TransferReport &report);
// The operations' questions as question boxes of `ctx`'s prompts.
TransferAsk window_ask(QWidget *parent, const AppContext &ctx);

// The look-up progress of a window: `title` ("Fetching prices for N
// transactions..." when empty), a Cancel button, one step per look-up; shown
// non-modal, the input held for it while a download runs.
std::unique_ptr<LookupProgress> make_lookup_progress_dialog(QWidget *parent, int count,
                                                           const QString &title = QString());

// The import's steps in a window: what `given` leaves empty is the window's own, the
// preview an ImportPreviewDialog (a BrokerPreviewDialog for a broker's file, its
// symbol corrections remembered under `ctx`'s folder), the progress
// make_lookup_progress_dialog and the questions window_ask.
ImportSeams window_import_seams(QWidget *parent, const AppContext &ctx, ImportSeams given = {});

} // namespace kelvora
