#include "FaultTools.h"
#include "WindowPress.h"

#include "app/Application.h"
#include "support/ApplicationEnvironment.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"
#include "support/WorkingDirectory.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QPixmapCache>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <malloc.h>
#include <unistd.h>

using namespace faults;
using test_support::TempFolder;
using test_support::WorkingDirectory;

namespace {

// The program's own kind of application object, for every test of this program:
// errors leaving event handlers reach its error box.
[[maybe_unused]] ::testing::Environment* const applicationEnvironment =
    test_support::addApplicationEnvironment<app::Application>("cycle_soak_tests");

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

constexpr int kCycles = 100;
constexpr int kRows = 50;

long long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long long size = 0;
    long long resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

long long heapInUse()
{
    return (long long)::mallinfo2().uordblks;
}

// Server lines, then the one empty line that ends a phase.
void expectOnePhase(const QStringList& lines)
{
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.last().isEmpty());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_FALSE(lines[i].isEmpty()) << "line " << i;
}

struct Sample {
    long long resident = 0;
    long long heap = 0;
};

// Qt keeps the scaled icons of the message boxes in its pixmap cache, bounded by
// QPixmapCache::cacheLimit(); with Qt 6.8 each box adds one (some 9 KB). That share
// is Qt's and bounded, so it is emptied before each sample.
Sample sample()
{
    QPixmapCache::clear();
    return {residentBytes(), heapInUse()};
}

double megabytes(long long bytes)
{
    return double(bytes) / (1024 * 1024);
}

// One phase's lines as the test keeps them: a count and a hash, so that what the
// test keeps does not weigh in the measure of memory.
struct RunPrint {
    qsizetype lines = 0;
    size_t hash = 0;
    bool operator==(const RunPrint&) const = default;
};

RunPrint printOf(const QStringList& lines)
{
    return {lines.size(), qHash(lines.join('\n'))};
}

// The prints of the runs that a log holds, cut by the line counts of the runs.
std::vector<RunPrint> printsOfLog(const QStringList& log, const std::vector<RunPrint>& runs)
{
    std::vector<RunPrint> prints;
    qsizetype at = 0;
    for (const RunPrint& run : runs) {
        prints.push_back(printOf(log.mid(at, run.lines)));
        at += run.lines;
    }
    EXPECT_EQ(at, log.size()) << "lines beyond the runs";
    return prints;
}

TEST(CycleSoak, AHundredCyclesOnOneDatabase)
{
    TempFolder root;
    const QString data = root.subFolder("DATA");
    const QString database = data + "/b.QDX";
    test_support::createDatabase(database, kRows, 8192);
    const Content before{kRows, kRows * (kRows + 1) / 2};
    WorkingDirectory inRoot(root.path());
    WindowPress user;
    QStringList backupRun;
    QStringList restoreRun;
    user.onBackupLine = [&](const QString& line, int) { backupRun << line; };
    user.onRestoreLine = [&](const QString& line, int) { restoreRun << line; };
    std::vector<RunPrint> backupRuns;
    std::vector<RunPrint> restoreRuns;
    ASSERT_TRUE(user.showAndSelect("b.QDX"));

    Sample afterTen;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        backupRun.clear();
        restoreRun.clear();

        const PressOutcome outcome = user.press();

        ASSERT_EQ(outcome.boxSummary(), "question \"" + kCompletion + "\"");
        ASSERT_TRUE(outcome.buttonEnabled);
        ASSERT_FALSE(QFileInfo::exists(data + "/b.FBK"));
        expectOnePhase(backupRun);
        expectOnePhase(restoreRun);
        backupRuns.push_back(printOf(backupRun));
        restoreRuns.push_back(printOf(restoreRun));
        // From the second cycle on the database is the same each time, and so is
        // the number of lines the server reports.
        if (cycle > 2) {
            EXPECT_EQ(backupRun.size(), backupRuns[1].lines);
            EXPECT_EQ(restoreRun.size(), restoreRuns[1].lines);
        }
        if (cycle % 10 == 0) {
            ASSERT_EQ(contentOf(database), before);
        }
        if (cycle == 10)
            afterTen = sample();
    }
    const Sample afterHundred = sample();

    EXPECT_EQ(printsOfLog(user.backupLog().lines(), backupRuns), backupRuns);
    EXPECT_EQ(printsOfLog(user.restoreLog().lines(), restoreRuns), restoreRuns);
    EXPECT_EQ(test_support::pageSize(database), 4096);
    EXPECT_TRUE(user.button().isEnabled());

    // The logs grow with every cycle by design. Their share is measured by
    // emptying them; only the growth beyond it counts as a leak.
    user.backupLog().clear();
    user.restoreLog().clear();
    const long long logsHeap = afterHundred.heap - heapInUse();
    const long long logsHeapOfNinetyCycles = logsHeap * (kCycles - 10) / kCycles;
    const long long residentGrowth = afterHundred.resident - afterTen.resident;
    const long long heapGrowth = afterHundred.heap - afterTen.heap;
    std::cout << "[soak] from cycle 10 to cycle 100: resident " << megabytes(afterTen.resident) << " -> "
              << megabytes(afterHundred.resident) << " MB, heap in use +" << megabytes(heapGrowth)
              << " MB, of which the logs' 90 cycles " << megabytes(logsHeapOfNinetyCycles) << " MB (the two logs hold "
              << megabytes(logsHeap) << " MB after 100 cycles)" << std::endl;
    if (kUnderAddressSanitizer) {
        // Its quarantine keeps freed memory resident and its allocator reports no
        // heap figures; LeakSanitizer checks for leaks in that build instead.
        return;
    }
    EXPECT_LT(residentGrowth - logsHeapOfNinetyCycles, 8 * 1024 * 1024);
    EXPECT_LT(heapGrowth - logsHeapOfNinetyCycles, 1024 * 1024);
}

}  // namespace
