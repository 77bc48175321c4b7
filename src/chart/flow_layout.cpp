#include "chart/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace kelvora {

FlowLayout::FlowLayout(QWidget *parent, int margin, int spacing)
    : QLayout(parent), _spacing(spacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { _items.append(item); }

int FlowLayout::count() const { return _items.size(); }

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int FlowLayout::spacing() const { return _spacing >= 0 ? _spacing : 8; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const
{
    return _do_layout(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    _do_layout(rect, false);
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

namespace {

// Qt reports no minimum for a hidden widget; the layout still reserves room for it.
QSize minimum_of(QLayoutItem *item)
{
    const QWidget *widget = item->widget();
    if (!widget || !widget->isHidden())
        return item->minimumSize();
    return widget->minimumSizeHint().expandedTo(widget->minimumSize()).boundedTo(
        widget->maximumSize());
}

} // namespace

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : _items)
        size = size.expandedTo(minimum_of(item));
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::_do_layout(const QRect &rect, bool test_only) const
{
    int x = rect.x();
    int y = rect.y();
    int row_height = 0;
    const int s = spacing();
    for (QLayoutItem *item : _items) {
        // An item whose widget is hidden takes no place.
        if (QWidget *widget = item->widget(); widget && widget->isHidden())
            continue;
        const QSize hint = item->sizeHint();
        int next_x = x + hint.width() + s;
        if (next_x - s > rect.right() && row_height > 0) {
            x = rect.x();
            y = y + row_height + s;
            next_x = x + hint.width() + s;
            row_height = 0;
        }
        if (!test_only)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = next_x;
        row_height = std::max(row_height, hint.height());
    }
    return y + row_height - rect.y();
}

} // namespace kelvora
