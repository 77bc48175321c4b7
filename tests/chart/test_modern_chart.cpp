#include <algorithm>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "chart/flow_layout.h"
#include "chart/legend_item.h"
#include "chart/modern_chart.h"
#include "chart/multi_series_tooltip.h"
#include "chart/plot_canvas.h"
#include "chart/time_axis_item.h"
#include "support/fake_prompts.h"
#include "support/file_size_limit.h"
#include "support/widget_driver.h"

#include <cerrno>
#include <cmath>
#include <cstring>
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

// The pointer moved to `pos`, in pixels of the chart's canvas.
void move_pointer(const ModernChart &chart, const QPointF &pos)
{
    QMouseEvent move(QEvent::MouseMove, pos, chart.plot_widget->mapToGlobal(pos.toPoint()),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chart.plot_widget, &move);
}

void pointer_leaves(const ModernChart &chart)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(chart.plot_widget, &leave);
}

// A left click on the legend chip of the series `name`.
bool click_chip(const ModernChart &chart, const QString &name)
{
    LegendItem *chip = chart.legend_items().value(name);
    if (!chip)
        return false;
    QTest::mouseClick(chip, Qt::LeftButton);
    return true;
}

// A right click on the canvas opens the chart's menu; `act` reads and answers it. True
// when the menu was shown.
bool with_chart_menu(const ModernChart &chart, const std::function<void(QMenu &)> &act)
{
    return test::with_popup_menu(
        [&chart] {
            QTest::mouseClick(chart.plot_widget, Qt::RightButton, Qt::NoModifier,
                              chart.plot_widget->rect().center());
        },
        act);
}

bool choose_from_menu(const ModernChart &chart, const QString &entry)
{
    return with_chart_menu(chart, [&entry](QMenu &menu) { test::choose_entry(menu, entry); });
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
    void hover_marks_each_series_at_the_date();
    void dates_are_utc_west_of_utc();
    void export_writes_a_1920_pixel_png_data();
    void export_writes_a_1920_pixel_png();
    void export_cancelled();
    void export_failure_is_reported();
    void export_on_a_full_disk_keeps_the_old_file();
    void context_menu_entries();
    void legend_area_fits_its_chips();
    void readout_shows_the_date_of_its_values();
    void overlay_goes_when_the_pointer_leaves_or_a_menu_opens();
    void export_is_the_same_after_a_hover();
    void readout_box_stays_inside_the_plot_data();
    void readout_box_stays_inside_the_plot();
    void date_labels_are_calendar_days_apart_data();
    void date_labels_are_calendar_days_apart();
    void empty_chart_has_no_date_labels();
    void menu_export_starts_in_the_last_used_folder();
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
    // each instrument in its own colour (see test_chart_logic), the benchmark grey
    const QStringList colours{"#ea7ccc", "#48b8d0", "#3ba272", "#fc8452", "#888888"};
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
    QCOMPARE(chart->series_data().find("A")->color, QString("#fac858"));
    QCOMPARE(chart->mode(), QString("absolute"));
}

void TestModernChart::reset_zoom_fits_only_visible_lines()
{
    chart->plot_series({series("Low", 1.0, 0.0), series("High", 2.0, 1000.0)});
    chart->add_horizontal_line(-5000.0);
    QVERIFY(chart->plot_widget->yAxis->range().contains(1004.0));
    QVERIFY(!chart->plot_widget->yAxis->range().contains(-5000.0));

    QVERIFY(click_chip(*chart, "High"));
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

    QVERIFY(click_chip(*chart, "High"));
    QVERIFY(chart->series_data().find("High")->plot_item->visible());
    QCOMPARE(chart->plot_widget->yAxis->range(), y);
}

