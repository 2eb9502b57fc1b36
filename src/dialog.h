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

    // The spectrum filter that Tests 1, 2, 4 and 5 use unless told otherwise.
    static QString defaultFilter();
    // From the command line: the filter of Tests 1, 2, 4 and 5, and the
    // folder every test's dialog starts in (empty: the toolkit's default).
    void setFilter(const QString &filter);
    void setDirectory(const QString &directory);

protected slots:
    void test1();
    void test2();
    void test3();
    void test4();
    void test5();

private:
    void startTest(const QString &header);

    QTextBrowser *output;
    QString m_filter;
    QString m_directory;
};

#endif // DIALOG_H
