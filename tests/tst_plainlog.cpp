#include "dialog.h"
#include "filedialogdriver.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextFragment>
#include <QTextLayout>
#include <QtTest>

namespace {

const char s_header[] = "********* Test5:";

// In an expected line, ⟦…⟧ is a mark: text drawn in the mark format. A copy
// of the log gives the same text without the brackets.
QString unbracketed(QString line)
{
    return line.remove(QChar(0x27E6)).remove(QChar(0x27E7));
}

QStringList marked(const QTextDocument *document)
{
    return markedParagraphs(document, PlainLog::MarkClassProperty);
}

// Names that a rich-text guess would mangle, hide or act on, that would
// break the line, reorder it or hide a character, and ordinary names of
// several scripts that must stay as they are. As file names typed into a
// dialog, they can hold neither '/' nor, since the field splits several
// names at quotes, '"'.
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
    same("code point text itself", QStringLiteral("a<U+202E>b.nmr"));

    // Ordinary text of other scripts, joiners and selectors where they show.
    same("Hebrew", QStringLiteral("ספקטרום.nmr"));
    same("Arabic", QStringLiteral("طيف العينة.nmr"));
    same("Persian with ZWNJ", QStringLiteral("می\u200Cخواهم.nmr"));
    same("Arabic with ZWJ", QStringLiteral("ب\u200D.nmr"));
    same("Devanagari conjunct", QStringLiteral("क्षेत्र.nmr"));
    same("Devanagari ZWJ half form", QStringLiteral("क्\u200Dष.nmr"));
    same("Devanagari ZWNJ explicit virama", QStringLiteral("क्\u200Cष.nmr"));
    same("emoji family", QStringLiteral("👨\u200D👩\u200D👧.nmr"));
    same("rainbow flag", QStringLiteral("🏳\uFE0F\u200D🌈.nmr"));
    same("England flag", QStringLiteral("🏴\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F.nmr"));
    same("keycap", QStringLiteral("#\uFE0F\u20E3.nmr"));
    same("emoji presentation", QStringLiteral("\u2764\uFE0F.nmr"));
    same("ideographic variant", QStringLiteral("葛\U000E0100.nmr"));
    same("Mongolian variant", QStringLiteral("\u1820\u180B.nmr"));

    // What breaks the line.
    row("line feed", QStringLiteral("a\nb.nmr"), QStringLiteral("a⟦\u240A⟧b.nmr"));
    row("carriage return", QStringLiteral("a\rb.nmr"), QStringLiteral("a⟦\u240D⟧b.nmr"));
    row("CR LF", QStringLiteral("a\r\nb.nmr"), QStringLiteral("a⟦\u240D\u240A⟧b.nmr"));
    row("vertical tab", QStringLiteral("a\vb.nmr"), QStringLiteral("a⟦\u240B⟧b.nmr"));
    row("form feed", QStringLiteral("a\fb.nmr"), QStringLiteral("a⟦\u240C⟧b.nmr"));
    row("next line", QStringLiteral("a\u0085b.nmr"), QStringLiteral("a⟦\u2424⟧b.nmr"));
    row("line separator", QStringLiteral("a\u2028b.nmr"), QStringLiteral("a⟦\u21B5⟧b.nmr"));
    row("paragraph separator", QStringLiteral("a\u2029b.nmr"), QStringLiteral("a⟦\u00B6⟧b.nmr"));
    row("frame markers", QStringLiteral("a\uFDD0b\uFDD1c.nmr"),
        QStringLiteral("a⟦<U+FDD0>⟧b⟦<U+FDD1>⟧c.nmr"));
    row("markup and line feed", QStringLiteral("<i>a\n</i>.nmr"),
        QStringLiteral("<i>a⟦\u240A⟧</i>.nmr"));

