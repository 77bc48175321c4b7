#include "chart/chart_types.h"

#include <QStringList>

namespace kelvora {

void SeriesMap::insert(const SeriesData &data)
{
    if (SeriesData *existing = find(data.name)) {
        *existing = data;
        return;
    }
    _items.append(data);
}

SeriesData *SeriesMap::find(const QString &name)
{
    for (SeriesData &item : _items) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

const SeriesData *SeriesMap::find(const QString &name) const
{
    return const_cast<SeriesMap *>(this)->find(name);
}

QStringList SeriesMap::names() const
{
    QStringList out;
    out.reserve(_items.size());
    for (const SeriesData &item : _items)
        out.append(item.name);
    return out;
}

} // namespace kelvora
