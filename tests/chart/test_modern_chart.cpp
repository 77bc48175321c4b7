#include <algorithm>
#include <QApplication>
#include <QDateTime>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "chart/flow_layout.h"
#include "chart/legend_item.h"
#include "chart/modern_chart.h"
#include "chart/multi_series_tooltip.h"
#include "chart/plot_canvas.h"
#include "chart/time_axis_item.h"
#include "support/fake_prompts.h"

#include <ctime>
#include <limits>

using namespace kelvora;
using Kind = test::FakePrompts::Kind;

namespace {

const double DAY = 86400.0;
const double MARCH_15_2024 = 1710460800.0; // 2024-03-15 00:00 UTC

SeriesInput series(const QString &name, std::optional<double> pct, double base = 100.0)
{
    SeriesInput s;
    s.name = name;
    s.pct_change = pct;
    for (int i = 0; i < 5; ++i) {
        s.x << MARCH_15_2024 + (i - 2) * DAY;
        s.y << base + i;
    }
    return s;
}

QStringList chip_names(const ModernChart &chart)
{
    QStringList names;
    for (int i = 0; i < chart.legend_layout->count(); ++i)
        names << static_cast<LegendItem *>(chart.legend_layout->itemAt(i)->widget())->name;
    return names;
}

QPointF pixel_of(const ModernChart &chart, double x, double y)
{
    return QPointF(chart.plot_widget->xAxis->coordToPixel(x),
                   chart.plot_widget->yAxis->coordToPixel(y));
}

bool is_uniform(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

} // namespace

class TestModernChart : public QObject
{
    Q_OBJECT

    std::shared_ptr<test::FakePrompts> prompts;
    std::unique_ptr<ModernChart> chart;

private slots:
    void init();
    void cleanup();

