#include "dialog.h"
#include "filedialogdriver.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextFragment>
#include <QtTest>

namespace {

const char s_header[] = "********* Test5:";

// Names that a rich-text guess would mangle, hide or act on. As file names
// typed into a dialog, they can hold neither '/' nor, since the field splits
// several names at quotes, '"'.
void addNameRows(bool fileNamesOnly)
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");

    auto row = [fileNamesOnly](const char *rowName, const QString &name, const QString &shown) {
        if (!fileNamesOnly || !(name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('"'))))
            QTest::newRow(rowName) << name << shown;
    };
    auto same = [&row](const char *rowName, const QString &name) { row(rowName, name, name); };
    same("bold tag", QStringLiteral("<b>x.nmr"));
    same("entity", QStringLiteral("c&lt;d.nmr"));
    same("ampersand", QStringLiteral("a&b &amp; c.nmr"));
    same("image tag", QStringLiteral("<img src=spectrum.png>.nmr"));
    same("quoted image tag", QStringLiteral("<img src=\"spectrum.png\">.nmr"));
    same("link", QStringLiteral("<a href=other.nmr>click.nmr"));
    same("closed link", QStringLiteral("<a href=\"other.nmr\">click</a>.nmr"));
    same("html document", QStringLiteral("<html><body><h1>big</h1></body></html>"));
    same("comment", QStringLiteral("a<!-- hidden -->b.nmr"));
    same("spaces", QStringLiteral("  two  leading, double  and trailing  .nmr  "));
    same("tab", QStringLiteral("a\tb.nmr"));
    same("non-ASCII", QStringLiteral("Spektrum äöü ß 日本語 ñ é.nmr"));
    same("emoji", QStringLiteral("🧪 sample.nmr"));
    same("control picture itself", QStringLiteral("a\u240Ab.nmr"));
    row("line feed", QStringLiteral("a\nb.nmr"), QStringLiteral("a\u240Ab.nmr"));
    row("carriage return", QStringLiteral("a\rb.nmr"), QStringLiteral("a\u240Db.nmr"));
    row("CR LF", QStringLiteral("a\r\nb.nmr"), QStringLiteral("a\u240D\u240Ab.nmr"));
    row("vertical tab", QStringLiteral("a\vb.nmr"), QStringLiteral("a\u240Bb.nmr"));
    row("form feed", QStringLiteral("a\fb.nmr"), QStringLiteral("a\u240Cb.nmr"));
    row("next line", QStringLiteral("a\u0085b.nmr"), QStringLiteral("a\u2424b.nmr"));
    row("line separator", QStringLiteral("a\u2028b.nmr"), QStringLiteral("a\u21B5b.nmr"));
    row("paragraph separator", QStringLiteral("a\u2029b.nmr"), QStringLiteral("a\u00B6b.nmr"));
    row("frame markers", QStringLiteral("a\uFDD0b\uFDD1c.nmr"),
        QStringLiteral("a\uFFFDb\uFFFDc.nmr"));
    row("markup and line feed", QStringLiteral("<i>a\n</i>.nmr"),
        QStringLiteral("<i>a\u240A</i>.nmr"));
}

// Plain text only: nothing is a link, nothing is an image.
bool hasOnlyPlainText(const QTextDocument *document)
{
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() || format.isImageFormat() || format.fontWeight() > QFont::Normal
                || format.fontItalic())
                return false;
        }
    }
    return true;
}

} // namespace

class tst_PlainLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void appendShowsTextExactly_data() { addNameRows(false); }
    void appendShowsTextExactly();
    void dialogResultShownExactly_data() { addNameRows(true); }
    void dialogResultShownExactly();
    void manyLinesMatchOneAppendPerLine();

private:
    QTemporaryDir m_dir;
};

void tst_PlainLog::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void tst_PlainLog::appendShowsTextExactly()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);

    QTextBrowser log;
    PlainLog::append(&log, { QString::fromLatin1(s_header) });
    PlainLog::append(&log, { name, name });

    QCOMPARE(paragraphs(log.document()), QStringList({ s_header, shown, shown }));
    QVERIFY(hasOnlyPlainText(log.document()));
}

// The same names as real files, chosen in the real dialog of the single-file
// test and of the multi-file test with the toolkit's own dialog.
void tst_PlainLog::dialogResultShownExactly()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);

    const QString path = m_dir.filePath(name);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));

    Dialog window;
    window.show();
    FileDialogDriver driver;

    driver.acceptNext(path);
    QVERIFY(QMetaObject::invokeMethod(&window, "test5"));
    VERIFY_DRIVEN(driver);
    QString shownPath = path;
    shownPath.replace(name, shown);
    QCOMPARE(logLines(&window), QStringList({ s_header, shownPath }));
    QVERIFY(hasOnlyPlainText(logOf(&window)->document()));

    const QString second = m_dir.filePath(QStringLiteral("2 ") + name);
    QFile secondFile(second);
    QVERIFY2(secondFile.open(QIODevice::WriteOnly), qPrintable(secondFile.errorString()));
    driver.acceptNext(FileDialogDriver::quoted({ second, path }));
    QVERIFY(QMetaObject::invokeMethod(&window, "test4"));
    VERIFY_DRIVEN(driver);
    QCOMPARE(logLines(&window),
        QStringList(
            { "********* Test4:", m_dir.filePath(QStringLiteral("2 ") + shown), shownPath }));
    QVERIFY(hasOnlyPlainText(logOf(&window)->document()));
}

// Writing many lines in one go gives the document that one append per line
// gives, when the lines are plain.
void tst_PlainLog::manyLinesMatchOneAppendPerLine()
{
    QStringList lines;
    for (int i = 0; i < 500; ++i)
        lines << QStringLiteral("/data/run%1/%2.nmr").arg(i % 7).arg(i);
    lines << QString() << QStringLiteral("  spaced  ");

    QTextBrowser reference;
    for (const QString &line : lines)
        reference.append(line);

    QTextBrowser log;
    PlainLog::append(&log, lines);

    QCOMPARE(paragraphs(log.document()), paragraphs(reference.document()));
    QCOMPARE(log.document()->blockCount(), lines.size());
    QCOMPARE(log.toPlainText(), reference.toPlainText());
}

QTEST_MAIN(tst_PlainLog)
#include "tst_plainlog.moc"
