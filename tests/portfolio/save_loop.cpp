// Saves versions START, START+1, ... of a portfolio to FILE through the store until
// it is killed. Prints "ready" once the store has loaded FILE.

#include <QString>

#include <cstdio>

#include "portfolio/model/portfolio_manager.h"
#include "portfolio_versions.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: portfolio_save_loop FILE START\n", stderr);
        return 64;
    }
    kelvora::PortfolioManager store(QString::fromLocal8Bit(argv[1]));
    std::puts("ready");
    std::fflush(stdout);
    for (int k = QString::fromLatin1(argv[2]).toInt();; ++k) {
        kelvora::test::fill_version(store.holdings, store.currency, k);
        store.save();
    }
}
