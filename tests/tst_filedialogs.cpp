#include "dialog.h"
#include "filedialogdriver.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(QFileDialog::FileMode)

namespace {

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
    void dialogSetupAndCancel_data();
    void dialogSetupAndCancel();
    void chosenFilesAreLoggedInOrder_data();
    void chosenFilesAreLoggedInOrder();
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

void tst_FileDialogs::dialogSetupAndCancel_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QFileDialog::FileMode>("fileMode");
    QTest::addColumn<bool>("spectrumFilter");
    QTest::addColumn<bool>("nativeForbidden");
    QTest::addColumn<QStringList>("afterCancel");

    const QStringList nothing;
    // A cancelled single-file dialog returns an empty path, logged as such.
    const QStringList emptyLine({ QString() });
    QTest::newRow("Test1 dialog object")
        << QByteArray("test1") << QFileDialog::ExistingFiles << true << false << nothing;
    QTest::newRow("Test2 static, filter")
        << QByteArray("test2") << QFileDialog::ExistingFiles << true << false << nothing;
    QTest::newRow("Test3 static, no filter")
        << QByteArray("test3") << QFileDialog::ExistingFiles << false << false << nothing;
    QTest::newRow("Test4 native forbidden")
        << QByteArray("test4") << QFileDialog::ExistingFiles << true << true << nothing;
    QTest::newRow("Test5 single file")
        << QByteArray("test5") << QFileDialog::ExistingFile << true << false << emptyLine;
}

// How each test's dialog is set up, and what a cancel leaves in the log.
void tst_FileDialogs::dialogSetupAndCancel()
{
    QFETCH(QByteArray, slot);
    QFETCH(QFileDialog::FileMode, fileMode);
    QFETCH(bool, spectrumFilter);
    QFETCH(bool, nativeForbidden);
    QFETCH(QStringList, afterCancel);

    Dialog window;
    window.show();
    FileDialogDriver driver;
    driver.cancelNext();
    runTest(window, slot);
    VERIFY_DRIVEN(driver);

    const SeenDialog &seen = driver.seen();
    QVERIFY(seen.seen);
    QVERIFY2(seen.hasWidgets, "a native dialog came up: clear QT_QPA_PLATFORMTHEME");
    QCOMPARE(seen.title, testCaption(slot));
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

    QCOMPARE(logLines(&window), QStringList(testHeader(slot)) + afterCancel);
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
    VERIFY_DRIVEN(driver);

    QCOMPARE(logLines(&window), QStringList(testHeader(slot)) + files);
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
    QCOMPARE(logLines(&window), QStringList({ testHeader("test5"), m_threeFiles.at(1) }));

    driver.cancelNext();
    runTest(window, "test1");
    QCOMPARE(logLines(&window), QStringList(testHeader("test1")));
    VERIFY_DRIVEN(driver);
}

QTEST_MAIN(tst_FileDialogs)
#include "tst_filedialogs.moc"
