#include "commandline.h"
#include "dialog.h"

#include <QApplication>

#include <cstdio>

namespace {

// Help and version on stdout with exit code 0; what is wrong on stderr with 2.
int finish(const CommandLine &options)
{
    const bool failed = options.action == CommandLine::Action::Fail;
    std::fputs(options.message.toLocal8Bit().constData(), failed ? stderr : stdout);
    return failed ? 2 : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Answered before the toolkit starts, so that they need no display.
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const CommandLine early = CommandLine::parse(raw, CommandLine::Stage::BeforeToolkit);
    if (early.action != CommandLine::Action::Run)
        return finish(early);

    QApplication app(argc, argv);
    // Only what the toolkit did not take as its own is ours, or unknown.
    const CommandLine options
        = CommandLine::parse(QApplication::arguments(), CommandLine::Stage::AfterToolkit);
    if (options.action != CommandLine::Action::Run)
        return finish(options);

    Dialog dialog(nullptr);
    if (options.hasFilter)
        dialog.setFilter(options.filter);
    dialog.setDirectory(options.directory);
    dialog.show();
    return app.exec();
}
