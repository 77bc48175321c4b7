#pragma once

#include <functional>

namespace kelvora {

class MainWindow;
class ModifyCommoditiesDialog;

// The catalogue editor action of the File menu ("Modify Commodities…").
struct CommodityActions
{
    // Runs the editor and returns its result code (QDialog::Accepted or Rejected).
    // Empty means the dialog's own modal exec(); tests answer the dialog directly.
    using DialogRunner = std::function<int(ModifyCommoditiesDialog &)>;

    // Lets the user edit the window's catalogue; on OK replaces it, refreshes the tree
    // and saves it to the window's current categories file (asking for one if none).
    static void modify(MainWindow *window, const DialogRunner &run_dialog = {});
};

} // namespace kelvora
