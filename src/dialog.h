#ifndef DIALOG_H
#define DIALOG_H

#include <QDialog>
#include <QString>

QT_BEGIN_NAMESPACE
class QTextBrowser;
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

#endif // DIALOG_H
