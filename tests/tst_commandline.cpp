/*
 * Tests the command line at three levels: the parser alone, the built program as a child process,
 * and the options as they arrive in real file dialogs. The parser is run for two stages, before
 * and after the toolkit has taken its own options. The child process is judged by its exit code
 * and its two output streams. The dialog test passes a parsed filter and folder to a Dialog window
 * and reads back, through FileDialogDriver, what each file dialog offered. Temporary files live in
 * one folder shared by the tests.
 */
#include "commandline.h"
#include "dialog.h"
#include "filedialogdriver.h"
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

// Lets both enums travel through QTest's data columns, which hold their values as QVariant. The
// macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(CommandLine::Action)
Q_DECLARE_METATYPE(CommandLine::Stage)

namespace {

// Filters of other programs, each entry as the file-type list shows it.
QStringList ownFilterEntries()
{
    // The entries differ in form on purpose of coverage: patterns in both cases, plain names
    // without a wildcard, and a name with parentheses of its own. In "Images (PNG) (*.png)" only
    // the last pair holds patterns. Joined with ";;" they make one filter string of four entries.
    return {
        QStringLiteral("Peak Lists (*.pk *.PK *.list)"),
        QStringLiteral("Bruker FID (fid ser)"),
        QStringLiteral("Images (PNG) (*.png)"),
        QStringLiteral("All Files (*)"),
    };
}

QString program()
{
    // Unset gives a null string, which fails the check in initTestCase(); QTest then runs none of
    // the tests, including those that need only the parser.
    return qEnvironmentVariable("FDT_PROGRAM");
}

} // namespace

class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parse_data();
    void parse();
    void defaultFilterIsAcceptedAsOwn();
    void programAnswersAndEnds_data();
    void programAnswersAndEnds();
    void ownFilterAndFolderReachEveryDialog();

private:
    // Holds plain.txt, the path that is no folder, and serves as the start folder in the dialog
    // test. It is removed with the test object.
    QTemporaryDir m_dir;
};

