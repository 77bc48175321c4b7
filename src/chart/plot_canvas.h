#pragma once

// The plotting canvas every chart of the program draws on: a QCustomPlot with program-wide
// defaults, a replaceable bottom axis, line plots with switchable visibility, infinite lines,
// rich-text items, the mouse interaction of the charts, one-shot view fitting, pointer and
// click notifications, and PNG export.

#include <qcustomplot.h>

#include <QPointer>
#include <QPushButton>
#include <QSharedPointer>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <vector>

namespace kelvora {

class PlotCanvas;

// Settings every canvas created afterwards starts from.
struct CanvasDefaults
{
    bool antialias = true;
    QColor background = QColor(QStringLiteral("#000000"));
    QColor foreground = QColor(QStringLiteral("#969696")); // axis lines, tick labels, titles
};

// The "on" pieces of a dash pattern (lengths in pixels, on first) along a polyline, the
// pattern running on across vertices as one stroked polyline would; only the pieces inside
// `clip` are made, so a line zoomed far beyond the plot costs no more than one on it.
// Points with a NaN coordinate break the line.
QVector<QLineF> dash_segments(const QVector<QPointF> &points, const QVector<qreal> &pattern,
                              const QRectF &clip);

// An axis of the canvas: tick positions as for any numeric axis, labels from tickStrings.
class CanvasAxisItem : public QCPAxisTicker
{
public:
    // orientation: "bottom", "left", "top" or "right".
    explicit CanvasAxisItem(const QString &orientation);

    QString orientation() const { return _orientation; }
    // The canvas axis this ticker serves, for tickers that fit their ticks to its length.
    void attach_to(QCPAxis *axis) { _axis = axis; }
    QCPAxis *axis() const { return _axis.data(); }
    // The axis's drawn length in pixels as the next layout will make it: the canvas width
    // less the margins of the last layout.
    double pixel_length() const;
    // The axis title the axis starts with.
    virtual QString initial_label() const { return QString(); }
    // One label per tick value. scale is 1 here; spacing is the distance between ticks.
    virtual QStringList tickStrings(const QVector<double> &values, double scale, double spacing);

protected:
    QVector<QString> createLabelVector(const QVector<double> &ticks, const QLocale &locale,
                                       QChar formatChar, int precision) override;

private:
    QString _orientation;
    QPointer<QCPAxis> _axis;
    QLocale _locale;
    QChar _format_char = QLatin1Char('g');
    int _precision = 6;
};

// A line plot of (x, y) arrays. Dense data is thinned by the canvas to what the pixels can
// show; wide pens are stroked as one batch of segments, which Qt's raster engine fills fast.
class CanvasLine : public QCPGraph
{
    Q_OBJECT
public:
    CanvasLine(QCPAxis *key_axis, QCPAxis *value_axis);

    // Shows or hides the line; a hidden line leaves the canvas legend and view fitting.
    void set_shown(bool shown);
    bool is_shown() const { return visible(); }

    // Fills the area between the line and `level` with `color`.
    void set_fill_level(double level, const QColor &color);
    std::optional<double> fill_level() const { return _fill_level; }

protected:
    void drawLinePlot(QCPPainter *painter, const QVector<QPointF> &lines) const override;
    void drawFill(QCPPainter *painter, QVector<QPointF> *lines) const override;

private:
    std::optional<double> _fill_level;
};

// Something drawn on a canvas at data coordinates that survives being taken off it: the
// object keeps its state and the canvas only holds its drawing.
class CanvasItem
{
public:
    virtual ~CanvasItem();
    CanvasItem(const CanvasItem &) = delete;
    CanvasItem &operator=(const CanvasItem &) = delete;

    void set_visible(bool visible);
    bool is_visible() const { return _visible; }
    PlotCanvas *canvas() const { return _canvas; }

protected:
    CanvasItem() = default;
    // Creates the drawing of this item on `canvas`, reflecting the current state.
    virtual QCPAbstractItem *create_drawing(PlotCanvas *canvas) = 0;
    // Moves the drawing to the item's data position.
    virtual void place() {}
    QCPAbstractItem *drawing() const { return _drawing; }

private:
    friend class PlotCanvas;
    QPointer<PlotCanvas> _canvas;
    QPointer<QCPAbstractItem> _drawing;
    bool _visible = true;
    bool _in_fit = false;
};

// A vertical or horizontal line across the whole view.
class CanvasInfiniteLine : public CanvasItem
{
public:
    CanvasInfiniteLine(Qt::Orientation orientation, double value, const QPen &pen);

