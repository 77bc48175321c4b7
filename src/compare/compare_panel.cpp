#include "compare/compare_panel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "compare/compare_logic.h"
#include "core/plain_text.h"
#include "core/steady_button.h"

namespace kelvora {

namespace {
const QString PLOT_TEXT = QStringLiteral("Plot (Ctrl+P)");
const QString FETCHING_TEXT = QStringLiteral("Fetching…");
} // namespace

ComparePanel::ComparePanel(const QString &auto_label, const QDate &today, QWidget *parent)
    : QWidget(parent), _auto_label(auto_label)
{
    setFixedWidth(380);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    // 1. filter box
    search_box = new QLineEdit;
    search_box->setObjectName(QStringLiteral("searchBox"));
    search_box->setPlaceholderText(QStringLiteral("🔍 Filter instruments..."));
    search_box->setClearButtonEnabled(true);
    layout->addWidget(search_box);

    // 2. the instrument tree and the common-start label
    auto *choose_box = new QGroupBox(QStringLiteral("Choose items (check to select)"));
    auto *choose_layout = new QVBoxLayout(choose_box);
    tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    tree->setAnimated(true);
    tree->setSelectionMode(QAbstractItemView::NoSelection);
    choose_layout->addWidget(tree, 1);
    lbl_common = new QLabel;
    lbl_common->setTextFormat(Qt::PlainText);
    lbl_common->setStyleSheet(QStringLiteral("color: #f0f0f1;"));
    lbl_common->setWordWrap(true);
    set_common_label(QStringLiteral("Common start: —"));
    choose_layout->addWidget(lbl_common);
    // The tree takes the panel's spare height.
    layout->addWidget(choose_box, 1);

    // 3. date range
    auto *range_box = new QGroupBox(QStringLiteral("Date range"));
    auto *range_layout = new QVBoxLayout(range_box);
    range_layout->setContentsMargins(8, range_layout->contentsMargins().top(), 8,
                                     range_layout->contentsMargins().bottom());
    auto *range_row = new QHBoxLayout;
    range_row->addWidget(new QLabel(QStringLiteral("Range:")));
    range_combo = new QComboBox;
    range_combo->addItems({_auto_label, QStringLiteral("Custom"), QStringLiteral("1M"),
                           QStringLiteral("3M"), QStringLiteral("6M"), QStringLiteral("1Y"),
                           QStringLiteral("2Y"), QStringLiteral("5Y"), QStringLiteral("10Y"),
                           QStringLiteral("20Y"), QStringLiteral("25Y"), QStringLiteral("30Y")});
    range_combo->setCurrentIndex(0);
    range_row->addWidget(range_combo, 1);
    range_layout->addLayout(range_row);

    dates_row_widget = new QWidget;
    auto *dates_row = new QHBoxLayout(dates_row_widget);
    dates_row->setContentsMargins(0, 0, 0, 0);
    start_date = new QDateEdit;
    end_date = new QDateEdit;
    for (QDateEdit *edit : {start_date, end_date}) {
        edit->setCalendarPopup(true);
        edit->setMinimumWidth(115);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // Never narrower than the date in the font in use: the named fonts are often
        // missing and their stand-ins run wider. Slimmer side padding than other fields
        // lets both dates share one row of the fixed-width panel.
        edit->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        edit->setStyleSheet(QStringLiteral("QDateEdit { padding-left: 6px; padding-right: 2px; }"));
    }
    end_date->setDate(today);
    start_date->setDate(years_before(today, 10));
    dates_row->addWidget(new QLabel(QStringLiteral("Start:")));
    dates_row->addWidget(start_date);
    dates_row->addSpacing(10);
    dates_row->addWidget(new QLabel(QStringLiteral("End:")));
    dates_row->addWidget(end_date);
    range_layout->addWidget(dates_row_widget);
    layout->addWidget(range_box);

    // 4. plot mode and benchmark
    auto *mode_box = new QGroupBox(QStringLiteral("Plot mode"));
    auto *mode_layout = new QVBoxLayout(mode_box);
    auto *radio_row = new QHBoxLayout;
    radio_relative = new QRadioButton(QStringLiteral("Relative (rebase to 100)"));
    radio_absolute = new QRadioButton(QStringLiteral("Absolute"));
    radio_relative->setChecked(true);  // siblings in one layout are auto-exclusive
    radio_row->addWidget(radio_relative);
    radio_row->addWidget(radio_absolute);
    mode_layout->addLayout(radio_row);
    auto *bench_row = new QHBoxLayout;
    bench_row->addWidget(new QLabel(QStringLiteral("Benchmark:")));
    benchmark_combo = new QComboBox;
    benchmark_combo->addItems(
        {QStringLiteral("(None)"), QStringLiteral("S&P 500 (^GSPC)"),
         QStringLiteral("NASDAQ 100 (^NDX)"), QStringLiteral("Dow Jones (^DJI)"),
         QStringLiteral("FTSE 100 (^FTSE)"), QStringLiteral("DAX (^GDAXI)"),
         QStringLiteral("Nikkei 225 (^N225)"), QStringLiteral("Gold (GC=F)"),
         QStringLiteral("Bitcoin (BTC-USD)")});
    benchmark_combo->setCurrentIndex(0);
    benchmark_combo->setToolTip(QStringLiteral("Add a benchmark index for comparison"));
    bench_row->addWidget(benchmark_combo, 1);
    mode_layout->addLayout(bench_row);
    layout->addWidget(mode_box);

    // 5. buttons
    auto *buttons = new QHBoxLayout;
    btn_plot = new SteadyButton({PLOT_TEXT, FETCHING_TEXT});
    btn_clear = new QPushButton(QStringLiteral("Clear (Ctrl+L)"));
    buttons->addWidget(btn_plot);
    buttons->addWidget(btn_clear);
    layout->addLayout(buttons);
}

QList<QWidget *> ComparePanel::controls() const
{
    return {tree,           range_combo,    start_date, end_date,
            radio_relative, radio_absolute, btn_plot,   btn_clear,
            search_box,     benchmark_combo, dates_row_widget};
}

void ComparePanel::set_common_label(const QString &text)
{
    lbl_common->setText(text);
    lbl_common->setToolTip(plain_tooltip(text));
}

void ComparePanel::switch_to_auto_range()
{
    if (range_combo->currentText() != _auto_label) {
        const QSignalBlocker block(range_combo);
        range_combo->setCurrentIndex(range_combo->findText(_auto_label));
    }
    dates_row_widget->setVisible(true);
}

void ComparePanel::set_date_quietly(QDateEdit *edit, const QDate &date)
{
    const QSignalBlocker block(edit);
    edit->setDate(date);
}

void ComparePanel::show_fetching()
{
    btn_plot->setEnabled(false);
    btn_plot->setText(FETCHING_TEXT);
}

void ComparePanel::restore_plot_button()
{
    btn_plot->setEnabled(true);
    btn_plot->setText(PLOT_TEXT);
}

QWidget *ComparePanel::page_with(QWidget *chart)
{
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(5, 5, 5, 10);
    layout->addWidget(this, 0);
    layout->addWidget(chart, 1);
    return page;
}

} // namespace kelvora
