#include "plainlog.h"

#include <QColor>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QVector>
#include <QtMath>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace {

using PlainLog::MarkClass;

struct MarkedRange
{
    char32_t first;
    char32_t last;
    MarkClass markClass;
    // Shown for `first`, counting up through the range; 0 shows the code
    // point, as in <U+202E>.
    char16_t picture;
};

// Every character that is always shown as a mark, sorted by code point.
const MarkedRange s_marked[] = {
    { 0x0000, 0x0009, MarkClass::Control, 0x2400 }, // NUL..TAB -> control pictures
    { 0x000A, 0x000D, MarkClass::LineBreak, 0x240A }, // LF VT FF CR -> ␊ ␋ ␌ ␍
    { 0x000E, 0x001F, MarkClass::Control, 0x240E }, // SO..US -> control pictures
    { 0x007F, 0x007F, MarkClass::Control, 0x2421 }, // DELETE -> ␡
    { 0x0080, 0x0084, MarkClass::Control, 0 },
    { 0x0085, 0x0085, MarkClass::LineBreak, 0x2424 }, // NEXT LINE -> ␤
    { 0x0086, 0x009F, MarkClass::Control, 0 },
    { 0x00A0, 0x00A0, MarkClass::Space, 0 }, // NO-BREAK SPACE
    { 0x00AD, 0x00AD, MarkClass::Invisible, 0 }, // SOFT HYPHEN
    { 0x034F, 0x034F, MarkClass::Invisible, 0 }, // COMBINING GRAPHEME JOINER
    { 0x061C, 0x061C, MarkClass::Direction, 0 }, // ARABIC LETTER MARK
    { 0x115F, 0x1160, MarkClass::Invisible, 0 }, // HANGUL fillers
    { 0x1680, 0x1680, MarkClass::Space, 0 }, // OGHAM SPACE MARK
    { 0x17B4, 0x17B5, MarkClass::Invisible, 0 }, // KHMER inherent vowels
    { 0x180E, 0x180E, MarkClass::Invisible, 0 }, // MONGOLIAN VOWEL SEPARATOR
    { 0x2000, 0x200A, MarkClass::Space, 0 }, // EN QUAD..HAIR SPACE
    { 0x200B, 0x200B, MarkClass::Invisible, 0 }, // ZERO WIDTH SPACE
    { 0x200E, 0x200F, MarkClass::Direction, 0 }, // LRM, RLM
    { 0x2028, 0x2028, MarkClass::LineBreak, 0x21B5 }, // LINE SEPARATOR -> ↵
    { 0x2029, 0x2029, MarkClass::LineBreak, 0x00B6 }, // PARAGRAPH SEPARATOR -> ¶
    { 0x202A, 0x202E, MarkClass::Direction, 0 }, // LRE RLE PDF LRO RLO
    { 0x202F, 0x202F, MarkClass::Space, 0 }, // NARROW NO-BREAK SPACE
    { 0x205F, 0x205F, MarkClass::Space, 0 }, // MEDIUM MATHEMATICAL SPACE
    { 0x2060, 0x2065, MarkClass::Invisible, 0 }, // WORD JOINER, invisible operators
    { 0x2066, 0x2069, MarkClass::Direction, 0 }, // LRI RLI FSI PDI
    { 0x206A, 0x206F, MarkClass::Invisible, 0 }, // deprecated format controls
    { 0x2800, 0x2800, MarkClass::Space, 0 }, // BRAILLE PATTERN BLANK
    // Common in Japanese names: shown as itself, tinted, to stay readable.
    { 0x3000, 0x3000, MarkClass::WideSpace, 0x3000 },
    { 0x3164, 0x3164, MarkClass::Invisible, 0 }, // HANGUL FILLER
    // Qt's own paragraph markers (Unicode noncharacters) end a paragraph.
    { 0xFDD0, 0xFDD1, MarkClass::FrameMarker, 0 },
    { 0xFEFF, 0xFEFF, MarkClass::Invisible, 0 }, // ZERO WIDTH NO-BREAK SPACE
    { 0xFFA0, 0xFFA0, MarkClass::Invisible, 0 }, // HALFWIDTH HANGUL FILLER
    { 0xFFF0, 0xFFFB, MarkClass::Invisible, 0 }, // interlinear annotation
    // Qt's placeholder for an embedded object: with none, it draws nothing.
    { 0xFFFC, 0xFFFC, MarkClass::Invisible, 0 },
    { 0x1BCA0, 0x1BCA3, MarkClass::Invisible, 0 }, // shorthand format controls
    { 0x1D159, 0x1D159, MarkClass::Space, 0 }, // MUSICAL SYMBOL NULL NOTEHEAD: a blank gap
    { 0x1D173, 0x1D17A, MarkClass::Invisible, 0 }, // musical format controls
    { 0xE0000, 0xE001F, MarkClass::Invisible, 0 }, // LANGUAGE TAG
    { 0xE0080, 0xE00FF, MarkClass::Invisible, 0 },
    { 0xE01F0, 0xE0FFF, MarkClass::Invisible, 0 },
};

