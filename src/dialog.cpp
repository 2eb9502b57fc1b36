#include "dialog.h"

#include <QColor>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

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

using PlainLog::MarkClass;

// Where a character that is otherwise marked has a visible effect, and is
// left alone so that ordinary text of every script shows as it is written.
enum class Keep {
    Never,
    AfterJoiningContext, // ZWJ/ZWNJ: after a virama, in a cursive script, inside emoji
    AfterVariationBase, // after a symbol, an emoji or an ideograph; keycaps
    AfterMongolian,
    AfterIdeograph,
    InTagSequence, // the tags of a flag such as England's
};

struct MarkedRange
{
    char32_t first;
    char32_t last;
    MarkClass markClass;
    // Shown for `first`, counting up through the range; 0 shows the code
    // point, as in <U+202E>.
    char16_t picture;
    Keep keep;
};

// Every character shown as a mark, sorted by code point.
const MarkedRange s_marked[] = {
    { 0x0000, 0x0008, MarkClass::Control, 0x2400, Keep::Never }, // NUL..BS -> control pictures
    { 0x000A, 0x000D, MarkClass::LineBreak, 0x240A, Keep::Never }, // LF VT FF CR -> ␊ ␋ ␌ ␍
    { 0x000E, 0x001F, MarkClass::Control, 0x240E, Keep::Never }, // SO..US -> control pictures
    { 0x007F, 0x007F, MarkClass::Control, 0x2421, Keep::Never }, // DELETE -> ␡
    { 0x0080, 0x0084, MarkClass::Control, 0, Keep::Never },
    { 0x0085, 0x0085, MarkClass::LineBreak, 0x2424, Keep::Never }, // NEXT LINE -> ␤
    { 0x0086, 0x009F, MarkClass::Control, 0, Keep::Never },
    { 0x00AD, 0x00AD, MarkClass::Invisible, 0, Keep::Never }, // SOFT HYPHEN
    { 0x034F, 0x034F, MarkClass::Invisible, 0, Keep::Never }, // COMBINING GRAPHEME JOINER
    { 0x061C, 0x061C, MarkClass::Direction, 0, Keep::Never }, // ARABIC LETTER MARK
    { 0x115F, 0x1160, MarkClass::Invisible, 0, Keep::Never }, // HANGUL fillers
    { 0x17B4, 0x17B5, MarkClass::Invisible, 0, Keep::Never }, // KHMER inherent vowels
    { 0x180B, 0x180D, MarkClass::Invisible, 0, Keep::AfterMongolian }, // free variation selectors
    { 0x180E, 0x180E, MarkClass::Invisible, 0, Keep::Never }, // MONGOLIAN VOWEL SEPARATOR
    { 0x180F, 0x180F, MarkClass::Invisible, 0, Keep::AfterMongolian },
    { 0x200B, 0x200B, MarkClass::Invisible, 0, Keep::Never }, // ZERO WIDTH SPACE
    { 0x200C, 0x200D, MarkClass::Invisible, 0, Keep::AfterJoiningContext }, // ZWNJ, ZWJ
    { 0x200E, 0x200F, MarkClass::Direction, 0, Keep::Never }, // LRM, RLM
    { 0x2028, 0x2028, MarkClass::LineBreak, 0x21B5, Keep::Never }, // LINE SEPARATOR -> ↵
    { 0x2029, 0x2029, MarkClass::LineBreak, 0x00B6, Keep::Never }, // PARAGRAPH SEPARATOR -> ¶
    { 0x202A, 0x202E, MarkClass::Direction, 0, Keep::Never }, // LRE RLE PDF LRO RLO
    { 0x2060, 0x2065, MarkClass::Invisible, 0, Keep::Never }, // WORD JOINER, invisible operators
    { 0x2066, 0x2069, MarkClass::Direction, 0, Keep::Never }, // LRI RLI FSI PDI
    { 0x206A, 0x206F, MarkClass::Invisible, 0, Keep::Never }, // deprecated format controls
    { 0x3164, 0x3164, MarkClass::Invisible, 0, Keep::Never }, // HANGUL FILLER
    // Qt's own paragraph markers (Unicode noncharacters) end a paragraph.
    { 0xFDD0, 0xFDD1, MarkClass::FrameMarker, 0, Keep::Never },
    { 0xFE00, 0xFE0F, MarkClass::Invisible, 0, Keep::AfterVariationBase }, // VS1..VS16
    { 0xFEFF, 0xFEFF, MarkClass::Invisible, 0, Keep::Never }, // ZERO WIDTH NO-BREAK SPACE
    { 0xFFA0, 0xFFA0, MarkClass::Invisible, 0, Keep::Never }, // HALFWIDTH HANGUL FILLER
    { 0xFFF0, 0xFFFB, MarkClass::Invisible, 0, Keep::Never }, // interlinear annotation
    { 0x1BCA0, 0x1BCA3, MarkClass::Invisible, 0, Keep::Never }, // shorthand format controls
    { 0x1D173, 0x1D17A, MarkClass::Invisible, 0, Keep::Never }, // musical format controls
    { 0xE0000, 0xE001F, MarkClass::Invisible, 0, Keep::Never }, // LANGUAGE TAG
    { 0xE0020, 0xE007F, MarkClass::Invisible, 0, Keep::InTagSequence }, // tags
    { 0xE0080, 0xE00FF, MarkClass::Invisible, 0, Keep::Never },
    { 0xE0100, 0xE01EF, MarkClass::Invisible, 0, Keep::AfterIdeograph }, // VS17..VS256
    { 0xE01F0, 0xE0FFF, MarkClass::Invisible, 0, Keep::Never },
};

