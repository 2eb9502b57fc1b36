#ifndef PLAINLOG_H
#define PLAINLOG_H

#include <QFont>
#include <QStringList>
#include <QTextFormat>

QT_BEGIN_NAMESPACE
class QTextEdit;
QT_END_NAMESPACE

// The log shows what a dialog returned, character for character: every
// line is plain text (never guessed as HTML), laid out left to right, and
// one line stays one paragraph, whatever the path holds. A character that
// would break the line, reorder the text around it, draw nothing where it
// stands or pass for a plain space is shown as a mark in a format of its
// own, so that it can neither act nor hide.
namespace PlainLog {
enum class MarkClass {
    LineBreak, // would start a new line
    Control, // other C0 and C1 controls, tab included
    FrameMarker, // Qt's own paragraph markers
    Direction, // reorders the text around it
    Invisible, // draws nothing where it stands
    Space, // a space other than U+0020, or U+0020 ending the line
    WideSpace, // U+3000: the character itself, tinted
};

// Character-format property of every mark: its MarkClass as an int.
constexpr int MarkClassProperty = QTextFormat::UserProperty + 1;

// The line as shown in a log with this font, marks included: what a copy of
// it gives. Whether a joiner, selector or combining mark draws anything
// depends on the font, so the answer does too.
QString oneLine(const QString &text, const QFont &font = QFont());
// Appends one paragraph per entry, in order, in a single edit.
void append(QTextEdit *log, const QStringList &lines);
} // namespace PlainLog

#endif // PLAINLOG_H
