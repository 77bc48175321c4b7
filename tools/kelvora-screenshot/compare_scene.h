#pragma once

#include <QString>

#include <functional>

namespace kelvora {

class MainWindow;

// Runs the event loop until `done` holds or `ms` milliseconds have passed; false on
// the time-out.
bool wait_until(const std::function<bool()> &done, int ms);

// The comparison the screenshots show, plotted in a shown main window: Gold, Silver,
// Copper and Platinum ticked, their common start found, the "10Y" range (or `range`),
// the S&P 500 as the benchmark, Plot pressed and the lines drawn. Waits for each step
// with the event loop running; false and the reason when a step does not come.
bool plot_compare_scene(MainWindow &window, QString *error,
                        const QString &range = QStringLiteral("10Y"));

} // namespace kelvora
