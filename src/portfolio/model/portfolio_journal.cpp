#include "portfolio/model/portfolio_journal.h"

#include "core/atomic_file.h"

#include <QCryptographicHash>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "core/json_value.h"

namespace kelvora {

namespace {

const QString K_OP = QStringLiteral("op");
const QString K_BASE = QStringLiteral("base");
const QString K_HOLDING = QStringLiteral("holding");
const QString K_HOLDING_ID = QStringLiteral("holding_id");
const QString K_PURCHASE = QStringLiteral("purchase");

QString digest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// One entry: its length in bytes on a line, then the JSON text and a line break.
QByteArray framed(const QByteArray &json)
{
    return QByteArray::number(json.size()) + '\n' + json + '\n';
}

// Applies one entry; false for an entry that cannot be read.
bool apply(const JsonValue &entry, HoldingMap &holdings)
{
    const JsonValue *op = entry.find(K_OP);
    if (!op || !op->is_string())
        return false;
    const QString kind = op->to_string();
    if (kind == K_HOLDING) {
        const JsonValue *h = entry.find(K_HOLDING);
        if (!h)
            return false;
        holdings.insert(PortfolioHolding::from_dict(*h));
        return true;
    }
    const JsonValue *id = entry.find(K_HOLDING_ID);
    if (!id || !id->is_string())
        return false;
    if (kind == QLatin1String("removed")) {
        holdings.remove(id->to_string());
        return true;
    }
    if (kind == K_PURCHASE) {
        const JsonValue *p = entry.find(K_PURCHASE);
        PortfolioHolding *h = holdings.find(id->to_string());
        if (!p || !h)
            return false;
        PortfolioTransaction t = PortfolioTransaction::from_dict(*p);
        for (PortfolioTransaction &held : h->transactions) {
            if (held.id == t.id) {
                held = std::move(t);
                return true;
            }
        }
        h->transactions.append(std::move(t));
        return true;
    }
    return false;
}

} // namespace

QString PortfolioJournal::path_for(const QString &portfolio_file)
{
    return portfolio_file + QStringLiteral(".journal");
}

bool PortfolioJournal::open(const QString &path, const QByteArray &base, QString *error)
{
    discard();
    _file.setFileName(path);
    QString reason;
    if (!open_owner_only(_file, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered,
                         &reason)) {
        if (error)
            *error = path + QStringLiteral(": ") + reason;
        return false;
    }
    JsonTextWriter out;
    out.begin_object();
    out.member(QStringLiteral("journal"), QStringLiteral("1"));
    out.member(K_BASE, digest(base));
    out.end_object();
    _since_sync.invalidate();
    if (!_append(framed(out.text()), error)) {
        discard();
        return false;
    }
    return true;
}

void PortfolioJournal::discard()
{
    if (_file.isOpen()) {
        _file.close();
        _file.remove();
    }
}

bool PortfolioJournal::_append(const QByteArray &bytes, QString *error)
{
    const qint64 before = _file.pos();
    if (_file.write(bytes) != bytes.size()) {
        if (error)
            *error = _file.fileName() + QStringLiteral(": ") + _file.errorString();
        // A torn entry would end every later replay there: cut it off, or stop
        // journaling when even that fails (the store then saves whole files).
        if (!_file.resize(before) || !_file.seek(before))
            _file.close();
        return false;
    }
    _unsynced = true;
    // One sync per burst of changes: a sync per row of a long import would cost a
    // disk flush each, while what was written already survives the program.
    if (!_since_sync.isValid() || _since_sync.elapsed() >= SYNC_INTERVAL_MS)
        return sync(error);
    return true;
}

bool PortfolioJournal::sync(QString *error)
{
    if (!_file.isOpen() || !_unsynced)
        return true;
    if (::fdatasync(_file.handle()) != 0) {
        if (error)
            *error = _file.fileName() + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    _unsynced = false;
    _since_sync.start();
    return true;
}

bool PortfolioJournal::append_holding(const PortfolioHolding &holding, QString *error)
{
    JsonTextWriter out;
    out.begin_object();
    out.member(K_OP, K_HOLDING);
    out.key(K_HOLDING);
    holding.write_to(out);
    out.end_object();
    return _append(framed(out.text()), error);
}

bool PortfolioJournal::append_purchase(const QString &holding_id,
                                       const PortfolioTransaction &purchase, QString *error)
{
    return append_purchases({{holding_id, &purchase}}, error);
}

bool PortfolioJournal::append_purchases(
    const QVector<QPair<QString, const PortfolioTransaction *>> &purchases, QString *error)
{
    QByteArray bytes;
    for (const auto &p : purchases) {
        JsonValue entry = JsonValue::object();
        entry.insert(K_OP, K_PURCHASE);
        entry.insert(K_HOLDING_ID, p.first);
        entry.insert(K_PURCHASE, p.second->to_dict());
        bytes += framed(write_json(entry));
    }
    return _append(bytes, error);
}

bool PortfolioJournal::append_removed(const QString &holding_id, QString *error)
{
    JsonValue entry = JsonValue::object();
    entry.insert(K_OP, QStringLiteral("removed"));
    entry.insert(K_HOLDING_ID, holding_id);
    return _append(framed(write_json(entry)), error);
}

int PortfolioJournal::replay(const QString &path, const QByteArray &base, HoldingMap &holdings,
                             int *dropped)
{
    if (dropped)
        *dropped = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = file.readAll();
    int pos = 0;
    // The next whole entry, or nothing at the end or at a torn entry.
    const auto next = [&all, &pos]() -> std::optional<JsonValue> {
        const int line_end = all.indexOf('\n', pos);
        if (line_end < 0)
            return std::nullopt;
        bool ok = false;
        const int length = all.mid(pos, line_end - pos).toInt(&ok);
        if (!ok || length < 0 || line_end + 1 + length + 1 > all.size()
            || all.at(line_end + 1 + length) != '\n')
            return std::nullopt;
        try {
            JsonValue v = parse_json(all.mid(line_end + 1, length));
            pos = line_end + 1 + length + 1;
            return v;
        } catch (const JsonError &) {
            return std::nullopt;
        }
    };
    const std::optional<JsonValue> header = next();
    const JsonValue *written_against = header ? header->find(K_BASE) : nullptr;
    if (!written_against || !written_against->is_string()
        || written_against->to_string() != digest(base))
        return -1;
    int applied = 0;
    while (const std::optional<JsonValue> entry = next()) {
        bool ok = false;
        try {
            ok = apply(*entry, holdings);
        } catch (const std::exception &) {
        }
        if (!ok) {
            if (dropped)
                *dropped = 1;  // this one
            break;
        }
        ++applied;
    }
    if (dropped) {
        // What is left after the last entry read: whole entries by their frames, and
        // a torn or unreadable remainder as one.
        while (pos < all.size()) {
            const int line_end = all.indexOf('\n', pos);
            bool ok = false;
            const int length = line_end < 0 ? -1 : all.mid(pos, line_end - pos).toInt(&ok);
            if (!ok || length < 0 || line_end + 1 + length + 1 > all.size()
                || all.at(line_end + 1 + length) != '\n') {
                ++*dropped;
                break;
            }
            pos = line_end + 1 + length + 1;
            ++*dropped;
        }
    }
    return applied;
}

} // namespace kelvora
