#pragma once

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace kelvora {

// The list of a holding's purchases or dividends: an ordered list with the
// familiar Qt names (int sizes), which, unlike a Qt container, never shares its
// records with a copy. A record's address therefore holds until this list itself
// changes (an element added, removed or the list assigned), whatever copies of the
// holding are made meanwhile; a shared Qt list would move its records away from
// handed-out pointers on the first write after a copy.
template <typename T>
class RecordList
{
    using Items = std::vector<T>;

public:
    using value_type = T;
    using iterator = typename Items::iterator;
    using const_iterator = typename Items::const_iterator;

    RecordList() = default;
    RecordList(std::initializer_list<T> items) : _items(items) {}

    int size() const { return static_cast<int>(_items.size()); }
    int count() const { return size(); }
    bool isEmpty() const { return _items.empty(); }
    bool empty() const { return _items.empty(); }

    // 0 <= i < size(), as for a Qt list.
    T &operator[](int i) { return _items[static_cast<std::size_t>(i)]; }
    const T &operator[](int i) const { return _items[static_cast<std::size_t>(i)]; }
    const T &at(int i) const { return _items[static_cast<std::size_t>(i)]; }
    T &first() { return _items.front(); }
    const T &first() const { return _items.front(); }
    T &last() { return _items.back(); }
    const T &last() const { return _items.back(); }
    T &front() { return _items.front(); }
    const T &front() const { return _items.front(); }
    T &back() { return _items.back(); }
    const T &back() const { return _items.back(); }

    iterator begin() { return _items.begin(); }
    iterator end() { return _items.end(); }
    const_iterator begin() const { return _items.begin(); }
    const_iterator end() const { return _items.end(); }
    const_iterator cbegin() const { return _items.cbegin(); }
    const_iterator cend() const { return _items.cend(); }
    const_iterator constBegin() const { return _items.cbegin(); }
    const_iterator constEnd() const { return _items.cend(); }

    void append(const T &item) { _items.push_back(item); }
    void append(T &&item) { _items.push_back(std::move(item)); }
    void push_back(const T &item) { _items.push_back(item); }
    void push_back(T &&item) { _items.push_back(std::move(item)); }
    void reserve(int n) { _items.reserve(static_cast<std::size_t>(n)); }
    void removeAt(int i) { _items.erase(_items.begin() + i); }
    iterator erase(const_iterator at) { return _items.erase(at); }
    iterator erase(const_iterator from, const_iterator to) { return _items.erase(from, to); }
    void clear() { _items.clear(); }

    bool operator==(const RecordList &o) const { return _items == o._items; }
    bool operator!=(const RecordList &o) const { return _items != o._items; }

private:
    Items _items;
};

} // namespace kelvora
