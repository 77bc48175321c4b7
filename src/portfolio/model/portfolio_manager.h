#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <functional>
#include <memory>

#include "portfolio/model/holding_map.h"
#include "portfolio/model/portfolio_records.h"

namespace kelvora {

class Clock;
class PortfolioJournal;

// One display currency: its code, the symbol put before money figures and its name
// (texts in UTF-8).
struct CurrencyInfo
{
    const char *code;
    const char *symbol;
    const char *name;
};

// Closing prices by ticker, then by date text "yyyy-MM-dd".
using PriceData = QMap<QString, QMap<QString, double>>;

// The one owner of the portfolio: the holdings, the display currency and the
// portfolio file that holds both. Every changing operation saves the whole file
// before it returns (outside a step or a batch, below), and a change whose save
// fails is undone, so memory always matches the disk; the file is read only by
// `load`, which the constructor runs.
//
// The file is replaced atomically (a temporary file beside it, flushed to disk,
// then renamed over it), so a failed or interrupted save leaves the previous file
// whole. After a load that failed on an existing file, the first save sets that
// file aside beside it (FILE.unreadable-yyyyMMdd-HHmmss) before writing, so the
// unreadable contents are never replaced unseen.
//
// Failures of load and save go as one line to standard output; the reason of a
// failed save is also kept for the window (save_error).
class PortfolioManager
{
public:
    static constexpr std::array<CurrencyInfo, 7> CURRENCIES{{
        {"GBP", "\u00a3", "British Pound"},
        {"USD", "$", "US Dollar"},
        {"EUR", "\u20ac", "Euro"},
        {"JPY", "\u00a5", "Japanese Yen"},
        {"CHF", "CHF ", "Swiss Franc"},
        {"CAD", "C$", "Canadian Dollar"},
        {"AUD", "A$", "Australian Dollar"},
    }};

    // Sets the path, starts empty in GBP and runs `load`. The clock dates the
    // name under which an unreadable file is set aside (default: the system clock).
    explicit PortfolioManager(QString file_path, std::shared_ptr<Clock> clock = {});
    ~PortfolioManager();
    PortfolioManager(const PortfolioManager &) = delete;
    PortfolioManager &operator=(const PortfolioManager &) = delete;

    QString file_path;
    HoldingMap holdings;
    QString currency = QStringLiteral("GBP");

    // ---- reading
    int holding_count() const { return holdings.size(); }
    // The symbol of `currency`; "£" for a code outside CURRENCIES.
    QString currency_symbol() const;
    // The symbol, then the signed value with `decimals` decimals, rounded from the
    // exact binary value (ties to even) and grouped in threes: "£1,234.50", "£-0.00".
    QString format_currency(double value, int decimals = 2, bool show_sign = false) const;
    double get_total_dividends() const;
    // Each distinct ticker once, in order of first appearance.
    QStringList get_all_tickers() const;
    QVector<PortfolioHolding *> get_holdings_by_ticker(const QString &ticker);
    QVector<const PortfolioHolding *> get_holdings_by_ticker(const QString &ticker) const;

    // ---- changing (each saves as stated)
    // A change is saved before it returns. When that save fails, the change is
    // undone in memory (the holdings and currency are as the file on disk has them),
    // the operation answers false or null, and `save_error` gives the reason.
    //
    // A new holding with one purchase at the end (units and price 0: not yet
    // known); saves. Null when the save failed (nothing added).
    PortfolioHolding *add_holding(const QString &ticker, const QString &name, const QString &broker,
                                  const QString &account_type, const QString &purchase_date,
                                  double amount, double fees, const QString &notes = QString(),
                                  double units = 0.0, double price_at_purchase = 0.0);
    // A new purchase at the end of the holding's list, saved; null without such a
    // holding or when the save failed. The pointer stays valid until that list next
    // changes.
    PortfolioTransaction *add_transaction(const QString &holding_id, const QString &purchase_date,
                                          double amount, double fees, double units = 0.0,
                                          double price_at_purchase = 0.0);
    // Saves only when the holding existed; false when it did not or the save failed
    // (the holding back in its place).
    bool delete_holding(const QString &holding_id);
    // Removes every purchase with that id, and the holding when it is left without
    // purchases. Saves whenever the holding exists; false when it does not or the
    // save failed.
    bool delete_transaction(const QString &holding_id, const QString &transaction_id);
    // Replaces date, amount, fees, units and price of the first purchase with that
    // id; saves only when it was found. False when not found or not saved.
    bool update_transaction(const QString &holding_id, const QString &transaction_id,
                            const QString &date, double amount, double fees, double units,
                            double price_at_purchase);
    // Replaces name, broker and account type; saves only when the holding exists.
    bool update_holding_details(const QString &holding_id, const QString &name,
                                const QString &broker, const QString &account_type);
    // A new dividend with a whole-UUID id, saved; null without such a holding or
    // when the save failed. The pointer stays valid until that list next changes.
    Dividend *add_dividend(const QString &holding_id, const QString &date, double amount,
                           const QString &notes = QString());
    // Removes every dividend with that id. Saves whenever the holding exists.
    bool delete_dividend(const QString &holding_id, const QString &dividend_id);
    // A new sale at the end of the holding's list, saved. Null without such a
    // holding, when the save failed (nothing added), or when the holding does not
    // hold the units on that date (and after it): then nothing changes and
    // `refusal` receives sale_refusal's reason, which names the units available.
    // The pointer stays valid until that list next changes.
    PortfolioSale *add_sale(const QString &holding_id, const QString &date, double units,
                            double amount, double fees, const QString &notes = QString(),
                            QString *refusal = nullptr);
    // Replaces date, units, amount, fees and notes of the sale with that id, under
    // the same check as add_sale (the sale's own units set aside); saves only when
    // it was found and not refused; false otherwise or when the save failed (the
    // sale as it was).
    bool update_sale(const QString &holding_id, const QString &sale_id, const QString &date,
                     double units, double amount, double fees, const QString &notes,
                     QString *refusal = nullptr);
    // Removes every sale with that id. Saves whenever the holding exists; false
    // when it does not or the save failed (the sales as they were).
    bool delete_sale(const QString &holding_id, const QString &sale_id);
    // The display currency (a code of CURRENCIES); saves. False when the save failed
    // (the currency as it was).
    bool set_currency(const QString &code);
    // For each holding whose ticker has prices: every purchase whose date has a price
    // above 0 gets units = (amount - fees) / price and that price, unless a figure
    // would not be sound (see set_units_from_price). Always saves; false when the
    // save failed (every purchase as it was).
    bool update_units_from_prices(const PriceData &price_data);

