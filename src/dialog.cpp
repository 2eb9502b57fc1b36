/*
 * Builds a window with a row of buttons above a text log; each button opens a file-open dialog set
 * up in its own way. A test slot first calls startTest(), which empties the log and writes a
 * header, then blocks until the dialog closes and appends the chosen paths through PlainLog. The
 * slots read m_filter and m_directory when clicked, so a setter takes effect from the next test
 * on.
 */
#include "dialog.h"
#include "plainlog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// The pieces join into one string, so every entry but the last must end in ";;". Keep it to
// Latin-1, as fromLatin1() reads it.
const char s_filter[] = "Spectrum (*.nmr *.param *.ucsf *.pipe *.felix *.mat );;"
                        "Bruker Spectrum (1r 1i 2rr 2ri 2ir 2ii 3rrr 3irr 3rir 3rri 4rrrr);;"
                        "ORVA Spectrum (*.nmr);;"
                        "ZIVO Spectrum (*.param);;"
                        "Felix Spectrum (*.felix *.mat);;"
                        "NNR Pipe Spectrum (*.pipe *.ft1 *.ft2 *.ft3 *.ft4 );;"
                        "Sitar Spectrum (*.sitar);;"
                        "Sparky Spectrum (*.ucsf);;"
                        "All Formats (* *.*)";

const char s_windowTitle[] = "File Dialog Test V1";

} // namespace

Dialog::Dialog(QWidget *parent)
    : QDialog(parent)
    , m_filter(QString::fromLatin1(s_filter))
{
    setWindowTitle(QString::fromLatin1(s_windowTitle));

    auto *mainLayout = new QVBoxLayout(this);
    auto *buttonLayout = new QHBoxLayout;
    mainLayout->addLayout(buttonLayout);

    // QT_TR_NOOP only marks a label for translation; tr() looks it up in the loop, each time a
    // Dialog is built.
    static const struct
    {
        const char *label;
        void (Dialog::*slot)();
    } buttons[] = {
        { QT_TR_NOOP("Test1"), &Dialog::test1 },
        { QT_TR_NOOP("Test2"), &Dialog::test2 },
        { QT_TR_NOOP("Test3"), &Dialog::test3 },
        { QT_TR_NOOP("Test4"), &Dialog::test4 },
        { QT_TR_NOOP("Test5"), &Dialog::test5 },
    };
    for (const auto &b : buttons) {
        auto *button = new QPushButton(tr(b.label), this);
        connect(button, &QPushButton::clicked, this, b.slot);
        buttonLayout->addWidget(button);
    }

    output = new QTextBrowser(this);
    // A space where a line wraps draws nothing, so that "a b" and "a  b"
    // could look the same: one path, one line, scrolled sideways if long.
    output->setLineWrapMode(QTextEdit::NoWrap);
    mainLayout->addWidget(output);
}

QString Dialog::defaultFilter()
{
    return QString::fromLatin1(s_filter);
}

void Dialog::setFilter(const QString &filter)
{
    // Stored unchecked: CommandLine::filterProblem() is the place that tests a filter.
    m_filter = filter;
}

void Dialog::setDirectory(const QString &directory)
{
    m_directory = directory;
}

void Dialog::startTest(const QString &header)
{
    // The emptied document lets the header fill its only paragraph, with no blank line above;
    // later lines get paragraphs of their own.
    output->clear();
    PlainLog::append(output, { header });
}

void Dialog::test1()
{
    startTest(tr("********* Test1:"));
    QFileDialog dialog(this, QStringLiteral("Test1"), m_directory, m_filter);
    // Several files may be picked, but they must exist; the default mode also accepts a new name.
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // After a cancel the log keeps just the header.
    if (dialog.exec() == QDialog::Accepted)
        PlainLog::append(output, dialog.selectedFiles());
}

void Dialog::test2()
{
    // No check for a cancel is needed: the list is then empty and append() adds nothing.
    startTest(tr("********* Test2:"));
    PlainLog::append(output,
        QFileDialog::getOpenFileNames(this, QStringLiteral("Test2"), m_directory, m_filter));
}

void Dialog::test3()
{
    // The empty filter stands even when setFilter() was called.
    startTest(tr("********* Test3:"));
    PlainLog::append(output,
        QFileDialog::getOpenFileNames(this, QStringLiteral("Test3"), m_directory, QString()));
}

void Dialog::test4()
{
    // The nullptr declines the selected filter, only to reach the options argument, which forces
    // the toolkit's own dialog.
    startTest(tr("********* Test4:"));
    PlainLog::append(output,
        QFileDialog::getOpenFileNames(this, QStringLiteral("Test4"), m_directory, m_filter, nullptr,
            QFileDialog::DontUseNativeDialog));
}

void Dialog::test5()
{
    // Picks a single file; the braces make its path a list of one.
    startTest(tr("********* Test5:"));
    // A cancel returns an empty path, which is logged as an empty line.
    PlainLog::append(output,
        { QFileDialog::getOpenFileName(this, QStringLiteral("Test5"), m_directory, m_filter) });
}
