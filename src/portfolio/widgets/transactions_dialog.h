#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

#include "core/app_context.h"
#include "portfolio/widgets/portfolio_dialogs.h"

class QLabel;
class QTableWidget;

namespace kelvora {

class PortfolioManager;
struct PortfolioHolding;
struct PortfolioTransaction;

// The purchases and sales of one holding, oldest first (a day's purchases before its
// sales; column "Type" says which), with its totals; tops up, sells, edits and
// deletes them through the manager (which saves each change at once). Deleting
// every purchase deletes the holding: the dialog then says so and closes, and from
// that moment reads the holding no more, only asks the manager about its id.
// `was_changed` tells the caller, however the dialog was closed, whether anything
// changed.
class TransactionsDialog : public QDialog
{
    Q_OBJECT
public:
    TransactionsDialog(PortfolioHolding &holding, PortfolioManager &manager,
                       const AppContext &context, QWidget *parent = nullptr);

    bool was_changed() const { return _changed; }

    QTableWidget *table = nullptr;
    QLabel *summary_label = nullptr;

private:
    void _populate_table();
    void _update_summary();
    void _add_transaction();
    void _add_sale();
    void _edit_transaction();
    void _delete_transaction();

    // The top-up and purchase editors, run modally; nothing when cancelled.
    std::optional<TransactionResult> _run_add_dialog(const PortfolioHolding &holding);
    std::optional<TransactionResult> _run_edit_dialog(const PortfolioTransaction &purchase,
                                                      const PortfolioHolding &holding);
    // The sale editor (SaleDialog), new (`sale` null) or correcting one.
    std::optional<SaleResult> _run_sale_dialog(const PortfolioHolding &holding,
                                               const PortfolioSale *sale);
    // The holding while the manager still has it; null once it was deleted.
    PortfolioHolding *_holding() const;
    // The rows with a selected cell, in table order.
    QList<int> _selected_rows() const;
    void _edit_sale(const QString &sale_id);
    // Says why the store refused a sale; true when it was recorded.
    bool _sale_recorded(bool recorded, const QString &refusal);

    PortfolioManager &_manager;
    // "Save Failed" with the store's reason.
    void _save_failed();
    AppContext _ctx;
    QString _holding_id;
    QString _symbol;
    bool _changed = false;
};

} // namespace kelvora
