#pragma once

#include <QString>

namespace kelvora {

// Placeholder store: holds no holdings until the portfolio model arrives.
class PortfolioManager
{
public:
    explicit PortfolioManager(const QString &file_path) : file_path(file_path) {}
    int holding_count() const { return 0; }

    QString file_path;
};

} // namespace kelvora
