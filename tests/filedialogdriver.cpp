/*
 * Drives a modal file dialog from a timer that keeps firing while the dialog's own event loop
 * runs. Arming clears the last results and starts the clock and the timer. poll() then records the
 * first visible QFileDialog, answers it once and watches for it to go away. Arm before opening the
 * dialog, and read the results once it has closed.
 */
#include "filedialogdriver.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>

namespace {
const int s_pollMs = 20;
const int s_deadlineMs = 10000;
} // namespace

FileDialogDriver::FileDialogDriver(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(s_pollMs);
    connect(&m_timer, &QTimer::timeout, this, &FileDialogDriver::poll);
}

void FileDialogDriver::cancelNext()
{
    arm(false, QString());
}

void FileDialogDriver::acceptNext(const QString &fileNameText)
{
    arm(true, fileNameText);
}

QString FileDialogDriver::quoted(const QStringList &paths)
{
    QStringList parts;
    for (const QString &p : paths)
        parts << QLatin1Char('"') + p + QLatin1Char('"');
    return parts.join(QLatin1Char(' '));
}

void FileDialogDriver::arm(bool accept, const QString &fileNameText)
{
    m_accept = accept;
    m_acted = false;
    m_fileNameText = fileNameText;
    // A dialog that never shows leaves an empty record here, not the data of the dialog before it.
    m_seen = SeenDialog();
    m_problems.clear();
    // The deadline runs from arming, so the 10 s cover both the wait for the dialog and the wait
    // for it to close.
    m_clock.start();
    m_timer.start();
}

void FileDialogDriver::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (m_clock.elapsed() > s_deadlineMs) {
        m_problems << (m_acted ? QStringLiteral("the dialog did not close")
                               : QStringLiteral("no file dialog came up in time"));
        if (modal)
            QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
        finish();
        return;
    }

    // Accepting a name that does not exist pops a box from inside accept().
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        // m_acted stays true, so with the box gone and the file dialog still modal, polling goes
        // on until the deadline rejects that dialog too. One refused name can thus leave two
        // problems.
        m_problems << QStringLiteral("the dialog refused the input: ") + box->text();
        QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
        return;
    }

    auto *dialog = qobject_cast<QFileDialog *>(modal);
    if (m_acted) {
        if (!dialog)
            finish();
        return;
    }
    if (!dialog || !dialog->isVisible())
        return;

    m_seen.seen = true;
    m_seen.title = dialog->windowTitle();
    m_seen.fileMode = dialog->fileMode();
    m_seen.options = dialog->options();
    m_seen.nameFilters = dialog->nameFilters();
    m_seen.selectedNameFilter = dialog->selectedNameFilter();
    m_seen.directory = dialog->directory().absolutePath();
    auto *fileNameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    m_seen.hasWidgets = fileNameEdit != nullptr;
    if (auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))) {
        for (int i = 0; i < combo->count(); ++i)
            m_seen.filterComboEntries << combo->itemText(i);
    }

    // Set before the return for a native dialog, so that it is recorded once and a late deadline
    // reports a dialog that did not close.
    m_acted = true;
    // A native dialog has no widgets to type into: its own side answers it,
    // and only the deadline may close it from here.
    if (!fileNameEdit)
        return;
    if (m_accept)
        fileNameEdit->setText(m_fileNameText);
    // Queued: accept() may open a message box, and this timer does not fire
    // again until poll() has returned.
    QMetaObject::invokeMethod(dialog, m_accept ? "accept" : "reject", Qt::QueuedConnection);
}

void FileDialogDriver::finish()
{
    m_timer.stop();
}
