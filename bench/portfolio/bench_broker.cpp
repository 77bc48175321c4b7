// Brokers' files read for the import.
//
// BM_BrokerFile: a Trading 212 export of 100,000 rows (buys, sales, dividends and
// deposits over 200 London tickers) read from its bytes: the delimiter and header
// found, the preset recognised, every row read and given its symbol, and the rows
// to import built in date order. Budget: 2 s.
// BM_BrokerPreview: the preview of the first 1,000 rows of such a file: the rows
// read with their problems and the preview dialog built with them. Budget: 200 ms.
// BM_BrokerFileInDollars: a Revolut statement of 100,000 rows in dollars over ten
// years read for a pound portfolio, each row's money converted at its trade date's
// USDGBP=X close (the pair answered at once by an in-memory client, so the figure is
// the reading and the conversion alone). Budget: 2 s.

#include <QByteArray>
#include <QDate>

#include <cmath>
#include <memory>

#include <benchmark/benchmark.h>

#include "portfolio/transfer/broker_csv.h"
#include "portfolio/transfer/import_plan.h"
#include "portfolio/widgets/import_preview_dialog.h"
#include "portfolio/transfer/symbol_resolver.h"

namespace {

using namespace kelvora;

QByteArray trading212_file(int rows)
{
    QByteArray out = "Action,Time,ISIN,Ticker,Name,No. of shares,Price / share,Currency (Price / share),"
                     "Exchange rate,Result,Currency (Result),Total,Currency (Total),Withholding tax,"
                     "Currency (Withholding tax),Stamp duty reserve tax,Currency (Stamp duty reserve tax),"
                     "Notes,ID,Currency conversion fee,Currency (Currency conversion fee)\n";
    for (int i = 0; i < rows; ++i) {
        const int day = i % 28 + 1;
        const int month = i / 28 % 12 + 1;
        const QByteArray ticker = "T" + QByteArray::number(i % 200);
        const QByteArray date = QByteArray::number(2010 + i / 4000) + "-" + (month < 10 ? "0" : "")
                                + QByteArray::number(month) + "-" + (day < 10 ? "0" : "")
                                + QByteArray::number(day) + " 10:01:02";
        switch (i % 10) {
        case 0:
            out += "Deposit," + date + ",,,,,,,,,,1000.00,GBP,,,,,,d" + QByteArray::number(i) + ",,\n";
            break;
        case 1:
            out += "Dividend (Ordinary)," + date + ",GB00000000" + QByteArray::number(i % 200 + 10)
                   + "," + ticker + ",Company " + ticker + ",10,0.25,GBP,1.00,,GBP,2.50,GBP,0.00,GBP,,,,v"
                   + QByteArray::number(i) + ",,\n";
            break;
        case 2:
            out += "Market sell," + date + ",GB00000000" + QByteArray::number(i % 200 + 10) + ","
                   + ticker + ",Company " + ticker + ",1,520.00,GBX,100.00,1.20,GBP,5.20,GBP,,,,,,s"
                   + QByteArray::number(i) + ",,\n";
            break;
        default:
            out += "Market buy," + date + ",GB00000000" + QByteArray::number(i % 200 + 10) + ","
                   + ticker + ",\"Company " + ticker + ", plc\",3.5,512.25,GBX,100.00,,GBP,\"1,795.38\",GBP,,,8.96,GBP,,b"
                   + QByteArray::number(i) + ",0.15,GBP\n";
            break;
        }
    }
    return out;
}

void BM_BrokerFile(benchmark::State &state)
{
    const QByteArray bytes = trading212_file(100000);
    for (auto _ : state) {
        BrokerFile file;
        QString error;
        if (!read_broker_file(bytes, &file, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        const BrokerMapping mapping = detect_broker_mapping(file);
        BrokerRead read = read_broker_rows(file, mapping);
        resolve_symbols(read.rows, {}, {});
        const ImportTable table = broker_import_table(read.rows);
        benchmark::DoNotOptimize(table.rows.size());
        if (table.rows.size() != 90000) {
            state.SkipWithError("the file did not read as written");
            return;
        }
    }
}
BENCHMARK(BM_BrokerFile)->Unit(benchmark::kMillisecond);

void BM_BrokerPreview(benchmark::State &state)
{
    const QByteArray bytes = trading212_file(1000);
    for (auto _ : state) {
        ImportPlan plan;
        QString error;
        if (!read_import_plan(bytes, &plan, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        resolve_symbols(plan.read.rows, {}, {});
        ImportPreviewDialog dialog(plan_preview_table(plan, 1000));
        benchmark::DoNotOptimize(&dialog);
    }
}
BENCHMARK(BM_BrokerPreview)->Unit(benchmark::kMillisecond);

// Answers USDGBP=X with a close on every weekday of its window, at once.
class DollarRates final : public MarketDataClient
{
public:
    PriceTable downloadDaily(const QStringList &symbols, const DateWindow &window, bool) override
    {
        QVector<QDate> dates;
        QVector<double> closes;
        for (QDate d = window.start; d <= window.end; d = d.addDays(1)) {
            if (d.dayOfWeek() <= 5) {
                dates.append(d);
                closes.append(0.75 + 0.05 * std::sin(d.toJulianDay() / 90.0));
            }
        }
        PriceTable table(dates, symbols.mid(0, 1), {closes});
        table.set_currencies({QStringLiteral("GBP")});
        return table;
    }
    std::optional<FundData> fundData(const QString &) override { return std::nullopt; }
};

QByteArray revolut_file(int rows)
{
    QByteArray out = "Date,Ticker,Type,Quantity,Price per share,Total Amount,Currency,FX Rate\n";
    const QDate first(2014, 1, 2);
    for (int i = 0; i < rows; ++i) {
        const QByteArray day = first.addDays(i % 3650).toString(Qt::ISODate).toLatin1();
        const QByteArray ticker = "T" + QByteArray::number(i % 200);
        if (i % 10 == 1)
            out += day + "T12:00:00.000Z," + ticker + ",DIVIDEND,,,$1.20,USD,1.27\n";
        else
            out += day + "T15:30:00.000Z," + ticker + ",BUY - MARKET,2,$100.00,$200.00,USD,1.27\n";
    }
    return out;
}

void BM_BrokerFileInDollars(benchmark::State &state)
{
    const QByteArray bytes = revolut_file(100000);
    ImportLookups lookups{std::make_shared<DollarRates>(), {}};
    for (auto _ : state) {
        ImportPlan plan;
        QString error;
        if (!read_import_plan(bytes, &plan, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        plan.currency = QStringLiteral("GBP");
        convert_plan_money(plan, lookups);
        const ImportTable table = plan_table(plan);
        benchmark::DoNotOptimize(table.rows.size());
        if (table.rows.size() != 100000 || plan.money_notes.size() != 1) {
            state.SkipWithError("the file did not convert as written");
            return;
        }
    }
}
BENCHMARK(BM_BrokerFileInDollars)->Unit(benchmark::kMillisecond);

} // namespace
