#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kelvora::test {

// What a command-line tool run to its end left behind.
struct ToolRun
{
    int status = -1;  // the exit code; -1 when it crashed or did not end in time
    QByteArray out;
    QByteArray err;
};

// Runs `program` with `arguments` to its end (at most a minute), pointed at the
// market-data service at `market_url` (empty: the environment's own), with
// loopback addresses kept off any proxy of the environment.
ToolRun run_tool(const QString &program, const QStringList &arguments,
                 const QString &market_url = QString());

} // namespace kelvora::test