    // What reorders or hides text: the spoofs a log must not fall for.
    row("right-to-left override", QStringLiteral("\u202Eevil.nmr"),
        QStringLiteral("⟦<U+202E>⟧evil.nmr"));
    row("isolate and soft hyphen", QStringLiteral("x\u2066y\u2069\u00ADz.nmr"),
        QStringLiteral("x⟦<U+2066>⟧y⟦<U+2069>⟧⟦<U+00AD>⟧z.nmr"));
    row("zero width space", QStringLiteral("a\u200Bb.nmr"), QStringLiteral("a⟦<U+200B>⟧b.nmr"));
    row("joiners between Latin letters", QStringLiteral("a\u200Db\u200Cc.nmr"),
        QStringLiteral("a⟦<U+200D>⟧b⟦<U+200C>⟧c.nmr"));
    row("ZWJ before an emoji only", QStringLiteral("a\u200D🧪.nmr"),
        QStringLiteral("a⟦<U+200D>⟧🧪.nmr"));
    row("Devanagari ZWJ without virama", QStringLiteral("क\u200Dष.nmr"),
        QStringLiteral("क⟦<U+200D>⟧ष.nmr"));
    row("variation selector after a letter", QStringLiteral("a\uFE0Fb.nmr"),
        QStringLiteral("a⟦<U+FE0F>⟧b.nmr"));
    row("tag outside a flag", QStringLiteral("a\U000E0067b.nmr"),
        QStringLiteral("a⟦<U+E0067>⟧b.nmr"));
    row("byte order mark", QStringLiteral("\uFEFFa.nmr"), QStringLiteral("⟦<U+FEFF>⟧a.nmr"));
    row("bell, delete, C1 control", QStringLiteral("a\u0007b\u007Fc\u0090d.nmr"),
        QStringLiteral("a⟦\u2407⟧b⟦\u2421⟧c⟦<U+0090>⟧d.nmr"));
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

// Every paragraph laid out left to right, whatever its text.
bool allLeftToRight(const QTextDocument *document)
{
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        if (b.textDirection() != Qt::LeftToRight)
            return false;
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
    void eachMarkedCharacter_data();
    void eachMarkedCharacter();
    void lookalikesShowDifferently_data();
    void lookalikesShowDifferently();
    void pathsReadLeftToRight_data();
    void pathsReadLeftToRight();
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

    QCOMPARE(marked(log.document()), QStringList({ s_header, shown, shown }));
    QCOMPARE(paragraphs(log.document()),
        QStringList({ s_header, unbracketed(shown), unbracketed(shown) }));
    QCOMPARE(PlainLog::oneLine(name), unbracketed(shown));
    QVERIFY(hasOnlyPlainText(log.document()));
    QVERIFY(allLeftToRight(log.document()));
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
    const QString shownPath = m_dir.path() + QLatin1Char('/') + shown;
    QCOMPARE(marked(logOf(&window)->document()), QStringList({ s_header, shownPath }));
    QVERIFY(hasOnlyPlainText(logOf(&window)->document()));

    const QString second = m_dir.filePath(QStringLiteral("2 ") + name);
    QFile secondFile(second);
    QVERIFY2(secondFile.open(QIODevice::WriteOnly), qPrintable(secondFile.errorString()));
    driver.acceptNext(FileDialogDriver::quoted({ second, path }));
    QVERIFY(QMetaObject::invokeMethod(&window, "test4"));
    VERIFY_DRIVEN(driver);
    QCOMPARE(marked(logOf(&window)->document()),
        QStringList({ "********* Test4:", m_dir.path() + QStringLiteral("/2 ") + shown,
            shownPath }));
    QVERIFY(hasOnlyPlainText(logOf(&window)->document()));
    QVERIFY(allLeftToRight(logOf(&window)->document()));
}

// Each character the log marks, between two letters: its mark and class.
void tst_PlainLog::eachMarkedCharacter_data()
{
    QTest::addColumn<uint>("character");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<int>("markClass");

    const auto lineBreak = int(PlainLog::MarkClass::LineBreak);
    const auto control = int(PlainLog::MarkClass::Control);
    const auto frame = int(PlainLog::MarkClass::FrameMarker);
    const auto direction = int(PlainLog::MarkClass::Direction);
    const auto invisible = int(PlainLog::MarkClass::Invisible);
    const struct
    {
        uint character;
        const char16_t *mark; // null: shown as its code point, <U+…>
        int markClass;
    } rows[] = {
        { 0x0A, u"\u240A", lineBreak }, { 0x0B, u"\u240B", lineBreak },
        { 0x0C, u"\u240C", lineBreak }, { 0x0D, u"\u240D", lineBreak },
        { 0x85, u"\u2424", lineBreak }, { 0x2028, u"\u21B5", lineBreak },
        { 0x2029, u"\u00B6", lineBreak }, { 0x00, u"\u2400", control }, { 0x1B, u"\u241B", control },
        { 0x1F, u"\u241F", control }, { 0x7F, u"\u2421", control }, { 0x80, nullptr, control },
        { 0x9F, nullptr, control }, { 0xFDD0, nullptr, frame }, { 0xFDD1, nullptr, frame },
        { 0x202A, nullptr, direction }, { 0x202B, nullptr, direction },
        { 0x202C, nullptr, direction }, { 0x202D, nullptr, direction },
        { 0x202E, nullptr, direction }, { 0x2066, nullptr, direction },
        { 0x2067, nullptr, direction }, { 0x2068, nullptr, direction },
        { 0x2069, nullptr, direction }, { 0x200E, nullptr, direction },
        { 0x200F, nullptr, direction }, { 0x061C, nullptr, direction },
        { 0x00AD, nullptr, invisible }, { 0x034F, nullptr, invisible },
        { 0x115F, nullptr, invisible }, { 0x17B4, nullptr, invisible },
        { 0x180E, nullptr, invisible }, { 0x200B, nullptr, invisible },
        { 0x200C, nullptr, invisible }, { 0x200D, nullptr, invisible },
        { 0x2060, nullptr, invisible }, { 0x2061, nullptr, invisible },
        { 0x2062, nullptr, invisible }, { 0x2063, nullptr, invisible },
        { 0x2064, nullptr, invisible }, { 0x206A, nullptr, invisible },
        { 0x206F, nullptr, invisible }, { 0x3164, nullptr, invisible },
        { 0xFE00, nullptr, invisible }, { 0xFE0F, nullptr, invisible },
        { 0xFEFF, nullptr, invisible }, { 0xFFA0, nullptr, invisible },
        { 0xFFF9, nullptr, invisible }, { 0xFFFB, nullptr, invisible },
        { 0x1BCA0, nullptr, invisible }, { 0x1D173, nullptr, invisible },
        { 0xE0001, nullptr, invisible }, { 0xE0020, nullptr, invisible },
        { 0xE007F, nullptr, invisible }, { 0xE0100, nullptr, invisible },
    };
    for (const auto &r : rows) {
        const QString mark = r.mark
            ? QString::fromUtf16(r.mark)
            : QStringLiteral("<U+%1>").arg(r.character, 4, 16, QLatin1Char('0')).toUpper();
        QTest::addRow("U+%04X", r.character) << r.character << mark << r.markClass;
    }
}

void tst_PlainLog::eachMarkedCharacter()
{
    QFETCH(uint, character);
    QFETCH(QString, mark);
    QFETCH(int, markClass);

    // Not QString::fromUcs4, which drops a leading U+FEFF as a byte order mark.
    QString c;
    if (QChar::requiresSurrogates(character))
        c = QString(QChar(QChar::highSurrogate(character))) + QChar(QChar::lowSurrogate(character));
    else
        c = QChar(char16_t(character));
    const QString name = QLatin1Char('a') + c + QStringLiteral("b.nmr");
    QTextBrowser log;
    PlainLog::append(&log, { name });

    QCOMPARE(marked(log.document()),
        QStringList({ QStringLiteral("a\u27E6") + mark + QStringLiteral("\u27E7b.nmr") }));
    const QTextBlock block = log.document()->begin();
    QCOMPARE(block.charFormat().property(PlainLog::MarkClassProperty), QVariant());
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + 2); // just after the mark's first character
    QCOMPARE(cursor.charFormat().property(PlainLog::MarkClassProperty).toInt(), markClass);
}

