#include "portfolio/model/portfolio_manager.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "core/console.h"
#include "core/atomic_file.h"
#include "core/clock.h"
#include "portfolio/model/holding_gains.h"
#include "portfolio/model/portfolio_file.h"
#include "portfolio/model/portfolio_journal.h"

namespace kelvora {

namespace {

// A new 8-digit id that none of the taken ones has (a clash would merge records).
template <typename Taken>
QString fresh_short_id(Taken taken)
{
    QString id = new_short_id();
    while (taken(id))
        id = new_short_id();
    return id;
}

QString fresh_transaction_id(const PortfolioHolding &h)
{
    return fresh_short_id([&h](const QString &id) {
        return std::any_of(h.transactions.begin(), h.transactions.end(),
                           [&id](const PortfolioTransaction &t) { return t.id == id; });
    });
}

QString fresh_sale_id(const PortfolioHolding &h)
{
    return fresh_short_id([&h](const QString &id) {
        return std::any_of(h.sales.begin(), h.sales.end(),
                           [&id](const PortfolioSale &s) { return s.id == id; });
    });
}

// Removes every record of the list with this id.
template <typename Record>
void remove_by_id(RecordList<Record> &list, const QString &id)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&id](const Record &r) { return r.id == id; }),
               list.end());
}

// The whole file, with PORTFOLIO_READ_ROOM spare bytes allocated after it so that
// read_portfolio reads it in place.
QByteArray read_with_room(QFile &file)
{
    QByteArray bytes;
    const qint64 size = file.size();
    if (size <= 0 || size > std::numeric_limits<int>::max() - PORTFOLIO_READ_ROOM)
        return file.readAll();
    bytes.reserve(static_cast<int>(size) + PORTFOLIO_READ_ROOM);
    bytes.resize(static_cast<int>(size));
    const qint64 got = file.read(bytes.data(), size);
    bytes.resize(static_cast<int>(std::max<qint64>(got, 0)));
    if (got == size && !file.atEnd())
        bytes += file.readAll();  // it grew meanwhile
    return bytes;
}

bool exists_or_link(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The file a path leads to, whatever its spelling ("./", "..", symbolic links);
// empty when nothing is there.
QString file_identity(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

QString format_money(const QString &symbol, double value, int decimals, bool show_sign)
{
    decimals = std::clamp(decimals, 0, 400);
    QString sign;
    if (!std::isnan(value)) {
        if (std::signbit(value))
            sign = QStringLiteral("-");
        else if (show_sign)
            sign = QStringLiteral("+");
    }
    // Fixed notation, correctly rounded from the exact binary value (ties to even).
    // On the stack: the tab formats thousands of figures per refill.
    char buffer[330 + 400 + 8];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::fixed, decimals);
    const std::string_view digits(buffer, static_cast<std::size_t>(result.ptr - buffer));

    const std::size_t point = std::min(digits.find('.'), digits.size());
    const bool numeric = !digits.empty() && digits[0] >= '0' && digits[0] <= '9';
    QString text;
    text.reserve(static_cast<int>(digits.size() + digits.size() / 3 + 2));
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (numeric && i > 0 && i < point && (point - i) % 3 == 0)
            text.append(QLatin1Char(','));
        text.append(QLatin1Char(digits[i]));
    }
    return symbol + sign + text;
}

PortfolioManager::PortfolioManager(QString path, std::shared_ptr<Clock> clock)
    : file_path(std::move(path)),
      _clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
    load();
}

QString PortfolioManager::currency_symbol() const
{
    for (const CurrencyInfo &c : CURRENCIES) {
        if (currency == QLatin1String(c.code))
            return QString::fromUtf8(c.symbol);
    }
    return QString::fromUtf8(CURRENCIES[0].symbol);
}

QString PortfolioManager::format_currency(double value, int decimals, bool show_sign) const
{
    return format_money(currency_symbol(), value, decimals, show_sign);
}

double PortfolioManager::get_total_dividends() const
{
    double total = 0.0;
    for (const PortfolioHolding &h : holdings)
        total += h.total_dividends();
    return total;
}

QStringList PortfolioManager::get_all_tickers() const
{
    QStringList out;
    QSet<QString> seen;
    for (const PortfolioHolding &h : holdings) {
        if (!seen.contains(h.ticker)) {
            seen.insert(h.ticker);
            out.append(h.ticker);
        }
    }
    return out;
}

