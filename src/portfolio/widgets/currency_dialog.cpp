#include "portfolio/widgets/currency_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/app_context.h"
#include "core/prompts.h"
#include "portfolio/model/portfolio_manager.h"

namespace kelvora {

namespace {

const CurrencyInfo *find_currency(const QString &code)
{
    for (const CurrencyInfo &c : PortfolioManager::CURRENCIES) {
        if (code == QLatin1String(c.code))
            return &c;
    }
    return nullptr;
}

} // namespace

QString currency_preview_text(const QString &symbol)
{
    return QStringLiteral("Preview: ") + format_money(symbol, 1234.56, 2, false)
           + QStringLiteral(" | ") + format_money(symbol, 10000.0, 2, false)
           + QStringLiteral(" | ") + format_money(symbol, -50.0, 2, false);
}

QString currency_changed_text(const QString &code)
{
    const CurrencyInfo *c = find_currency(code);
    const CurrencyInfo &info = c ? *c : PortfolioManager::CURRENCIES[0];
    return QStringLiteral("Currency changed to %1 (%2)")
        .arg(QString::fromUtf8(info.name), QString::fromUtf8(info.symbol));
}

CurrencyDialog::CurrencyDialog(const QString &current_code, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Currency Settings"));
    resize(350, 200);
    auto *layout = new QVBoxLayout(this);

    auto *intro = new QLabel(QStringLiteral("Select your preferred currency for displaying values:"),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addSpacing(10);

    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Currency:"), this));
    currency_combo = new QComboBox(this);
    for (const CurrencyInfo &c : PortfolioManager::CURRENCIES) {
        currency_combo->addItem(QString::fromUtf8(c.symbol) + QStringLiteral(" - ")
                                    + QString::fromUtf8(c.name) + QStringLiteral(" (")
                                    + QLatin1String(c.code) + QLatin1Char(')'),
                                QString::fromLatin1(c.code));
    }
    const int current = currency_combo->findData(current_code);
    currency_combo->setCurrentIndex(current >= 0 ? current : 0);
    row->addWidget(currency_combo, 1);
    layout->addLayout(row);

    preview_label = new QLabel(this);
    preview_label->setStyleSheet(QStringLiteral("color: #a0a0a3; font-style: italic; padding: 10px;"));
    layout->addWidget(preview_label);
    layout->addStretch();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(currency_combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { _update_preview(); });
    _update_preview();
}

QString CurrencyDialog::get_currency() const
{
    return currency_combo->currentData().toString();
}

void CurrencyDialog::_update_preview()
{
    const CurrencyInfo *c = find_currency(get_currency());
    preview_label->setText(
        currency_preview_text(QString::fromUtf8(c ? c->symbol : PortfolioManager::CURRENCIES[0].symbol)));
}

} // namespace kelvora

namespace kelvora {

bool apply_currency_choice(QWidget *parent, Prompts &prompts, PortfolioManager &manager,
                           const QString &code, const std::function<void()> &refresh)
{
    if (code.isEmpty() || code == manager.currency)
        return false;
    if (!manager.set_currency(code)) {
        prompts.critical(parent, QStringLiteral("Save Failed"), save_failed_text(manager.save_error()));
        return false;
    }
    if (refresh)
        refresh();
    prompts.information(parent, QStringLiteral("Currency Updated"), currency_changed_text(code));
    return true;
}

void show_currency_settings(QWidget *parent, const AppContext &ctx, PortfolioManager &manager,
                            const std::function<void()> &refresh)
{
    CurrencyDialog dialog(manager.currency, parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    apply_currency_choice(parent, *ctx.prompts, manager, dialog.get_currency(), refresh);
}

} // namespace kelvora