// Different names never look the same: neither as text nor, where only the
// format tells a mark from the same characters in the name, in the window.
void tst_PlainLog::lookalikesShowDifferently_data()
{
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("other");

    QTest::newRow("zero width space") << QStringLiteral("ab.nmr") << QStringLiteral("a\u200Bb.nmr");
    QTest::newRow("word joiner") << QStringLiteral("ab.nmr") << QStringLiteral("a\u2060b.nmr");
    QTest::newRow("ZWJ in Latin") << QStringLiteral("ab.nmr") << QStringLiteral("a\u200Db.nmr");
    QTest::newRow("isolates and soft hyphen")
        << QStringLiteral("xyz.nmr") << QStringLiteral("x\u2066y\u2069\u00ADz.nmr");
    QTest::newRow("override against reversed text")
        << QStringLiteral("\u202Eevil.nmr") << QStringLiteral("rmn.live");
    QTest::newRow("real control picture against line feed")
        << QStringLiteral("a\u240Ab.nmr") << QStringLiteral("a\nb.nmr");
    QTest::newRow("code point text against the character")
        << QStringLiteral("a<U+200B>b.nmr") << QStringLiteral("a\u200Bb.nmr");
}

void tst_PlainLog::lookalikesShowDifferently()
{
    QFETCH(QString, one);
    QFETCH(QString, other);

    QTextBrowser log;
    PlainLog::append(&log, { one, other });
    const QStringList lines = marked(log.document());
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0) != lines.at(1), qPrintable(lines.join(QStringLiteral(" | "))));
}