void TestModernChart::show_all_series()
{
    chart->plot_series({series("A", 1.0), series("B", 2.0), series("C", 3.0)});
    QVERIFY(choose_from_menu(*chart, "Show All Series"));
    for (const SeriesData &s : chart->series_data())
        QVERIFY(s.visible);
    QVERIFY(click_chip(*chart, "A"));
    QVERIFY(click_chip(*chart, "C"));
    QVERIFY(!chart->series_data().find("A")->visible && !chart->series_data().find("C")->visible);
    QVERIFY(choose_from_menu(*chart, "Show All Series"));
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
    // a click reaching the chip meanwhile names a series no longer drawn: ignored
    QSignalSpy clicks(chip.data(), &LegendItem::clicked);
    QTest::mouseClick(chip, Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
    QVERIFY(chart->series_data().empty());
    QVERIFY(chart->plot_widget->lines().isEmpty());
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
    move_pointer(*chart, inside);
    // nothing plotted: no crosshair follows the pointer over the empty grid
    QVERIFY(!chart->vLine->is_visible() && !chart->hLine->is_visible());
    QVERIFY(!chart->tooltip->is_visible());

    chart->plot_series({series("A", 1.0)});
    chart->plot_widget->replot();
    move_pointer(*chart, pixel_of(*chart, MARCH_15_2024 + 0.4 * DAY, 102.0));
    QVERIFY(chart->vLine->is_visible());
    QVERIFY(qAbs(chart->hLine->value() - 102.0) < 0.1);
    QVERIFY(chart->tooltip->is_visible());
    QVERIFY(chart->tooltip->plain_text().contains("A:\t102.00"));
    QCOMPARE(chart->tooltip->current_anchor(), QPointF(0, 1));
    // A dot in the series' colour on its line at the read-out's date.
    QCOMPARE(chart->markers.size(), size_t(1));
    QVERIFY(chart->markers.at(0)->is_visible());
    QCOMPARE(chart->markers.at(0)->point(), QPointF(MARCH_15_2024, 102.0));
    QCOMPARE(chart->markers.at(0)->color(), QColor(chart->series_data().find("A")->color));

    // Every series hidden: the read-out holds only the date.
    QVERIFY(click_chip(*chart, "A"));
    move_pointer(*chart, pixel_of(*chart, MARCH_15_2024, 102.0));
    QVERIFY(chart->tooltip->is_visible());
    QCOMPARE(chart->tooltip->plain_text(), QString("2024-03-15"));
    QVERIFY(!chart->markers.at(0)->is_visible());

    move_pointer(*chart, QPointF(-50.0, -50.0));
    QVERIFY(!chart->tooltip->is_visible());
}

// One dot per series listed, each on its own sample and in its own colour, drawn on the
// plot; none once the pointer leaves, and none kept through a clear.
void TestModernChart::hover_marks_each_series_at_the_date()
{
    SeriesInput late = series("Late", 1.0, 200.0);
    late.x.remove(0, 3);  // from March 16 on
    late.y.remove(0, 3);
    chart->plot_series({series("A", 1.0), series("B", 2.0, 150.0), late});
    chart->plot_widget->replot();
    move_pointer(*chart, pixel_of(*chart, MARCH_15_2024 + 0.1 * DAY, 120.0));
    QMap<QString, QPointF> at;
    int shown = 0;
    for (const auto &marker : chart->markers) {
        if (!marker->is_visible())
            continue;
        ++shown;
        for (const char *name : {"A", "B", "Late"}) {
            if (marker->color() == QColor(chart->series_data().find(name)->color))
                at.insert(name, marker->point());
        }
    }
    QCOMPARE(shown, 2);  // Late has no sample yet
    QCOMPARE(at.value("A"), QPointF(MARCH_15_2024, 102.0));
    QCOMPARE(at.value("B"), QPointF(MARCH_15_2024, 152.0));
    QVERIFY(!at.contains("Late"));
    // The dot is drawn in the series' colour around its sample, off the thin line too.
    const QImage image = chart->plot_widget->grab().toImage();
    const QPoint b = pixel_of(*chart, MARCH_15_2024, 152.0).toPoint() + QPoint(0, -3);
    QCOMPARE(image.pixelColor(b), QColor(chart->series_data().find("B")->color));

    pointer_leaves(*chart);
    for (const auto &marker : chart->markers)
        QVERIFY(!marker->is_visible());
    move_pointer(*chart, pixel_of(*chart, MARCH_15_2024 + 1.0 * DAY, 120.0));
    chart->clear();
    for (const auto &marker : chart->markers)
        QVERIFY(!marker->is_visible());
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

    move_pointer(*chart, pixel_of(*chart, MARCH_15_2024, 101.0));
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

// A full disk, played by a file-size limit: the picture already there stays byte
// for byte, and the box says why.
void TestModernChart::export_on_a_full_disk_keeps_the_old_file()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("chart.png");
    const QByteArray old_picture("an older picture");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(old_picture) == old_picture.size());
    }
    chart->plot_series({series("A", 1.0)});
    prompts->expect_file(Kind::SaveFile, path);
    prompts->expect(Kind::Critical);
    {
        test::FileSizeLimit full(100);
        QCOMPARE(chart->export_png(), path);
    }
    QCOMPARE(prompts->last().title, QString("Export Failed"));
    QCOMPARE(prompts->last().text,
             "Could not export chart:\n" + QString::fromLocal8Bit(std::strerror(EFBIG)));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old_picture);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList("chart.png"));
}

void TestModernChart::context_menu_entries()
{
    QStringList entries;
    QString style;
    QVERIFY(with_chart_menu(*chart, [&](QMenu &menu) {
        entries = test::menu_entries(menu);
        style = menu.styleSheet();
    }));
    QCOMPARE(entries, QStringList({"Export as PNG...", "Reset Zoom", "-", "Show All Series"}));
    QVERIFY(style.contains("#2f2f30"));

    chart->plot_series({series("A", 1.0), series("B", 2.0)});
    QVERIFY(click_chip(*chart, "B"));
    QVERIFY(!chart->series_data().find("B")->visible);
    QVERIFY(choose_from_menu(*chart, "Show All Series"));
    QVERIFY(chart->series_data().find("B")->visible);
}

