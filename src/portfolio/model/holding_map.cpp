#include "portfolio/model/holding_map.h"

#include <algorithm>

namespace kelvora {

HoldingMap::HoldingMap(const HoldingMap &other)
{
    *this = other;
}

HoldingMap &HoldingMap::operator=(const HoldingMap &other)
{
    if (this == &other)
        return *this;
    clear();
    _slots.reserve(other._slots.size());
    for (const auto &slot : other._slots)
        insert(*slot);
    return *this;
}

PortfolioHolding *HoldingMap::find(const QString &id)
{
    return _index.value(id, nullptr);
}

const PortfolioHolding *HoldingMap::find(const QString &id) const
{
    return _index.value(id, nullptr);
}

QStringList HoldingMap::ids() const
{
    QStringList out;
    out.reserve(size());
    for (const auto &slot : _slots)
        out.append(slot->id);
    return out;
}

PortfolioHolding &HoldingMap::insert(PortfolioHolding holding)
{
    if (PortfolioHolding *existing = find(holding.id)) {
        *existing = std::move(holding);
        return *existing;
    }
    _slots.push_back(std::make_unique<PortfolioHolding>(std::move(holding)));
    PortfolioHolding *added = _slots.back().get();
    _index.insert(added->id, added);
    return *added;
}

bool HoldingMap::remove(const QString &id)
{
    PortfolioHolding *target = find(id);
    if (!target)
        return false;
    _index.remove(id);
    _slots.erase(std::find_if(_slots.begin(), _slots.end(),
                              [target](const auto &slot) { return slot.get() == target; }));
    return true;
}

HoldingMap::Taken HoldingMap::take(const QString &id)
{
    Taken out;
    PortfolioHolding *target = find(id);
    if (!target)
        return out;
    const auto slot = std::find_if(_slots.begin(), _slots.end(),
                                   [target](const auto &s) { return s.get() == target; });
    out.position = static_cast<std::size_t>(slot - _slots.begin());
    out.holding = std::move(*slot);
    _slots.erase(slot);
    _index.remove(id);
    return out;
}

void HoldingMap::put_back(Taken taken)
{
    if (!taken.holding || contains(taken.holding->id))
        return;
    PortfolioHolding *h = taken.holding.get();
    const std::size_t at = std::min(taken.position, _slots.size());
    _slots.insert(_slots.begin() + static_cast<std::ptrdiff_t>(at), std::move(taken.holding));
    _index.insert(h->id, h);
}

void HoldingMap::clear()
{
    _index.clear();
    _slots.clear();
}

bool HoldingMap::operator==(const HoldingMap &other) const
{
    return std::equal(_slots.begin(), _slots.end(), other._slots.begin(), other._slots.end(),
                      [](const auto &a, const auto &b) { return *a == *b; });
}

QString unused_holding_id(const HoldingMap &map)
{
    QString id = new_short_id();
    while (map.contains(id))
        id = new_short_id();
    return id;
}

QStringList keep_repeated_holdings(HoldingMap &map, std::vector<PortfolioHolding> holdings)
{
    QStringList lines;
    for (PortfolioHolding &h : holdings) {
        if (map.contains(h.id)) {
            const QString fresh = unused_holding_id(map);
            lines.append(QStringLiteral("Holding %1 (%2) repeats the id %3 of an earlier holding; "
                                        "both are kept, this one under the new id %4")
                             .arg(h.ticker, h.name, h.id, fresh));
            h.id = fresh;
        }
        map.insert(std::move(h));
    }
    return lines;
}

} // namespace kelvora
