#include "lognames.h"
#include "plainlog.h"
#include "testsupport.h"

#include <QClipboard>
#include <QHash>
#include <QRandomGenerator>
#include <QTextFragment>
#include <QTextLayout>
#include <QtTest>

namespace {

const char s_header[] = "********* Test5:";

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

QString character(char32_t c)
{
    // Not QString::fromUcs4, which drops a leading U+FEFF as a byte order mark.
    if (QChar::requiresSurrogates(c))
        return QString(QChar(QChar::highSurrogate(c))) + QChar(QChar::lowSurrogate(c));
    return QString(QChar(char16_t(c)));
}

QString codePoints(const QString &s)
{
    QStringList out;
    for (const char32_t c : s.toUcs4())
        out << QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    return out.join(QLatin1Char(' '));
}

// The log as a person sees it: a log view showing one line, as pixels.
class Eye
{
public:
    Eye() { m_log.resize(900, 60); }
    QImage look(const QString &line)
    {
        m_log.clear();
        PlainLog::append(&m_log, { line });
        return m_log.viewport()->grab().toImage();
    }

private:
    QTextBrowser m_log;
};

// The characters that may draw nothing: every code point of these
// categories, symbols (some are blank), and a sample of the private-use
// planes.
QVector<char32_t> suspects()
{
    QVector<char32_t> out;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        switch (QChar::category(c)) {
        case QChar::Other_Format:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Control:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
        case QChar::Symbol_Other:
            out << c;
            break;
        case QChar::Other_PrivateUse:
            if (c % 61 == 0)
                out << c;
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace

class tst_PlainLog : public QObject
{
    Q_OBJECT

private:
    void lookAtRandomNames(const QStringList &alphabet, quint32 seed);

private slots:
    void initTestCase() { QVERIFY2(missingTestFonts().isEmpty(), qPrintable(missingTestFonts())); }
    void appendShowsTextExactly_data() { addNameRows(false); }
    void appendShowsTextExactly();
    void nothingInvisibleIsKept_data();
    void nothingInvisibleIsKept();
    void differentNamesLookDifferent();
    void lookalikesShowDifferently_data();
    void lookalikesShowDifferently();
    void pathsReadLeftToRight_data();
    void pathsReadLeftToRight();
    void manyLinesMatchOneAppendPerLine();
};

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
    QCOMPARE(PlainLog::oneLine(name, log.document()->defaultFont()), unbracketed(shown));
    QVERIFY(hasOnlyPlainText(log.document()));
    QVERIFY(allLeftToRight(log.document()));

    // A copy gives what is shown, character for character.
    QApplication::clipboard()->clear();
    log.selectAll();
    log.copy();
    QCOMPARE(QApplication::clipboard()->text(),
        QStringList({ s_header, unbracketed(shown), unbracketed(shown) }).join(QLatin1Char('\n')));
}

// Every character that may draw nothing, between two letters and after each
// kind of base that gives joiners, selectors and tags a meaning: where the
// log shows the name exactly as it shows the name without the character,
// the character hides.
void tst_PlainLog::nothingInvisibleIsKept_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    QTest::newRow("between letters") << QStringLiteral("a") << QStringLiteral("b");
    QTest::newRow("between Arabic letters") << QStringLiteral("ب") << QStringLiteral("ب");
    QTest::newRow("ending an Arabic word") << QStringLiteral("ملف") << QStringLiteral(".felix");
    QTest::newRow("after a virama") << QStringLiteral("क्") << QStringLiteral("ष");
    QTest::newRow("between emoji") << QStringLiteral("👨") << QStringLiteral("👩");
    QTest::newRow("after a symbol") << QStringLiteral("\u2764") << QStringLiteral("x");
    QTest::newRow("after an ideograph") << QStringLiteral("葛") << QStringLiteral("x");
    QTest::newRow("in a keycap") << QStringLiteral("#") << QStringLiteral("\u20E3");
    QTest::newRow("after a Mongolian letter")
        << QStringLiteral("\u1820") << QStringLiteral("\u1820");
    QTest::newRow("in a flag") << QStringLiteral("🏴\U000E0067\U000E0062")
                               << QStringLiteral("\U000E007F");
    QTest::newRow("after a tag outside a flag")
        << QStringLiteral("q\U000E0063") << QStringLiteral("x");
    QTest::newRow("after a selector") << QStringLiteral("a\uFE0F") << QStringLiteral("b");
    QTest::newRow("after a marked character") << QStringLiteral("a\u200B") << QStringLiteral("b");
    QTest::newRow("after a space") << QStringLiteral("a ") << QStringLiteral("b");
}

void tst_PlainLog::nothingInvisibleIsKept()
{
    QFETCH(QString, before);
    QFETCH(QString, after);

    // Every character between two letters; the keep-worthy ones, those
    // that act on the character before them, after each base.
    static const QVector<char32_t> all = suspects();
    const bool betweenLetters = before == QLatin1String("a") && after == QLatin1String("b");
    Eye eye;
    const QImage without = eye.look(before + after);
    QStringList hidden;
    int looked = 0;
    for (const char32_t c : all) {
        const QChar::Category category = QChar::category(c);
        if (!betweenLetters && category != QChar::Other_Format && category != QChar::Mark_NonSpacing
            && category != QChar::Mark_Enclosing)
            continue;
        ++looked;
        if (eye.look(before + character(c) + after) == without)
            hidden << QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    }
    QVERIFY2(looked > 1000, qPrintable(QString::number(looked)));
    QVERIFY2(hidden.isEmpty(),
        qPrintable(QStringLiteral("%1 characters draw nothing yet are kept: %2")
                       .arg(hidden.size())
                       .arg(hidden.mid(0, 40).join(QLatin1Char(' ')))));
}

// Random names over an alphabet of what hides, joins, selects, tags and
// passes for a space, with letters of several scripts: no two different
// names may look the same, and one name always looks the same.
void tst_PlainLog::differentNamesLookDifferent()
{
    const QStringList alphabet = {
        // marked always
        QStringLiteral("\u200B"),
        QStringLiteral("\u202E"),
        QStringLiteral("\u00AD"),
        QStringLiteral("\u2060"),
        QStringLiteral("\uFEFF"),
        // joiners, selectors, tags, a flag base, a keycap
        QStringLiteral("\u200C"),
        QStringLiteral("\u200D"),
        QStringLiteral("\uFE0E"),
        QStringLiteral("\uFE0F"),
        QStringLiteral("\U000E0100"),
        QStringLiteral("\u180B"),
        QStringLiteral("\U000E0067"),
        QStringLiteral("\U000E0062"),
        QStringLiteral("\U000E007F"),
        QStringLiteral("🏴"),
        QStringLiteral("\u20E3"),
        QStringLiteral("\u0301"),
        // spaces
        QStringLiteral(" "),
        QStringLiteral("\u00A0"),
        QStringLiteral("\u202F"),
        QStringLiteral("\u3000"),
        QStringLiteral("\u2007"),
        QStringLiteral("\u2008"),
        QStringLiteral("\u2800"),
        QStringLiteral("\t"),
        // letters of several scripts, a virama, emoji, a symbol
        QStringLiteral("a"),
        QStringLiteral("b"),
        QStringLiteral("ب"),
        QStringLiteral("ف"),
        QStringLiteral("क"),
        QStringLiteral("\u094D"),
        QStringLiteral("ष"),
        QStringLiteral("葛"),
        QStringLiteral("\u1820"),
        QStringLiteral("👨"),
        QStringLiteral("👩"),
        QStringLiteral("\u2764"),
        QStringLiteral("#"),
        QStringLiteral("f"),
        QStringLiteral("i"),
    };
    // FDT_SEED adds a seed of one's own to the fixed ones.
    QList<quint32> seeds = { 20261216, 7, 137 };
    if (qEnvironmentVariableIsSet("FDT_SEED"))
        seeds << quint32(qEnvironmentVariableIntValue("FDT_SEED"));
    for (const quint32 seed : seeds)
        lookAtRandomNames(alphabet, seed);
}

void tst_PlainLog::lookAtRandomNames(const QStringList &alphabet, quint32 seed)
{
    QRandomGenerator random(seed);
    Eye eye;
    QHash<QByteArray, QString> seen; // picture -> the name that gave it
    QStringList clashes;
    int names = 0;
    for (int i = 0; i < 1500; ++i) {
        QString name;
        const int length = 1 + random.bounded(7);
        for (int j = 0; j < length; ++j)
            name += alphabet.at(random.bounded(int(alphabet.size())));
        const QImage image = eye.look(name);
        const QByteArray key(
            reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
        const auto it = seen.constFind(key);
        if (it == seen.constEnd()) {
            seen.insert(key, name);
            ++names;
        } else if (*it != name) {
            clashes << codePoints(*it) + QStringLiteral(" ~ ") + codePoints(name);
        }
        if (i % 100 == 0)
            QCOMPARE(eye.look(name), image); // the same name, the same picture
    }
    QVERIFY2(names > 1000, qPrintable(QString::number(names)));
    QVERIFY2(clashes.isEmpty(),
        qPrintable(QStringLiteral("seed %1: %2")
                       .arg(seed)
                       .arg(clashes.mid(0, 20).join(QStringLiteral("; ")))));
}

// Different names never look the same: neither as text nor, where only the
// format tells a mark from the same characters in the name, in the window.
void tst_PlainLog::lookalikesShowDifferently_data()
{
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("other");

    QTest::newRow("override against reversed text")
        << QStringLiteral("\u202Eevil.nmr") << QStringLiteral("rmn.live");
    QTest::newRow("real control picture against line feed")
        << QStringLiteral("a\u240Ab.nmr") << QStringLiteral("a\nb.nmr");
    QTest::newRow("code point text against the character")
        << QStringLiteral("a<U+200B>b.nmr") << QStringLiteral("a\u200Bb.nmr");
    QTest::newRow("open box against a trailing space")
        << QStringLiteral("a.nmr\u2423") << QStringLiteral("a.nmr ");
    QTest::newRow("two spaces against a figure space")
        << QStringLiteral("a  b.nmr") << QStringLiteral("a\u2007b.nmr");
    QTest::newRow("three spaces against an ideographic space")
        << QStringLiteral("a   b.nmr") << QStringLiteral("a\u3000b.nmr");
}

void tst_PlainLog::lookalikesShowDifferently()
{
    QFETCH(QString, one);
    QFETCH(QString, other);

    Eye eye;
    QVERIFY(eye.look(one) != eye.look(other));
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
    QTextBrowser log;
    log.resize(800, 200); // one line, unwrapped
    log.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log));
    PlainLog::append(&log, { path });
    QApplication::setLayoutDirection(Qt::LeftToRight);

    QVERIFY(allLeftToRight(log.document()));
    // Each character stands right of the one before it: nothing reordered.
    const QTextBlock block = log.document()->begin();
    QTextLayout *layout = block.layout();
    QVERIFY(layout && layout->lineCount() == 1);
    const QTextLine line = layout->lineAt(0);
    qreal previous = -1;
    for (int i = 0; i <= block.length() - 1; ++i) {
        const qreal x = line.cursorToX(i);
        QVERIFY2(
            x > previous, qPrintable(QStringLiteral("position %1 of %2").arg(i).arg(block.text())));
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
    lines << QString() << QStringLiteral("  spaced  x");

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
