#include <QTest>
#include <QWidget>

#include "chart/flow_layout.h"

using namespace kelvora;

namespace {

QWidget *chip(QWidget *parent, int width, int height = 26)
{
    auto *w = new QWidget(parent);
    w->setFixedSize(width, height);
    return w;
}

} // namespace

class TestFlowLayout : public QObject
{
    Q_OBJECT

private slots:
    void wraps_at_the_right_edge();
    void hidden_widget_takes_no_place();
    void wide_item_stays_on_an_empty_row();
    void item_access_out_of_range();
    void sizes_and_spacing();
};

void TestFlowLayout::wraps_at_the_right_edge()
{
    QWidget parent;
    auto *layout = new FlowLayout(&parent, 5, 8);
    QWidget *a = chip(&parent, 140);
    QWidget *b = chip(&parent, 140);
    QWidget *c = chip(&parent, 140);
    layout->addWidget(a);
    layout->addWidget(b);
    layout->addWidget(c);

    QCOMPARE(layout->heightForWidth(300), 60);
    layout->setGeometry(QRect(0, 0, 300, 100));
    QCOMPARE(a->geometry(), QRect(0, 0, 140, 26));
    QCOMPARE(b->geometry(), QRect(148, 0, 140, 26));
    QCOMPARE(c->geometry(), QRect(0, 34, 140, 26));

    // A row wraps once an item's end passes the last pixel of the rectangle.
    QCOMPARE(layout->heightForWidth(289), 60);
    QCOMPARE(layout->heightForWidth(288), 94);
    // Geometry starts at the rectangle's corner; margins do not move items.
    layout->setGeometry(QRect(10, 20, 300, 100));
    QCOMPARE(a->pos(), QPoint(10, 20));
}

void TestFlowLayout::hidden_widget_takes_no_place()
{
    QWidget parent;
    auto *layout = new FlowLayout(&parent, 5, 8);
    QWidget *a = chip(&parent, 140);
    QWidget *hidden = chip(&parent, 140);
    QWidget *c = chip(&parent, 140);
    hidden->hide();
    layout->addWidget(a);
    layout->addWidget(hidden);
    layout->addWidget(c);
    layout->setGeometry(QRect(0, 0, 300, 100));
    QCOMPARE(c->pos(), QPoint(148, 0));
    QCOMPARE(layout->heightForWidth(300), 26);
}

void TestFlowLayout::wide_item_stays_on_an_empty_row()
{
    QWidget parent;
    auto *layout = new FlowLayout(&parent);
    QWidget *wide = chip(&parent, 500, 30);
    QWidget *next = chip(&parent, 50, 10);
    layout->addWidget(wide);
    layout->addWidget(next);
    layout->setGeometry(QRect(0, 0, 300, 100));
    QCOMPARE(wide->geometry(), QRect(0, 0, 500, 30));
    QCOMPARE(next->pos(), QPoint(0, 38)); // default spacing 8
    QCOMPARE(layout->heightForWidth(300), 48);
}

void TestFlowLayout::item_access_out_of_range()
{
    QWidget parent;
    auto *layout = new FlowLayout(&parent);
    QWidget *a = chip(&parent, 10);
    layout->addWidget(a);
    QCOMPARE(layout->count(), 1);
    QVERIFY(layout->itemAt(-1) == nullptr);
    QVERIFY(layout->itemAt(1) == nullptr);
    QVERIFY(layout->takeAt(1) == nullptr);
    QLayoutItem *item = layout->takeAt(0);
    QVERIFY(item && item->widget() == a);
    delete item;
    QCOMPARE(layout->count(), 0);
    QCOMPARE(layout->heightForWidth(300), 0);
}

void TestFlowLayout::sizes_and_spacing()
{
    QWidget parent;
    auto *layout = new FlowLayout(&parent, 5, -1);
    QVERIFY(layout->hasHeightForWidth());
    QCOMPARE(layout->spacing(), 8);
    QWidget *tall = chip(&parent, 20, 40);
    QWidget *wide = chip(&parent, 90, 10);
    QWidget *hidden = chip(&parent, 30, 50);
    hidden->hide();
    layout->addWidget(tall);
    layout->addWidget(wide);
    layout->addWidget(hidden);
    // Largest minimum width and height separately, hidden items included, plus margins.
    QCOMPARE(layout->minimumSize(), QSize(100, 60));
    QCOMPARE(layout->sizeHint(), QSize(100, 60));
    QCOMPARE(FlowLayout(nullptr, 0, 0).spacing(), 0);
}

QTEST_MAIN(TestFlowLayout)
#include "test_flow_layout.moc"