QVector<PortfolioHolding *> PortfolioManager::get_holdings_by_ticker(const QString &ticker)
{
    QVector<PortfolioHolding *> out;
    for (PortfolioHolding &h : holdings) {
        if (h.ticker == ticker)
            out.append(&h);
    }
    return out;
}

QVector<const PortfolioHolding *> PortfolioManager::get_holdings_by_ticker(const QString &ticker) const
{
    QVector<const PortfolioHolding *> out;
    for (const PortfolioHolding &h : holdings) {
        if (h.ticker == ticker)
            out.append(&h);
    }
    return out;
}

struct PortfolioManager::Step
{
    HoldingMap holdings;  // as at begin_step
    QString currency;
    QHash<QString, QSet<QString>> purchase_ids;  // holding id -> its purchase ids, as used
    bool changed = false;
};

QString PortfolioManager::_fresh_transaction_id(const PortfolioHolding &h)
{
    if (!_step)
        return fresh_transaction_id(h);
    // A long import adds thousands of purchases to one holding: a set per holding
    // instead of a scan of its purchases per new id.
    auto found = _step->purchase_ids.find(h.id);
    if (found == _step->purchase_ids.end()) {
        QSet<QString> ids;
        ids.reserve(h.transactions.size());
        for (const PortfolioTransaction &t : h.transactions)
            ids.insert(t.id);
        found = _step->purchase_ids.insert(h.id, std::move(ids));
    }
    QSet<QString> &taken = *found;
    const QString id = fresh_short_id([&taken](const QString &candidate) {
        return taken.contains(candidate);
    });
    taken.insert(id);
    return id;
}

PortfolioHolding *PortfolioManager::add_holding(const QString &ticker, const QString &name,
                                                const QString &broker, const QString &account_type,
                                                const QString &purchase_date, double amount,
                                                double fees, const QString &notes, double units,
                                                double price_at_purchase)
{
    PortfolioHolding h;
    h.id = unused_holding_id(holdings);
    h.ticker = ticker;
    h.name = name;
    h.broker = broker;
    h.account_type = account_type;
    h.notes = notes;
    PortfolioTransaction t;
    t.id = new_short_id();
    t.date = purchase_date;
    t.amount = amount;
    t.fees = fees;
    t.units = units;
    t.price_at_purchase = price_at_purchase;
    h.transactions.append(t);
    PortfolioHolding &added = holdings.insert(std::move(h));
    if (_step)
        _step->purchase_ids.insert(added.id, {added.transactions.first().id});
    if (!_saved_holding(added)) {
        holdings.remove(QString(added.id));
        return nullptr;
    }
    return &added;
}

PortfolioTransaction *PortfolioManager::add_transaction(const QString &holding_id,
                                                        const QString &purchase_date, double amount,
                                                        double fees, double units,
                                                        double price_at_purchase)
{
    PortfolioHolding *h = holdings.find(holding_id);
    if (!h)
        return nullptr;
    PortfolioTransaction t;
    t.id = _fresh_transaction_id(*h);
    t.date = purchase_date;
    t.amount = amount;
    t.fees = fees;
    t.units = units;
    t.price_at_purchase = price_at_purchase;
    h->transactions.append(std::move(t));
    if (!_saved_purchase(h->id, h->transactions.last())) {
        h->transactions.removeAt(h->transactions.size() - 1);
        return nullptr;
    }
    return &h->transactions.last();
}

bool PortfolioManager::delete_holding(const QString &holding_id)
{
    const QString id = holding_id;  // the argument may be the holding's own field
    HoldingMap::Taken taken = holdings.take(id);
    if (!taken.holding)
        return false;
    if (!_saved_removal(id)) {
        holdings.put_back(std::move(taken));
        return false;
    }
    return true;
}

bool PortfolioManager::delete_transaction(const QString &holding_id, const QString &transaction_id)
{
    const QString hid = holding_id;
    const QString tid = transaction_id;
    PortfolioHolding *h = holdings.find(hid);
    if (!h)
        return false;
    const PortfolioHolding before = *h;
    remove_by_id(h->transactions, tid);
    if (h->transactions.isEmpty()) {
        HoldingMap::Taken taken = holdings.take(hid);
        if (!_saved_removal(hid)) {
            *taken.holding = before;
            holdings.put_back(std::move(taken));
            return false;
        }
    } else if (!_saved_holding(*h)) {
        *h = before;
        return false;
    }
    return true;
}

