#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QPair>
#include <QString>
#include <QVector>

#include "portfolio/model/holding_map.h"

namespace kelvora {

// The change journal beside the portfolio file (FILE.journal), which lets a long
// run of changes (an import of thousands of rows) put each change on disk at once
// without rewriting the whole file each time.
//
// A journal is written against one exact state of the portfolio file: its first
// entry holds a hash of the file's bytes. Each later entry (a holding as it now
// is, one purchase as it now is, or a holding removed) is written to the file
// before `append_*` returns, so it survives the program stopping; it is synced to
// the disk itself at most SYNC_INTERVAL_MS after it was written (at once when the
// last sync is older), so a power cut loses at most the last few milliseconds. Reading replays the entries onto the holdings of
// that file only when the file's bytes still match the hash, so a journal left
// behind by a file that was since rewritten is never applied; a torn last entry
// (the program stopped inside a write) ends the replay where it starts.
class PortfolioJournal
{
public:
    static constexpr qint64 SYNC_INTERVAL_MS = 20;

    static QString path_for(const QString &portfolio_file);

    // Starts a fresh journal for the portfolio file whose bytes are `base`.
    bool open(const QString &path, const QByteArray &base, QString *error);
    bool is_open() const { return _file.isOpen(); }
    // Closes the journal and removes its file.
    void discard();
    // Syncs what was written and not yet synced.
    bool sync(QString *error = nullptr);

    bool append_holding(const PortfolioHolding &holding, QString *error);
    bool append_purchase(const QString &holding_id, const PortfolioTransaction &purchase,
                         QString *error);
    bool append_removed(const QString &holding_id, QString *error);
    // Several purchases of holdings, in one write and one sync.
    bool append_purchases(const QVector<QPair<QString, const PortfolioTransaction *>> &purchases,
                          QString *error);

    // Replays the journal at `path` onto `holdings` when it was written against
    // `base`. The number of entries applied; -1 when there is no journal for that
    // file (none, or one written against other contents). The replay ends at the
    // first entry that cannot be read or applied; `dropped` receives how many
    // entries were left out from there (that one, the whole ones after it, and a
    // torn remainder counted as one).
    static int replay(const QString &path, const QByteArray &base, HoldingMap &holdings,
                      int *dropped = nullptr);

private:
    QFile _file;
    QElapsedTimer _since_sync;
    bool _unsynced = false;
    bool _append(const QByteArray &entry, QString *error);
};

} // namespace kelvora
