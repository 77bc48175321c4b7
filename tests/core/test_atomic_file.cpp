#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include "core/atomic_file.h"
#include "support/file_size_limit.h"

using namespace kelvora;

namespace {

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray contents_of_size(int size)
{
    QByteArray out;
    out.reserve(size);
    for (int i = 0; out.size() < size; ++i)
        out += QByteArray::number(i) + '\n';
    out.truncate(size);
    return out;
}

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString path;
    const QByteArray old_contents = "the previous contents\n";

    QStringList folder_entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private Q_SLOTS:
    void init()
    {
        path = dir.filePath(QStringLiteral("file.txt"));
        QFile::remove(path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(old_contents) == old_contents.size());
    }

    void replaces_the_file()
    {
        const QByteArray next = contents_of_size(40000);
        QString error;
        QVERIFY(write_file_atomically(path, next, &error));
        QVERIFY(error.isEmpty());
        QCOMPARE(read_file(path), next);
        QCOMPARE(folder_entries(), QStringList({"file.txt"}));

        QVERIFY(write_file_atomically(path, [](QIODevice &out) {
            return out.write("a") == 1 && out.write("b") == 1;
        }));
        QCOMPARE(read_file(path), QByteArray("ab"));
    }

    // A full disk, played by a file-size limit. Below 16 KiB everything sits in
    // the save file's buffer until the final flush, above it the writes fail on
    // the way; either way the old file stays and the system's reason comes back.
    void a_failed_write_keeps_the_old_file_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("limit");
        QTest::newRow("under 16 KiB") << 1000 << 100;
        QTest::newRow("over 16 KiB") << 40000 << 20000;
    }

    void a_failed_write_keeps_the_old_file()
    {
        QFETCH(int, size);
        QFETCH(int, limit);
        const QByteArray next = contents_of_size(size);
        QString error;
        bool ok = true;
        {
            test::FileSizeLimit full(static_cast<rlim_t>(limit));
            ok = write_file_atomically(path, next, &error);
        }
        QVERIFY(!ok);
        QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(read_file(path), old_contents);
        QCOMPARE(folder_entries(), QStringList({"file.txt"}));  // no temporary left
    }

    void the_writers_own_failure()
    {
        QString error;
        QVERIFY(!write_file_atomically(path, [](QIODevice &out) {
            out.write("half");
            return false;
        }, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(read_file(path), old_contents);

        error = QStringLiteral("no rows to write");
        QVERIFY(!write_file_atomically(path, [](QIODevice &) { return false; }, &error));
        QCOMPARE(error, QStringLiteral("no rows to write"));
        QCOMPARE(folder_entries(), QStringList({"file.txt"}));
    }

    void a_missing_folder_is_reported()
    {
        QString error;
        QVERIFY(!write_file_atomically(dir.filePath("missing/file.txt"), QByteArray("x"), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(folder_entries(), QStringList({"file.txt"}));
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