// Shown for a plain space that ends the line, where it would draw nothing.
constexpr char16_t s_trailingSpace = 0x2423; // ␣

const MarkedRange *markedRange(char32_t c)
{
    const auto *end = std::end(s_marked);
    const auto *it = std::lower_bound(std::begin(s_marked), end, c,
        [](const MarkedRange &r, char32_t code) { return r.last < code; });
    return it != end && it->first <= c ? it : nullptr;
}

// Joiners, selectors, tags and combining marks draw something or nothing
// depending on what stands around them and on the fonts: these are kept
// only where the log shows that they draw.
bool mayDrawNothing(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return true;
    default:
        return false;
    }
}

bool isSelector(char32_t c)
{
    return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)
        || (c >= 0x180B && c <= 0x180D) || c == 0x180F;
}

// A combining mark stands on a letter. After a joiner, selector or tag it
// would only move away from the letter it seems to sit on, a difference of
// a few pixels, and "a<ZWJ>´" would pass for "á". A keycap's selector is
// the one exception.
bool combinesWith(char32_t previous, char32_t c)
{
    const QChar::Category category = QChar::category(c);
    if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing)
        return true;
    if (isSelector(c))
        return true;
    if (c == 0x20E3 && previous == 0xFE0F)
        return true;
    return !(isSelector(previous) || QChar::category(previous) == QChar::Other_Format);
}

