#pragma once

#include <QHash>
#include <QStringList>

#include <memory>
#include <vector>

#include "portfolio/model/portfolio_records.h"

namespace kelvora {

// The holdings of a portfolio: an ordered map from holding id to holding, in
// insertion order. Each holding keeps its address while it is in the map (also
// when others are added or removed, or its content is replaced under the same id),
// so views may hold references to it. The key is the holding's `id` when it was
// inserted; change a holding's id only by removing it and inserting it again.
class HoldingMap
{
    using Slots = std::vector<std::unique_ptr<PortfolioHolding>>;

public:
    template <typename T, typename It>
    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = PortfolioHolding;
        using difference_type = std::ptrdiff_t;
        using pointer = T *;
        using reference = T &;

        explicit Iterator(It it) : _it(it) {}
        T &operator*() const { return **_it; }
        T *operator->() const { return _it->get(); }
        Iterator &operator++()
        {
            ++_it;
            return *this;
        }
        bool operator==(const Iterator &o) const { return _it == o._it; }
        bool operator!=(const Iterator &o) const { return _it != o._it; }

    private:
        It _it;
    };
    using iterator = Iterator<PortfolioHolding, Slots::const_iterator>;
    using const_iterator = Iterator<const PortfolioHolding, Slots::const_iterator>;

    HoldingMap() = default;
    HoldingMap(const HoldingMap &other);  // a deep copy
    HoldingMap &operator=(const HoldingMap &other);
    HoldingMap(HoldingMap &&) noexcept = default;
    HoldingMap &operator=(HoldingMap &&) noexcept = default;

    iterator begin() { return iterator(_slots.cbegin()); }
    iterator end() { return iterator(_slots.cend()); }
    const_iterator begin() const { return const_iterator(_slots.cbegin()); }
    const_iterator end() const { return const_iterator(_slots.cend()); }

    int size() const { return static_cast<int>(_slots.size()); }
    bool isEmpty() const { return _slots.empty(); }
    bool contains(const QString &id) const { return _index.contains(id); }
    // The holding at a position in map order (0 <= index < size()).
    PortfolioHolding &at(int index) { return *_slots[static_cast<std::size_t>(index)]; }
    const PortfolioHolding &at(int index) const { return *_slots[static_cast<std::size_t>(index)]; }
    // The holding with this id, or null.
    PortfolioHolding *find(const QString &id);
    const PortfolioHolding *find(const QString &id) const;
    QStringList ids() const;

    // Stores the holding under its id: at the end when the id is new, otherwise in
    // place of the content held under that id (same position and address).
    PortfolioHolding &insert(PortfolioHolding holding);
    // True when a holding with this id was there.
    bool remove(const QString &id);

    // A holding taken out of the map with its place, so that it can be put back.
    struct Taken
    {
        std::unique_ptr<PortfolioHolding> holding;  // null: there was none
        std::size_t position = 0;
    };
    // Removes the holding with this id and hands it over with its position.
    Taken take(const QString &id);
    // Puts a taken holding back at its position, at the same address, provided no
    // holding of the map has its id meanwhile (otherwise nothing happens).
    void put_back(Taken taken);
    void clear();

    bool operator==(const HoldingMap &other) const;
    bool operator!=(const HoldingMap &other) const { return !(*this == other); }

private:
    Slots _slots;
    QHash<QString, PortfolioHolding *> _index;
};

// Stores holdings read from a file (the portfolio file, a backup) at the end of
// the map, in order, never merging two of them: ids clash (8 hexadecimal digits,
// hand edits, other programs), and a holding whose id is already in the map, held
// before or stored earlier from the same list, is kept under a fresh 8-digit id
// that no holding has. Returns one line for the console per holding given a new id.
QStringList keep_repeated_holdings(HoldingMap &map, std::vector<PortfolioHolding> holdings);

// A new 8-digit id (see new_short_id) that no holding of the map has.
QString unused_holding_id(const HoldingMap &map);

} // namespace kelvora
