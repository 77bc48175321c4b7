#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;
class QDate;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace kelvora {

// The control panel of the Compare tab, fixed at 380 pixels wide, top to bottom: the
// filter box, the instrument tree with the common-start line below it, the date range
// (the range combo and the row of Start and End dates), the plot mode with the
// benchmark, and the Plot and Clear buttons. It lays the controls out in their first
// state and changes them quietly on request; what the controls do is the window's,
// which connects their notifications.
class ComparePanel : public QWidget
{
    Q_OBJECT
public:
    // `auto_label` is the range combo's first item; the End date is `today` and the
    // Start date the same day ten years earlier.
    ComparePanel(const QString &auto_label, const QDate &today, QWidget *parent = nullptr);

    QLineEdit *search_box = nullptr;
    QTreeWidget *tree = nullptr;
    QLabel *lbl_common = nullptr;
    QComboBox *range_combo = nullptr;
    QWidget *dates_row_widget = nullptr;
    QDateEdit *start_date = nullptr;
    QDateEdit *end_date = nullptr;
    QRadioButton *radio_relative = nullptr;
    QRadioButton *radio_absolute = nullptr;
    QComboBox *benchmark_combo = nullptr;
    QPushButton *btn_plot = nullptr;
    QPushButton *btn_clear = nullptr;

    // The controls a busy state disables, in this order: the tree, the range combo, the
    // two dates, the two mode buttons, Plot, Clear, the filter box, the benchmark combo
    // and the row of dates.
    QList<QWidget *> controls() const;

    // The common-start line, also as its tooltip (a failure's reason can be long); shown
    // as plain text, since it may name instruments.
    void set_common_label(const QString &text);
    // Puts the range back to the automatic window without the combo's notification and
    // shows the date row, as for the automatic window, so the dates Plot uses stay in view.
    void switch_to_auto_range();
    // Sets a date without the field's notification.
    static void set_date_quietly(QDateEdit *edit, const QDate &date);
    // Plot while a request runs ("Fetching…", disabled) and back ("Plot (Ctrl+P)").
    void show_fetching();
    void restore_plot_button();

    // The Compare tab: this panel on the left (margins 5, 5, 5, 10), `chart` taking the
    // remaining width.
    QWidget *page_with(QWidget *chart);

private:
    const QString _auto_label;
};

} // namespace kelvora
