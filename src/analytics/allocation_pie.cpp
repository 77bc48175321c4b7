#include "analytics/allocation_pie.h"

#include <QLabel>
#include <QLegendMarker>
#include <QPen>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>

namespace kelvora {

using QtCharts::QChart;
using QtCharts::QChartView;
using QtCharts::QPieSeries;
using QtCharts::QPieSlice;

PieChartView::PieChartView(QSize preferred, const QString &background, QWidget *parent)
    : QStackedWidget(parent), _preferred(preferred), _background(background)
{
    _chart = new QChart;
    _chart->setAnimationOptions(QChart::NoAnimation);
    _chart->setBackgroundBrush(QColor(background));
    _chart->setBackgroundRoundness(0);
    _chart->setMargins(QMargins(6, 6, 6, 6));
    _chart->legend()->setVisible(false);

    _view = new QChartView(_chart, this);
    _view->setRenderHint(QPainter::Antialiasing);
    _view->setBackgroundBrush(QColor(background));
    _view->setFrameShape(QFrame::NoFrame);
    addWidget(_view);

    _message = new QLabel(this);
    _message->setAlignment(Qt::AlignCenter);
    addWidget(_message);
    setStyleSheet(QStringLiteral("background: %1;").arg(background));
}

void PieChartView::show_pie(const QVector<PieWedge> &wedges, const PieLook &look)
{
    _chart->removeAllSeries();
    _series = new QPieSeries;
    // Qt Charts measures angles clockwise from 12 o'clock; running the pie from 0 down
    // to -360 lays the wedges counter-clockwise from the top.
    _series->setPieStartAngle(0);
    _series->setPieEndAngle(-360);
    _series->setPieSize(0.8);

    QFont label_font = font();
    label_font.setPointSize(9);
    QList<QPieSlice *> slices;
    QStringList legend_labels;
    for (const PieWedge &w : wedges) {
        if (!(w.value >= 0.0))
            continue;
        auto *slice = new QPieSlice(w.inside_label, w.value);
        slice->setBrush(QColor(w.colour));
        slice->setPen(QPen(QColor(look.background), 1));
        slice->setLabelVisible(!w.inside_label.isEmpty());
        slice->setLabelPosition(QPieSlice::LabelInsideHorizontal);
        slice->setLabelColor(Qt::white);
        slice->setLabelFont(label_font);
        slices.push_back(slice);
        legend_labels.push_back(w.legend_label);
    }
    _series->append(slices);
    _chart->addSeries(_series);

    _chart->setBackgroundBrush(QColor(look.background));
    _view->setBackgroundBrush(QColor(look.background));
    _chart->setTitle(look.title);
    QFont title_font = font();
    title_font.setPointSize(12);
    title_font.setBold(true);
    _chart->setTitleFont(title_font);
    _chart->setTitleBrush(Qt::white);

    QtCharts::QLegend *legend = _chart->legend();
    legend->setVisible(look.legend);
    if (look.legend) {
        legend->setAlignment(Qt::AlignRight);
        legend->setBackgroundVisible(true);
        legend->setBrush(QColor(QStringLiteral("#2a2a2b")));
        legend->setPen(QColor(QStringLiteral("#404040")));
        legend->setLabelColor(Qt::white);
        legend->setFont(label_font);
        const QList<QtCharts::QLegendMarker *> markers = legend->markers(_series);
        for (int i = 0; i < markers.size() && i < legend_labels.size(); ++i)
            markers.at(i)->setLabel(legend_labels.at(i));
    }
    setCurrentWidget(_view);
}

void PieChartView::show_message(const QString &text, const QString &colour, int point_size)
{
    _chart->removeAllSeries();
    _series = nullptr;
    _message->setText(text);
    _message->setStyleSheet(QStringLiteral("color: %1; font-size: %2pt; background: %3;")
                                .arg(colour)
                                .arg(point_size)
                                .arg(_background));
    setCurrentWidget(_message);
}

bool PieChartView::showing_pie() const
{
    return currentWidget() == _view;
}

} // namespace kelvora
