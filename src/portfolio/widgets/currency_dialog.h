#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;

namespace kelvora {

// Chooses the display currency among the store's CURRENCIES. Opens on the current
// code (on GBP for a code outside the table) and previews three amounts in the
// selected currency's symbol. Changes nothing itself: the caller reads
// `get_currency` after an accepted run.
class CurrencyDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CurrencyDialog(const QString &current_code, QWidget *parent = nullptr);

    QString get_currency() const;

    QComboBox *currency_combo = nullptr;
    QLabel *preview_label = nullptr;

private:
    void _update_preview();
};

// The line "Preview: S1,234.56 | S10,000.00 | S-50.00" for a currency symbol.
QString currency_preview_text(const QString &symbol);
// "Currency changed to NAME (SYMBOL)" for a code of CURRENCIES.
QString currency_changed_text(const QString &code);

} // namespace kelvora

namespace kelvora {

struct AppContext;
class PortfolioManager;
class Prompts;

// Applies a chosen code: when it differs from the store's, sets it, saves, runs
// `refresh` (the Portfolio tab and the Dashboard) and says so in "Currency
// Updated". True when the currency changed.
bool apply_currency_choice(QWidget *parent, Prompts &prompts, PortfolioManager &manager,
                           const QString &code, const std::function<void()> &refresh);

// The Settings menu's "Currency…": runs CurrencyDialog on the store's currency and
// applies an accepted choice.
void show_currency_settings(QWidget *parent, const AppContext &ctx, PortfolioManager &manager,
                            const std::function<void()> &refresh);

} // namespace kelvora
