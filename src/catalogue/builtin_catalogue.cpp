#include "catalogue/builtin_catalogue.h"

namespace kelvora {

namespace {

CategoryMap make_builtin()
{
    static const char *const entries[][3] = {
        {"Metals", "Gold Dec 25 (COMEX futures)", "GC=F"},
        {"Metals", "Silver Dec 25 (COMEX futures)", "SI=F"},
        {"Metals", "iShares Physical Gold ETC", "SGLN.L"},
        {"Metals", "Copper (COMEX futures)", "HG=F"},
        {"Metals", "Platinum (NYMEX futures)", "PL=F"},
        {"Metals", "Palladium (NYMEX futures)", "PA=F"},
        {"Metals", "Aluminum (CME futures)", "ALI=F"},
        {"Metals", "U.S. Midwest HRC Steel (CME futures)", "HRC=F"},
        {"Metals", "iShares Physical Silver ETC (LSE)", "SSLN.L"},
        {"Metals", "WisdomTree Physical Platinum (LSE)", "PHPT.L"},
        {"Metals", "WisdomTree Physical Palladium (LSE)", "PHPD.L"},
        {"Tech Companies", "Amazon", "AMZN"},
        {"Tech Companies", "Apple", "AAPL"},
        {"Tech Companies", "Google (Alphabet)", "GOOG"},
        {"Tech Companies", "Meta", "META"},
        {"Tech Companies", "Microsoft", "MSFT"},
        {"Tech Companies", "NVIDIA", "NVDA"},
        {"Tech Companies", "Tesla", "TSLA"},
        {"Oil & Gas - E&P", "Apache", "APA"},
        {"Oil & Gas - E&P", "BP", "BP"},
        {"Oil & Gas - E&P", "ENI", "ENI.F"},
        {"Oil & Gas - E&P", "Shell", "SHEL.L"},
        {"Oil & Gas - E&P", "TotalEnergies", "TTE.PA"},
        {"Oil & Gas - Services", "DUG", "DUG.AX"},
        {"Oil & Gas - Services", "SLB", "SLB"},
        {"Oil & Gas - Services", "TGS", "0MSJ.IL"},
        {"Oil & Gas - Services", "Viridien", "0RI9.IL"},
        {"Cryptocurrencies", "Bitcoins", "BTC-USD"},
        {"Cryptocurrencies", "Solana", "SOL-USD"},
        {"Currencies", "Euro/USD", "EURUSD=X"},
        {"ETFs", "Vanguard FTSE Dev €pe ex-UK Eq Idx £ Acc", "0P0000KSP8.L"},
        {"ETFs", "Vanguard FTSE Global All Cp Idx £ Acc", "0P00018XAR.L"},
        {"ETFs", "Vanguard U.S. Eq Idx £ Inc", "0P0000KSPB.L"},
        {"ETFs", "Invesco S&P 500 UCITS ETF", "FWRG.L"},
        {"ETFs", "iShares Core MSCI ACWI UCITS (SSAC)", "SSAC.AS"},
        {"ETFs", "Vanguard FTSE All-World UCITS (VWRP)", "VWRP.AQ"},
    };
    CategoryMap map;
    for (const auto &e : entries)
        map.insert(QString::fromUtf8(e[0]), QString::fromUtf8(e[1]), QString::fromUtf8(e[2]));
    return map;
}

} // namespace

const CategoryMap CATEGORIES_BUILTIN = make_builtin();

const QStringList ALLOWED_CATEGORIES = {
    QStringLiteral("Currencies"), QStringLiteral("Cryptocurrencies"), QStringLiteral("ETFs"),
    QStringLiteral("Oil & Gas"),  QStringLiteral("Metals"),           QStringLiteral("Tech Companies"),
};

} // namespace kelvora
