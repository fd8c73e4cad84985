// Filling the file list from data folders of 10,000 and 100,000 entries, one
// in ten a database file: the time of one fill (setting the list's folder)
// and how it grows with the folder.
//
//   bench_list [RUNS]

#include "BenchSupport.h"

#include "app/ShellList.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <string>

using bench::Clock;
using namespace app;

namespace {

// Pairs the number of files created with their folder; fillMilliseconds checks the list against
// one tenth of that number.
struct Folder {
    int entries = 0;
    QString path;
};

// Empty files named like the real ones; one in ten matches "*.QDX".
Folder makeFolder(const QString& parent, int entries)
{
    // The folder sits under the parent and is named after its size, for example "/entries-10000"
    // for 10,000 entries.
    Folder folder{entries, parent + QString("/entries-%1").arg(entries)};
    QDir().mkpath(folder.path);
    const std::string path = folder.path.toStdString();
    for (int i = 0; i < entries; ++i) {
        char name[64];
        // Indexes 0, 10, 20 and so on get the database name, so 10,000 entries give 1,000 "*.QDX"
        // files. The six-digit padding covers indexes up to 99999.
        std::snprintf(name, sizeof name, i % 10 == 0 ? "/BASE%06d.QDX" : "/fichier%06d.txt", i);
        // O_CREAT without O_TRUNC creates an empty file, or leaves an existing one as it is.
        const int fd = ::open((path + name).c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) {
            // Any file that cannot be created ends the whole benchmark with status 1.
            std::perror(name);
            std::exit(1);
        }
        ::close(fd);
    }
    return folder;
}

// A new TShellList is built on each call, so every fill starts from an empty list. Only
// setCustomFolder is inside the timed span.
double fillMilliseconds(const Folder& folder)
{
    TShellList list;
    const Clock::time_point start = Clock::now();
    list.setCustomFolder(folder.path);
    const Clock::time_point end = Clock::now();
    // The count must equal the number of database files made, for example 100,000 / 10 = 10,000;
    // otherwise the timing would not be of a real fill.
    if (list.count() != folder.entries / 10) {
        std::fprintf(stderr, "bench_list: %d entries listed instead of %d\n", list.count(), folder.entries / 10);
        std::exit(1);
    }
    return bench::secondsBetween(start, end) * 1000;
}

}  // namespace

int main(int argc, char** argv)
{
    // With no argument, 7 timed runs are made.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    // The offscreen platform lets QApplication start without a display, unless the caller has
    // already chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int appArgc = 1;
    char name[] = "bench_list";
    char* appArgv[] = {name, nullptr};
    QApplication application(appArgc, appArgv);

    // mkdtemp replaces the XXXXXX in place, inside the QByteArray's own buffer.
    QByteArray pattern = "/tmp/backup_donne-bench-list-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return 1;
    const QString root = QString::fromLocal8Bit(pattern);
    const Folder small = makeFolder(root, 10000);
    const Folder large = makeFolder(root, 100000);

    fillMilliseconds(small);  // warm-up: folder entries in the kernel's caches
    fillMilliseconds(large);
    std::vector<double> smallTimes, largeTimes;
    // Each run times the small folder and then the large one.
    for (int run = 0; run < runs; ++run) {
        smallTimes.push_back(fillMilliseconds(small));
        largeTimes.push_back(fillMilliseconds(large));
        std::printf("  run %d: 10,000 entries %.2f ms, 100,000 entries %.2f ms\n", run + 1, smallTimes.back(),
                    largeTimes.back());
    }
    QDir(root).removeRecursively();

    const double smallMedian = bench::median(smallTimes);
    const double largeMedian = bench::median(largeTimes);
    // For linear growth the ratio is near 10; for example, 5 ms and 60 ms print x12.00.
    std::printf("list fill: 10,000 entries %.2f ms, 100,000 entries %.2f ms (medians of %d), growth x%.2f for x10 "
                "entries\n",
                smallMedian, largeMedian, runs, largeMedian / smallMedian);
    bench::printFigure("list.fill_10k", smallMedian, "ms");
    bench::printFigure("list.fill_100k", largeMedian, "ms");
    bench::printFigure("list.growth", largeMedian / smallMedian, "");
    // Milliseconds × 1000 / entries gives microseconds per entry; for example, 5 ms over 10,000
    // entries is 0.5 us.
    bench::printFigure("list.per_entry_10k", smallMedian * 1000 / 10000, "us");
    bench::printFigure("list.per_entry_100k", largeMedian * 1000 / 100000, "us");
    return 0;
}
