#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

#include "marketdata/market_data_client.h"
#include "portfolio/transfer/broker_csv.h"
#include "portfolio/transfer/purchase_lookups.h"

namespace kelvora {

// The service's symbol for each row of a broker's file.
//
// Brokers write "VUSA" with an ISIN and a venue where the service wants "VUSA.L".
// For each row, in this order: a correction the user made before (remembered by the
// row's ISIN, else its ticker, else its name); a ticker that already has an
// exchange suffix; a ticker on a London venue (XLON, LSE, "London", or a price in
// pounds or pence) with ".L"; the ISIN looked up through the service's symbol search
// (the London listing preferred for a London row, else one of the broker's ticker,
// else the first share, ETF or fund); else the ticker as written. A row left
// without any symbol fails with a reason that asks for one.
//
// The corrections live in one small JSON file under DEFAULT_DIR
// (symbol_corrections.json), written atomically and only when they change.

using SymbolSearch = std::function<QVector<SymbolMatch>(const QString &query)>;

struct SymbolCorrections
{
    QMap<QString, QString> by_key;  // symbol_key -> symbol
};

// "ISIN:IE00B3XXRP09", "TICKER:VUSA@XLON", "NAME:scottish mortgage ...".
QString symbol_key(const BrokerRow &row);

bool is_london_row(const BrokerRow &row);

// How the searches of one import are made. Each is a blocking call: with `progress`
// (a window's dialog for `count` searches, titled `title`) it runs through the
// progress's wait, so the window keeps painting, and Cancel stops the searches still
// to come (their rows keep the ticker, or fail for want of one, as after a failed
// search); without it each search is made where it stands. `answers` (optional)
// keeps what was found by ISIN: an ISIN found there is not searched again, so the
// preview's re-reads search nothing twice. `closing` is set when the program is
// closing: the rows are then left as they were and the caller must stop at once.
struct SymbolSearchRun
{
    std::function<std::unique_ptr<LookupProgress>(int count, const QString &title)> progress;
    QHash<QString, QVector<SymbolMatch>> *answers = nullptr;
    bool closing = false;
};

// Sets `symbol` of every row. A failed search is a warning line (the row keeps
// the ticker, or fails for want of one); each ISIN is searched once.
QStringList resolve_symbols(QVector<BrokerRow> &rows, const SymbolCorrections &corrections,
                            const SymbolSearch &search, SymbolSearchRun *run = nullptr);

// "Looking up the symbol of IE00B3XXRP09 (1/3)"
QString symbol_search_label(const QString &isin, int index, int count);

struct AppContext;
// The context's client's search; empty without a client.
SymbolSearch market_search(const AppContext &ctx);

// resolve_symbols with the corrections under the context's DEFAULT_DIR and the
// context's client for the search; an unreadable corrections file is a warning.
QStringList resolve_plan_symbols(const AppContext &ctx, QVector<BrokerRow> &rows,
                                 SymbolSearchRun *run = nullptr);

QString symbol_corrections_path(const QString &default_dir);
// A missing file is no corrections; false with the reason for an unreadable one.
bool load_symbol_corrections(const QString &path, SymbolCorrections *corrections, QString *error);
bool save_symbol_corrections(const QString &path, const SymbolCorrections &corrections,
                             QString *error);

} // namespace kelvora
