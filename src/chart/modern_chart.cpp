#include "chart/modern_chart.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kelvora {

ModernChart::ModernChart(std::shared_ptr<Prompts> prompts, QWidget *parent)
    : QWidget(parent), _prompts(std::move(prompts))
{
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Chart placeholder"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

} // namespace kelvora
