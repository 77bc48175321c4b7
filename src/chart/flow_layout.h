#pragma once

#include <QLayout>
#include <QList>

namespace kelvora {

// Places items left to right at their size hints and wraps them into further rows.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent = nullptr, int margin = 0, int spacing = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    int spacing() const;

private:
    // Lays the items out in `rect` (moving them unless test_only); returns the height used.
    int _do_layout(const QRect &rect, bool test_only) const;

    QList<QLayoutItem *> _items;
    int _spacing;
};

} // namespace kelvora