const MarkedRange *markedRange(char32_t c)
{
    const auto *end = std::end(s_marked);
    const auto *it = std::lower_bound(std::begin(s_marked), end, c,
        [](const MarkedRange &r, char32_t code) { return r.last < code; });
    return it != end && it->first <= c ? it : nullptr;
}

bool isEmoji(char32_t c)
{
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2300 && c <= 0x23FF)
        || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF) || c == 0xFE0F;
}

bool isCursiveScript(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Arabic:
    case QChar::Script_Syriac:
    case QChar::Script_Nko:
    case QChar::Script_Mongolian:
    case QChar::Script_Mandaic:
        return true;
    default:
        return false;
    }
}

// `prev` and `next` are the code points around `c`, 0 at either end.
bool keptInContext(Keep keep, char32_t prev, char32_t c, char32_t next)
{
    switch (keep) {
    case Keep::Never:
        return false;
    case Keep::AfterJoiningContext:
        // Measured: after a virama they pick a conjunct's form; in Arabic
        // script they change joining; between emoji ZWJ builds one glyph.
        // After a Latin letter they change nothing you can see.
        return QChar::combiningClass(prev) == 9 || isCursiveScript(prev)
            || (c == 0x200D && isEmoji(prev) && isEmoji(next));
    case Keep::AfterVariationBase: {
        const QChar::Category category = QChar::category(prev);
        return isEmoji(prev) || category == QChar::Symbol_Other || category == QChar::Symbol_Math
            || QChar::script(prev) == QChar::Script_Han
            || (next == 0x20E3 && (prev == '#' || prev == '*' || (prev >= '0' && prev <= '9')));
    }
    case Keep::AfterMongolian:
        return QChar::script(prev) == QChar::Script_Mongolian;
    case Keep::AfterIdeograph:
        return QChar::script(prev) == QChar::Script_Han;
    case Keep::InTagSequence:
        return prev == 0x1F3F4 || (prev >= 0xE0020 && prev <= 0xE007E);
    }
    return false;
}

char32_t codePointAt(const QString &s, qsizetype i, int *units)
{
    const QChar c = s.at(i);
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, s.at(i + 1));
    }
    *units = 1;
    return c.unicode();
}