    // ---- the file
    // Reads the file: a missing file gives an empty portfolio in GBP; an unreadable
    // one too, with "Error loading portfolio: <reason>" on standard output. A
    // holding whose id an earlier one has is kept under a fresh id, with a line on
    // standard output (keep_repeated_holdings). A journal of an unfinished batch is
    // replayed, with a line naming how many of its changes were recovered and how
    // many could not be read and were dropped. Never writes. True unless the file
    // was unreadable.
    bool load();
    // Writes the file atomically; on failure prints "Error saving portfolio:
    // <reason>" and leaves the file and memory as they were. True when written.
    bool save();
    // The reason the last load could not read the file; empty when it could.
    const QString &load_error() const { return _load_error; }
    // Why the last save failed ("FILE: the system's reason"); empty after one that
    // succeeded.
    const QString &save_error() const { return _save_error; }

    // ---- many changes as one step (an import's rows)
    // From begin_step to end_step the changing operations change memory only (and
    // succeed); end_step saves the file once, so the step's changes are all on disk
    // or none is: when that save fails the holdings and currency are put back as
    // they were at begin_step and end_step is false (save_error says why).
    // abandon_step puts them back without saving. Nothing of a step reaches the disk
    // before end_step, so a program stopped inside one leaves the file as it was.
    // Within a step, purchases are added through the store only (new purchase ids
    // are checked against a set kept for the step).
    void begin_step();
    bool end_step();
    void abandon_step();
    bool in_step() const { return _step != nullptr; }

    // ---- a long run of changes (an import)
    // From begin_batch to end_batch each changing operation still puts its change on
    // disk before it returns, but by appending it to the journal beside the file
    // (FILE.journal, synced to the disk within milliseconds, see PortfolioJournal)
    // rather than rewriting the whole file; `save` rewrites
    // the file and starts the journal afresh; end_batch saves and removes the
    // journal. `load` replays a journal written against the file as it stands (a
    // batch the program did not finish), so every change a batch saved survives.
    // begin_batch is false, and changes are saved as usual, when no journal can be
    // written. A change that can be neither journaled nor saved is undone and
    // answered false as outside a batch; end_batch is false when its save failed
    // (the journal then stays for the next load).
    bool begin_batch();
    bool end_batch();
    bool in_batch() const;
    // Puts purchases changed in place (holding id, purchase id) on disk at once:
    // journaled together in a batch, otherwise the whole file is saved. False when
    // that failed (the caller then undoes its changes; see save_error).
    bool save_purchases(const QVector<QPair<QString, QString>> &changed);

private:
    std::shared_ptr<Clock> _clock;
    QString _load_error;
    QString _unreadable_file;  // the file (canonical path) load could not read, not yet set aside

    QString _save_error;

    std::unique_ptr<PortfolioJournal> _journal;  // open while a batch runs
    struct Step;
    std::unique_ptr<Step> _step;  // while a step runs

    bool _set_aside_unreadable();
    // Puts one change on disk: journaled in a batch, otherwise the whole file;
    // nothing within a step. False when it could not be put on disk.
    bool _saved_holding(const PortfolioHolding &holding);
    bool _saved_purchase(const QString &holding_id, const PortfolioTransaction &purchase);
    bool _saved_removal(const QString &holding_id);
    bool _journal_or_save(const std::function<bool(QString *)> &append);
    QString _fresh_transaction_id(const PortfolioHolding &holding);
};

// The text of the "Save Failed" box for a change whose save failed and was undone.
QString save_failed_text(const QString &reason);

// The money text of `format_currency` for a given symbol.
QString format_money(const QString &symbol, double value, int decimals, bool show_sign);

} // namespace kelvora
