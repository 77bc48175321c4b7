#include "portfolio/portfolio_file.h"

#include <cmath>

namespace kelvora {

PortfolioDocument read_portfolio(const QByteArray &utf8)
{
    const JsonValue top = parse_json(utf8);
    if (!top.is_object())
        throw PortfolioFormatError("the document is not a JSON object");

    PortfolioDocument doc;
    if (const JsonValue *currency = top.find(QStringLiteral("currency"))) {
        if (!currency->is_string())
            throw PortfolioFormatError("\"currency\" is not a string");
        doc.currency = currency->to_string();
    }
    if (const JsonValue *holdings = top.find(QStringLiteral("holdings"))) {
        if (!holdings->is_array())
            throw PortfolioFormatError("\"holdings\" is not an array");
        const auto &items = holdings->items();
        std::vector<PortfolioHolding> read;
        read.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            try {
                read.push_back(PortfolioHolding::from_dict(items[i]));
            } catch (const PortfolioFormatError &e) {
                throw PortfolioFormatError("holdings[" + std::to_string(i) + "]: " + e.what());
            }
        }
        doc.notes = keep_repeated_holdings(doc.holdings, std::move(read));
    }
    return doc;
}

namespace {

// JSON has no form for an infinite or undefined number; the refusal names the
// holding and the field, so the user can find what blocks the save.
void check_figures(const PortfolioHolding &h)
{
    const auto check = [&h](double figure, const QString &field) {
        if (!std::isfinite(figure))
            throw JsonError(QStringLiteral("holding %1 (%2): %3 is not a finite number (%4)")
                                .arg(h.id, h.ticker, field, QString::number(figure))
                                .toStdString());
    };
    for (int i = 0; i < h.transactions.size(); ++i) {
        const PortfolioTransaction &t = h.transactions.at(i);
        const QString at = QStringLiteral("transactions[%1].").arg(i);
        check(t.amount, at + QStringLiteral("amount"));
        check(t.fees, at + QStringLiteral("fees"));
        check(t.units, at + QStringLiteral("units"));
        check(t.price_at_purchase, at + QStringLiteral("price_at_purchase"));
    }
    for (int i = 0; i < h.dividends.size(); ++i)
        check(h.dividends.at(i).amount, QStringLiteral("dividends[%1].amount").arg(i));
}

} // namespace

QByteArray write_holdings_document(const QString &key, const QString &value,
                                   const HoldingMap &holdings)
{
    for (const PortfolioHolding &h : holdings)
        check_figures(h);
    JsonTextWriter out;
    out.begin_object();
    out.member(QStringLiteral("version"), QStringLiteral("1.0"));
    out.member(key, value);
    out.key(QStringLiteral("holdings"));
    out.begin_array();
    for (const PortfolioHolding &h : holdings)
        h.write_to(out);
    out.end_array();
    out.end_object();
    return out.text();
}

QByteArray write_portfolio(const HoldingMap &holdings, const QString &currency)
{
    return write_holdings_document(QStringLiteral("currency"), currency, holdings);
}

} // namespace kelvora
