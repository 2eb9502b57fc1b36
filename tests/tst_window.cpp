/*
 * Checks the Dialog window itself: its layout, the slots it declares, which button starts which
 * test, and which texts a translator may change. Buttons are found by their position on screen, so
 * a click test covers both the order of the row and the wiring behind it. Tests that open a file
 * dialog arm a FileDialogDriver first, then click, and afterwards compare what the driver saw with
 * the window's log.
 */
#include "dialog.h"
#include "filedialogdriver.h"
#include "testsupport.h"

#include <QMetaMethod>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

#include <algorithm>

namespace {

// Marks every text looked up in the "Dialog" context, and nothing else.
class MarkingTranslator : public QTranslator
{
public:
    // A null string means "no translation", so lookups in other contexts fall back to the source
    // text. In the "Dialog" context "Test1" becomes "<<Test1>>".
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "Dialog") != 0)
            return QString();
        return QStringLiteral("<<") + QString::fromLatin1(sourceText) + QStringLiteral(">>");
    }
    // No translation file is loaded, so the base class would report itself empty, and
    // installTranslator() returns false for an empty translator.
    bool isEmpty() const override { return false; }
};

// findChildren() follows the object tree, not the screen, hence the sort. Positions are mapped to
// the window so that buttons with different parents compare correctly. The window must have been
// laid out first, or the x values mean nothing.
QList<QPushButton *> buttonsLeftToRight(QWidget *window)
{
    QList<QPushButton *> buttons = window->findChildren<QPushButton *>();
    std::sort(buttons.begin(), buttons.end(), [](QPushButton *a, QPushButton *b) {
        return a->mapTo(a->window(), QPoint()).x() < b->mapTo(b->window(), QPoint()).x();
    });
    return buttons;
}

QStringList labels(const QList<QPushButton *> &buttons)
{
    QStringList texts;
    for (QPushButton *b : buttons)
        texts << b->text();
    return texts;
}

} // namespace

class tst_Window : public QObject
{
    Q_OBJECT

private slots:
    void layoutOnStart();
    void metaObject();
    void buttonRunsItsOwnTest_data();
    void buttonRunsItsOwnTest();
    void translatorChangesLabelsAndHeadersOnly();
};

void tst_Window::layoutOnStart()
{
    Dialog window;
    window.show();
    // Geometry is final only after the window has been shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), QStringLiteral("File Dialog Test V1"));

    const QList<QPushButton *> buttons = buttonsLeftToRight(&window);
    QCOMPARE(labels(buttons), QStringList({ "Test1", "Test2", "Test3", "Test4", "Test5" }));

    // One row: same top edge, no overlap, left to right.
    for (int i = 1; i < buttons.size(); ++i) {
        QCOMPARE(buttons[i]->y(), buttons[0]->y());
        QVERIFY(buttons[i]->x() >= buttons[i - 1]->x() + buttons[i - 1]->width());
    }

    QTextBrowser *log = logOf(&window);
    QVERIFY(log);
    QVERIFY(log->isReadOnly());
    QVERIFY(log->isVisible());
    QVERIFY(log->y() >= buttons[0]->y() + buttons[0]->height());
    QVERIFY(log->document()->isEmpty());
    // An empty log still counts as one empty line, not as an empty list.
    QCOMPARE(logLines(&window), QStringList({ QString() }));
}

void tst_Window::metaObject()
{
    const QMetaObject &mo = Dialog::staticMetaObject;
    QCOMPARE(mo.className(), "Dialog");
    QCOMPARE(mo.superClass(), &QDialog::staticMetaObject);

    // Exactly five protected slots of its own, in order, and nothing else.
    QCOMPARE(mo.methodCount() - mo.methodOffset(), 5);
    for (int i = 0; i < 5; ++i) {
        const QMetaMethod m = mo.method(mo.methodOffset() + i);
        QCOMPARE(m.methodSignature(), QByteArray("test") + QByteArray::number(i + 1) + "()");
        QCOMPARE(m.methodType(), QMetaMethod::Slot);
        QCOMPARE(m.access(), QMetaMethod::Protected);
        QCOMPARE(m.parameterCount(), 0);
    }
    // A count equal to its offset means the class adds none of its own to what it inherits.
    QCOMPARE(mo.propertyCount(), mo.propertyOffset());
    QCOMPARE(mo.enumeratorCount(), mo.enumeratorOffset());
    QCOMPARE(mo.classInfoCount(), mo.classInfoOffset());

    Dialog window;
    QObject *object = &window;
    QVERIFY(qobject_cast<Dialog *>(object));
    QVERIFY(window.inherits("Dialog"));
    QVERIFY(window.inherits("QDialog"));
}

void tst_Window::buttonRunsItsOwnTest_data()
{
    QTest::addColumn<int>("button");
    for (int i = 0; i < 5; ++i)
        QTest::addRow("Test%d", i + 1) << i;
}

void tst_Window::buttonRunsItsOwnTest()
{
    QFETCH(int, button);
    const QString name = QStringLiteral("Test%1").arg(button + 1);

    Dialog window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    FileDialogDriver driver;
    driver.cancelNext();
    // The click is delivered synchronously, so the driver must already be armed; control comes
    // back here after the dialog has closed.
    QTest::mouseClick(buttonsLeftToRight(&window).at(button), Qt::LeftButton);

    VERIFY_DRIVEN(driver);
    QVERIFY(driver.seen().seen);
    QCOMPARE(driver.seen().title, name);
    // value(0) gives an empty string if nothing was logged, so the comparison fails cleanly. Later
    // lines are ignored because they differ between the tests.
    QCOMPARE(logLines(&window).value(0), QStringLiteral("********* %1:").arg(name));
}

void tst_Window::translatorChangesLabelsAndHeadersOnly()
{
    MarkingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // QCOMPARE and QVERIFY return from the function on failure; the guard removes the translator
    // on that path too, before the translator is destroyed, so later tests see plain texts.
    auto removeTranslator
        = qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });

    Dialog window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The missing marks show that the title is not looked up in the "Dialog" context. The same
    // holds for the file dialog's title and filters below.
    QCOMPARE(window.windowTitle(), QStringLiteral("File Dialog Test V1"));
    const QList<QPushButton *> buttons = buttonsLeftToRight(&window);
    QCOMPARE(labels(buttons),
        QStringList({ "<<Test1>>", "<<Test2>>", "<<Test3>>", "<<Test4>>", "<<Test5>>" }));

    FileDialogDriver driver;
    driver.cancelNext();
    // Index 1 is the second button from the left, Test2.
    QTest::mouseClick(buttons.at(1), Qt::LeftButton);
    VERIFY_DRIVEN(driver);

    // Shown literally: the marks are not taken for markup.
    QCOMPARE(logLines(&window), QStringList({ "<<********* Test2:>>" }));
    QCOMPARE(driver.seen().title, QStringLiteral("Test2"));
    QCOMPARE(driver.seen().nameFilters, spectrumFilterEntries());
}

QTEST_MAIN(tst_Window)
#include "tst_window.moc"
