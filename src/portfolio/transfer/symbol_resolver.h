#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "marketdata/market_data_client.h"
#include "portfolio/transfer/broker_csv.h"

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

// Sets `symbol` of every row. A failed search is a warning line (the row keeps
// the ticker, or fails for want of one); each ISIN is searched once.
QStringList resolve_symbols(QVector<BrokerRow> &rows, const SymbolCorrections &corrections,
                            const SymbolSearch &search);

struct AppContext;
// The context's client's search; empty without a client.
SymbolSearch market_search(const AppContext &ctx);

// resolve_symbols with the corrections under the context's DEFAULT_DIR and the
// context's client for the search; an unreadable corrections file is a warning.
QStringList resolve_plan_symbols(const AppContext &ctx, QVector<BrokerRow> &rows);

QString symbol_corrections_path(const QString &default_dir);
// A missing file is no corrections; false with the reason for an unreadable one.
bool load_symbol_corrections(const QString &path, SymbolCorrections *corrections, QString *error);
bool save_symbol_corrections(const QString &path, const SymbolCorrections &corrections,
                             QString *error);

} // namespace kelvora
