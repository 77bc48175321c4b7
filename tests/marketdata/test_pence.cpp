/*
 * Checks when London prices quoted in pence are divided by 100, for single prices and for whole
 * series. Tickers in a fixed set are divided at any price, other tickers ending in .L only above
 * 1000, and the rest stay as they are. A series is judged once, on its last valid price, and the
 * verdict holds for all its values. The data functions feed the tests row by row, with no state
 * between them.
 */
#include <QTest>

#include <cmath>
#include <limits>

#include "marketdata/pence.h"

using namespace kelvora;

namespace {
const double NaN = std::numeric_limits<double>::quiet_NaN();
}

class TestPence : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void converts_single_prices_data()
    {
        QTest::addColumn<QString>("ticker");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("expected");
        QTest::newRow("GBX set, lower case, high price") << "sgln.l" << 2500.0 << 25.0;
        QTest::newRow("GBX set whatever the price") << "SGLN.L" << 80.0 << 0.8;
        // The limit is strict: 1000 stays, while 1000.5 in the next row becomes 10.005.
        QTest::newRow(".L at exactly 1000 stays") << "ABC.L" << 1000.0 << 1000.0;
        QTest::newRow(".L just above 1000") << "ABC.L" << 1000.5 << 10.005;
        QTest::newRow(".L lower case above 1000") << "abc.l" << 5000.0 << 50.0;
        QTest::newRow("US share stays") << "AAPL" << 5000.0 << 5000.0;
        QTest::newRow("other exchange stays") << "ABC.AX" << 5000.0 << 5000.0;
        QTest::newRow("suffix must be .L exactly") << "ABC.LX" << 5000.0 << 5000.0;
    }
    void converts_single_prices()
    {
        QFETCH(QString, ticker);
        QFETCH(double, price);
        QFETCH(double, expected);
        QCOMPARE(convert_price_if_gbx(ticker, price), expected);
    }

    void knows_exactly_the_fourteen_gbx_tickers()
    {
        const QStringList set{"GBS.L",  "BULL.L", "IGLG.L", "IGLN.L", "PHAG.L", "PHAU.L", "PHGP.L",
                              "PHSP.L", "SPLT.L", "FWRG.L", "PHPD.L", "PHPT.L", "SGLN.L", "SSLN.L"};
        for (const auto &t : set) {
            QVERIFY2(is_gbx_ticker(t), qPrintable(t));
            QVERIFY2(is_gbx_ticker(t.toLower()), qPrintable(t));
        }
        // The match is on the whole ticker: a missing suffix or a leading space is enough to miss,
        // and VOD.L shows that the suffix alone does not qualify.
        QVERIFY(!is_gbx_ticker("SGLN"));
        QVERIFY(!is_gbx_ticker("VOD.L"));
        QVERIFY(!is_gbx_ticker(" SGLN.L"));
    }

    void series_decides_once_on_the_last_valid_price_data()
    {
        QTest::addColumn<QString>("ticker");
        QTest::addColumn<QVector<double>>("series");
        QTest::addColumn<bool>("divided");
        // early prices above 1000 do not matter once the last valid one is below
        QTest::newRow(".L last valid below") << "ABC.L" << QVector<double>{1500, 1200, 900, NaN} << false;
        // The trailing NaN is skipped and 1001 decides, so the 900 before it is divided as well
        // and becomes 9.
        QTest::newRow(".L last valid above, NaN after") << "abc.l" << QVector<double>{900, 1001, NaN} << true;
        QTest::newRow("GBX set, small prices") << "PHAU.L" << QVector<double>{50, 60} << true;
        QTest::newRow("not London") << "AAPL" << QVector<double>{5000} << false;
        // With no valid price there is nothing to judge by, so the series counts as not in pence.
        QTest::newRow(".L without any price") << "ABC.L" << QVector<double>{NaN, NaN} << false;
    }
    void series_decides_once_on_the_last_valid_price()
    {
        QFETCH(QString, ticker);
        QFETCH(QVector<double>, series);
        QFETCH(bool, divided);
        QCOMPARE(series_is_in_pence(ticker, series), divided);
        const QVector<double> out = convert_series_if_gbx(ticker, series);
        QCOMPARE(out.size(), series.size());
        // Each value must follow the one verdict, so a price below 1000 is still divided when the
        // series is in pence; gaps stay NaN at their own index.
        for (int i = 0; i < series.size(); ++i) {
            if (std::isnan(series[i]))
                QVERIFY(std::isnan(out[i]));
            else
                QCOMPARE(out[i], divided ? series[i] / 100.0 : series[i]);
        }
    }
};

QTEST_GUILESS_MAIN(TestPence)
#include "test_pence.moc"
