#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestKelvoraScreenshot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One picture per tab, each of the window's size, against the in-process fake.
    void one_picture_per_tab()
    {
        QTemporaryDir dir;
        QProcess tool;
        tool.start(QStringLiteral(KELVORA_SCREENSHOT_TOOL),
                   {QStringLiteral("--tabs"), dir.filePath(QStringLiteral("shots")),
                    QStringLiteral("1200"), QStringLiteral("760")});
        QVERIFY(tool.waitForFinished(90000));
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
                 tool.readAllStandardError().constData());
        for (const char *tab : {"dashboard", "compare", "portfolio"}) {
            const QImage picture(QDir(dir.filePath(QStringLiteral("shots")))
                                     .filePath(QString::fromLatin1(tab) + QStringLiteral(".png")));
            QVERIFY2(!picture.isNull(), tab);
            QCOMPARE(picture.size(), QSize(1200, 760));
        }
    }

    void bad_arguments_say_how_to_call_it()
    {
        QProcess tool;
        tool.start(QStringLiteral(KELVORA_SCREENSHOT_TOOL), {QStringLiteral("--tabs")});
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 2);
        QVERIFY(tool.readAllStandardError().contains("--tabs DIR"));
    }
};

QTEST_GUILESS_MAIN(TestKelvoraScreenshot)
#include "test_kelvora_screenshot.moc"
