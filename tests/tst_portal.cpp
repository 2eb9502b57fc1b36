#include "dialog.h"
#include "filedialogdriver.h"
#include "portalstandin.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Qt 5.15 shows the native dialog for Test 1's dialog object too; Qt 6.4
// keeps the toolkit's own dialog for an object that the program runs itself.
constexpr bool s_dialogObjectGoesNative = QT_VERSION < QT_VERSION_CHECK(6, 0, 0);

// A filter entry as the portal receives it: (name, [(0 = glob, pattern)...]).
// Qt sends the text before the last parenthesis as the name, space included.
QJsonArray portalFilter(const QString &entry)
{
    // Searching from the end keeps parentheses inside the name: for "Images (PNG) (*.png)" open is
    // 13 and the last ')' is at 19, so five characters, "*.png", are the pattern text and "Images
    // (PNG) " is the name. An entry must end in a parenthesised list for this to hold.
    const int open = entry.lastIndexOf(QLatin1Char('('));
    const QString inside = entry.mid(open + 1, entry.lastIndexOf(QLatin1Char(')')) - open - 1);
    QJsonArray patterns;
    for (const QString &p : inside.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        patterns.append(QJsonArray({ 0, p }));
    return QJsonArray({ entry.left(open), patterns });
}

// The order of entries is kept, so comparing the result with a request checks order too. Each
// filter is appended as one nested array, not merged into the outer one.
QJsonArray portalFilters(const QStringList &entries)
{
    QJsonArray filters;
    for (const QString &e : entries)
        filters.append(portalFilter(e));
    return filters;
}

} // namespace

class tst_Portal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void whatThePortalIsAsked_data();
    void whatThePortalIsAsked();
    void returnedUrisAreLoggedLiterally_data();
    void returnedUrisAreLoggedLiterally();
    void nativeForbiddenShowsOwnDialog();
    void ownFilterIsWhatThePortalIsAsked();

private:
    // Shared by the tests and deleted with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
};

// Qt Test runs this first and skips the other tests if it fails, so a missing prerequisite is
// reported once, with its cause.
void tst_Portal::initTestCase()
{
    // Without the portal theme Qt quietly shows its own dialog instead.
    QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORMTHEME"), QStringLiteral("xdgdesktopportal"));
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
#else
    const QString plugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
#endif
    // The environment variable only names a theme; it does not prove that the plugin for it is
    // installed.
    const QString theme = plugins + QStringLiteral("/platformthemes/libqxdgdesktopportal.so");
    QVERIFY2(QFile::exists(theme),
        qPrintable(theme
            + QStringLiteral(" is missing: install the "
                             "xdgdesktopportal platform theme package")));

    const QString problem = PortalStandIn::checkReachable();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(m_dir.isValid());
}

void tst_Portal::whatThePortalIsAsked_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<bool>("native");
    QTest::addColumn<bool>("multiple");
    QTest::addColumn<QJsonArray>("filters");

    const QJsonArray spectrum = portalFilters(spectrumFilterEntries());
    // The native column depends on the Qt version here. Where it is false, the test expects no
    // request and leaves the multiple and filters columns unread.
    QTest::newRow("Test1") << QByteArray("test1") << s_dialogObjectGoesNative << true << spectrum;
    QTest::newRow("Test2") << QByteArray("test2") << true << true << spectrum;
    QTest::newRow("Test3") << QByteArray("test3") << true << true
                           << portalFilters({ QStringLiteral("All Files (*)") });
    QTest::newRow("Test4") << QByteArray("test4") << false << true << spectrum;
    QTest::newRow("Test5") << QByteArray("test5") << true << false << spectrum;
}

