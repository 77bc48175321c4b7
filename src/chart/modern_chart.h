#pragma once

#include "chart/chart_types.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QMenu;
class QScrollArea;

namespace kelvora {

class CanvasInfiniteLine;
class CanvasPointMarker;
class FlowLayout;
class LegendItem;
class MultiSeriesToolTip;
class PlotCanvas;
class Prompts;

// The interactive multi-series time chart: a canvas with a date axis, crosshair and read-out,
// over a wrapping legend of clickable chips.
class ModernChart : public QWidget
{
    Q_OBJECT
public:
    explicit ModernChart(std::shared_ptr<Prompts> prompts, QWidget *parent = nullptr);
    ~ModernChart() override;

    // Replaces everything drawn with `series_list`, ordered by performance and coloured;
    // mode is "relative" or "absolute".
    void plot_series(const QVector<SeriesInput> &series_list,
                     const QString &mode = QStringLiteral("relative"));
    // Removes every series, chip and reference line; title and axis titles stay.
    void clear();
    void set_title(const QString &title);
    void set_labels(const QString &x_label, const QString &y_label);
    // A dashed reference line at y, remembered in reference_line().
    void add_horizontal_line(double y);
    // Fits the view once to the visible series.
    void reset_zoom();
    // Asks for a file and writes the plot as PNG; returns the chosen path (".png" appended
    // where needed), also when writing failed, or an empty text when cancelled. The image
    // never holds the crosshair or the read-out.
    QString export_png(const QString &default_dir = QString());

    const SeriesMap &series_data() const { return _series_data; }
    const QMap<QString, LegendItem *> &legend_items() const { return _legend_items; }
    CanvasInfiniteLine *reference_line() const { return _reference_line; }
    QString mode() const { return _mode; }

    PlotCanvas *plot_widget = nullptr;
    std::unique_ptr<CanvasInfiniteLine> vLine;
    std::unique_ptr<CanvasInfiniteLine> hLine;
    std::unique_ptr<MultiSeriesToolTip> tooltip;
    // A dot on each series the read-out lists, at its sample (the visible ones first).
    std::vector<std::unique_ptr<CanvasPointMarker>> markers;
    QScrollArea *legend_scroll = nullptr;
    QWidget *legend_widget = nullptr;
    FlowLayout *legend_layout = nullptr;

signals:
    // The context menu's "Export as PNG..." when the owner keeps the export folder: it
    // runs the owner's export, so the menu and the owner's own export start in the same
    // folder. Without a receiver the chart exports by itself, from the folder it last used.
    void export_requested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The chart's own reactions: a click on a chip toggles its series, the pointer moving
    // over the canvas moves the crosshair and the read-out, leaving it hides them, and a
    // right click opens the context menu.
    void _toggle_series(const QString &name);
    void _show_all_series();
    void _show_context_menu(const QPoint &screen_pos);
    void _on_mouse_moved(const QPointF &scene_pos);
    void _on_mouse_clicked(Qt::MouseButton button, const QPoint &screen_pos);
    // Hides the crosshair and the read-out until the pointer moves over the plot again.
    void _hide_overlay();
    // The context menu, built afresh on each call; the caller owns it.
    QMenu *_build_context_menu();

    void _add_overlay_items();
    // Gives the legend area the height its chips need at the current width, within
    // its 40 to 120 pixels; more chips than that scroll.
    void _fit_legend_height();
    void _schedule_legend_fit();

    std::shared_ptr<Prompts> _prompts;
    SeriesMap _series_data;
    QMap<QString, LegendItem *> _legend_items;
    CanvasInfiniteLine *_reference_line = nullptr;
    QString _mode = QStringLiteral("relative");
    bool _legend_fit_pending = false;
    QString _last_export_dir;
};

} // namespace kelvora
