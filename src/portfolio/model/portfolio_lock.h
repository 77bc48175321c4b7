#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace kelvora {

// Who holds a portfolio's lock, as its lock file says.
struct LockHolder
{
    qint64 pid = 0;
    QString host;
    QString program;

    // "kelvora-portfolio (process 1234 on host)"
    QString text() const;
};

// One writer at a time: the window and every kelvora-portfolio run hold the lock of
// the portfolio file they work on (a lock file FILE.lock beside it) for as long as
// they live, and a second one is refused at once instead of writing over the first
// one's changes. Nobody waits: `acquire` answers at once. A lock left by a process
// that is no longer running on this machine (killed, crashed) is taken over; a lock
// is never taken over for its age alone, as the window holds it for hours. Released
// when the object goes, and by the system when the process ends.
class PortfolioLock
{
public:
    enum class Outcome {
        Taken,     // this process now holds the lock
        Held,      // another running process holds it: `holder` says which
        Failed,    // the lock file could not be made: `error` says why
    };

    PortfolioLock();
    ~PortfolioLock();
    PortfolioLock(const PortfolioLock &) = delete;
    PortfolioLock &operator=(const PortfolioLock &) = delete;

    static QString path_for(const QString &portfolio_file);

    Outcome acquire(const QString &portfolio_file, LockHolder *holder = nullptr,
                    QString *error = nullptr);
    bool held() const;
    void release();

private:
    std::unique_ptr<QLockFile> _lock;
};

} // namespace kelvora