void TestModernChart::readout_shows_the_date_of_its_values()
{
    chart->plot_series({series("A", 1.0)});
    chart->plot_widget->xAxis->setRange(MARCH_15_2024 - 4 * DAY, MARCH_15_2024 + 4 * DAY);
    chart->plot_widget->replot();

    // 0.7 of a day after the 15th the nearest bar is the 16th's: its date goes with its value.
    move_pointer(*chart, pixel_of(*chart, MARCH_15_2024 + 0.7 * DAY, 102.0));
    QCOMPARE(chart->tooltip->plain_text(), QString("2024-03-16\n● A:\t103.00\t(+3.0%)"));
    QCOMPARE(chart->vLine->value(), MARCH_15_2024 + DAY);

    // Before the first and after the last bar there are no values to show.
    move_pointer(*chart, pixel_of(*chart, MARCH_15_2024 - 3 * DAY, 102.0));
    QCOMPARE(chart->tooltip->plain_text(), QString("2024-03-12"));
    move_pointer(*chart, pixel_of(*chart, MARCH_15_2024 + 3 * DAY, 102.0));
    QCOMPARE(chart->tooltip->plain_text(), QString("2024-03-18"));
}

void TestModernChart::overlay_goes_when_the_pointer_leaves_or_a_menu_opens()
{
    chart->plot_series({series("A", 1.0)});
    chart->plot_widget->replot();
    const auto shown = [this] {
        return chart->tooltip->is_visible() || chart->vLine->is_visible()
               || chart->hLine->is_visible();
    };
    QVERIFY(!shown());
    move_pointer(*chart, pixel_of(*chart, MARCH_15_2024, 102.0));
    QVERIFY(chart->tooltip->is_visible() && chart->vLine->is_visible()
            && chart->hLine->is_visible());

    pointer_leaves(*chart);
    QVERIFY(!shown());

    move_pointer(*chart, pixel_of(*chart, MARCH_15_2024, 102.0));
    QVERIFY(shown());
    bool hidden_under_menu = false;
    QVERIFY(with_chart_menu(*chart, [&](QMenu &) { hidden_under_menu = !shown(); }));
    QVERIFY(hidden_under_menu);
}

void TestModernChart::export_is_the_same_after_a_hover()
{
    chart->plot_series({series("A", 1.0), series("B", 2.0, 80.0)});
    chart->plot_widget->replot();
    const QImage before = chart->plot_widget->render_image(1920);
    move_pointer(*chart, pixel_of(*chart, MARCH_15_2024, 100.0));
    QVERIFY(chart->tooltip->is_visible());
    QCOMPARE(chart->plot_widget->render_image(1920), before);
    // the fallback, the canvas as shown, leaves the overlay out as well
    QTemporaryDir dir;
    QString error;
    QVERIFY(chart->plot_widget->grab_png(dir.filePath("a.png"), &error));
    pointer_leaves(*chart);
    QVERIFY(!chart->tooltip->is_visible());
    QVERIFY(chart->plot_widget->grab_png(dir.filePath("b.png"), &error));
    QCOMPARE(QImage(dir.filePath("a.png")), QImage(dir.filePath("b.png")));
    // and the read-out comes back at the next movement
    move_pointer(*chart, pixel_of(*chart, MARCH_15_2024, 100.0));
    QVERIFY(chart->tooltip->is_visible());
}

void TestModernChart::readout_box_stays_inside_the_plot_data()
{
    QTest::addColumn<double>("rel_x");
    QTest::addColumn<double>("rel_y");
    QTest::newRow("top left") << 0.02 << 0.98;
    QTest::newRow("top right") << 0.98 << 0.98;
    QTest::newRow("bottom left") << 0.02 << 0.02;
    QTest::newRow("bottom right") << 0.98 << 0.02;
    QTest::newRow("middle") << 0.5 << 0.5;
}

void TestModernChart::readout_box_stays_inside_the_plot()
{
    QFETCH(double, rel_x);
    QFETCH(double, rel_y);
    QVector<SeriesInput> many;
    for (int i = 0; i < 14; ++i)
        many << series(QStringLiteral("Instrument with a long name %1").arg(i), i, 100 + i);
    chart->plot_series(many);
    chart->plot_widget->replot();
    const QRectF area = chart->plot_widget->axisRect()->rect();
    const QPointF at(area.left() + rel_x * area.width(), area.bottom() - rel_y * area.height());
    move_pointer(*chart, at);
    chart->plot_widget->replot();
    const QRectF box = chart->tooltip->box();
    QVERIFY(box.height() > area.height() / 3); // a box that cannot sit above or below freely
    QVERIFY2(area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box),
             qPrintable(QString("box %1,%2 %3x%4 area %5,%6 %7x%8")
                            .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())
                            .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())));
}

