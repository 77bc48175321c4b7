#include "dashboard/dashboard_widget.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kelvora {

DashboardWidget::DashboardWidget(PortfolioManager *manager, QWidget *parent)
    : QWidget(parent), manager(manager)
{
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Dashboard placeholder"), this);
    label->setObjectName(QStringLiteral("dashboardPlaceholder"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

void DashboardWidget::_fetch_and_refresh()
{
    ++refresh_count;
}

} // namespace kelvora
