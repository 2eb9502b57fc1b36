#ifndef LOGNAMES_H
#define LOGNAMES_H

// Names the log must show exactly, or with their marks, shared by the log's
// own tests and the tests that pick them as files through the real dialogs.
// The rows that depend on what a font draws hold for the fonts in
// tests/fonts/fonts.conf.

#include "plainlog.h"
#include "testsupport.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QTextLayout>
#include <QtTest>

// In an expected line, ⟦…⟧ is a mark: text drawn in the mark format. A copy
// of the log gives the same text without the brackets.
inline QString unbracketed(QString line)
{
    return line.remove(QChar(0x27E6)).remove(QChar(0x27E7));
}

inline QStringList marked(const QTextDocument *document)
{
    return markedParagraphs(document, PlainLog::MarkClassProperty);
}

// Names that a rich-text guess would mangle, hide or act on, that would
// break the line, reorder it or hide a character, and ordinary names of
// several scripts that must stay as they are. As file names typed into a
// dialog, they can hold neither '/' nor, since the field splits several
// names at quotes, '"'.
// The rows hold for these fonts: without them, fail and say what to install.
inline QString missingTestFonts()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QStringList families = QFontDatabase::families();
#else
    const QStringList families = QFontDatabase().families();
#endif
    QStringList missing;
    const struct
    {
        const char *family;
        const char *package;
    } fonts[] = { { "DejaVu Sans", "fonts-dejavu-core" },
        { "Noto Sans Devanagari", "fonts-noto-core" },
        { "Noto Color Emoji", "fonts-noto-color-emoji" }, { "IPAGothic", "fonts-ipafont-gothic" } };
    for (const auto &f : fonts) {
        if (!families.contains(QString::fromLatin1(f.family)))
            missing << QString::fromLatin1(f.package);
    }
    return missing.isEmpty() ? QString()
                             : QStringLiteral("missing fonts; install the Debian packages: ")
            + missing.join(QLatin1Char(' '));
}

// Whether the first character of with is drawn with another glyph than
// the first of without, on a line read left to right as the log's are: its
// joining form, where the shaping joins it.
inline bool firstGlyphDiffers(const QString &with, const QString &without)
{
    auto firstGlyph = [](const QString &text) {
        QTextLayout layout(text, QGuiApplication::font());
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns(0, 1);
        return runs.isEmpty() || runs.first().glyphIndexes().isEmpty() ? quint32(0)
                                                                       : runs.first().glyphIndexes().first();
    };
    const quint32 plain = firstGlyph(without);
    if (plain == 0)
        qFatal("no glyph for the first character of %s in the application's font", qPrintable(without));
    return firstGlyph(with) != plain;
}

