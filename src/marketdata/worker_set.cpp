#include "marketdata/worker_set.h"

#include "marketdata/fetch_workers.h"

namespace kelvora {

void WorkerSet::track(QThread *worker)
{
    _workers.removeAll(QPointer<QThread>());  // workers that ended have deleted themselves
    if (worker && !_workers.contains(worker))
        _workers.push_back(worker);
}

void WorkerSet::abandon_all(const QObject *receiver)
{
    // Every worker still running, not only the latest of each kind: a price worker
    // cancelled with Escape may still be downloading when a newer one has finished.
    // Cache files are renamed into place only when complete, so ending the process under
    // a running worker leaves nothing that reads as a finished file.
    for (const QPointer<QThread> &worker : qAsConst(_workers)) {
        if (!worker)
            continue;
        if (auto *fetch = qobject_cast<FetchThread *>(worker.data()))
            fetch->cancel();
        QObject::disconnect(worker, nullptr, receiver, nullptr);
    }
}

bool WorkerSet::any_running() const
{
    for (const QPointer<QThread> &worker : _workers) {
        if (worker && worker->isRunning())
            return true;
    }
    return false;
}

} // namespace kelvora