bool PortfolioManager::update_transaction(const QString &holding_id, const QString &transaction_id,
                                          const QString &date, double amount, double fees,
                                          double units, double price_at_purchase)
{
    PortfolioHolding *h = holdings.find(holding_id);
    if (!h)
        return false;
    for (PortfolioTransaction &t : h->transactions) {
        if (t.id == transaction_id) {
            const PortfolioTransaction before = t;
            t.date = date;
            t.amount = amount;
            t.fees = fees;
            t.units = units;
            t.price_at_purchase = price_at_purchase;
            if (!_saved_purchase(h->id, t)) {
                t = before;
                return false;
            }
            return true;
        }
    }
    return false;
}

bool PortfolioManager::update_holding_details(const QString &holding_id, const QString &name,
                                              const QString &broker, const QString &account_type)
{
    PortfolioHolding *h = holdings.find(holding_id);
    if (!h)
        return false;
    const QString old_name = h->name;
    const QString old_broker = h->broker;
    const QString old_account = h->account_type;
    h->name = name;
    h->broker = broker;
    h->account_type = account_type;
    if (!_saved_holding(*h)) {
        h->name = old_name;
        h->broker = old_broker;
        h->account_type = old_account;
        return false;
    }
    return true;
}

Dividend *PortfolioManager::add_dividend(const QString &holding_id, const QString &date,
                                         double amount, const QString &notes)
{
    PortfolioHolding *h = holdings.find(holding_id);
    if (!h)
        return nullptr;
    Dividend d;
    d.id = new_uuid_text();
    d.date = date;
    d.amount = amount;
    d.notes = notes;
    h->dividends.append(std::move(d));
    if (!_saved_holding(*h)) {
        h->dividends.removeAt(h->dividends.size() - 1);
        return nullptr;
    }
    return &h->dividends.last();
}

bool PortfolioManager::delete_dividend(const QString &holding_id, const QString &dividend_id)
{
    const QString did = dividend_id;
    PortfolioHolding *h = holdings.find(holding_id);
    if (!h)
        return false;
    const RecordList<Dividend> before = h->dividends;
    remove_by_id(h->dividends, did);
    if (!_saved_holding(*h)) {
        h->dividends = before;
        return false;
    }
    return true;
}

PortfolioSale *PortfolioManager::add_sale(const QString &holding_id, const QString &date,
                                          double units, double amount, double fees,
                                          const QString &notes, QString *refusal)
{
    PortfolioHolding *h = holdings.find(holding_id);
    if (!h)
        return nullptr;
    const QString why = sale_refusal(*h, date, units);
    if (!why.isEmpty()) {
        if (refusal)
            *refusal = why;
        return nullptr;
    }
    PortfolioSale s;
    s.id = fresh_sale_id(*h);
    s.date = date;
    s.units = units;
    s.amount = amount;
    s.fees = fees;
    s.notes = notes;
    h->sales.append(std::move(s));
    if (!_saved_holding(*h)) {
        h->sales.removeAt(h->sales.size() - 1);
        return nullptr;
    }
    return &h->sales.last();
}

bool PortfolioManager::update_sale(const QString &holding_id, const QString &sale_id,
                                   const QString &date, double units, double amount, double fees,
                                   const QString &notes, QString *refusal)
{
    PortfolioHolding *h = holdings.find(holding_id);
    if (!h)
        return false;
    for (PortfolioSale &s : h->sales) {
        if (s.id != sale_id)
            continue;
        const QString why = sale_refusal(*h, date, units, sale_id);
        if (!why.isEmpty()) {
            if (refusal)
                *refusal = why;
            return false;
        }
        const PortfolioSale before = s;
        s.date = date;
        s.units = units;
        s.amount = amount;
        s.fees = fees;
        s.notes = notes;
        if (!_saved_holding(*h)) {
            s = before;
            return false;
        }
        return true;
    }
    return false;
}

