#include "dialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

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

struct LineBreakMark
{
    char16_t breaker;
    char16_t mark;
};

// Characters that Qt's text layout turns into a new paragraph or line, and
// the mark each is shown as (mostly the Unicode control pictures).
const LineBreakMark s_lineBreakMarks[] = {
    { u'\n', u'\u240A' }, // LINE FEED -> SYMBOL FOR LINE FEED
    { u'\r', u'\u240D' }, // CARRIAGE RETURN -> SYMBOL FOR CARRIAGE RETURN
    { u'\v', u'\u240B' }, // LINE TABULATION -> SYMBOL FOR VERTICAL TABULATION
    { u'\f', u'\u240C' }, // FORM FEED -> SYMBOL FOR FORM FEED
    { u'\u0085', u'\u2424' }, // NEXT LINE -> SYMBOL FOR NEWLINE
    { u'\u2028', u'\u21B5' }, // LINE SEPARATOR -> DOWNWARDS ARROW WITH CORNER LEFTWARDS
    { u'\u2029', u'\u00B6' }, // PARAGRAPH SEPARATOR -> PILCROW SIGN
    // Qt's own frame markers (Unicode noncharacters) also end a paragraph.
    { u'\uFDD0', u'\uFFFD' },
    { u'\uFDD1', u'\uFFFD' },
};

} // namespace

QString PlainLog::oneLine(const QString &text)
{
    QString line = text; // shares the data until a mark is written
    for (decltype(line.size()) i = 0; i < line.size(); ++i) {
        const char16_t c = line.at(i).unicode();
        // Printable ASCII and the controls up to NEL break nothing: skip the table.
        if (c >= u' ' && c < u'\u0085')
            continue;
        for (const LineBreakMark &m : s_lineBreakMarks) {
            if (c == m.breaker) {
                line[i] = QChar(m.mark);
                break;
            }
        }
    }
    return line;
}

void PlainLog::append(QTextEdit *log, const QStringList &lines)
{
    // Keep a log that was scrolled to its end there, as QTextEdit::append does.
    QScrollBar *bar = log->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();

    QTextDocument *document = log->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // Like QTextEdit::append: the first line fills an empty document's only
    // paragraph, every other line gets a paragraph of its own.
    bool needBlock = !document->isEmpty();
    for (const QString &text : lines) {
        if (needBlock)
            cursor.insertBlock();
        cursor.insertText(oneLine(text));
        needBlock = true;
    }
    cursor.endEditBlock();

    if (atBottom)
        bar->setValue(bar->maximum());
}

Dialog::Dialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QString::fromLatin1(s_windowTitle));

    auto *mainLayout = new QVBoxLayout(this);
    auto *buttonLayout = new QHBoxLayout;
    mainLayout->addLayout(buttonLayout);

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
    mainLayout->addWidget(output);
}

void Dialog::startTest(const QString &header)
{
    output->clear();
    PlainLog::append(output, { header });
}

void Dialog::test1()
{
    startTest(tr("********* Test1:"));
    QFileDialog dialog(this, QStringLiteral("Test1"), QString(), QString::fromLatin1(s_filter));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() == QDialog::Accepted)
        PlainLog::append(output, dialog.selectedFiles());
}

void Dialog::test2()
{
    startTest(tr("********* Test2:"));
    PlainLog::append(output,
        QFileDialog::getOpenFileNames(
            this, QStringLiteral("Test2"), QString(), QString::fromLatin1(s_filter)));
}

void Dialog::test3()
{
    startTest(tr("********* Test3:"));
    PlainLog::append(
        output, QFileDialog::getOpenFileNames(this, QStringLiteral("Test3"), QString(), QString()));
}

void Dialog::test4()
{
    startTest(tr("********* Test4:"));
    PlainLog::append(output,
        QFileDialog::getOpenFileNames(this, QStringLiteral("Test4"), QString(),
            QString::fromLatin1(s_filter), nullptr, QFileDialog::DontUseNativeDialog));
}

void Dialog::test5()
{
    startTest(tr("********* Test5:"));
    // A cancel returns an empty path, which is logged as an empty line.
    PlainLog::append(output,
        { QFileDialog::getOpenFileName(
            this, QStringLiteral("Test5"), QString(), QString::fromLatin1(s_filter)) });
}