void TestModernChart::date_labels_are_calendar_days_apart_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("width");
    QTest::newRow("3 days") << 3 << 900;
    QTest::newRow("1 month") << 31 << 900;
    QTest::newRow("1 year") << 365 << 900;
    QTest::newRow("5 years, narrow") << 5 * 365 << 500;
    QTest::newRow("5 years") << 5 * 365 << 900;
    QTest::newRow("30 years") << 30 * 365 << 900;
    QTest::newRow("30 years, wide") << 30 * 365 << 1900;
}

void TestModernChart::date_labels_are_calendar_days_apart()
{
    QFETCH(int, days);
    QFETCH(int, width);
    chart->resize(width, 600);
    SeriesInput s;
    s.name = "A";
    for (int i = 0; i <= days; ++i) {
        s.x << MARCH_15_2024 - (days - i) * DAY;
        s.y << 100.0 + i % 7;
    }
    chart->plot_series({s});
    chart->plot_widget->replot();
    chart->plot_widget->replot();

    QCPAxis *axis = chart->plot_widget->xAxis;
    QVERIFY(axis->tickLabels());
    const QVector<double> ticks = axis->tickVector();
    const QVector<QString> labels = axis->tickVectorLabels();
    QVERIFY2(ticks.size() >= 2, qPrintable(QString::number(ticks.size())));
    const QFontMetricsF metrics(axis->tickLabelFont());
    for (int i = 0; i < ticks.size(); ++i) {
        QVERIFY(axis->range().contains(ticks.at(i)));
        QCOMPARE(std::fmod(ticks.at(i), DAY), 0.0); // midnight UTC
        if (i == 0)
            continue;
        QVERIFY(labels.at(i) != labels.at(i - 1));
        const double gap = axis->coordToPixel(ticks.at(i)) - axis->coordToPixel(ticks.at(i - 1));
        const double room = (metrics.horizontalAdvance(labels.at(i))
                             + metrics.horizontalAdvance(labels.at(i - 1))) / 2;
        QVERIFY2(gap > room + 4, qPrintable(QString("%1 and %2: %3 px apart, %4 needed")
                                                .arg(labels.at(i - 1), labels.at(i))
                                                .arg(gap).arg(room)));
    }
    // whole units: the same day of the month on every tick beyond a month's step; yearly
    // ticks read as the year alone
    if (days > 62) {
        const bool yearly = labels.first().size() == 4;
        for (const QString &label : labels)
            QVERIFY2(yearly ? (label.size() == 4 && label.toInt() > 1900) : label.endsWith("-01"),
                     qPrintable(label));
    }
    if (days > 3 * 366)
        QVERIFY2(labels.first().size() == 4, qPrintable(labels.first()));
}

void TestModernChart::empty_chart_has_no_date_labels()
{
    chart->plot_widget->replot();
    const auto shows_1970 = [this] {
        QCPAxis *axis = chart->plot_widget->xAxis;
        return axis->tickLabels() && axis->tickVectorLabels().contains("1970-01-01");
    };
    QVERIFY(!shows_1970());
    chart->plot_series({series("A", 1.0)});
    chart->plot_widget->replot();
    QVERIFY(chart->plot_widget->xAxis->tickLabels());
    chart->clear();
    chart->plot_widget->xAxis->setRange(0, 5);
    chart->plot_widget->replot();
    QVERIFY(!shows_1970());
}

void TestModernChart::menu_export_starts_in_the_last_used_folder()
{
    QTemporaryDir dir;
    chart->plot_series({series("A", 1.0)});

    prompts->expect_file(Kind::SaveFile, QString());
    QVERIFY(choose_from_menu(*chart, "Export as PNG..."));
    QCOMPARE(prompts->last().dir, QDir::homePath()); // home at first

    prompts->expect_file(Kind::SaveFile, dir.filePath("chart.png"));
    prompts->expect(Kind::Information);
    QCOMPARE(chart->export_png(dir.path()), dir.filePath("chart.png"));

    prompts->expect_file(Kind::SaveFile, QString());
    QVERIFY(choose_from_menu(*chart, "Export as PNG..."));
    QCOMPARE(prompts->records().last().dir, dir.path());

    // An owner that keeps the folder gets the menu's request instead.
    int requests = 0;
    connect(chart.get(), &ModernChart::export_requested, this, [&] { ++requests; });
    const int asked = prompts->records().size();
    QVERIFY(choose_from_menu(*chart, "Export as PNG..."));
    QCOMPARE(requests, 1);
    QCOMPARE(prompts->records().size(), asked);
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
