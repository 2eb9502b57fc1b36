#ifndef DIALOG_H
#define DIALOG_H

#include <QDialog>
#include <QStringList>
#include <QTextFormat>

QT_BEGIN_NAMESPACE
class QTextBrowser;
class QTextEdit;
QT_END_NAMESPACE

class Dialog : public QDialog
{
    Q_OBJECT

public:
    explicit Dialog(QWidget *parent = nullptr);

protected slots:
    void test1();
    void test2();
    void test3();
    void test4();
    void test5();

private:
    void startTest(const QString &header);

    QTextBrowser *output;
};

// The log shows what a dialog returned, character for character: every
// line is plain text (never guessed as HTML), laid out left to right, and
// one line stays one paragraph, whatever the path holds. A character that
// would break the line, reorder the text around it or draw nothing is shown
// as a mark in a format of its own, so that it can neither act nor hide.
namespace PlainLog {
enum class MarkClass {
    LineBreak, // would start a new line
    Control, // other C0 and C1 controls
    FrameMarker, // Qt's own paragraph markers
    Direction, // reorders the text around it
    Invisible, // draws nothing where it stands
};

// Character-format property of every mark: its MarkClass as an int.
constexpr int MarkClassProperty = QTextFormat::UserProperty + 1;

// The line as shown, marks included: what a copy of it gives.
QString oneLine(const QString &text);
// Appends one paragraph per entry, in order, in a single edit.
void append(QTextEdit *log, const QStringList &lines);
} // namespace PlainLog

#endif // DIALOG_H
