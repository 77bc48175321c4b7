#include "compare_scene.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>

#include "app/main_window.h"
#include "chart/modern_chart.h"

namespace kelvora {

bool wait_until(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

namespace {

bool tick(MainWindow &w, const QString &ticker)
{
    for (int i = 0; i < w.tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *category = w.tree->topLevelItem(i);
        for (int j = 0; j < category->childCount(); ++j) {
            QTreeWidgetItem *item = category->child(j);
            if (item->data(0, Qt::UserRole).toString() == ticker) {
                category->setExpanded(true);
                item->setCheckState(0, Qt::Checked);
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool plot_compare_scene(MainWindow &w, QString *error, const QString &range)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    w.tab_widget->setCurrentIndex(1);
    for (const char *ticker : {"GC=F", "SI=F", "HG=F", "PL=F"}) {
        if (!tick(w, QString::fromLatin1(ticker)))
            return fail(QStringLiteral("%1 is not in the catalogue").arg(QLatin1String(ticker)));
    }
    if (!wait_until([&] { return w.lbl_common->text().endsWith(QLatin1String("(auto)")); }, 20000))
        return fail(QStringLiteral("no common start date: %1").arg(w.lbl_common->text()));
    w.range_combo->setCurrentText(range);
    w.benchmark_combo->setCurrentText(QStringLiteral("S&P 500 (^GSPC)"));
    w.on_plot();
    if (!wait_until([&] { return !w.chart->series_data().empty() && w.btn_plot->isEnabled(); },
                    20000))
        return fail(QStringLiteral("nothing was plotted"));
    wait_until([] { return false; }, 300);  // let layouts and the legend settle
    return true;
}

} // namespace kelvora
