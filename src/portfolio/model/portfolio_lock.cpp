#include "portfolio/model/portfolio_lock.h"

#include <QFileInfo>
#include <QLockFile>

namespace kelvora {

QString LockHolder::text() const
{
    const QString name = program.isEmpty() ? QStringLiteral("another program") : program;
    if (pid <= 0)
        return name;
    return host.isEmpty() ? QStringLiteral("%1 (process %2)").arg(name).arg(pid)
                          : QStringLiteral("%1 (process %2 on %3)").arg(name).arg(pid).arg(host);
}

PortfolioLock::PortfolioLock() = default;
PortfolioLock::~PortfolioLock() = default;

QString PortfolioLock::path_for(const QString &portfolio_file)
{
    return portfolio_file + QStringLiteral(".lock");
}

PortfolioLock::Outcome PortfolioLock::acquire(const QString &portfolio_file, LockHolder *holder,
                                              QString *error)
{
    release();
    auto lock = std::make_unique<QLockFile>(path_for(portfolio_file));
    // Only a holder that is gone makes a lock stale, never its age.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        _lock = std::move(lock);
        return Outcome::Taken;
    }
    if (lock->error() == QLockFile::LockFailedError) {
        LockHolder found;
        lock->getLockInfo(&found.pid, &found.host, &found.program);
        if (holder)
            *holder = found;
        return Outcome::Held;
    }
    if (error) {
        const QString folder = QFileInfo(portfolio_file).absolutePath();
        *error = lock->error() == QLockFile::PermissionError
                     ? QStringLiteral("cannot create the lock file %1: no permission to write in %2")
                           .arg(path_for(portfolio_file), folder)
                 : !QFileInfo(folder).isDir()
                     ? QStringLiteral("cannot create the lock file %1: the folder %2 does not exist")
                           .arg(path_for(portfolio_file), folder)
                     : QStringLiteral("cannot create the lock file %1").arg(path_for(portfolio_file));
    }
    return Outcome::Failed;
}

bool PortfolioLock::held() const
{
    return _lock && _lock->isLocked();
}

void PortfolioLock::release()
{
    if (_lock)
        _lock->unlock();
    _lock.reset();
}

} // namespace kelvora
