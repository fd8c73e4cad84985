// The command line against the server's own tool on the same files: one
// `backup_donne --rebuild --in ROOT` rebuilds every database of ROOT/DATA one after
// the other; gbak does the same backup and restore on each of them in turn. The
// runs alternate (tool first, then gbak first, ...) and the medians are compared.
//
//   bench_rebuild PROGRAM ROOT PAIRS [WARMUPS]
//
// PROGRAM is the tool's executable; ROOT/DATA holds the *.QDX databases, which the
// server can read and replace. gbak takes the administrator login from ISC_USER and
// ISC_PASSWORD, which bench/run sets.

#include "BenchSupport.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using bench::Clock;

namespace {

struct Run {
    double seconds = 0;
    long lines = 0;
};

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "bench_rebuild: %s\n", why.c_str());
    std::exit(1);
}

class RebuildBench {
public:
    RebuildBench(std::string program, const QString& root)
        : program_(std::move(program)), root_(root.toStdString()), data_(root + "/DATA")
    {
        for (const QString& name : QDir(data_).entryList({QStringLiteral("*.QDX")}, QDir::Files, QDir::Name))
            databases_ << name.chopped(4);
        if (databases_.isEmpty())
            fail("no database in " + data_.toStdString());
    }

    qsizetype databases() const { return databases_.size(); }

    // One run of the command on the whole data folder; everything it prints goes to a file.
    Run tool() const
    {
        const std::string output = root_ + "/tool-output.txt";
        const Clock::time_point start = Clock::now();
        const int status = bench::runProgram({program_, "--rebuild", "--in", root_}, output);
        const Clock::time_point end = Clock::now();
        if (status != 0)
            fail("the command ended with status " + std::to_string(status) + ", see " + output);
        return {bench::secondsBetween(start, end), bench::countLines(output)};
    }

    // gbak's backup and restore of each database in turn.
    Run peer() const
    {
        Run run;
        for (const QString& base : databases_) {
            const QString stem = data_ + "/" + base;
            const bench::GbakRebuild gbak = bench::rebuildWithGbak(
                (stem + ".QDX").toStdString(), (stem + ".FBK").toStdString(), root_ + "/peer-" + base.toStdString());
            if (!gbak.succeeded)
                fail("gbak failed on " + base.toStdString() + ", see " + root_ + "/peer-*");
            run.seconds += gbak.seconds;
            run.lines += gbak.lines;
        }
        return run;
    }

private:
    std::string program_;
    std::string root_;
    QString data_;
    QStringList databases_;
};

void printRun(const char* who, int pair, const Run& run)
{
    std::printf("  pair %d %-4s %8.3f s  %7ld lines\n", pair, who, run.seconds, run.lines);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_rebuild PROGRAM ROOT PAIRS [WARMUPS]\n");
        return 2;
    }
    const RebuildBench bench(argv[1], QString::fromLocal8Bit(argv[2]));
    const int pairs = std::atoi(argv[3]);
    const int warmups = argc > 4 ? std::atoi(argv[4]) : 1;

    for (int i = 0; i < warmups; ++i) {
        printRun("tool", 0, bench.tool());
        printRun("gbak", 0, bench.peer());
    }
    std::vector<double> toolSeconds, peerSeconds, pairRatios, toolLines;
    for (int pair = 1; pair <= pairs; ++pair) {
        Run tool, peer;
        if (pair % 2) {
            tool = bench.tool();
            peer = bench.peer();
        } else {
            peer = bench.peer();
            tool = bench.tool();
        }
        printRun("tool", pair, tool);
        printRun("gbak", pair, peer);
        toolSeconds.push_back(tool.seconds);
        peerSeconds.push_back(peer.seconds);
        pairRatios.push_back(tool.seconds / peer.seconds);
        toolLines.push_back(double(tool.lines));
    }

    const double toolMedian = bench::median(toolSeconds);
    const double peerMedian = bench::median(peerSeconds);
    std::printf("--rebuild of %lld databases: tool %.3f s, gbak %.3f s (medians of %d), ratio %.3f "
                "(median of pair ratios %.3f)\n",
                (long long)bench.databases(), toolMedian, peerMedian, pairs, toolMedian / peerMedian,
                bench::median(pairRatios));
    bench::printFigure("rebuild.databases", double(bench.databases()), "");
    bench::printFigure("rebuild.tool_s", toolMedian, "s");
    bench::printFigure("rebuild.peer_s", peerMedian, "s");
    bench::printFigure("rebuild.ratio", toolMedian / peerMedian, "");
    bench::printFigure("rebuild.pair_ratio", bench::median(pairRatios), "");
    bench::printFigure("rebuild.tool_lines", bench::median(toolLines), "lines");
    return 0;
}
