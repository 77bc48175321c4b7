// The Compare tab as a picture: the window with the scene scripts/screenshot renders (four
// metals beside the S&P 500 from the loopback fake service, here over five years), read
// back pixel by pixel: the date labels stand apart, and a hover leaves nothing behind once the pointer
// has gone.
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include "app/application.h"
#include "app/main_window.h"
#include "chart/modern_chart.h"
#include "chart/multi_series_tooltip.h"
#include "chart/plot_canvas.h"
#include "compare_scene.h"
#include "core/clock.h"
#include "fake_market_server.h"
#include "marketdata/yahoo_client.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"
#include "support/window_context.h"

using namespace kelvora;

namespace {

QImage picture(MainWindow &w)
{
    QApplication::processEvents();
    w.chart->plot_widget->replot(QCustomPlot::rpImmediateRefresh);
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Runs of columns of `area` holding text pixels, joined across gaps narrower than `join`
// (the gaps between the characters of one label).
QVector<QPair<int, int>> text_runs(const QImage &image, const QRect &area, int join)
{
    QVector<QPair<int, int>> runs;
    for (int x = area.left(); x <= area.right(); ++x) {
        bool text = false;
        for (int y = area.top(); y <= area.bottom() && !text; ++y)
            text = qGray(image.pixel(x, y)) > 110;
        if (!text)
            continue;
        if (!runs.isEmpty() && x - runs.last().second <= join)
            runs.last().second = x;
        else
            runs.push_back({x, x});
    }
    return runs;
}

int pixels_differing(const QImage &a, const QImage &b, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

} // namespace

class TestComparePicture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hover_leaves_no_trace_and_date_labels_stand_apart()
    {
        FakeMarketServer server;
        QVERIFY(server.start());
        test::TempHome home;
        auto prompts = std::make_shared<test::FakePrompts>();
        auto market =
            std::make_shared<YahooClient>(YahooClientOptions::with_base(server.base_url()));
        MainWindow w(test::window_context(home, prompts, QDate::currentDate(), market));
        w.post_init();
        w.resize(1400, 860);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QString error;
        QVERIFY2(plot_compare_scene(w, &error, QStringLiteral("5Y")), qPrintable(error));

        PlotCanvas *canvas = w.chart->plot_widget;
        const QRect plot_area(canvas->mapTo(&w, canvas->axisRect()->rect().topLeft()),
                              canvas->axisRect()->rect().size());
        const QImage before = picture(w);

        // The pointer over the middle of the plot: crosshair and read-out show.
        const QPoint middle = canvas->axisRect()->rect().center();
        QMouseEvent move(QEvent::MouseMove, middle, canvas->mapToGlobal(middle), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QVERIFY(w.chart->tooltip->is_visible());
        const QImage hovered = picture(w);
        QVERIFY2(pixels_differing(before, hovered, plot_area) > 2000,
                 "the hover draws nothing, so this test would prove nothing");

        // The pointer leaves: not one pixel of the hover stays in the picture.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(canvas, &leave);
        const QImage after = picture(w);
        QCOMPARE(pixels_differing(before, after, before.rect()), 0);

        // The date labels: each a run of text of one label's width, as many runs as labels.
        QCPAxis *axis = canvas->xAxis;
        const QVector<QString> labels = axis->tickVectorLabels();
        QVERIFY2(labels.size() >= 3, qPrintable(QString::number(labels.size())));
        const QFontMetrics metrics(axis->tickLabelFont());
        const QRect strip(plot_area.left() - metrics.horizontalAdvance(labels.first()),
                          plot_area.bottom() + 3,
                          plot_area.width() + 2 * metrics.horizontalAdvance(labels.first()),
                          metrics.height() + 2);
        const QVector<QPair<int, int>> runs = text_runs(after, strip, 6);
        if (qEnvironmentVariableIsSet("KELVORA_PICTURE_OUT"))
            after.save(qEnvironmentVariable("KELVORA_PICTURE_OUT"));
        // The canvas leaves out a label that would cross its own border.
        const QRect canvas_rect(canvas->mapTo(&w, QPoint(0, 0)), canvas->size());
        int drawn = 0;
        for (int i = 0; i < labels.size(); ++i) {
            const double centre = canvas->mapTo(&w, QPoint(0, 0)).x()
                                  + axis->coordToPixel(axis->tickVector().at(i));
            const double half = metrics.horizontalAdvance(labels.at(i)) / 2.0;
            drawn += centre - half >= canvas_rect.left() && centre + half <= canvas_rect.right();
        }
        QVERIFY(drawn >= 3);
        QCOMPARE(runs.size(), drawn);
        const int label_width = metrics.horizontalAdvance(QStringLiteral("0000-00-00"));
        for (int i = 0; i < runs.size(); ++i) {
            QVERIFY2(runs.at(i).second - runs.at(i).first <= label_width + 2,
                     qPrintable(labels.at(i)));
            if (i > 0)
                QVERIFY(runs.at(i).first - runs.at(i - 1).second > 12);
        }
        QCOMPARE(prompts->pending(), 0);
        w.close();
        server.stop();
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    apply_application_look(app);
    TestComparePicture test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_compare_picture.moc"
