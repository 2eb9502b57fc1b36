#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QString>
#include <QStringList>

// The program's own options: a filter and a start folder for the dialogs.
// The toolkit's options (-style, -reverse, ...) are the toolkit's.
class CommandLine
{
public:
    enum class Action { Run, ShowHelp, ShowVersion, Fail };
    enum class Stage {
        // The raw arguments, the toolkit's still among them: only what is
        // certainly ours is looked at, so that help and bad values are
        // answered before the toolkit needs a display.
        BeforeToolkit,
        // What the toolkit left: anything else is unknown.
        AfterToolkit,
    };

    static CommandLine parse(const QStringList &arguments, Stage stage);
    // What keeps the toolkit from reading a filter as the entries it looks
    // like; empty when there is nothing.
    static QString filterProblem(const QString &filter);

    Action action = Action::Run;
    bool hasFilter = false;
    QString filter;
    QString directory; // absolute; empty: the toolkit's default
    QString message; // the help, the version, or what is wrong
};

#endif // COMMANDLINE_H
