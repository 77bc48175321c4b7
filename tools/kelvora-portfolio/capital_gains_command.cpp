#include "capital_gains_command.h"

#include "analytics/capital_gains_view.h"
#include "core/csv_io.h"
#include "portfolio/model/portfolio_manager.h"

namespace kelvora {

namespace {

void put(const QByteArray &text, FILE *to)
{
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), to);
    std::fflush(to);
}

} // namespace

int run_capital_gains_command(const QString &file, const QStringList &args, FILE *out, FILE *err)
{
    if (args.isEmpty() || args.at(0) != QLatin1String("--capital-gains"))
        return -1;
    const bool summary = args.size() == 3 && args.at(2) == QLatin1String("--summary");
    if (args.size() < 2 || (args.size() == 3 && !summary) || args.size() > 3) {
        put("kelvora-portfolio: --capital-gains takes a tax year, like 2023-24, and optionally "
            "--summary\n",
            err);
        return 64;
    }
    const std::optional<TaxYear> year = TaxYear::parse(args.at(1));
    if (!year) {
        put(QStringLiteral("kelvora-portfolio: \"%1\" is not a tax year: give one like 2023-24, "
                           "from %2 on\n")
                .arg(args.at(1), TaxYear{FIRST_CGT_TAX_YEAR}.name())
                .toUtf8(),
            err);
        return 64;
    }

    PortfolioManager store(file);
    if (!store.load_error().isEmpty())
        return 1;
    if (!capital_gains_apply(store)) {
        put(capital_gains_sterling_only_text(store.currency).toUtf8() + '\n', err);
        return 3;
    }
    const CapitalGainsReport report = capital_gains_of(store);
    for (const QString &warning : report.warnings)
        put(warning.toUtf8() + '\n', err);
    put(write_csv(summary ? capital_gains_summary_csv(summarise_tax_year(report, *year))
                          : capital_gains_rows_csv(matches_in_tax_year(report, *year))),
        out);
    return 0;
}

} // namespace kelvora
