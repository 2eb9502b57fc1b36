/*
 * Turns an argument list into one CommandLine value: what to do next, the checked filter and
 * folder, and any text to print. parse() reads the options and hands a given filter to
 * filterProblem(), which splits it and puts the entries through entryProblem(). Those two answer
 * with an empty string when nothing is wrong; parse() passes any other answer to failure().
 * Nothing prints or exits here, and no state is kept between calls, so the second stage checks the
 * values afresh.
 */
#include "commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace {

const char s_program[] = "file-dialog-test";

QString helpText()
{
    return QStringLiteral(
        "Usage: %1 [options] [toolkit options]\n"
        "Opens the file-open dialog in five configurations and logs what comes back.\n"
        "\n"
        "Options:\n"
        "  --filter <filter>      The filter of Tests 1, 2, 4 and 5 instead of the spectrum\n"
        "                         filter, in the toolkit's form: entries separated by \";;\",\n"
        "                         each a name and its patterns in parentheses, as in\n"
        "                         \"Spectrum (*.nmr *.ucsf);;All Files (*)\". Test 3 keeps no "
        "filter.\n"
        "  --directory <folder>   The folder every test's dialog starts in.\n"
        "  -h, --help             Show this help and exit.\n"
        "  -v, --version          Show the version and exit.\n"
        "\n"
        "Toolkit options such as -style NAME and -reverse are the toolkit's own.\n")
        .arg(QLatin1String(s_program));
}

CommandLine failure(const QString &what)
{
    CommandLine result;
    result.action = CommandLine::Action::Fail;
    result.message
        = QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(QLatin1String(s_program), what);
    return result;
}

// "Name (patterns)": where the name ends and the patterns begin, or -1.
QString entryProblem(const QString &entry)
{
    const QString text = entry.trimmed();
    if (text.isEmpty())
        return QStringLiteral("is empty");
    // Only a parenthesis opened at depth 0 moves lastOpen, so nested ones stay part of the
    // patterns: "A (b (c))" gives 2, "A (b) (*.c)" gives 6.
    int depth = 0;
    int lastOpen = -1;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('(')) {
            if (depth == 0)
                lastOpen = i;
            ++depth;
        } else if (text.at(i) == QLatin1Char(')')) {
            // Tested at each closing parenthesis, because ")A(" ends at depth 0 and would pass the
            // test after the loop.
            if (--depth < 0)
                return QStringLiteral("has unbalanced parentheses");
        }
    }
    if (depth != 0)
        return QStringLiteral("has unbalanced parentheses");
    // Balanced text that ends in ")" ends with the group lastOpen begins; both cuts below rely on
    // that. "(*.c) A" stops here.
    if (lastOpen < 0 || !text.endsWith(QLatin1Char(')')))
        return QStringLiteral("has no patterns in parentheses at its end");
    if (text.left(lastOpen).trimmed().isEmpty())
        return QStringLiteral("has no name");
    // The 2 leaves out both parentheses: "Spectrum (*.nmr)" has 16 characters and lastOpen 9, so 5
    // are taken from 10 on, "*.nmr".
    if (text.mid(lastOpen + 1, text.size() - lastOpen - 2).trimmed().isEmpty())
        return QStringLiteral("has no patterns");
    return QString();
}

} // namespace

QString CommandLine::filterProblem(const QString &filter)
{
    if (filter.trimmed().isEmpty())
        return QStringLiteral("the filter is empty");
    // The toolkit would split such a filter at its line breaks instead.
    if (filter.contains(QLatin1Char('\n')) || filter.contains(QLatin1Char('\r')))
        return QStringLiteral("the filter holds a line break");
    // Empty parts are kept, so a trailing separator is reported: "A (*);;" gives two entries, and
    // entry 2 is empty.
    const QStringList entries = filter.split(QStringLiteral(";;"));
    for (int i = 0; i < entries.size(); ++i) {
        // The entry and its problem go into one arg() call below; with chained calls, a "%1" typed
        // in the entry would be replaced by the problem.
        const QString problem = entryProblem(entries.at(i));
        if (!problem.isEmpty())
            return QStringLiteral("entry %1 of the filter, \"%2\", %3")
                .arg(i + 1)
                .arg(entries.at(i), problem);
    }
    return QString();
}

CommandLine CommandLine::parse(const QStringList &arguments, Stage stage)
{
    QCommandLineParser parser;
    // -style, not -s -t -y -l -e, as the toolkit reads its own.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The value name makes an option take a value; help and version have none and are plain
    // switches. The descriptions stay empty because helpText() writes the help.
    const QCommandLineOption filterOption(
        QStringLiteral("filter"), QString(), QStringLiteral("filter"));
    const QCommandLineOption directoryOption(
        QStringLiteral("directory"), QString(), QStringLiteral("folder"));
    const QCommandLineOption helpOption(
        QStringList { QStringLiteral("h"), QStringLiteral("help") });
    const QCommandLineOption versionOption(
        QStringList { QStringLiteral("v"), QStringLiteral("version") });
    parser.addOptions({ filterOption, directoryOption, helpOption, versionOption });

    // parse() reports an error by its result, where process() would end the program. Before the
    // toolkit starts, a false result is expected: -style is unknown to this parser, and its NAME
    // looks like a positional argument.
    const bool parsed = parser.parse(arguments);
    if (stage == Stage::AfterToolkit) {
        if (!parsed)
            return failure(parser.errorText());
        if (!parser.positionalArguments().isEmpty())
            return failure(QStringLiteral("unexpected argument \"%1\"")
                               .arg(parser.positionalArguments().first()));
    }

    CommandLine result;
    // Help comes first, then version, so either one is answered even beside a bad filter or
    // folder.
    if (parser.isSet(helpOption)) {
        result.action = Action::ShowHelp;
        result.message = helpText();
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.action = Action::ShowVersion;
        result.message
            = QStringLiteral("%1 %2\n").arg(QLatin1String(s_program), QStringLiteral(FDT_VERSION));
        return result;
    }
    if (parser.isSet(filterOption)) {
        result.hasFilter = true;
        // If the option is repeated, value() returns the last one given.
        result.filter = parser.value(filterOption);
        const QString problem = filterProblem(result.filter);
        if (!problem.isEmpty())
            return failure(QStringLiteral("--filter: ") + problem);
    }
    if (parser.isSet(directoryOption)) {
        const QString given = parser.value(directoryOption);
        const QFileInfo info(given);
        // An empty path has to stop here, as an empty directory in the result means that none was
        // chosen.
        if (given.isEmpty())
            return failure(QStringLiteral("--directory: no folder given"));
        if (!info.exists())
            return failure(QStringLiteral("--directory: \"%1\" does not exist").arg(given));
        if (!info.isDir())
            return failure(QStringLiteral("--directory: \"%1\" is not a folder").arg(given));
        // A relative folder is resolved against the current directory: "data" given in /home/lab
        // becomes /home/lab/data.
        result.directory = info.absoluteFilePath();
    }
    return result;
}
