#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QStringList>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QWidget>

// The file-type entries every spectrum test must offer, in this order.
inline QStringList spectrumFilterEntries()
{
    return {
        QStringLiteral("Spectrum (*.nmr *.param *.ucsf *.pipe *.felix *.mat )"),
        QStringLiteral("Bruker Spectrum (1r 1i 2rr 2ri 2ir 2ii 3rrr 3irr 3rir 3rri 4rrrr)"),
        QStringLiteral("ORVA Spectrum (*.nmr)"),
        QStringLiteral("ZIVO Spectrum (*.param)"),
        QStringLiteral("Felix Spectrum (*.felix *.mat)"),
        QStringLiteral("NNR Pipe Spectrum (*.pipe *.ft1 *.ft2 *.ft3 *.ft4 )"),
        QStringLiteral("Sitar Spectrum (*.sitar)"),
        QStringLiteral("Sparky Spectrum (*.ucsf)"),
        QStringLiteral("All Formats (* *.*)"),
    };
}

// "test3" -> "Test3", the caption of that test's dialog.
inline QString testCaption(const QByteArray &slot)
{
    return QStringLiteral("Test") + QChar::fromLatin1(slot.at(4));
}

// "test3" -> "********* Test3:", the header that test writes first.
inline QString testHeader(const QByteArray &slot)
{
    return QStringLiteral("********* ") + testCaption(slot) + QLatin1Char(':');
}

// The log as paragraphs, one entry per paragraph: what a person sees as lines.
inline QStringList paragraphs(const QTextDocument *document)
{
    QStringList lines;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

// The paragraphs with every mark in ⟦ ⟧, to tell a mark from the same text
// really in the path. A plain copy of the log gives paragraphs() instead.
inline QStringList markedParagraphs(const QTextDocument *document, int markProperty)
{
    QStringList lines;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        QString line;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().hasProperty(markProperty))
                line += QStringLiteral("\u27E6") + fragment.text() + QStringLiteral("\u27E7");
            else
                line += fragment.text();
        }
        lines << line;
    }
    return lines;
}

inline QTextBrowser *logOf(QWidget *window)
{
    return window->findChild<QTextBrowser *>();
}

inline QStringList logLines(QWidget *window)
{
    return paragraphs(logOf(window)->document());
}

#endif // TESTSUPPORT_H
