/*
 * Drives the file dialogs of a Dialog window from outside and compares what a dialog offered, and
 * what the log shows afterwards, with fixed expectations. A test first tells a FileDialogDriver
 * how to answer the next dialog, then calls the window's slot by name, and reads the driver's
 * record or the log once the slot has returned. The plain sample files are made once, in
 * initTestCase, while the tests on odd names make a fresh directory for each data row. The last
 * test compares pictures of the window instead of text, since two names can differ as text and
 * still look alike.
 */
#include "dialog.h"
#include "filedialogdriver.h"
#include "lognames.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Lets the enum be a test data column: addColumn and QFETCH need a type the meta-type system
// knows.
Q_DECLARE_METATYPE(QFileDialog::FileMode)

namespace {

// Calls the slot by its bare name, so it must be invokable without arguments. Window and caller
// share a thread, so the call is direct and returns when the slot does. A failed QVERIFY leaves
// just this helper, and the calling test goes on to its next line.
void runTest(Dialog &window, const QByteArray &slot)
{
    QVERIFY(QMetaObject::invokeMethod(&window, slot.constData()));
}

} // namespace

// Qt Test runs the private slots in the order declared and pairs a test with the slot of the same
// name plus _data, so the two must be renamed together.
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
    // Takes its rows, with the columns name and shown, from the list that the log view test also
    // uses. That test passes false and creates no files; here the names must exist on disk.
    void dialogResultShownExactly_data() { addNameRows(true); }
    void dialogResultShownExactly();
    void pickedLookalikesLookDifferent_data();
    void pickedLookalikesLookDifferent();

private:
    // Removed with its files when the test object goes, so the sample files outlive the single
    // tests.
    QTemporaryDir m_dir;
    // Full paths in the order c, a, b. Filled once and then shared, so a test that changed it
    // would upset the ones after it.
    QStringList m_threeFiles;
};

void tst_FileDialogs::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A failure in initTestCase makes Qt Test skip the remaining tests, so a missing font is
    // reported once, by name.
    QVERIFY2(missingTestFonts().isEmpty(), qPrintable(missingTestFonts()));
    // Not in name order, so sorting would show.
    for (const char *name : { "c.nmr", "a.nmr", "b.nmr" }) {
        QFile f(m_dir.filePath(QString::fromLatin1(name)));
        // Opening for writing is enough to create the file; it stays empty and is closed at the
        // end of the loop body.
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
    // Log lines expected below the header. An empty list means the header alone, which is not the
    // same as a list holding one empty string.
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
    // The answer has to be set before runTest, which does not return until the slot is done with
    // its dialog.
    driver.cancelNext();
    runTest(window, slot);
    VERIFY_DRIVEN(driver);

    const SeenDialog &seen = driver.seen();
    QVERIFY(seen.seen);
    QVERIFY2(seen.hasWidgets, "a native dialog came up: clear QT_QPA_PLATFORMTHEME");
    QCOMPARE(seen.title, testCaption(slot));
    QCOMPARE(seen.fileMode, fileMode);
    // Compared with the column in both directions: the option must be set in the Test4 row and
    // absent in the others.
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

    // For Test1 this is one line, the header; for Test5 it is two, the header and an empty line.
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
    // With a count of 1 this is c.nmr alone, with 3 the whole list.
    const QStringList files = m_threeFiles.mid(0, fileCount);

    Dialog window;
    window.show();
    FileDialogDriver driver;
    // A single path is typed as it is, several go through quoted(). The order given here is the
    // order the log must keep: a sorted log would start with a.nmr and fail below.
    driver.acceptNext(fileCount == 1 ? files.first() : FileDialogDriver::quoted(files));
    runTest(window, slot);
    VERIFY_DRIVEN(driver);

    QCOMPARE(logLines(&window), QStringList(testHeader(slot)) + files);
}

// One window serves all three runs, so lines left over from an earlier run would show up in the
// next comparison.
void tst_FileDialogs::eachTestStartsFromAnEmptyLog()
{
    Dialog window;
    window.show();
    FileDialogDriver driver;

    driver.acceptNext(FileDialogDriver::quoted(m_threeFiles));
    runTest(window, "test2");
    // One header and three files.
    QCOMPARE(logLines(&window).size(), 4);

    driver.acceptNext(m_threeFiles.at(1));
    runTest(window, "test5");
    // Without clearing there would be six lines here, four old and two new.
    QCOMPARE(logLines(&window), QStringList({ testHeader("test5"), m_threeFiles.at(1) }));

    driver.cancelNext();
    runTest(window, "test1");
    QCOMPARE(logLines(&window), QStringList(testHeader("test1")));
    VERIFY_DRIVEN(driver);
}