// Each test is cancelled: by the portal where the native dialog is used,
// in the toolkit's own dialog otherwise.
void tst_Portal::whatThePortalIsAsked()
{
    QFETCH(QByteArray, slot);
    QFETCH(bool, native);
    QFETCH(bool, multiple);
    QFETCH(QJsonArray, filters);

    QVERIFY(PortalStandIn::setAnswer(PortalStandIn::Cancelled, {}));
    // Discards requests left by earlier tests, so the count below belongs to this row alone.
    PortalStandIn::takeRequests();

    Dialog window;
    window.show();
    FileDialogDriver driver;
    // Must come before the slot is invoked: the window lives in this thread, so the slot is called
    // directly and nothing after that line runs until its dialog is closed.
    driver.cancelNext();
    // Calling by name through the meta-object reaches the slots although they are protected.
    QVERIFY(QMetaObject::invokeMethod(&window, slot.constData()));
    VERIFY_DRIVEN(driver);
    QCOMPARE(driver.seen().hasWidgets, !native);

    const QJsonArray requests = PortalStandIn::takeRequests();
    // A wrong count ends the test here, so at(0) below is not reached with an empty array.
    QCOMPARE(requests.size(), native ? 1 : 0);
    if (native) {
        const QJsonObject request = requests.at(0).toObject();
        const QJsonObject options = request.value("options").toObject();
        QCOMPARE(request.value("method").toString(), QStringLiteral("OpenFile"));
        QCOMPARE(request.value("title").toString(), testCaption(slot));
        QCOMPARE(options.value("multiple").toBool(), multiple);
        // toBool() gives false for an absent key too, so leaving out "directory" passes, whereas
        // "multiple" and "modal" must be present where true is expected.
        QCOMPARE(options.value("directory").toBool(), false);
        QCOMPARE(options.value("modal").toBool(), true);
        QCOMPARE(options.value("filters").toArray(), filters);
    }

    // After a cancel the multi-file slots leave just their header. The single-file slot also logs
    // its one result, which is then empty, as a second line.
    QStringList expected({ testHeader(slot) });
    if (slot == "test5")
        expected << QString();
    QCOMPARE(logLines(&window), expected);
}

void tst_Portal::returnedUrisAreLoggedLiterally_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QStringList>("uris");
    QTest::addColumn<QStringList>("shown");

    // Pairs the URIs sent by the portal with the lines expected in the log. Percent codes are
    // decoded once and markup stays plain text. A line feed appears as the symbol U+240A, so one
    // file name stays on one line. The three-file case is deliberately not alphabetical, so
    // sorting the result would fail it.
    const struct
    {
        const char *name;
        QStringList uris;
        QStringList shown;
    } cases[] = {
        { "spaces", { "file:///tmp/%20lead%20%20double%20trail%20.nmr" },
            { "/tmp/ lead  double trail .nmr" } },
        { "non-ASCII", { "file:///tmp/Spektrum%20%C3%A4%C3%B6%C3%BC%20%E6%97%A5%E6%9C%AC.nmr" },
            { QStringLiteral("/tmp/Spektrum äöü 日本.nmr") } },
        { "markup", { "file:///tmp/%3Cb%3Ex%3C%2Fb%3E%26lt%3B%3Cimg%20src%3Dy.png%3E.nmr" },
            { "/tmp/<b>x</b>&lt;<img src=y.png>.nmr" } },
        { "line feed", { "file:///tmp/a%0Ab.nmr" }, { QStringLiteral("/tmp/a\u240Ab.nmr") } },
        { "three in order", { "file:///d/c.nmr", "file:///d/a.nmr", "file:///d/b.nmr" },
            { "/d/c.nmr", "/d/a.nmr", "/d/b.nmr" } },
    };

    // test4 is left out because its dialog does not go through the portal, so a portal answer
    // could not reach its log.
    QList<QByteArray> nativeSlots = { "test2", "test3", "test5" };
    if (s_dialogObjectGoesNative)
        nativeSlots.prepend("test1");
    for (const QByteArray &slot : nativeSlots) {
        for (const auto &c : cases) {
            // The single-file dialog returns the first of what the portal sends.
            const QStringList shown = slot == "test5" ? QStringList(c.shown.first()) : c.shown;
            // Five cases for each slot give 15 rows, or 20 when test1 is included, with names such
            // as "test2 spaces".
            QTest::addRow("%s %s", slot.constData(), c.name) << slot << c.uris << shown;
        }
    }
}

