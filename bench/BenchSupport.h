#pragma once

// Small helpers shared by the benchmark programs: clocks, medians, process
// figures and the "figure" lines that bench/run gathers into its table.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsBetween(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double>(end - start).count();
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The value below which `share` (0 to 1) of the values lie (nearest rank).
inline double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = std::size_t(std::ceil(share * double(values.size())));
    return values[std::min(values.size(), std::max<std::size_t>(rank, 1)) - 1];
}

inline double minimum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

inline double maximum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// User plus system CPU time, in seconds, of this process (all its threads) or
// of its waited-for children.
inline double cpuSeconds(int who = RUSAGE_SELF)
{
    rusage usage{};
    ::getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A "kB" field of /proc/self/status, such as VmHWM (peak resident set) or VmRSS.
inline long statusKilobytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// One line for bench/run's table: name, value, unit, separated by tabs.
inline void printFigure(const std::string& name, double value, const std::string& unit)
{
    std::printf("figure\t%s\t%.6g\t%s\n", name.c_str(), value, unit.c_str());
    std::fflush(stdout);
}

// Runs a program found on PATH with standard output and error written to a
// file, waits for it and returns its exit status (-1 when it could not run).
inline int runProgram(const std::vector<std::string>& arguments, const std::string& outputFile)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline long countLines(const std::string& file)
{
    std::ifstream in(file);
    long lines = 0;
    std::string line;
    while (std::getline(in, line))
        ++lines;
    return lines;
}

// One rebuild by the server's own command-line tool: the same backup and restore as
// the tool's cycle, through the same service manager, each gbak's verbose output
// written to a file beside `outputStem` (to count its lines), then the backup file
// deleted. gbak takes the administrator login from ISC_USER and ISC_PASSWORD.
struct GbakRebuild {
    bool succeeded = false;
    double seconds = 0;
    double cpuSeconds = 0;  // of the two gbak processes
    long lines = 0;
};

inline GbakRebuild rebuildWithGbak(const std::string& database, const std::string& backup,
                                   const std::string& outputStem)
{
    const std::string backupOutput = outputStem + "-backup.txt";
    const std::string restoreOutput = outputStem + "-restore.txt";
    const double cpuStart = cpuSeconds(RUSAGE_CHILDREN);
    const Clock::time_point start = Clock::now();
    const int backedUp =
        runProgram({"gbak", "-b", "-v", "-l", "-nt", "-se", "localhost:service_mgr", database, backup}, backupOutput);
    const int restored = runProgram(
        {"gbak", "-rep", "-v", "-use_all_space", "-p", "4096", "-se", "localhost:service_mgr", backup, database},
        restoreOutput);
    ::unlink(backup.c_str());
    GbakRebuild run;
    run.seconds = secondsBetween(start, Clock::now());
    run.cpuSeconds = cpuSeconds(RUSAGE_CHILDREN) - cpuStart;
    run.succeeded = backedUp == 0 && restored == 0;
    run.lines = countLines(backupOutput) + countLines(restoreOutput);
    return run;
}

}  // namespace bench