    void order_colours_and_pens();
    void portfolio_benchmark_is_white_and_with_the_portfolio();
    void reset_zoom_fits_only_visible_lines();
    void show_all_series();
    void clear_keeps_titles_and_mode();
    void crosshair_and_readout_follow_the_pointer();
    void dates_are_utc_west_of_utc();
    void export_writes_a_1920_pixel_png_data();
    void export_writes_a_1920_pixel_png();
    void export_cancelled();
    void export_failure_is_reported();
    void context_menu_entries();
    void legend_area_fits_its_chips();
};

void TestModernChart::init()
{
    prompts = std::make_shared<test::FakePrompts>();
    chart = std::make_unique<ModernChart>(prompts);
    chart->resize(900, 600);
    chart->show();
    QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
}

void TestModernChart::cleanup()
{
    chart.reset();
    QCOMPARE(prompts->pending(), 0);
}

void TestModernChart::order_colours_and_pens()
{
    SeriesInput bench = series("Index", 1.0);
    bench.is_benchmark = true;
    chart->plot_series({series("Five", 5.0), series("MinusTwo", -2.0), series("Twelve", 12.0),
                        series("None", std::nullopt), bench});

    const QStringList order{"Twelve", "Five", "MinusTwo", "None", "Index"};
    QCOMPARE(chart->series_data().names(), order);
    QCOMPARE(chip_names(*chart), order);
    const QStringList colours{"#5470c6", "#91cc75", "#fac858", "#ee6666", "#888888"};
    const QList<CanvasLine *> lines = chart->plot_widget->lines();
    QCOMPARE(lines.size(), 5);
    for (int i = 0; i < order.size(); ++i) {
        const SeriesData &data = chart->series_data().at(i);
        QCOMPARE(data.color, colours.at(i));
        QCOMPARE(data.plot_item, lines.at(i)); // drawing order
        QCOMPARE(data.plot_item->pen().color(), QColor(colours.at(i)));
        QCOMPARE(data.plot_item->pen().widthF(), 2.0);
        QCOMPARE(data.plot_item->pen().style(), i == 4 ? Qt::DashLine : Qt::SolidLine);
        QCOMPARE(data.plot_item->name(), order.at(i));
        QCOMPARE(chart->legend_items().value(order.at(i))->color, colours.at(i));
    }
    QCOMPARE(chart->mode(), QString("relative"));
}

void TestModernChart::portfolio_benchmark_is_white_and_with_the_portfolio()
{
    SeriesInput both = series("Both", 1.0);
    both.is_portfolio = true;
    both.is_benchmark = true;
    SeriesInput bench = series("Index", 99.0);
    bench.is_benchmark = true;
    chart->plot_series({bench, both, series("A", 3.0)}, "absolute");
    QCOMPARE(chart->series_data().names(), QStringList({"A", "Both", "Index"}));
    const SeriesData *data = chart->series_data().find("Both");
    QCOMPARE(data->color, QString("#ffffff"));
    QCOMPARE(data->plot_item->pen().widthF(), 3.0);
    QCOMPARE(data->plot_item->pen().style(), Qt::SolidLine);
    QCOMPARE(chart->series_data().find("A")->color, QString("#5470c6"));
    QCOMPARE(chart->mode(), QString("absolute"));
}

void TestModernChart::reset_zoom_fits_only_visible_lines()
{
    chart->plot_series({series("Low", 1.0, 0.0), series("High", 2.0, 1000.0)});
    chart->add_horizontal_line(-5000.0);
    QVERIFY(chart->plot_widget->yAxis->range().contains(1004.0));
    QVERIFY(!chart->plot_widget->yAxis->range().contains(-5000.0));

    chart->_toggle_series("High");
    QVERIFY(!chart->series_data().find("High")->visible);
    QVERIFY(!chart->series_data().find("High")->plot_item->visible());
    QVERIFY(!chart->legend_items().value("High")->is_visible());
    // Hiding does not move the view by itself.
    QVERIFY(chart->plot_widget->yAxis->range().contains(1004.0));

    chart->reset_zoom();
    const QCPRange y = chart->plot_widget->yAxis->range();
    QVERIFY2(y.lower > -1.0 && y.upper < 5.0 && y.contains(0.0) && y.contains(4.0),
             qPrintable(QString("%1..%2").arg(y.lower).arg(y.upper)));
    const QCPRange x = chart->plot_widget->xAxis->range();
    QVERIFY(x.contains(MARCH_15_2024 - 2 * DAY) && x.contains(MARCH_15_2024 + 2 * DAY));

    chart->_toggle_series("No such series");
    chart->_toggle_series("High");
    QVERIFY(chart->series_data().find("High")->plot_item->visible());
    QCOMPARE(chart->plot_widget->yAxis->range(), y);
}

void TestModernChart::show_all_series()
{
    chart->plot_series({series("A", 1.0), series("B", 2.0), series("C", 3.0)});
    chart->_show_all_series();
    for (const SeriesData &s : chart->series_data())
        QVERIFY(s.visible);
    chart->_toggle_series("A");
    chart->_toggle_series("C");
    chart->_show_all_series();
    for (const SeriesData &s : chart->series_data()) {
        QVERIFY(s.visible);
        QVERIFY(s.plot_item->visible());
        QVERIFY(chart->legend_items().value(s.name)->is_visible());
    }
}

void TestModernChart::clear_keeps_titles_and_mode()
{
    chart->set_title("Prices");
    chart->set_labels("Date", "Value");
    chart->plot_series({series("A", 1.0), series("B", 2.0)}, "absolute");
    chart->add_horizontal_line(100.0);
    QVERIFY(chart->reference_line());
    QCOMPARE(chart->plot_widget->title(), QString("Prices"));
    QPointer<LegendItem> chip = chart->legend_items().value("A");

    chart->clear();
    QVERIFY(chart->series_data().empty());
    QVERIFY(chart->legend_items().isEmpty());
    QVERIFY(!chart->reference_line());
    QCOMPARE(chart->legend_layout->count(), 0);
    QVERIFY(chart->plot_widget->lines().isEmpty());
    QCOMPARE(chart->plot_widget->title(), QString("Prices"));
    QCOMPARE(chart->plot_widget->axis_label(PlotCanvas::Axis::Bottom), QString("Date"));
    QCOMPARE(chart->plot_widget->axis_label(PlotCanvas::Axis::Left), QString("Value"));
    QCOMPARE(chart->mode(), QString("absolute"));
    QVERIFY(chip); // deleted only once the event loop runs
    QTRY_VERIFY(!chip);

    chart->set_title("");
    QCOMPARE(chart->plot_widget->title(), QString());
}

void TestModernChart::crosshair_and_readout_follow_the_pointer()
{
    chart->plot_series({series("A", 1.0)});
    chart->plot_widget->replot();
    chart->clear();
    chart->plot_widget->replot();
    const QPointF inside = pixel_of(*chart, MARCH_15_2024, 102.0);
    chart->_on_mouse_moved(inside);
    QVERIFY(qAbs(chart->vLine->value() - MARCH_15_2024) < DAY / 10);
    QVERIFY(qAbs(chart->hLine->value() - 102.0) < 0.1);
    QVERIFY(!chart->tooltip->is_visible());

    chart->plot_series({series("A", 1.0)});
    chart->plot_widget->replot();
    chart->_on_mouse_moved(pixel_of(*chart, MARCH_15_2024 + 0.4 * DAY, 102.0));
    QVERIFY(chart->tooltip->is_visible());
    QVERIFY(chart->tooltip->plain_text().contains("A: 102.00"));
    QCOMPARE(chart->tooltip->current_anchor(), QPointF(0, 1));

    // Every series hidden: the read-out holds only the date.
    chart->_toggle_series("A");
    chart->_on_mouse_moved(pixel_of(*chart, MARCH_15_2024, 102.0));
    QVERIFY(chart->tooltip->is_visible());
    QCOMPARE(chart->tooltip->plain_text(), QString("2024-03-15"));

    chart->_on_mouse_moved(QPointF(-50.0, -50.0));
    QVERIFY(!chart->tooltip->is_visible());
}

void TestModernChart::dates_are_utc_west_of_utc()
{
    // main() puts this process in New York time.
    QVERIFY(QDateTime::fromSecsSinceEpoch(qint64(MARCH_15_2024)).offsetFromUtc() < 0);
    TimeAxisItem axis("bottom");
    QCOMPARE(axis.initial_label(), QString("Date"));
    QCOMPARE(axis.tickStrings({MARCH_15_2024}, 1.0, DAY), QStringList({"2024-03-15"}));

    chart->plot_series({series("A", 1.0)});
    chart->plot_widget->replot();
    QCOMPARE(chart->plot_widget->xAxis->label(), QString("Date"));
    const QVector<QString> labels = chart->plot_widget->xAxis->tickVectorLabels();
    QVERIFY(!labels.isEmpty());
    const QRegularExpression date_form("^\\d{4}-\\d{2}-\\d{2}$");
    for (const QString &label : labels)
        QVERIFY2(date_form.match(label).hasMatch(), qPrintable(label));

    chart->_on_mouse_moved(pixel_of(*chart, MARCH_15_2024, 101.0));
    QVERIFY(chart->tooltip->plain_text().startsWith("2024-03-15"));
}

void TestModernChart::export_writes_a_1920_pixel_png_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "chart" << "chart.png";
    QTest::newRow("upper-case extension") << "chart.PNG" << "chart.PNG";
    QTest::newRow("other extension") << "chart.jpg" << "chart.jpg.png";
}