inline void addNameRows(bool fileNamesOnly)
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
    // Plain spaces ending the line would draw nothing.
    row("spaces", QStringLiteral("  two  leading, double  and trailing  .nmr  "),
        QStringLiteral("  two  leading, double  and trailing  .nmr⟦\u2423\u2423⟧"));
    // Whole lines: as a file's name, its folder comes first.
    if (!fileNamesOnly) {
        row("only spaces", QStringLiteral("   "), QStringLiteral("⟦\u2423\u2423\u2423⟧"));
        row("combining mark first", QStringLiteral("\u20E3ف.nmr"),
            QStringLiteral("⟦<U+20E3>⟧ف.nmr"));
    }
    same("non-ASCII", QStringLiteral("Spektrum äöü ß 日本語 ñ é.nmr"));
    same("emoji", QStringLiteral("🧪 sample.nmr"));
    same("control picture itself", QStringLiteral("a\u240Ab.nmr"));
    same("code point text itself", QStringLiteral("a<U+202E>b.nmr"));

    // Ordinary text of other scripts, joiners and selectors where they show.
    same("Hebrew", QStringLiteral("ספקטרום.nmr"));
    same("Arabic", QStringLiteral("طيف العينة.nmr"));
    same("Persian with ZWNJ", QStringLiteral("می\u200Cخواهم.nmr"));
    same("Devanagari conjunct", QStringLiteral("क्षेत्र.nmr"));
    same("Devanagari ZWJ half form", QStringLiteral("क्\u200Dष.nmr"));
    same("Devanagari ZWNJ explicit virama", QStringLiteral("क्\u200Cष.nmr"));
    same("emoji family", QStringLiteral("👨\u200D👩\u200D👧.nmr"));
    same("England flag",
        QStringLiteral("🏴\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F.nmr"));
    same("decomposed accent", QStringLiteral("cafe\u0301.nmr"));
    same("Mongolian variant", QStringLiteral("\u1820\u180B.nmr"));

    // Spaces that would pass for a plain one, and a tab.
    row("tab", QStringLiteral("a\tb.nmr"), QStringLiteral("a⟦\u2409⟧b.nmr"));
    row("no-break space", QStringLiteral("peak\u00A0list.nmr"),
        QStringLiteral("peak⟦<U+00A0>⟧list.nmr"));
    row("narrow no-break space", QStringLiteral("Screenshot 10.00.00\u202FAM.png"),
        QStringLiteral("Screenshot 10.00.00⟦<U+202F>⟧AM.png"));
    row("figure and punctuation spaces", QStringLiteral("a\u2007b\u2008c.nmr"),
        QStringLiteral("a⟦<U+2007>⟧b⟦<U+2008>⟧c.nmr"));
    row("blank braille pattern", QStringLiteral("a\u2800b.nmr"),
        QStringLiteral("a⟦<U+2800>⟧b.nmr"));
    // Common in Japanese names: the space itself, tinted.
    row("ideographic space", QStringLiteral("スペクトル\u3000一.nmr"),
        QStringLiteral("スペクトル⟦\u3000⟧一.nmr"));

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
    // VS1, not VS16: Qt 6.8 draws a letter before U+FE0F from the emoji
    // font, which shows; Qt 6.4 does not.
    row("variation selector after a letter", QStringLiteral("a\uFE00b.nmr"),
        QStringLiteral("a⟦<U+FE00>⟧b.nmr"));
    row("tag outside a flag", QStringLiteral("a\U000E0067b.nmr"),
        QStringLiteral("a⟦<U+E0067>⟧b.nmr"));
    // A character kept only where it draws, with the base it really has.
    row("two selectors after a letter", QStringLiteral("a\uFE00\uFE00b.nmr"),
        QStringLiteral("a⟦<U+FE00><U+FE00>⟧b.nmr"));
    row("two selectors after a digit", QStringLiteral("5\uFE00\uFE00.nmr"),
        QStringLiteral("5⟦<U+FE00><U+FE00>⟧.nmr"));
    row("tags outside a flag", QStringLiteral("q\U000E0063\U000E0064.nmr"),
        QStringLiteral("q⟦<U+E0063><U+E0064>⟧.nmr"));
    row("combining mark after a mark", QStringLiteral("a\u200B\u0301b.nmr"),
        QStringLiteral("a⟦<U+200B><U+0301>⟧b.nmr"));
    row("combining mark after a selector marked", QStringLiteral("a\uFE00\u0301b.nmr"),
        QStringLiteral("a⟦<U+FE00><U+0301>⟧b.nmr"));
    row("combining mark after a joiner", QStringLiteral("a\u200D\u0301b.nmr"),
        QStringLiteral("a⟦<U+200D><U+0301>⟧b.nmr"));
    // Kept only for an effect of its own, not one a non-joiner has too.
    row("tag between Arabic letters", QStringLiteral("ف\U000E0062ب.nmr"),
        QStringLiteral("ف⟦<U+E0062>⟧ب.nmr"));
    row("selector splitting a ligature", QStringLiteral("prof\uFE00ile.nmr"),
        QStringLiteral("prof⟦<U+FE00>⟧ile.nmr"));
    row("object replacement character", QStringLiteral("a\uFFFCb.nmr"),
        QStringLiteral("a⟦<U+FFFC>⟧b.nmr"));
    row("null notehead", QStringLiteral("a\U0001D159b.nmr"), QStringLiteral("a⟦<U+1D159>⟧b.nmr"));
    row("joiner after a direction mark", QStringLiteral("a\u061C\u200Db.nmr"),
        QStringLiteral("a⟦<U+061C>⟧⟦<U+200D>⟧b.nmr"));
    row("non-joiner after a vowel separator", QStringLiteral("a\u180E\u200Cb.nmr"),
        QStringLiteral("a⟦<U+180E><U+200C>⟧b.nmr"));
    row("non-joiner ending an Arabic word", QStringLiteral("ملف\u200C.felix"),
        QStringLiteral("ملف⟦<U+200C>⟧.felix"));
    // Whether the letter joins the joiner decides whether the joiner draws
    // something: HarfBuzz 12 joins it; HarfBuzz 10 and older, shaping the
    // joiner and the dot outside the Arabic run, leave it isolated.
    row("Arabic joiner before a dot", QStringLiteral("ب\u200D.nmr"),
        firstGlyphDiffers(QStringLiteral("ب\u200D.nmr"), QStringLiteral("ب.nmr"))
            ? QStringLiteral("ب\u200D.nmr")
            : QStringLiteral("ب⟦<U+200D>⟧.nmr"));
    // The Japanese font has the ideograph, not this variant of it.
    row("ideographic variant", QStringLiteral("葛\U000E0100.nmr"),
        QStringLiteral("葛⟦<U+E0100>⟧.nmr"));
    row("byte order mark", QStringLiteral("\uFEFFa.nmr"), QStringLiteral("⟦<U+FEFF>⟧a.nmr"));
    row("bell, delete, C1 control", QStringLiteral("a\u0007b\u007Fc\u0090d.nmr"),
        QStringLiteral("a⟦\u2407⟧b⟦\u2421⟧c⟦<U+0090>⟧d.nmr"));
}

#endif // LOGNAMES_H