QString codePointText(char32_t c)
{
    return QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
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

struct Mark
{
    qsizetype at;
    int units;
    MarkClass markClass;
    QString text;
    bool shown; // false: a character kept as it is, unless it draws nothing
};
using Marks = std::vector<Mark>;

QTextCharFormat markFormat(MarkClass markClass)
{
    QTextCharFormat format;
    if (markClass == MarkClass::WideSpace) {
        // A tint under the space itself: it keeps its width and its text.
        format.setBackground(QColor(0x8e, 0xc5, 0xff));
    } else {
        // White on dark red reads on light and dark palettes alike.
        format.setForeground(QColor(0xff, 0xff, 0xff));
        format.setBackground(QColor(0x9b, 0x1c, 0x1c));
    }
    format.setProperty(PlainLog::MarkClassProperty, int(markClass));
    return format;
}

// A stretch of a line as the log shows it: marks in place of their
// characters, each in its own format.
struct Shown
{
    QString text;
    QVector<QTextLayout::FormatRange> formats;
};

// Characters around one that can change how it draws: more than any
// emoji, tag or conjunct sequence is long. Nothing joins across a '/'.
constexpr qsizetype s_context = 32;

// [from, to) of `s` as shown, with the mark at `swapped` replaced by the
// plain text `instead`.
Shown shownStretch(const QString &s, const Marks &marks, qsizetype from, qsizetype to,
    size_t swapped, const QString &instead = QString())
{
    Shown shown;
    qsizetype pos = from;
    const auto first = std::lower_bound(
        marks.begin(), marks.end(), from, [](const Mark &m, qsizetype at) { return m.at < at; });
    for (size_t j = size_t(first - marks.begin()); j < marks.size(); ++j) {
        const Mark &m = marks[j];
        if (m.at >= to)
            break;
        if (j != swapped && !m.shown)
            continue;
        shown.text += s.mid(pos, m.at - pos);
        if (j == swapped) {
            shown.text += instead;
        } else {
            QTextLayout::FormatRange range;
            range.start = int(shown.text.size());
            range.length = int(m.text.size());
            range.format = markFormat(m.markClass);
            shown.formats.push_back(range);
            shown.text += m.text;
        }
        pos = m.at + m.units;
    }
    shown.text += s.mid(pos, to - pos);
    return shown;
}

void layOut(QTextLayout *layout, const Shown &shown)
{
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setFormats(shown.formats);
    layout->beginLayout();
    layout->createLine();
    layout->endLayout();
}

// The glyphs that draw something, by font, in no particular order: a
// character whose presence changes only kerning is not worth keeping.
std::vector<std::pair<size_t, quint32>> visibleGlyphs(const QTextLayout &layout)
{
    std::vector<std::pair<size_t, quint32>> glyphs;
    const QList<QGlyphRun> runs = layout.lineAt(0).glyphRuns();
    for (const QGlyphRun &run : runs) {
        const QRawFont font = run.rawFont();
        if (!font.isValid())
            continue;
        // By font engine: the box drawn where no font has the character has
        // no family name.
        const size_t key = qHash(font);
        const QVector<quint32> indexes = run.glyphIndexes();
        for (const quint32 glyph : indexes) {
            if (!font.boundingRect(glyph).isEmpty())
                glyphs.emplace_back(key, glyph);
        }
    }
    std::sort(glyphs.begin(), glyphs.end());
    return glyphs;
}

// Both lines drawn on one baseline, as far as the wider and deeper of
// them reaches to the right and down, and from the line's start: what a
// character changes in the line's height alone shows no ink, and ink that
// falls left of the line, such as a combining mark with nothing before it,
// is clipped in the log as well.
bool samePicture(const QTextLayout &a, const QTextLayout &b)
{
    const QTextLine la = a.lineAt(0), lb = b.lineAt(0);
    const qreal ascent = qMax(la.ascent(), lb.ascent());
    const int width = qMax(1, qCeil(qMax(la.naturalTextWidth(), lb.naturalTextWidth())));
    const int height = qMax(1, qCeil(ascent + qMax(la.descent(), lb.descent())));
    auto draw = [&](const QTextLayout &layout, const QTextLine &line) {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        layout.draw(&painter, QPointF(0, ascent - line.ascent()));
        return image;
    };
    return draw(a, la) == draw(b, lb);
}

QString keyOf(const Shown &shown)
{
    QString key = shown.text;
    for (const QTextLayout::FormatRange &range : shown.formats) {
        key += QStringLiteral("\x1f%1:%2:%3")
                   .arg(range.start)
                   .arg(range.length)
                   .arg(range.format.intProperty(PlainLog::MarkClassProperty));
    }
    return key;
}

bool drawSame(const Shown &one, const Shown &other, const QFont &font)
{
    // Paths in one folder repeat the same names: each stretch is measured
    // once. The log lives on the GUI thread only.
    static QHash<QString, bool> known;
    const QString key
        = font.key() + QLatin1Char('\x1e') + keyOf(one) + QLatin1Char('\x1e') + keyOf(other);
    const auto it = known.constFind(key);
    if (it != known.constEnd())
        return *it;
    QTextLayout a(one.text, font), b(other.text, font);
    layOut(&a, one);
    layOut(&b, other);
    const bool same = visibleGlyphs(a) == visibleGlyphs(b) || samePicture(a, b);
    if (known.size() > 4096)
        known.clear();
    known.insert(key, same);
    return same;
}

// Marks each kept character that, in the line as finally shown, draws the
// same picture as the line without it. A character marked is no base for
// the next one, so deciding goes on until nothing changes. From the right,
// so that of two selectors in a row the first, which shows, is kept.
// What a kept character must not look like: the joiners, whose effects
// are the ones invisible characters have.
const QString s_substitutes[] = { QStringLiteral("\u200C"), QStringLiteral("\u200D") };

void markWhatDrawsNothing(const QString &s, Marks &marks, const QFont &font)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, s);
    auto follows = [&marks](size_t k) {
        return k > 0 && marks[k - 1].at + marks[k - 1].units == marks[k].at;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t k = marks.size(); k-- > 0;) {
            Mark &m = marks[k];
            if (m.shown)
                continue;
            // Two user-perceived characters either side: a joining, a
            // ligature, a conjunct or an emoji sequence is decided there,
            // and paths that share a name share the measurement.
            graphemes.setPosition(int(m.at));
            for (int n = 0; n < 2 && graphemes.toPreviousBoundary() > 0;)
                ++n;
            qsizetype from = std::max<qsizetype>(graphemes.position(), 0);
            graphemes.setPosition(int(m.at + m.units));
            for (int n = 0;
                 n < 2 && graphemes.toNextBoundary() >= 0 && graphemes.position() < s.size();)
                ++n;
            qsizetype to = graphemes.position() < 0 ? s.size() : graphemes.position();
            from = std::max(from, m.at - s_context);
            to = std::min(to, m.at + m.units + s_context);
            if (from > 0 && s.at(from).isLowSurrogate())
                --from;
            if (to < s.size() && s.at(to - 1).isHighSurrogate())
                ++to;
            from = std::max<qsizetype>(from, s.lastIndexOf(QLatin1Char('/'), m.at) + 1);
            const qsizetype slash = s.indexOf(QLatin1Char('/'), int(m.at));
            if (slash >= 0)
                to = std::min(to, slash);
            const Shown with = shownStretch(s, marks, from, to, marks.size());
            // Kept only if it draws something, and something of its own:
            // many invisible characters merely break a ligature or a
            // joining as a non-joiner does, and would pass for it.
            const QString own = s.mid(m.at, m.units);
            bool same = drawSame(with, shownStretch(s, marks, from, to, k), font);
            for (const QString &other : s_substitutes) {
                if (!same && other != own)
                    same = drawSame(with, shownStretch(s, marks, from, to, k, other), font);
            }
            if (same) {
                m.shown = true;
                changed = true;
            }
        }
        // What stood on a character now marked has no base: a whole run at
        // once, rather than one more pass for each of its characters.
        for (size_t k = 1; k < marks.size(); ++k) {
            if (!marks[k].shown && marks[k - 1].shown && follows(k)) {
                marks[k].shown = true;
                changed = true;
            }
        }
    }
}

