#pragma once

#include <QList>
#include <QPointer>
#include <QThread>

namespace kelvora {

// The Compare workers a window started, remembered until each has ended and deleted
// itself. A worker may be inside a blocking download when the window lets go of it: it
// is told to stop (a price worker) and cut off from the window, never waited for.
class WorkerSet
{
public:
    // Remembers `worker` (null is ignored) and forgets the workers that have gone.
    void track(QThread *worker);
    // Tells every remembered price worker to stop at its next cancellation point and
    // disconnects every remembered worker from `receiver`; they end on their own.
    void abandon_all(const QObject *receiver);
    // True while a remembered worker is still inside its run.
    bool any_running() const;

private:
    QList<QPointer<QThread>> _workers;
};

} // namespace kelvora