bool PortfolioManager::delete_sale(const QString &holding_id, const QString &sale_id)
{
    const QString sid = sale_id;
    PortfolioHolding *h = holdings.find(holding_id);
    if (!h)
        return false;
    const RecordList<PortfolioSale> before = h->sales;
    remove_by_id(h->sales, sid);
    if (!_saved_holding(*h)) {
        h->sales = before;
        return false;
    }
    return true;
}

bool PortfolioManager::set_currency(const QString &code)
{
    const QString before = currency;
    currency = code;
    if (_step) {
        _step->changed = true;
        return true;
    }
    if (!save()) {
        currency = before;
        return false;
    }
    return true;
}

bool PortfolioManager::update_units_from_prices(const PriceData &price_data)
{
    QVector<QPair<PortfolioTransaction *, PortfolioTransaction>> changed;  // with the old value
    for (PortfolioHolding &h : holdings) {
        const auto prices = price_data.constFind(h.ticker);
        if (prices == price_data.constEnd())
            continue;
        for (PortfolioTransaction &t : h.transactions) {
            const auto price = prices->constFind(t.date);
            if (price == prices->constEnd())
                continue;
            const PortfolioTransaction before = t;
            if (set_units_from_price(t, *price) && t != before)
                changed.append({&t, before});
        }
    }
    if (_step) {
        _step->changed = true;
        return true;
    }
    if (!save()) {
        for (const auto &c : changed)
            *c.first = c.second;
        return false;
    }
    return true;
}

void PortfolioManager::begin_step()
{
    if (_step)
        return;
    _step = std::make_unique<Step>();
    _step->holdings = holdings;
    _step->currency = currency;
}

bool PortfolioManager::end_step()
{
    if (!_step)
        return true;
    std::unique_ptr<Step> step = std::move(_step);
    if (!step->changed || save())
        return true;
    holdings = std::move(step->holdings);
    currency = std::move(step->currency);
    return false;
}

void PortfolioManager::abandon_step()
{
    if (!_step)
        return;
    std::unique_ptr<Step> step = std::move(_step);
    holdings = std::move(step->holdings);
    currency = std::move(step->currency);
}

bool PortfolioManager::load()
{
    _unreadable_file.clear();
    _load_error.clear();
    QString reason;
    if (!QFile::exists(file_path)) {
        holdings.clear();
        currency = QStringLiteral("GBP");
        return true;
    }
    QFile file(file_path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = read_with_room(file);
        if (file.error() == QFileDevice::NoError) {
            try {
                PortfolioDocument doc = read_portfolio(bytes);
                const QString journal = PortfolioJournal::path_for(file_path);
                int dropped = 0;
                const int replayed =
                    PortfolioJournal::replay(journal, bytes, doc.holdings, &dropped);
                if (replayed > 0)
                    console_line(QStringLiteral("Portfolio changes recovered from %1: %2")
                                     .arg(journal)
                                     .arg(replayed));
                if (dropped > 0)
                    console_line(QStringLiteral("Portfolio changes in %1 that could not be read "
                                                "were dropped: %2")
                                     .arg(journal)
                                     .arg(dropped));
                holdings = std::move(doc.holdings);
                currency = std::move(doc.currency);
                for (const QString &note : doc.notes)
                    console_line(note);
                return true;
            } catch (const std::exception &e) {
                reason = QString::fromStdString(e.what());
            }
        } else {
            reason = file_path + QStringLiteral(": ") + file.errorString();
        }
    } else {
        reason = file_path + QStringLiteral(": ") + file.errorString();
    }
    holdings.clear();
    currency = QStringLiteral("GBP");
    _unreadable_file = file_identity(file_path);
    if (_unreadable_file.isEmpty())
        _unreadable_file = QFileInfo(file_path).absoluteFilePath();
    _load_error = reason;
    console_line(QStringLiteral("Error loading portfolio: ") + reason);
    return false;
}

bool PortfolioManager::_set_aside_unreadable()
{
    if (_unreadable_file.isEmpty())
        return true;
    if (!exists_or_link(file_path) && !QFileInfo::exists(_unreadable_file)) {
        _unreadable_file.clear();
        return true;
    }
    // Only a save that would replace the unreadable file, under any spelling of its path.
    if (file_identity(file_path) != _unreadable_file)
        return true;
    const QString base = file_path + QStringLiteral(".unreadable-")
                         + _clock->now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    for (int n = 2; exists_or_link(target); ++n)
        target = base + QStringLiteral("-%1").arg(n);
    QFile file(file_path);
    if (!file.rename(target)) {
        _save_error = QStringLiteral("the unreadable file %1 could not be set aside as %2: %3")
                          .arg(file_path, target, file.errorString());
        console_line(QStringLiteral("Error saving portfolio: ") + _save_error);
        return false;
    }
    _unreadable_file.clear();
    console_line(QStringLiteral("Unreadable portfolio file set aside as ") + target);
    return true;
}