    Qt::Orientation orientation() const { return _orientation; }
    double value() const { return _value; }
    void set_value(double value);
    QPen pen() const { return _pen; }

protected:
    QCPAbstractItem *create_drawing(PlotCanvas *canvas) override;

    void place() override;

private:
    Qt::Orientation _orientation;
    double _value;
    QPen _pen;
};

// A dot of a fixed size in pixels at a data position.
class CanvasPointMarker : public CanvasItem
{
public:
    CanvasPointMarker() = default;

    void set_point(double x, double y, const QColor &color);
    QPointF point() const { return _point; }
    QColor color() const { return _color; }

protected:
    QCPAbstractItem *create_drawing(PlotCanvas *canvas) override;
    void place() override;

private:
    QPointF _point;
    QColor _color;
};

// Rich text at a data position, not scaled with the view: a box with fill and border whose
// `anchor` point ((0, 0) top-left to (1, 1) bottom-right) sits on the position. Character
// formats (colour, weight, font) and line breaks are drawn; block formats such as paragraph
// margins are not.
class CanvasTextItem : public CanvasItem
{
public:
    CanvasTextItem();
    ~CanvasTextItem() override;

    void set_html(const QString &html);
    QString html() const { return _html; }
    QString plain_text() const { return _document.toPlainText(); }
    void set_anchor(const QPointF &anchor);
    QPointF anchor() const { return _anchor; }
    void set_pos(double x, double y);
    QPointF pos() const { return _pos; }
    void set_fill(const QBrush &fill) { _fill = fill; }
    void set_border(const QPen &border) { _border = border; }
    void set_font(const QFont &font);
    void set_color(const QColor &color) { _color = color; } // text without a colour of its own
    // Keeps the whole box inside the drawing area, moving it off its anchor where needed.
    void set_keep_inside(bool keep) { _keep_inside = keep; }

    // The box in pixels of the canvas it is on; empty off a canvas.
    QRectF box() const;

protected:
    QCPAbstractItem *create_drawing(PlotCanvas *canvas) override;
    void place() override;

private:
    class Drawing;
    void paint(QCPPainter *painter, const QRectF &rect) const;
    QRectF box_at(const QPointF &pixel) const;

    void relayout();

    QString _html;
    // The parsed text; its lines are laid out here, with shaping kept for drawing.
    QTextDocument _document;
    std::vector<std::unique_ptr<QTextLayout>> _layouts;
    QSizeF _size;
    QPointF _anchor{0.0, 0.0};
    QPointF _pos;
    QBrush _fill = Qt::NoBrush;
    QPen _border = Qt::NoPen;
    QColor _color;
    bool _keep_inside = false;
};

class PlotCanvas : public QCustomPlot
{
    Q_OBJECT
public:
    enum class Axis { Bottom, Left };
    // Pan: left drag pans. RectZoom: left drag zooms to the drawn rectangle. In both, the
    // wheel zooms about the pointer, right drag zooms continuously, middle drag pans.
    enum class MouseMode { Pan, RectZoom };

    static void set_defaults(const CanvasDefaults &defaults);
    static CanvasDefaults defaults();

    explicit PlotCanvas(QWidget *parent = nullptr);
    ~PlotCanvas() override;

    void set_bottom_axis(const QSharedPointer<CanvasAxisItem> &axis);
    CanvasAxisItem *bottom_axis_item() const { return _bottom_axis.data(); }

    // An empty title takes no room.
    void set_title(const QString &title, const QColor &color, double point_size);
    QString title() const;
    // An invalid colour keeps the foreground; a point size of 0 keeps the font's size.
    void set_axis_label(Axis axis, const QString &text, const QColor &color = QColor(),
                        double point_size = 0.0);
    QString axis_label(Axis axis) const;
    void set_tick_labels_visible(Axis axis, bool visible);
    void set_tick_label_color(Axis axis, const QColor &color);
    void show_grid(bool x, bool y, double opacity);
    void set_background_color(const QColor &color);
    void set_mouse_mode(MouseMode mode);
    MouseMode mouse_mode() const { return _mouse_mode; }

