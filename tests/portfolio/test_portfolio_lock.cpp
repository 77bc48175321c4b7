// One writer at a time: the portfolio's lock between processes, a lock of a process
// that is gone taken over, and kelvora-portfolio refusing a file in use.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "portfolio/model/portfolio_lock.h"
#include "support/temp_home.h"
#include "support/tool_run.h"

using namespace kelvora;

namespace {

const char *const CHILD_ENV = "KELVORA_TEST_LOCK_HOLDER";

// This test program started again as a second process that takes the lock of the
// file named in CHILD_ENV, says "held" and keeps it until its input closes.
int hold_lock_as_child(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PortfolioLock lock;
    if (lock.acquire(qEnvironmentVariable(CHILD_ENV)) != PortfolioLock::Outcome::Taken)
        return 2;
    std::cout << "held" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

} // namespace

class TestPortfolioLock : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    QString file;

    std::unique_ptr<QProcess> start_holder()
    {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(CHILD_ENV, file);
        child->setProcessEnvironment(env);
        child->start(QCoreApplication::applicationFilePath(), QStringList());
        if (!child->waitForStarted(10000) || !child->waitForReadyRead(10000)
            || child->readLine().trimmed() != "held")
            qFatal("the second process did not take the lock");
        return child;
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<test::TempHome>();
        file = home->paths().portfolio_file;
    }

    void a_second_process_is_refused_and_told_who_holds_it()
    {
        const auto child = start_holder();
        PortfolioLock lock;
        LockHolder holder;
        QCOMPARE(lock.acquire(file, &holder), PortfolioLock::Outcome::Held);
        QVERIFY(!lock.held());
        QCOMPARE(holder.pid, child->processId());
        QCOMPARE(holder.host, QSysInfo::machineHostName());
        QCOMPARE(holder.program, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QCOMPARE(holder.text(), QStringLiteral("%1 (process %2 on %3)")
                                    .arg(holder.program).arg(holder.pid).arg(holder.host));

        // once the holder ends its run, the lock is free
        child->closeWriteChannel();
        QVERIFY(child->waitForFinished(10000));
        QCOMPARE(child->exitCode(), 0);
        QCOMPARE(lock.acquire(file), PortfolioLock::Outcome::Taken);
        QVERIFY(lock.held());
    }

    // A holder killed outright leaves its lock file behind; it names a process that
    // no longer runs, so the next one takes it over.
    void the_lock_of_a_killed_process_is_taken_over()
    {
        const auto child = start_holder();
        const qint64 dead = child->processId();
        ::kill(pid_t(dead), SIGKILL);
        QVERIFY(child->waitForFinished(10000));
        QVERIFY(QFile::exists(PortfolioLock::path_for(file)));
        PortfolioLock lock;
        QCOMPARE(lock.acquire(file), PortfolioLock::Outcome::Taken);
        // and it is ours now: another process is refused, naming this one
        LockHolder holder;
        PortfolioLock second;
        QCOMPARE(second.acquire(file, &holder), PortfolioLock::Outcome::Held);
        QCOMPARE(holder.pid, QCoreApplication::applicationPid());
    }

    void an_old_lock_of_a_running_process_is_not_taken_over()
    {
        const auto child = start_holder();
        // a day old: age alone never makes it stale
        QFile lock_file(PortfolioLock::path_for(file));
        QVERIFY(lock_file.open(QIODevice::ReadWrite));
        QVERIFY(lock_file.setFileTime(QDateTime::currentDateTime().addDays(-1),
                                      QFileDevice::FileModificationTime));
        lock_file.close();
        PortfolioLock lock;
        QCOMPARE(lock.acquire(file), PortfolioLock::Outcome::Held);
        child->closeWriteChannel();
        QVERIFY(child->waitForFinished(10000));
    }

    void a_lock_that_cannot_be_made_is_said()
    {
        PortfolioLock lock;
        QString error;
        const QString missing = home->path() + "/no/such/folder/portfolio.json";
        QCOMPARE(lock.acquire(missing, nullptr, &error), PortfolioLock::Outcome::Failed);
        QVERIFY2(error.contains(home->path() + "/no/such/folder") && error.contains("does not exist"),
                 qPrintable(error));
    }

    // A second Kelvora on a portfolio in use says so (its box, and a console line),
    // and never opens the portfolio: the file is not made nor touched.
    void a_second_window_says_kelvora_is_already_running()
    {
        PortfolioLock lock;
        QCOMPARE(lock.acquire(file), PortfolioLock::Outcome::Taken);
        QProcess kelvora;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home->path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KELVORA_MARKET_DATA_URL", "http://127.0.0.1:9");
        kelvora.setProcessEnvironment(env);
        kelvora.start(KELVORA_APP, QStringList());
        QVERIFY(kelvora.waitForStarted(10000));
        QByteArray said;
        const QByteArray expected = QStringLiteral("Kelvora is already running: %1 (process %2 on %3) uses %4.")
                                        .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
                                        .arg(QCoreApplication::applicationPid())
                                        .arg(QSysInfo::machineHostName(), file)
                                        .toUtf8();
        QDeadlineTimer deadline(30000);
        while (!said.contains(expected) && !deadline.hasExpired()
               && kelvora.state() == QProcess::Running) {
            kelvora.waitForReadyRead(200);
            said += kelvora.readAllStandardError();
        }
        // its box waits for the user; the test ends it
        kelvora.kill();
        kelvora.waitForFinished(10000);
        QVERIFY2(said.contains(expected), said.constData());
        QVERIFY(!QFile::exists(file));
        QVERIFY(!QFile::exists(file + ".journal"));
    }

    // Every kelvora-portfolio run stops at once on a file in use, exit 4, naming it.
    void the_tool_refuses_a_file_in_use_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("summary") << QStringList();
        QTest::newRow("import") << QStringList({"--import", "rows.csv"});
        QTest::newRow("refresh") << QStringList({"--refresh"});
        QTest::newRow("restore") << QStringList({"--restore", "backup.json"});
    }

    void the_tool_refuses_a_file_in_use()
    {
        QFETCH(QStringList, options);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"holdings": [], "currency": "GBP"})");
        }
        const QByteArray before = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        PortfolioLock lock;
        QCOMPARE(lock.acquire(file), PortfolioLock::Outcome::Taken);
        const test::ToolRun run =
            test::run_tool(KELVORA_PORTFOLIO_TOOL, QStringList{file} + options, "http://127.0.0.1:9");
        QCOMPARE(run.status, 4);
        QVERIFY2(run.err.contains(QStringLiteral("%1 is in use by %2 (process %3 on %4)")
                                      .arg(file, QFileInfo(QCoreApplication::applicationFilePath()).fileName())
                                      .arg(QCoreApplication::applicationPid())
                                      .arg(QSysInfo::machineHostName())
                                      .toUtf8()),
                 run.err.constData());
        QVERIFY(run.out.isEmpty());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QVERIFY(!QFile::exists(file + ".journal"));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(CHILD_ENV))
        return hold_lock_as_child(argc, argv);
    QCoreApplication app(argc, argv);
    TestPortfolioLock test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_portfolio_lock.moc"
