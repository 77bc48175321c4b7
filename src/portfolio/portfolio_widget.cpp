#include "portfolio/portfolio_widget.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kelvora {

PortfolioWidget::PortfolioWidget(PortfolioManager *manager, InstrumentList instruments,
                                 QWidget *parent)
    : QWidget(parent), manager(manager), available_instruments(std::move(instruments))
{
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Portfolio tab placeholder"), this);
    label->setObjectName(QStringLiteral("portfolioPlaceholder"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

void PortfolioWidget::set_available_instruments(const InstrumentList &instruments)
{
    available_instruments = instruments;
}

void PortfolioWidget::_refresh_prices()
{
    ++refresh_count;
}

} // namespace kelvora
