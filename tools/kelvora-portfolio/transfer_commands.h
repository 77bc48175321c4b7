#pragma once

#include <QStringList>

namespace kelvora::tool {

// kelvora-portfolio FILE --import CSV [--mapping NAME] [--date-order dmy|mdy]
//                         | --export CSV | --export-transactions CSV
//                         | --backup OUT | --restore IN
//
// The import reads any broker's file as the Portfolio tab does (presets, column
// synonyms, a saved mapping by NAME); a file whose dates cannot decide their
// day/month order needs --date-order. The rows that will fail are printed one per
// line ("Row n: reason") before the report.
//
// Runs the Portfolio tab's file operation (portfolio_transfer_actions.h) on the
// portfolio file FILE, the same the tab's buttons run, on the path given: the import
// preview and every question (the restore's, the import's rows already held) printed
// and answered yes, then the messages of its report printed on standard output, each
// as its title and text ("Import Complete", then the report).
// Price look-ups go to the market-data client (KELVORA_MARKET_DATA_URL honoured).
// The export has no current prices (price, value and gain are written as 0).
//
// Returns -1 when `args` (without the program name) is not such a command, else the
// exit status: 0 done, 3 the action failed or was refused (its box says why), or
// rows of an import failed.
int run_transfer_command(const QStringList &args);

} // namespace kelvora::tool