    // Lines belong to the canvas until clear.
    CanvasLine *add_line(const QVector<double> &x, const QVector<double> &y, const QPen &pen,
                         const QString &name = QString());
    QList<CanvasLine *> lines() const;
    CanvasInfiniteLine *add_infinite_line(Qt::Orientation orientation, double value,
                                          const QPen &pen, bool ignore_bounds = false);
    CanvasTextItem *add_text(const QString &html, double x, double y,
                             const QPointF &anchor = QPointF(0.0, 0.0));
    // Puts an item the caller owns on the canvas (text items never take part in fitting);
    // overlay items repaint on their own without redrawing the plot.
    void add_item(CanvasItem *item, bool ignore_bounds = false, bool overlay = false);
    void remove_item(CanvasItem *item);
    // The items on the canvas now (its own and the callers'), in the order they came.
    const QList<CanvasItem *> &items() const { return _items; }
    // Removes every line and item; items the caller owns stay alive, off the canvas.
    void clear();

    // The left axis's tick labels as axis_value_label gives them: money with its currency
    // symbol and thousands separators ("£20,000"), or percentages ("+"-less, with "%").
    void set_value_labels(const QString &prefix, const QString &suffix);

    // Fits the view once to the visible lines and the fitted infinite lines.
    void fit_view();
    // True while the view shows another range than the last fit_view() gave (zoomed or
    // panned); the "Reset zoom" button shows then, and fits the view again when pressed.
    bool is_zoomed() const;
    // Takes the view as it is now for the fitted one (after the caller adjusted the fit).
    void keep_view_as_fitted();
    QPushButton *reset_zoom_button() const { return _reset_zoom; }

    QPointF map_to_data(const QPointF &scene_pos) const;
    QRectF plot_bounding_rect() const;
    // The visible data range; y() is the lower value bound and height() is positive.
    QRectF view_rect() const;

    void set_legend_offset(const QPoint &offset); // negative: from the right or bottom edge
    // The legend outside the plot, under the axes, its entries in rows of up to `per_row`:
    // it never covers a line.
    void set_legend_below(int per_row = 4);

    // Renders the plot scaled to `width` pixels (height by the aspect ratio) and writes a PNG.
    // The overlay (crosshair, read-out) follows the pointer and is never part of an image.
    bool render_png(const QString &path, int width, QString *error);
    QImage render_image(int width);
    // Writes the canvas as shown on screen.
    bool grab_png(const QString &path, QString *error);

    void refresh_overlay();
    void replot_later() { replot(QCustomPlot::rpQueuedReplot); }

signals:
    void pointer_moved(const QPointF &scene_pos);
    void pointer_left();
    void clicked(Qt::MouseButton button, const QPoint &screen_pos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    enum class Drag { None, Pan, Zoom };
    void attach(CanvasItem *item, bool ignore_bounds, bool overlay);
    void detach(CanvasItem *item);
    QCPAxis *axis(Axis which) const;
    // Runs `draw` with the overlay layer hidden, then shows it again as it was.
    template <typename F> auto without_overlay(F draw);

    QSharedPointer<CanvasAxisItem> _bottom_axis;
    QCPTextElement *_title = nullptr;
    QList<CanvasItem *> _items;
    std::vector<std::unique_ptr<CanvasItem>> _owned_items;
    MouseMode _mouse_mode = MouseMode::Pan;
    QColor _foreground;

    Drag _drag = Drag::None;
    Qt::MouseButton _drag_button = Qt::NoButton;
    QPoint _press_pos;
    QPushButton *_reset_zoom = nullptr;
    QCPRange _fitted_x;
    QCPRange _fitted_y;
    bool _fitted = false;
    void _show_reset_zoom();
    QPoint _drag_last;
    QCPRange _drag_start_x;
    QCPRange _drag_start_y;
};

} // namespace kelvora

Q_DECLARE_METATYPE(Qt::MouseButton)