// A path is laid out left to right, characters in the order they are in the
// name, whatever its first letter and also in a right-to-left application.
void tst_PlainLog::pathsReadLeftToRight_data()
{
    QTest::addColumn<Qt::LayoutDirection>("applicationDirection");
    QTest::addColumn<QString>("path");

    for (Qt::LayoutDirection d : { Qt::LeftToRight, Qt::RightToLeft }) {
        const char *dir = d == Qt::LeftToRight ? "ltr" : "rtl";
        QTest::addRow("%s override", dir) << d << QStringLiteral("\u202Eevil.nmr");
        QTest::addRow("%s embedding", dir) << d << QStringLiteral("/x/\u202Bab.nmr\u202C");
        QTest::addRow("%s isolate", dir) << d << QStringLiteral("/x/\u2067ab\u2069.nmr");
        QTest::addRow("%s mark", dir) << d << QStringLiteral("\u200Fab.nmr");
        QTest::addRow("%s latin", dir) << d << QStringLiteral("/data/run 1/a.nmr");
    }
}

void tst_PlainLog::pathsReadLeftToRight()
{
    QFETCH(Qt::LayoutDirection, applicationDirection);
    QFETCH(QString, path);

    QApplication::setLayoutDirection(applicationDirection);
    Dialog window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTextBrowser *log = logOf(&window);
    PlainLog::append(log, { path });
    QApplication::setLayoutDirection(Qt::LeftToRight);

    QVERIFY(allLeftToRight(log->document()));
    // Each character stands right of the one before it: nothing reordered.
    const QTextBlock block = log->document()->begin();
    QTextLayout *layout = block.layout();
    QVERIFY(layout && layout->lineCount() == 1);
    const QTextLine line = layout->lineAt(0);
    qreal previous = -1;
    for (int i = 0; i <= block.length() - 1; ++i) {
        const qreal x = line.cursorToX(i);
        QVERIFY2(x > previous, qPrintable(QStringLiteral("position %1 of %2").arg(i).arg(block.text())));
        previous = x;
    }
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
