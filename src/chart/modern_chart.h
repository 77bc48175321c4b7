#pragma once

#include <QWidget>

#include <memory>

namespace kelvora {

class Prompts;

// Placeholder for the Compare chart.
class ModernChart : public QWidget
{
    Q_OBJECT
public:
    explicit ModernChart(std::shared_ptr<Prompts> prompts, QWidget *parent = nullptr);

    void clear() {}

private:
    std::shared_ptr<Prompts> _prompts;
};

} // namespace kelvora