// Names that a rich-text guess would mangle, that would break the line,
// reorder it or hide a character, as real files chosen in the real dialog of
// the single-file test and of the multi-file test with the toolkit's own
// dialog.
void tst_FileDialogs::dialogResultShownExactly()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);

    // A directory for this row alone, so names from different rows cannot collide.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));

    Dialog window;
    window.show();
    FileDialogDriver driver;

    driver.acceptNext(path);
    runTest(window, "test5");
    VERIFY_DRIVEN(driver);
    // Just the file name may be altered for display; the directory part is expected unchanged.
    const QString shownPath = dir.path() + QLatin1Char('/') + shown;
    QCOMPARE(marked(logOf(&window)->document()), QStringList({ testHeader("test5"), shownPath }));

    // A second file in the same directory, told apart by a plain prefix. It is handed over first,
    // so its line must come before that of the first file.
    const QString second = dir.filePath(QStringLiteral("2 ") + name);
    QFile secondFile(second);
    QVERIFY2(secondFile.open(QIODevice::WriteOnly), qPrintable(secondFile.errorString()));
    driver.acceptNext(FileDialogDriver::quoted({ second, path }));
    runTest(window, "test4");
    VERIFY_DRIVEN(driver);
    QCOMPARE(marked(logOf(&window)->document()),
        QStringList(
            { testHeader("test4"), dir.path() + QStringLiteral("/2 ") + shown, shownPath }));
}

// Two files whose names differ only by a character that draws nothing where
// it stands, or by a space that passes for a plain one, picked in Test 4:
// the window must look different for each, and the same for the same name.
void tst_FileDialogs::pickedLookalikesLookDifferent_data()
{
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("other");

    QTest::newRow("zero width space") << QStringLiteral("ab.nmr") << QStringLiteral("a\u200Bb.nmr");
    QTest::newRow("joiner in Latin") << QStringLiteral("ab.nmr") << QStringLiteral("a\u200Db.nmr");
    // Both names hold the first selector, so the pictures can differ only through the second one.
    QTest::newRow("second selector")
        << QStringLiteral("a\uFE0Fb.nmr") << QStringLiteral("a\uFE0F\uFE0Fb.nmr");
    QTest::newRow("second selector after a digit")
        << QStringLiteral("5\uFE0F.nmr") << QStringLiteral("5\uFE0F\uFE0F.nmr");
    QTest::newRow("second tag outside a flag")
        << QStringLiteral("q\U000E0063.nmr") << QStringLiteral("q\U000E0063\U000E0064.nmr");
    QTest::newRow("joiner after a direction mark")
        << QStringLiteral("a\u061Cb.nmr") << QStringLiteral("a\u061C\u200Db.nmr");
    QTest::newRow("non-joiner after a vowel separator")
        << QStringLiteral("a\u180Eb.nmr") << QStringLiteral("a\u180E\u200Cb.nmr");
    QTest::newRow("non-joiner ending an Arabic word")
        << QStringLiteral("ملف.felix") << QStringLiteral("ملف\u200C.felix");
    QTest::newRow("no-break space")
        << QStringLiteral("peak list.nmr") << QStringLiteral("peak\u00A0list.nmr");
    QTest::newRow("narrow no-break space")
        << QStringLiteral("10.00 AM.png") << QStringLiteral("10.00\u202FAM.png");
    QTest::newRow("punctuation space")
        << QStringLiteral("a b.nmr") << QStringLiteral("a\u2008b.nmr");
    QTest::newRow("ideographic space")
        << QStringLiteral("a   b.nmr") << QStringLiteral("a\u3000b.nmr");
    QTest::newRow("trailing space") << QStringLiteral("a.nmr") << QStringLiteral("a.nmr ");
    QTest::newRow("tab") << QStringLiteral("a        b.nmr") << QStringLiteral("a\tb.nmr");
    // Both names hold a character that may draw nothing at the same place, so it is not enough to
    // show that something is there: the two must look different.
    QTest::newRow("tag where a non-joiner would be")
        << QStringLiteral("ف\u200Cب.nmr") << QStringLiteral("ف\U000E0062ب.nmr");
    QTest::newRow("selector where a non-joiner would be")
        << QStringLiteral("prof\u200Cile.nmr") << QStringLiteral("prof\uFE0Eile.nmr");
    // Where the window is narrower than the path, a space at the wrap
    // would draw nothing.
    for (int n : { 63, 66, 69 }) {
        const QString x(n, QLatin1Char('x'));
        // The three lengths shift the space along the line, so that the wrap is tried at several
        // places. The number in the row name keeps the rows apart.
        QTest::addRow("one space or two, %d letters before", n)
            << x + QStringLiteral(" yyyy.nmr") << x + QStringLiteral("  yyyy.nmr");
    }
}

void tst_FileDialogs::pickedLookalikesLookDifferent()
{
    QFETCH(QString, one);
    QFETCH(QString, other);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Both files exist before the first pick, so the directory is the same for all three.
    for (const QString &name : { one, other }) {
        QFile file(dir.filePath(name));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    }

    Dialog window;
    // A fixed size gives the three pictures the same wrapping and the same dimensions; images of
    // different sizes would compare unequal whatever they show.
    window.resize(640, 240);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    FileDialogDriver driver;
    // Same window, slot and directory each time, so the header and the path up to the file name do
    // not change between pictures.
    auto pick = [&](const QString &name) {
        driver.acceptNext(dir.filePath(name));
        runTest(window, "test4");
        return window.grab().toImage();
    };
    const QImage first = pick(one);
    const QImage second = pick(other);
    // Repeats the first name after the other one. If the pictures changed for a reason other than
    // the name, this one would differ from the first and the last comparison would fail.
    const QImage again = pick(one);
    VERIFY_DRIVEN(driver);
    // The header and one path: the last pick did reach the log, and nothing from the earlier picks
    // remains.
    QCOMPARE(logLines(&window).size(), 2);
    QVERIFY2(first != second, "two different names look the same");
    QCOMPARE(again, first);
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(tst_FileDialogs)
#include "tst_filedialogs.moc"
