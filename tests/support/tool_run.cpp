#include "support/tool_run.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace kelvora::test {

ToolRun run_tool(const QString &program, const QStringList &arguments, const QString &market_url)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!market_url.isEmpty())
        environment.insert(QStringLiteral("KELVORA_MARKET_DATA_URL"), market_url);
    environment.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ToolRun result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace kelvora::test
