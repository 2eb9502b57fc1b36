#ifndef DIALOG_H
#define DIALOG_H

#include <QDialog>
#include <QStringList>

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
// line is plain text (never guessed as HTML) and one line stays one
// paragraph, whatever the path holds.
namespace PlainLog {
// The text with each character that would break the line replaced by a
// visible mark.
QString oneLine(const QString &text);
// Appends one paragraph per entry, in order, in a single edit.
void append(QTextEdit *log, const QStringList &lines);
} // namespace PlainLog

#endif // DIALOG_H
