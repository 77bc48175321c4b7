#pragma once

#include <QString>

#include <memory>

#include "portfolio/transfer/portfolio_transfer_actions.h"

class QWidget;

namespace kelvora {

struct AppContext;
class LookupProgress;

// The look-up progress of a window: `title` ("Fetching prices for N
// transactions..." when empty), a Cancel button, one step per look-up; shown
// non-modal, the input held for it while a download runs.
std::unique_ptr<LookupProgress> make_lookup_progress_dialog(QWidget *parent, int count,
                                                           const QString &title = QString());

// The import's steps in a window: what `given` leaves empty is the window's own, the
// preview an ImportPreviewDialog (a BrokerPreviewDialog for a broker's file, its
// symbol corrections remembered under `ctx`'s folder) and the progress
// make_lookup_progress_dialog.
ImportSeams window_import_seams(QWidget *parent, const AppContext &ctx, ImportSeams given = {});

} // namespace kelvora