void tst_CommandLine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo(program()).isExecutable(), "FDT_PROGRAM names no program");
    // Opening for writing creates the empty file. It has to exist before parse() runs, since the
    // row that passes it as a folder expects "is not a folder", not a complaint that it is
    // missing.
    QFile file(m_dir.filePath(QStringLiteral("plain.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void tst_CommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Stage>("stage");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QString>("filter"); // what Tests 1, 2, 4 and 5 get; null: the default
    QTest::addColumn<QString>("message"); // part of the message

    using A = CommandLine::Action;
    const auto before = CommandLine::Stage::BeforeToolkit;
    const auto after = CommandLine::Stage::AfterToolkit;
    const QString program = QStringLiteral("file-dialog-test");
    const QString own = ownFilterEntries().join(QStringLiteral(";;"));
    // Stays null, unlike an empty string: parse() reads null as "no filter given" and compares
    // hasFilter against that. In rows that do not end in Run, the filter column is not compared.
    const QString none;

    QTest::newRow("nothing") << QStringList { program } << after << A::Run << none << QString();
    QTest::newRow("own filter") << QStringList { program, "--filter", own } << after << A::Run
                                << own << QString();
    QTest::newRow("own filter with =")
        << QStringList { program, "--filter=" + own } << after << A::Run << own << QString();
    QTest::newRow("one entry") << QStringList { program, "--filter", "Text (*.txt)" } << after
                               << A::Run << QStringLiteral("Text (*.txt)") << QString();
    QTest::newRow("help") << QStringList { program, "--help" } << before << A::ShowHelp << none
                          << QStringLiteral("--filter <filter>");
    QTest::newRow("-h") << QStringList { program, "-h" } << after << A::ShowHelp << none
                        << QStringLiteral("--directory <folder>");
    QTest::newRow("version") << QStringList { program, "--version" } << before << A::ShowVersion
                             << none << QStringLiteral("file-dialog-test 1.0\n");
    // In the first stage the toolkit's options are still in the list. They must neither cause a
    // failure nor keep --filter, which comes after them, from being read.
    QTest::newRow("toolkit options left before the toolkit")
        << QStringList { program, "-style", "fusion", "-reverse", "--filter", "Text (*.txt)" }
        << before << A::Run << QStringLiteral("Text (*.txt)") << QString();

    // What is wrong, before and after the toolkit alike.
    const struct
    {
        // Entries are counted from 1 and split at ";;". "A (*.a);; (*.b)" has two, the second
        // without a name; "A (*.a);;;;B (*.b)" has three, the second empty. "Spectrum )*.nmr("
        // holds one parenthesis of each kind, so a check that only compared their numbers would
        // let it through; the order counts too.
        const char *name;
        QStringList arguments;
        const char *message;
    } bad[] = {
        { "empty filter", { "--filter", "" }, "--filter: the filter is empty" },
        { "blank filter", { "--filter", "  " }, "--filter: the filter is empty" },
        { "no name", { "--filter", "(*.nmr)" }, "entry 1 of the filter, \"(*.nmr)\", has no name" },
        { "no name in second entry", { "--filter", "A (*.a);; (*.b)" }, "entry 2 of the filter" },
        { "empty entry", { "--filter", "A (*.a);;;;B (*.b)" },
            "entry 2 of the filter, \"\", is empty" },
        { "unclosed", { "--filter", "Spectrum (*.nmr" }, "has unbalanced parentheses" },
        { "closed first", { "--filter", "Spectrum )*.nmr(" }, "has unbalanced parentheses" },
        { "one too many", { "--filter", "Spectrum (*.nmr))" }, "has unbalanced parentheses" },
        { "no patterns", { "--filter", "Spectrum ( )" }, "has no patterns" },
        { "patterns only", { "--filter", "*.nmr" }, "has no patterns in parentheses at its end" },
        { "text after the patterns", { "--filter", "Spectrum (*.nmr) x" },
            "has no patterns in parentheses at its end" },
        { "line break", { "--filter", "A (*.a)\nB (*.b)" }, "the filter holds a line break" },
        { "no folder", { "--directory", "" }, "--directory: no folder given" },
        { "missing folder", { "--directory", "/no/such/folder" },
            "\"/no/such/folder\" does not exist" },
    };
    // Makes two rows of each case, 28 from these 14, with the stage in the row's name, such as
    // "unclosed, before". A bad value must give the same message in both stages.
    for (const auto &b : bad) {
        for (const auto stage : { before, after }) {
            QTest::addRow("%s, %s", b.name, stage == before ? "before" : "after")
                << (QStringList { program } + b.arguments) << stage << A::Fail << none
                << QString::fromUtf8(b.message);
        }
    }
    const QString file = m_dir.filePath(QStringLiteral("plain.txt"));
    QTest::newRow("a file, not a folder") << QStringList { program, "--directory", file } << after
                                          << A::Fail << none << QStringLiteral("is not a folder");

    // Only once the toolkit has taken its own is anything else unknown.
    QTest::newRow("unknown option, before") << QStringList { program, "--filtr", "Text (*.txt)" }
                                            << before << A::Run << none << QString();
    QTest::newRow("unknown option, after")
        << QStringList { program, "--filtr", "Text (*.txt)" } << after << A::Fail << none
        << QStringLiteral("Unknown option 'filtr'");
    // The message names the whole word, so a single dash here starts a long option name, not a run
    // of one-letter options.
    QTest::newRow("unknown single-dash option, after") << QStringList { program, "-stlye",
        "fusion" } << after << A::Fail << none << QStringLiteral("Unknown option 'stlye'");
    QTest::newRow("argument, after") << QStringList { program, "/tmp" } << after << A::Fail << none
                                     << QStringLiteral("unexpected argument \"/tmp\"");
    QTest::newRow("value missing, after")
        << QStringList { program, "--directory" } << after << A::Fail << none
        << QStringLiteral("Missing value after '--directory'");
}

void tst_CommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Stage, stage);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, filter);
    QFETCH(QString, message);

    const CommandLine result = CommandLine::parse(arguments, stage);
    QCOMPARE(result.action, action);
    // Rows give just a telling part of the message. An empty expected text is contained in any
    // string, so for Run rows the check that counts is the one below that the message is empty.
    QVERIFY2(result.message.contains(message), qPrintable(result.message));
    if (action == CommandLine::Action::Run) {
        QCOMPARE(result.hasFilter, !filter.isNull());
        QCOMPARE(result.filter, filter);
        QVERIFY(result.message.isEmpty());
    }
}

// The program's own filter is the kind of filter the option takes.
void tst_CommandLine::defaultFilterIsAcceptedAsOwn()
{
    // An empty string from filterProblem() means that the filter is accepted. The same filter then
    // goes through parse(), to show that it comes out unchanged.
    QCOMPARE(CommandLine::filterProblem(Dialog::defaultFilter()), QString());
    const CommandLine result = CommandLine::parse(
        { QStringLiteral("file-dialog-test"), QStringLiteral("--filter"), Dialog::defaultFilter() },
        CommandLine::Stage::AfterToolkit);
    QCOMPARE(result.action, CommandLine::Action::Run);
    QCOMPARE(result.filter, Dialog::defaultFilter());
}

