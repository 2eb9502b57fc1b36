#include "dialog.h"
#include "filedialogdriver.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(QFileDialog::FileMode)

namespace {

QString header(const QByteArray &slot)
{
    return QStringLiteral("********* Test%1:").arg(QChar(slot.at(4)));
}

void runTest(Dialog &window, const QByteArray &slot)
{
    QVERIFY(QMetaObject::invokeMethod(&window, slot.constData()));
}

} // namespace

class tst_FileDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void configuration_data();
    void configuration();
    void chosenFilesAreLoggedInOrder_data();
    void chosenFilesAreLoggedInOrder();
    void cancel_data();
    void cancel();
    void eachTestStartsFromAnEmptyLog();

private:
    QTemporaryDir m_dir;
    QStringList m_threeFiles;
};

void tst_FileDialogs::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Not in name order, so sorting would show.
    for (const char *name : { "c.nmr", "a.nmr", "b.nmr" }) {
        QFile f(m_dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        m_threeFiles << f.fileName();
    }
}

void tst_FileDialogs::configuration_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QFileDialog::FileMode>("fileMode");
    QTest::addColumn<bool>("spectrumFilter");
    QTest::addColumn<bool>("nativeForbidden");

    QTest::newRow("Test1 dialog object")
        << QByteArray("test1") << QFileDialog::ExistingFiles << true << false;
    QTest::newRow("Test2 static, filter")
        << QByteArray("test2") << QFileDialog::ExistingFiles << true << false;
    QTest::newRow("Test3 static, no filter")
        << QByteArray("test3") << QFileDialog::ExistingFiles << false << false;
    QTest::newRow("Test4 native forbidden")
        << QByteArray("test4") << QFileDialog::ExistingFiles << true << true;
    QTest::newRow("Test5 single file")
        << QByteArray("test5") << QFileDialog::ExistingFile << true << false;
}

void tst_FileDialogs::configuration()
{
    QFETCH(QByteArray, slot);
    QFETCH(QFileDialog::FileMode, fileMode);
    QFETCH(bool, spectrumFilter);
    QFETCH(bool, nativeForbidden);

    Dialog window;
    window.show();
    FileDialogDriver driver;
    driver.cancelNext();
    runTest(window, slot);
    QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.problems().join("; ")));

    const SeenDialog &seen = driver.seen();
    QVERIFY(seen.seen);
    QVERIFY2(seen.hasWidgets, "a native dialog came up: clear QT_QPA_PLATFORMTHEME");
    QCOMPARE(seen.title, QString::fromLatin1("Test") + QChar(slot.at(4)));
    QCOMPARE(seen.fileMode, fileMode);
    QCOMPARE(seen.options.testFlag(QFileDialog::DontUseNativeDialog), nativeForbidden);
    // Nothing but that one option is ever set.
    QCOMPARE(seen.options & ~QFileDialog::Options(QFileDialog::DontUseNativeDialog),
        QFileDialog::Options());

    if (spectrumFilter) {
        QCOMPARE(seen.nameFilters, spectrumFilterEntries());
        QCOMPARE(seen.filterComboEntries, spectrumFilterEntries());
        QCOMPARE(seen.selectedNameFilter, spectrumFilterEntries().first());
    } else {
        // The toolkit's own default for an empty filter.
        QCOMPARE(seen.nameFilters, QStringList({ "All Files (*)" }));
        QCOMPARE(seen.filterComboEntries, QStringList({ "All Files (*)" }));
    }
}

void tst_FileDialogs::chosenFilesAreLoggedInOrder_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<int>("fileCount");

    QTest::newRow("Test1") << QByteArray("test1") << 3;
    QTest::newRow("Test2") << QByteArray("test2") << 3;
    QTest::newRow("Test3") << QByteArray("test3") << 3;
    QTest::newRow("Test4") << QByteArray("test4") << 3;
    QTest::newRow("Test5") << QByteArray("test5") << 1;
}

void tst_FileDialogs::chosenFilesAreLoggedInOrder()
{
    QFETCH(QByteArray, slot);
    QFETCH(int, fileCount);
    const QStringList files = m_threeFiles.mid(0, fileCount);

    Dialog window;
    window.show();
    FileDialogDriver driver;
    driver.acceptNext(fileCount == 1 ? files.first() : FileDialogDriver::quoted(files));
    runTest(window, slot);
    QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.problems().join("; ")));

    QCOMPARE(logLines(&window), QStringList(header(slot)) + files);
}

void tst_FileDialogs::cancel_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QStringList>("after");

    // A cancelled single-file dialog returns an empty path, logged as such.
    QTest::newRow("Test1") << QByteArray("test1") << QStringList();
    QTest::newRow("Test2") << QByteArray("test2") << QStringList();
    QTest::newRow("Test3") << QByteArray("test3") << QStringList();
    QTest::newRow("Test4") << QByteArray("test4") << QStringList();
    QTest::newRow("Test5") << QByteArray("test5") << QStringList({ QString() });
}

void tst_FileDialogs::cancel()
{
    QFETCH(QByteArray, slot);
    QFETCH(QStringList, after);

    Dialog window;
    window.show();
    FileDialogDriver driver;
    driver.cancelNext();
    runTest(window, slot);
    QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.problems().join("; ")));

    QCOMPARE(logLines(&window), QStringList(header(slot)) + after);
}

void tst_FileDialogs::eachTestStartsFromAnEmptyLog()
{
    Dialog window;
    window.show();
    FileDialogDriver driver;

    driver.acceptNext(FileDialogDriver::quoted(m_threeFiles));
    runTest(window, "test2");
    QCOMPARE(logLines(&window).size(), 4);

    driver.acceptNext(m_threeFiles.at(1));
    runTest(window, "test5");
    QCOMPARE(logLines(&window), QStringList({ header("test5"), m_threeFiles.at(1) }));

    driver.cancelNext();
    runTest(window, "test1");
    QCOMPARE(logLines(&window), QStringList(header("test1")));
    QVERIFY2(driver.problems().isEmpty(), qPrintable(driver.problems().join("; ")));
}

QTEST_MAIN(tst_FileDialogs)
#include "tst_filedialogs.moc"
