#include "core/clock.h"

namespace kelvora {

QDate SystemClock::today() const { return QDate::currentDate(); }
QDate SystemClock::today_utc() const { return QDateTime::currentDateTimeUtc().date(); }
QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

FixedClock::FixedClock(QDateTime local_now, QDate utc_today)
{
    set(std::move(local_now), utc_today);
}

void FixedClock::set(QDateTime local_now, QDate utc_today)
{
    _now = std::move(local_now);
    _utc_today = utc_today.isValid() ? utc_today : _now.date();
}

QDate FixedClock::today() const { return _now.date(); }
QDate FixedClock::today_utc() const { return _utc_today; }
QDateTime FixedClock::now() const { return _now; }

} // namespace kelvora