bool PortfolioManager::save()
{
    QByteArray bytes;
    try {
        bytes = write_portfolio(holdings, currency);
    } catch (const std::exception &e) {
        _save_error = QString::fromStdString(e.what());
        console_line(QStringLiteral("Error saving portfolio: ") + _save_error);
        return false;
    }
    if (!_set_aside_unreadable())
        return false;

    QString reason;
    if (!write_file_atomically(file_path, bytes, &reason, FileAccess::OwnerOnly)) {
        _save_error = file_path + QStringLiteral(": ") + reason;
        console_line(QStringLiteral("Error saving portfolio: ") + _save_error);
        return false;
    }
    _save_error.clear();
    // The file now holds everything: a journal against its old contents is spent.
    const QString journal = PortfolioJournal::path_for(file_path);
    if (_journal) {
        if (!_journal->open(journal, bytes, &reason)) {
            console_line(QStringLiteral("Error saving portfolio: ") + reason);
            _journal.reset();
        }
    } else if (QFileInfo::exists(journal)) {
        QFile::remove(journal);
    }
    return true;
}

PortfolioManager::~PortfolioManager() = default;

bool PortfolioManager::begin_batch()
{
    if (_journal)
        return true;
    _journal = std::make_unique<PortfolioJournal>();
    // The journal starts from the file as this save writes it.
    if (!save() || !_journal) {
        _journal.reset();
        return false;
    }
    return true;
}

bool PortfolioManager::end_batch()
{
    if (!_journal)
        return true;
    std::unique_ptr<PortfolioJournal> journal = std::move(_journal);
    journal->sync();  // should the save fail, the journal must hold everything
    const bool saved = save();
    // Kept when the save failed: the next load still recovers the batch from it.
    if (saved)
        journal->discard();
    return saved;
}

bool PortfolioManager::in_batch() const
{
    return _journal != nullptr;
}

bool PortfolioManager::_journal_or_save(const std::function<bool(QString *)> &append)
{
    if (_step) {
        _step->changed = true;  // saved at end_step
        return true;
    }
    if (!_journal || !_journal->is_open())
        return save();
    QString reason;
    bool appended = false;
    try {
        appended = append(&reason);
    } catch (const std::exception &e) {  // a figure the file cannot hold
        reason = QString::fromStdString(e.what());
    }
    if (!appended) {
        console_line(QStringLiteral("Error saving portfolio: ") + reason);
        return save();  // the whole file then, with a fresh journal
    }
    return true;
}

bool PortfolioManager::_saved_holding(const PortfolioHolding &holding)
{
    return _journal_or_save([&](QString *error) { return _journal->append_holding(holding, error); });
}

bool PortfolioManager::_saved_purchase(const QString &holding_id,
                                       const PortfolioTransaction &purchase)
{
    return _journal_or_save([&](QString *error) {
        return _journal->append_purchase(holding_id, purchase, error);
    });
}

bool PortfolioManager::save_purchases(const QVector<QPair<QString, QString>> &changed)
{
    QVector<QPair<QString, const PortfolioTransaction *>> purchases;
    for (const auto &c : changed) {
        const PortfolioHolding *h = holdings.find(c.first);
        if (!h)
            continue;
        for (const PortfolioTransaction &t : h->transactions) {
            if (t.id == c.second) {
                purchases.append({h->id, &t});
                break;
            }
        }
    }
    return _journal_or_save(
        [&](QString *error) { return _journal->append_purchases(purchases, error); });
}

bool PortfolioManager::_saved_removal(const QString &holding_id)
{
    return _journal_or_save(
        [&](QString *error) { return _journal->append_removed(holding_id, error); });
}

QString save_failed_text(const QString &reason)
{
    return QStringLiteral("The change could not be saved and was undone.\n\n") + reason;
}

} // namespace kelvora
