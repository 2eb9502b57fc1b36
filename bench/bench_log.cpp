// Times the harness's log writing (PlainLog::append, what the tests' slots
// call) against the cheapest way to put the same lines in a fresh log: plain
// text inserted in one edit block. Runs alternate so that both see the same
// machine load; medians are compared.
#include "plainlog.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QStringList realisticPaths(int count)
{
    QStringList paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i) {
        paths << QStringLiteral("/home/lab/experiments/2026-11-%1/sample_%2/spectrum_%3.%4")
                     .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                     .arg(i / 100)
                     .arg(i, 6, 10, QLatin1Char('0'))
                     .arg(i % 3 == 0 ? QStringLiteral("nmr") : QStringLiteral("ucsf"));
    }
    return paths;
}

// Names of several scripts, with the characters the log measures before it
// keeps them: decomposed accents, viramas and vowel signs, a non-joiner.
QStringList scriptPaths(int count)
{
    const QString names[] = { QStringLiteral("cafe\u0301_%1.nmr"), QStringLiteral("नमूना_%1.nmr"),
        QStringLiteral("می\u200Cخواهم_%1.nmr"), QStringLiteral("spectrum_%1.ucsf") };
    QStringList paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i)
        paths << QStringLiteral("/home/lab/run %1/").arg(i / 100) + names[i % 4].arg(i);
    return paths;
}

void insertPlainInOneEditBlock(QTextEdit *log, const QStringList &lines)
{
    QTextCursor cursor(log->document());
    cursor.beginEditBlock();
    bool first = true;
    for (const QString &line : lines) {
        if (!first)
            cursor.insertBlock();
        cursor.insertText(line);
        first = false;
    }
    cursor.endEditBlock();
}

template<typename Fill>
double timeOnce(const QStringList &lines, Fill fill, QStringList *result = nullptr)
{
    QTextBrowser log;
    QElapsedTimer timer;
    timer.start();
    fill(&log, lines);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (result)
        *result = paragraphs(log.document());
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const bool smoke = app.arguments().contains(QStringLiteral("--smoke"));
    const std::vector<int> counts
        = smoke ? std::vector<int> { 100 } : std::vector<int> { 1000, 10000, 100000 };

    int status = 0;
    struct Set
    {
        const char *what;
        QStringList lines;
    };
    std::vector<Set> sets;
    for (int count : counts)
        sets.push_back({ "paths", realisticPaths(count) });
    sets.push_back({ "paths of several scripts", scriptPaths(smoke ? 100 : 10000) });
    for (const Set &set : sets) {
        const QStringList &lines = set.lines;
        const int count = int(lines.size());

        // Same document as one QTextEdit::append per line, or the figure means nothing.
        QStringList ours, reference;
        timeOnce(lines, PlainLog::append, &ours);
        timeOnce(
            lines,
            [](QTextEdit *log, const QStringList &l) {
                for (const QString &line : l)
                    log->append(line);
            },
            &reference);
        if (ours != reference) {
            std::fprintf(stderr, "log %d paths: differs from one append per path\n", count);
            status = 1;
        }

        const int runs = smoke ? 1 : (count >= 100000 ? 7 : 15);
        std::vector<double> harness, limit;
        for (int r = 0; r < runs; ++r) {
            harness.push_back(timeOnce(lines, PlainLog::append));
            limit.push_back(timeOnce(lines, insertPlainInOneEditBlock));
        }
        const double h = median(harness), l = median(limit);
        std::printf("log %d %s\t%.2f ms\t%.2f ms\t%.2fx\n", count, set.what, h, l, h / l);
        std::fflush(stdout);
    }
    return status;
}