// The built program: help and version on stdout, what is wrong on stderr
// with exit code 2, and in every case no window and a quick end. Help and
// bad values need no display at all.
void tst_CommandLine::programAnswersAndEnds_data()
{
    QTest::addColumn<QStringList>("arguments");
    // False means that the answer must come before the toolkit starts: the child gets neither a
    // display nor a platform plugin choice. The two rows with true need the toolkit to take its
    // own options first, as only then is what remains known to be wrong.
    QTest::addColumn<bool>("display"); // the toolkit may start
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("help") << QStringList { "--help" } << false << 0
                          << QStringLiteral("Usage: file-dialog-test [options]") << QString();
    QTest::newRow("version") << QStringList { "-v" } << false << 0
                             << QStringLiteral("file-dialog-test 1.0\n") << QString();
    QTest::newRow("empty filter") << QStringList { "--filter", "" } << false << 2 << QString()
                                  << QStringLiteral(
                                         "file-dialog-test: --filter: the filter is empty\n");
    QTest::newRow("unbalanced") << QStringList { "-style", "fusion", "--filter", "A (*.a" } << false
                                << 2 << QString() << QStringLiteral("has unbalanced parentheses");
    QTest::newRow("missing folder") << QStringList { "--directory", "/no/such/folder" } << false
                                    << 2 << QString() << QStringLiteral("does not exist");
    QTest::newRow("unknown option") << QStringList { "-style", "fusion", "--bogus" } << true << 2
                                    << QString() << QStringLiteral("Unknown option 'bogus'");
    QTest::newRow("argument") << QStringList { "-reverse", "spectra" } << true << 2 << QString()
                              << QStringLiteral("unexpected argument \"spectra\"");
}

void tst_CommandLine::programAnswersAndEnds()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // Starts from the caller's environment, so that library paths and the like survive, and then
    // drops both display variables in either case. A platform set for this test run must not reach
    // the child either: it is replaced with offscreen or removed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (display)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    else
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program(), arguments);
    QVERIFY(process.waitForStarted());
    // A program that opened its window would sit in its event loop and never end by itself. It is
    // killed and waited for before QFAIL, which returns from this function at once, so no child
    // outlives the test.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        QFAIL("still running after 20 s: a window came up");
    }
    // Checked before the exit code, which means something only after a normal exit; a crash shows
    // up here.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString stdOut = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(process.readAllStandardError());
    // An empty expectation is strict for stdout, which must then be empty. For stderr it only
    // skips the check, so the help and version rows pass whatever is written there.
    if (out.isEmpty())
        QCOMPARE(stdOut, QString());
    else
        QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    if (!err.isEmpty()) {
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
        QVERIFY2(
            stdErr.contains(QStringLiteral("Try 'file-dialog-test --help'.")), qPrintable(stdErr));
    }
}

// A filter given on the command line is what the toolkit's own dialog
// offers, entry for entry, in Tests 1, 2, 4 and 5; Test 3 keeps none. Every
// dialog starts in the folder given.
void tst_CommandLine::ownFilterAndFolderReachEveryDialog()
{
    // Goes through parse() instead of setting the values by hand, so that splitting, checking and
    // passing on are tested as one path.
    const CommandLine options
        = CommandLine::parse({ QStringLiteral("file-dialog-test"), QStringLiteral("--filter"),
                                 ownFilterEntries().join(QStringLiteral(";;")),
                                 QStringLiteral("--directory"), m_dir.path() },
            CommandLine::Stage::AfterToolkit);
    QCOMPARE(options.action, CommandLine::Action::Run);

    Dialog window;
    window.setFilter(options.filter);
    window.setDirectory(options.directory);
    window.show();
    FileDialogDriver driver;
    for (const char *slot : { "test1", "test2", "test3", "test4", "test5" }) {
        // Must come before the slot is invoked: the window lives in this thread, so invokeMethod()
        // calls the slot directly and returns only when it has ended. Arming also clears the last
        // record, so a slot that opens no dialog fails on the empty filter list instead of passing
        // on old data.
        driver.cancelNext();
        QVERIFY(QMetaObject::invokeMethod(&window, slot));
        VERIFY_DRIVEN(driver);
        // A dialog without name filters falls back to Qt's "All Files (*)". The own list ends with
        // that same entry, but comparing whole lists tells them apart: one entry for test3, four
        // for the others.
        const QStringList expected = qstrcmp(slot, "test3") == 0
            ? QStringList { QStringLiteral("All Files (*)") }
            : ownFilterEntries();
        QCOMPARE(driver.seen().filterComboEntries, expected);
        // With nothing chosen yet, the first entry is the one selected, which is "Peak Lists (*.pk
        // *.PK *.list)" for the own filter.
        QCOMPARE(driver.seen().selectedNameFilter, expected.first());
        QCOMPARE(driver.seen().directory, QDir(m_dir.path()).absolutePath());
    }
}

// Creates the QApplication that the widgets in the last test need. The moc output is included
// after it because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
