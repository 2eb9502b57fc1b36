#ifndef FILEDIALOGDRIVER_H
#define FILEDIALOGDRIVER_H

#include <QElapsedTimer>
#include <QFileDialog>
#include <QObject>
#include <QStringList>
#include <QTimer>

// What a file dialog looked like when it came up.
struct SeenDialog
{
    bool seen = false;
    bool hasWidgets = false; // false: a native dialog stood behind the QFileDialog
    QString title;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QFileDialog::Options options;
    QStringList nameFilters;
    QString selectedNameFilter;
    QStringList filterComboEntries; // what the file-type list offers
    QString directory; // the folder it showed first
};

// Answers the next modal file dialog from inside its own event loop: records
// how it was set up, then types into its file-name field and accepts, or
// cancels it. A native dialog is only recorded and left to its own side.
// Every wait is bounded: whatever is still modal at the deadline is
// rejected, so a failing test never hangs.
class FileDialogDriver : public QObject
{
public:
    explicit FileDialogDriver(QObject *parent = nullptr);

    void cancelNext();
    // fileNameText as a user types it: one path, or several, each in quotes.
    void acceptNext(const QString &fileNameText);

    const SeenDialog &seen() const { return m_seen; }
    // Anything that went wrong while driving the dialog; empty when all went well.
    const QStringList &problems() const { return m_problems; }

    // Quotes each path, as the file-name field expects several files.
    static QString quoted(const QStringList &paths);

private:
    void arm(bool accept, const QString &fileNameText);
    void poll();
    void finish();

    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_accept = false;
    bool m_acted = false;
    QString m_fileNameText;
    SeenDialog m_seen;
    QStringList m_problems;
};

// Fails the current test with what went wrong while driving the dialog.
#define VERIFY_DRIVEN(driver) \
    QVERIFY2( \
        (driver).problems().isEmpty(), qPrintable((driver).problems().join(QStringLiteral("; "))))

#endif // FILEDIALOGDRIVER_H
