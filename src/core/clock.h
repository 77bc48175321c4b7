#pragma once

#include <QDate>
#include <QDateTime>

namespace kelvora {

// The source of "today" and "now" for every date rule of the program.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDate today() const = 0;      // the local calendar date
    virtual QDate today_utc() const = 0;  // the date on the UTC calendar
    virtual QDateTime now() const = 0;    // local date and time
};

class SystemClock final : public Clock
{
public:
    QDate today() const override;
    QDate today_utc() const override;
    QDateTime now() const override;
};

// A clock stopped at one moment, for tests, tools and benchmarks.
class FixedClock final : public Clock
{
public:
    explicit FixedClock(QDateTime local_now, QDate utc_today = {});
    QDate today() const override;
    QDate today_utc() const override;
    QDateTime now() const override;
    void set(QDateTime local_now, QDate utc_today = {});

private:
    QDateTime _now;
    QDate _utc_today;
};

} // namespace kelvora