char32_t codePointBefore(const QString &s, qsizetype i)
{
    if (i <= 0)
        return 0;
    const QChar c = s.at(i - 1);
    if (c.isLowSurrogate() && i >= 2 && s.at(i - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(s.at(i - 2), c);
    return c.unicode();
}

struct Mark
{
    qsizetype at; // s.size() when there is none
    int units;
    MarkClass markClass;
    QString text;
};

// The first character at or after `from` that is shown as a mark.
Mark findMark(const QString &s, qsizetype from)
{
    for (qsizetype i = from; i < s.size();) {
        const char16_t u = s.at(i).unicode();
        // Printable ASCII is never marked: skip the lookup.
        if (u >= u' ' && u < u'\x7F') {
            ++i;
            continue;
        }
        int units = 1;
        const char32_t c = codePointAt(s, i, &units);
        const MarkedRange *range = markedRange(c);
        if (range) {
            int nextUnits = 0;
            const char32_t next = i + units < s.size() ? codePointAt(s, i + units, &nextUnits) : 0;
            if (!keptInContext(range->keep, codePointBefore(s, i), c, next)) {
                const QString text = range->picture
                    ? QString(QChar(char16_t(range->picture + (c - range->first))))
                    : QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
                return { i, units, range->markClass, text };
            }
        }
        i += units;
    }
    return { s.size(), 0, MarkClass::Invisible, QString() };
}

// Walks the text as shown: onText for each run between marks (never empty),
// onMark for each mark. Text without marks is handed over whole, unsplit.
template<typename OnText, typename OnMark>
void forEachPiece(const QString &text, OnText onText, OnMark onMark)
{
    qsizetype from = 0;
    for (Mark mark = findMark(text, 0); mark.at < text.size(); mark = findMark(text, from)) {
        if (mark.at > from)
            onText(text.mid(from, mark.at - from));
        onMark(mark);
        from = mark.at + mark.units;
    }
    if (from == 0)
        onText(text);
    else if (from < text.size())
        onText(text.mid(from));
}

QTextCharFormat markFormat(MarkClass markClass)
{
    // White on dark red reads on light and dark palettes alike.
    QTextCharFormat format;
    format.setForeground(QColor(0xff, 0xff, 0xff));
    format.setBackground(QColor(0x9b, 0x1c, 0x1c));
    format.setProperty(PlainLog::MarkClassProperty, int(markClass));
    return format;
}

} // namespace

QString PlainLog::oneLine(const QString &text)
{
    QString line;
    forEachPiece(
        text, [&line](const QString &run) { line += run; },
        [&line](const Mark &mark) { line += mark.text; });
    return line;
}

void PlainLog::append(QTextEdit *log, const QStringList &lines)
{
    // Keep a log that was scrolled to its end there, as QTextEdit::append does.
    QScrollBar *bar = log->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();

    // A path reads left to right, whatever its first letter and also under
    // -reverse.
    QTextBlockFormat blockFormat;
    blockFormat.setLayoutDirection(Qt::LeftToRight);
    const QTextCharFormat textFormat;
    QTextCharFormat markFormats[int(MarkClass::Invisible) + 1];
    for (int c = 0; c <= int(MarkClass::Invisible); ++c)
        markFormats[c] = markFormat(MarkClass(c));

    QTextDocument *document = log->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // Like QTextEdit::append: the first line fills an empty document's only
    // paragraph, every other line gets a paragraph of its own.
    bool needBlock = !document->isEmpty();
    for (const QString &text : lines) {
        if (needBlock) {
            cursor.insertBlock(blockFormat, textFormat);
        } else {
            cursor.setBlockFormat(blockFormat);
            cursor.setBlockCharFormat(textFormat);
        }
        needBlock = true;
        forEachPiece(
            text, [&](const QString &run) { cursor.insertText(run, textFormat); },
            [&](const Mark &mark) { cursor.insertText(mark.text, markFormats[int(mark.markClass)]); });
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
