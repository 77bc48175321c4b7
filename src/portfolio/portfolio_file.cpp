#include "portfolio/portfolio_file.h"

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

QByteArray write_portfolio(const HoldingMap &holdings, const QString &currency)
{
    JsonTextWriter out;
    out.begin_object();
    out.member(QStringLiteral("version"), QStringLiteral("1.0"));
    out.member(QStringLiteral("currency"), currency);
    out.key(QStringLiteral("holdings"));
    out.begin_array();
    for (const PortfolioHolding &h : holdings)
        h.write_to(out);
    out.end_array();
    out.end_object();
    return out.text();
}

} // namespace kelvora
