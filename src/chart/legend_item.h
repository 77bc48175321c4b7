#pragma once

#include <QFrame>
#include <QString>

#include <cmath>
#include <limits>

class QLabel;

namespace kelvora {

// One clickable legend chip: a colour swatch and the series name with its change.
class LegendItem : public QFrame
{
    Q_OBJECT
public:
    LegendItem(const QString &name, const QString &color,
               double pct_change = std::numeric_limits<double>::quiet_NaN(), bool visible = true,
               bool is_portfolio = false, bool is_benchmark = false, QWidget *parent = nullptr);

    void set_visible(bool visible);
    bool is_visible() const { return _visible; }

    const QString name;
    const QString color;
    const double pct_change;
    const bool is_portfolio;
    const bool is_benchmark;
    QLabel *color_indicator = nullptr;
    QLabel *label = nullptr;

signals:
    void clicked(const QString &name);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void _update_style();
    bool _visible;
};

} // namespace kelvora
