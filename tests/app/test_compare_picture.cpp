// The Compare tab as a picture: the window rendered the way scripts/screenshot renders it
// (four metals beside the S&P 500 from the loopback fake service), read back pixel by
// pixel: the date labels stand apart, and a hover leaves nothing behind once the pointer
// has gone.
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <functional>

#include "app/application.h"
#include "app/main_window.h"
#include "chart/modern_chart.h"
#include "chart/multi_series_tooltip.h"
#include "chart/plot_canvas.h"
#include "core/clock.h"
#include "fake_market_server.h"
#include "marketdata/yahoo_client.h"
#include "support/fake_prompts.h"
#include "support/temp_home.h"
#include "support/window_context.h"

using namespace kelvora;

namespace {

bool tick(MainWindow &w, const QString &ticker)
{
    for (int i = 0; i < w.tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *category = w.tree->topLevelItem(i);
        for (int j = 0; j < category->childCount(); ++j) {
            QTreeWidgetItem *item = category->child(j);
            if (item->data(0, Qt::UserRole).toString() == ticker) {
                item->setCheckState(0, Qt::Checked);
                return true;
            }
        }
    }
    return false;
}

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
        w.tab_widget->setCurrentIndex(1);

        for (const char *ticker : {"GC=F", "SI=F", "HG=F", "PL=F"})
            QVERIFY2(tick(w, QString::fromLatin1(ticker)), ticker);
        QTRY_VERIFY_WITH_TIMEOUT(w.lbl_common->text().endsWith(QLatin1String("(auto)")), 20000);
        w.range_combo->setCurrentText(QStringLiteral("5Y"));
        w.benchmark_combo->setCurrentText(QStringLiteral("S&P 500 (^GSPC)"));
        w.on_plot();
        QTRY_VERIFY_WITH_TIMEOUT(!w.chart->series_data().empty() && w.btn_plot->isEnabled(),
                                 20000);
        QTest::qWait(300); // layouts and the legend settle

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
