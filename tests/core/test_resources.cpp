// Shipped files are found beside the program first, then in the installed data folder.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/resources.h"

using namespace kelvora;

namespace {

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shipped_files_are_found_in_the_build_tree_or_the_installed_prefix()
    {
        QTemporaryDir prefix;
        const QString bin = prefix.filePath("bin");
        const QString installed = prefix.filePath("share/kelvora/Logo_Kelvora.png");
        QDir().mkpath(bin);

        // Nowhere: the path beside the program, as before.
        QCOMPARE(resource_path_from(bin, "Logo_Kelvora.png"), QDir(bin).filePath("Logo_Kelvora.png"));
        touch(installed);
        QCOMPARE(resource_path_from(bin, "Logo_Kelvora.png"), QDir::cleanPath(installed));
        // A copy beside the program (the build tree) wins.
        touch(QDir(bin).filePath("Logo_Kelvora.png"));
        QCOMPARE(resource_path_from(bin, "Logo_Kelvora.png"), QDir(bin).filePath("Logo_Kelvora.png"));
    }
};

QTEST_GUILESS_MAIN(TestResources)
#include "test_resources.moc"
