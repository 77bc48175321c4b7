#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "core/app_paths.h"

using namespace kelvora;

class TestAppPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void the_folders_are_made_private_to_the_user()
    {
        QTemporaryDir home;
        const AppPaths paths = AppPaths::for_home(home.filePath("user"));
        QVERIFY(paths.ensure_directories());
        QVERIFY(QFileInfo(paths.cache_dir).isDir());
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        const QFile::Permissions got = QFileInfo(paths.default_dir).permissions();
        QCOMPARE(got & others, QFile::Permissions());
        QVERIFY(got & QFile::ReadOwner && got & QFile::WriteOwner && got & QFile::ExeOwner);
        QVERIFY(paths.ensure_directories());  // again: already there
    }

    void a_file_in_the_way_fails()
    {
        QTemporaryDir home;
        const AppPaths paths = AppPaths::for_home(home.path());
        QFile f(paths.default_dir);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(!paths.ensure_directories());
    }
};

QTEST_GUILESS_MAIN(TestAppPaths)
#include "test_app_paths.moc"