void TestModernChart::export_writes_a_1920_pixel_png()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QTemporaryDir dir;
    chart->set_title("Prices");
    chart->plot_series({series("A", 1.0), series("B", 2.0, 80.0)});
    prompts->expect_file(Kind::SaveFile, dir.filePath(chosen));
    prompts->expect(Kind::Information);

    const QString path = chart->export_png(dir.path());
    QCOMPARE(path, dir.filePath(written));
    QCOMPARE(prompts->records().at(0).title, QString("Export Chart"));
    QCOMPARE(prompts->records().at(0).dir, dir.path());
    QCOMPARE(prompts->records().at(0).filter, QString("PNG Files (*.png);;All Files (*)"));
    QCOMPARE(prompts->last().title, QString("Exported"));
    QCOMPARE(prompts->last().text, "Chart saved to:\n" + path);

    QImage image;
    QVERIFY(image.load(path, "png"));
    QCOMPARE(image.width(), 1920);
    const QSize shown = chart->plot_widget->size();
    QVERIFY(qAbs(image.height() - 1920 * shown.height() / shown.width()) <= 1);
    QVERIFY(!is_uniform(image));
}

void TestModernChart::export_cancelled()
{
    chart->plot_series({series("A", 1.0)});
    prompts->expect_file(Kind::SaveFile, QString());
    QCOMPARE(chart->export_png(), QString());
    QCOMPARE(prompts->records().size(), 1);
}

void TestModernChart::export_failure_is_reported()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing/folder/chart.png");
    chart->plot_series({series("A", 1.0)});
    prompts->expect_file(Kind::SaveFile, path);
    prompts->expect(Kind::Critical);
    QCOMPARE(chart->export_png(), path);
    QCOMPARE(prompts->last().title, QString("Export Failed"));
    QVERIFY(prompts->last().text.startsWith("Could not export chart:\n"));
    QVERIFY(prompts->last().text.size() > QString("Could not export chart:\n").size());
}

void TestModernChart::context_menu_entries()
{
    std::unique_ptr<QMenu> menu(chart->_build_context_menu());
    QStringList entries;
    for (QAction *action : menu->actions())
        entries << (action->isSeparator() ? QString("-") : action->text());
    QCOMPARE(entries, QStringList({"Export as PNG...", "Reset Zoom", "-", "Show All Series"}));
    QVERIFY(menu->styleSheet().contains("#2f2f30"));

    chart->plot_series({series("A", 1.0), series("B", 2.0)});
    chart->_toggle_series("B");
    menu->actions().at(3)->trigger();
    QVERIFY(chart->series_data().find("B")->visible);
}

int main(int argc, char **argv)
{
    // Dates must come out the same west of UTC, where local midnight is the previous day.
    qputenv("TZ", "America/New_York");
    tzset();
    QApplication app(argc, argv);
    TestModernChart test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_modern_chart.moc"

void TestModernChart::legend_area_fits_its_chips()
{
    // one row of chips: the area keeps its least height
    chart->plot_series({series("A", 1.0)}, "relative");
    QTRY_COMPARE(chart->legend_scroll->height(), 40);

    // enough chips for several rows: every row shows, up to 120 pixels, then it scrolls
    QVector<SeriesInput> many;
    for (int i = 0; i < 8; ++i)
        many << series(QStringLiteral("Instrument number %1").arg(i), i);
    chart->plot_series(many, "relative");
    const auto rows_height = [this] {
        const QMargins m = chart->legend_layout->contentsMargins();
        return chart->legend_layout->heightForWidth(chart->legend_scroll->viewport()->width())
               + m.top() + m.bottom();
    };
    QTRY_VERIFY(rows_height() > 40);
    QTRY_COMPARE(chart->legend_scroll->height(),
                 std::clamp(rows_height() + 2 * chart->legend_scroll->frameWidth(), 40, 120));

    chart->clear();
    QTRY_COMPARE(chart->legend_scroll->height(), 40);
}
