// Saves versions START, START+1, ... of the kept prices to FILE until it is killed:
// version k keeps 200 tickers, each at price k. Prints "ready" before the first save.

#include <QString>

#include <cstdio>

#include "portfolio/model/kept_prices.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: kept_prices_loop FILE START\n", stderr);
        return 64;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    std::puts("ready");
    std::fflush(stdout);
    for (int k = QString::fromLatin1(argv[2]).toInt();; ++k) {
        kelvora::KeptPrices kept;
        for (int t = 0; t < 200; ++t)
            kept.prices.insert(QStringLiteral("T%1.L").arg(t), {QDate(2026, 12, 18), double(k), "GBP"});
        kept.save(path);
    }
}