constexpr int s_stackedMarks = 4;
constexpr int s_measuredPerLine = 128;

Marks marksOf(const QString &s, const QFont &font)
{
    Marks marks;
    bool undecided = false;
    bool noBase = true; // at the start, or just after a mark
    char32_t previous = 0;
    int run = 0; // undecided characters in a row
    int measured = 0;
    for (qsizetype i = 0; i < s.size();) {
        const char16_t u = s.at(i).unicode();
        // Printable ASCII is never marked here: skip the lookups.
        if (u >= u' ' && u < u'\x7F') {
            ++i;
            noBase = false;
            previous = u;
            run = 0;
            continue;
        }
        int units = 1;
        const char32_t c = codePointAt(s, i, &units);
        if (const MarkedRange *range = markedRange(c)) {
            const QString text = range->picture
                ? QString(QChar(char16_t(range->picture + (c - range->first))))
                : codePointText(c);
            marks.push_back({ i, units, range->markClass, text, true });
            noBase = true;
        } else if (mayDrawNothing(c)) {
            // A mark is no base: what would join, select or combine with it
            // stands on its own. No script stacks more than a few marks on
            // one letter; past that, and past a line's fair share, they are
            // marked unmeasured.
            noBase = noBase || !combinesWith(previous, c) || ++run > s_stackedMarks
                || measured >= s_measuredPerLine;
            marks.push_back({ i, units, MarkClass::Invisible, codePointText(c), noBase });
            undecided = undecided || !noBase;
            measured += noBase ? 0 : 1;
        } else {
            noBase = false;
        }
        const QChar::Category category = QChar::category(c);
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing)
            run = 0; // a flag's tags are format characters: not counted
        i += units;
        previous = c;
    }
    // Plain spaces that end the line draw nothing after the last letter.
    qsizetype end = s.size();
    while (end > 0 && s.at(end - 1) == QLatin1Char(' '))
        --end;
    for (qsizetype i = end; i < s.size(); ++i)
        marks.push_back({ i, 1, MarkClass::Space, QString(QChar(s_trailingSpace)), true });

    if (undecided) {
        markWhatDrawsNothing(s, marks, font);
        marks.erase(
            std::remove_if(marks.begin(), marks.end(), [](const Mark &m) { return !m.shown; }),
            marks.end());
    }
    return marks;
}

// Walks the text as shown: onText for each run between marks (never empty),
// onMark for each mark. Text without marks is handed over whole, unsplit.
template<typename OnText, typename OnMark>
void forEachPiece(const QString &text, const QFont &font, OnText onText, OnMark onMark)
{
    const Marks marks = marksOf(text, font);
    if (marks.empty()) {
        onText(text);
        return;
    }
    qsizetype from = 0;
    for (const Mark &mark : marks) {
        if (mark.at > from)
            onText(text.mid(from, mark.at - from));
        onMark(mark);
        from = mark.at + mark.units;
    }
    if (from < text.size())
        onText(text.mid(from));
}

constexpr int s_classes = int(MarkClass::WideSpace) + 1;

} // namespace

QString PlainLog::oneLine(const QString &text, const QFont &font)
{
    QString line;
    forEachPiece(
        text, font, [&line](const QString &run) { line += run; },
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
    QTextCharFormat markFormats[s_classes];
    for (int c = 0; c < s_classes; ++c)
        markFormats[c] = markFormat(MarkClass(c));

    QTextDocument *document = log->document();
    const QFont font = document->defaultFont();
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
            text, font, [&](const QString &run) { cursor.insertText(run, textFormat); },
            [&](const Mark &mark) {
                cursor.insertText(mark.text, markFormats[int(mark.markClass)]);
            });
    }
    cursor.endEditBlock();

    if (atBottom)
        bar->setValue(bar->maximum());
}