void tst_Portal::returnedUrisAreLoggedLiterally()
{
    QFETCH(QByteArray, slot);
    QFETCH(QStringList, uris);
    QFETCH(QStringList, shown);

    QVERIFY(PortalStandIn::setAnswer(PortalStandIn::Success, uris));
    Dialog window;
    window.show();
    FileDialogDriver driver;
    driver.cancelNext(); // only a deadline here: the portal answers
    QVERIFY(QMetaObject::invokeMethod(&window, slot.constData()));
    VERIFY_DRIVEN(driver);
    // Nothing is discarded before the slot runs, so this count relies on earlier tests and rows
    // having taken their own requests.
    QCOMPARE(PortalStandIn::takeRequests().size(), 1);

    QCOMPARE(logLines(&window), QStringList(testHeader(slot)) + shown);
}

// With the native dialog forbidden the toolkit's own dialog comes up, and
// what is chosen there is logged; the portal is never asked.
void tst_Portal::nativeForbiddenShowsOwnDialog()
{
    const QString path = m_dir.filePath(QStringLiteral("run 1.ucsf"));
    // Opening for writing creates an empty file, so the path handed to the driver names something
    // that exists.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A decoy answer: if the portal were asked after all, the log would show /wrong.nmr instead of
    // the chosen path.
    QVERIFY(PortalStandIn::setAnswer(PortalStandIn::Success, { "file:///wrong.nmr" }));
    PortalStandIn::takeRequests();

    Dialog window;
    window.show();
    FileDialogDriver driver;
    driver.acceptNext(path);
    QVERIFY(QMetaObject::invokeMethod(&window, "test4"));
    VERIFY_DRIVEN(driver);

    QVERIFY(driver.seen().hasWidgets);
    QCOMPARE(driver.seen().filterComboEntries, spectrumFilterEntries());
    QCOMPARE(PortalStandIn::takeRequests().size(), 0);
    QCOMPARE(logLines(&window), QStringList({ testHeader("test4"), path }));
}

// A filter from the command line reaches the portal's request entry for
// entry, as the spectrum filter does. (The folder does not: Qt 6.4 and 5.15
// send no current_folder with OpenFile.)
void tst_Portal::ownFilterIsWhatThePortalIsAsked()
{
    // Covers several patterns in one entry, patterns without a wildcard, and a name with its own
    // parentheses. "Bruker FID (fid ser)", for instance, must arrive as two globs, "fid" and
    // "ser".
    const QStringList entries = { QStringLiteral("Peak Lists (*.pk *.PK *.list)"),
        QStringLiteral("Bruker FID (fid ser)"), QStringLiteral("Images (PNG) (*.png)") };
    QVERIFY(PortalStandIn::setAnswer(PortalStandIn::Cancelled, {}));
    PortalStandIn::takeRequests();

    Dialog window;
    // Qt's file dialogs split a filter string at ";;", so the three entries travel as one string
    // and must come out as three filters.
    window.setFilter(entries.join(QStringLiteral(";;")));
    window.setDirectory(m_dir.path());
    window.show();
    FileDialogDriver driver;
    driver.cancelNext();
    QVERIFY(QMetaObject::invokeMethod(&window, "test2"));
    VERIFY_DRIVEN(driver);

    const QJsonArray requests = PortalStandIn::takeRequests();
    QCOMPARE(requests.size(), 1);
    const QJsonObject options = requests.at(0).toObject().value("options").toObject();
    QCOMPARE(options.value("filters").toArray(), portalFilters(entries));
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_Portal)
#include "tst_portal.moc"
