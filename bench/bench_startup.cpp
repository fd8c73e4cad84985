// Start-up of the real program under X: the time from starting the process to
// its main window being mapped (watched from outside through the X server's
// map notifications), less the 2000 ms the splash stands. The program is run
// from a copy with a name of its own, so that no other copy of it counts as
// already running, in a folder whose data folder holds a few database files.
//
//   bench_startup PROGRAM RUNS        (DISPLAY names the X server)

#include "BenchSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <string>

using bench::Clock;
namespace fs = std::filesystem;

namespace {

// This time is subtracted from the time taken to map the main window.
constexpr double kSplashSeconds = 2.0;
// A mapped window of the process whose _NET_WM_NAME begins with this caption counts as the main
// window; any other, such as the splash, does not.
const char* const kCaption = "Backup et Restore";

// Holds one X connection for the whole benchmark and watches the root window, so the map of every
// top-level window, or of the frame a window manager puts around it, arrives as an event.
class XWatcher {
public:
    XWatcher()
    {
        display_ = XOpenDisplay(nullptr);
        if (!display_) {
            std::fprintf(stderr, "bench_startup: no X display\n");
            std::exit(1);
        }
        root_ = DefaultRootWindow(display_);
        // SubstructureNotifyMask on the root window delivers MapNotify for each of its direct
        // children.
        XSelectInput(display_, root_, SubstructureNotifyMask);
        pidAtom_ = XInternAtom(display_, "_NET_WM_PID", False);
        nameAtom_ = XInternAtom(display_, "_NET_WM_NAME", False);
        utf8Atom_ = XInternAtom(display_, "UTF8_STRING", False);
        protocolsAtom_ = XInternAtom(display_, "WM_PROTOCOLS", False);
        deleteAtom_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        // XSync makes the event selection take effect before any process is started, so no early
        // map is missed.
        XSync(display_, False);
    }
    ~XWatcher() { XCloseDisplay(display_); }

    // Discards queued events, such as the maps and unmaps of the previous run, so waitForMap sees
    // only the new process's windows.
    void drain()
    {
        XEvent event;
        while (XPending(display_))
            XNextEvent(display_, &event);
    }

    // Waits for the mapping of a top-level window of that process; returns it
    // (0 on time-out) and whether it is the main window.
    Window waitForMap(pid_t pid, Clock::time_point deadline, bool& isMain)
    {
        while (Clock::now() < deadline) {
            // When nothing is queued, the method waits on the connection for at most 2 ms and then
            // checks the deadline again. The time-out is therefore kept to within a few
            // milliseconds.
            if (!XPending(display_)) {
                pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
                ::poll(&descriptor, 1, 2);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != MapNotify)
                continue;
            // The mapped window may be a window manager frame, so windowOf searches below it for
            // the process's own window.
            if (const Window window = windowOf(event.xmap.window, pid, 0)) {
                // rfind with position 0 is a prefix test on the window's title.
                isMain = nameOf(window).rfind(kCaption, 0) == 0;
                return window;
            }
        }
        return 0;
    }

    // Sends WM_DELETE_WINDOW, the same request a close button makes, so the program can end by
    // itself. XFlush sends it at once because no reply is awaited.
    void askToClose(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocolsAtom_;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(deleteAtom_);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

private:
    // The window itself or the client window a window manager framed, when it
    // belongs to that process.
    Window windowOf(Window window, pid_t pid, int depth)
    {
        // The search covers the window and up to three levels of descendants, and returns the
        // first match found depth-first.
        if (pidOf(window) == pid)
            return window;
        if (depth == 3)
            return 0;
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        // If XQueryTree fails, the search returns 0 for this branch.
        if (XQueryTree(display_, window, &rootReturn, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i)
                found = windowOf(children[i], pid, depth + 1);
            if (children)
                XFree(children);
        }
        return found;
    }

    // Reads one item of _NET_WM_PID. Xlib hands format-32 data to the client as longs, hence the
    // cast. The result is -1 when the property is absent or does not hold exactly one item.
    long pidOf(Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(display_, window, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data)
                == Success
            && data) {
            if (items == 1)
                pid = *reinterpret_cast<long*>(data);
            XFree(data);
        }
        return pid;
    }

    // Asks for at most 256 four-byte units of the UTF-8 title. For 8-bit data, items is the byte
    // count. The name is empty when the property is absent.
    std::string nameOf(Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(display_, window, nameAtom_, 0, 256, False, utf8Atom_, &type, &format, &items, &after,
                               &data)
                == Success
            && data) {
            name.assign(reinterpret_cast<char*>(data), items);
            XFree(data);
        }
        return name;
    }

    Display* display_ = nullptr;
    Window root_ = 0;
    Atom pidAtom_ = 0, nameAtom_ = 0, utf8Atom_ = 0, protocolsAtom_ = 0, deleteAtom_ = 0;
};

// Starts the program with no arguments, in the given folder, with stdout and stderr sent to
// /dev/null. The result is -1 when the spawn fails.
pid_t start(const std::string& program, const std::string& folder)
{
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// VmHWM is the process's peak resident size in kB. stol skips the leading spaces and stops at "
// kB". The result is -1 when the line cannot be read.
long peakResidentKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// Waits up to five seconds for the process to end, then kills it.
void finish(pid_t pid)
{
    // 500 checks 10 ms apart give the five seconds.
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_startup PROGRAM RUNS\n");
        return 2;
    }
    const int runs = std::atoi(argv[2]);

    char pattern[] = "/tmp/backup_donne-bench-start-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const fs::path folder = pattern;
    fs::create_directory(folder / "DATA");
    // Creates 12 empty files, BASE1.QDX to BASE12.QDX.
    for (int i = 1; i <= 12; ++i)
        std::ofstream(folder / "DATA" / ("BASE" + std::to_string(i) + ".QDX"));
    // The copy is named after this benchmark's pid, for example backup_donne_bench_4242.
    const fs::path program = folder / ("backup_donne_bench_" + std::to_string(::getpid()));
    fs::copy_file(argv[1], program);

    XWatcher watcher;
    std::vector<double> startups, splashes, peaks;
    // The loop makes RUNS + 1 passes; pass 0 is the uncounted one.
    for (int run = 0; run <= runs; ++run) {  // run 0 warms the caches and is not counted
        watcher.drain();
        const Clock::time_point started = Clock::now();
        const pid_t pid = start(program, folder);
        if (pid < 0)
            return 1;
        const Clock::time_point deadline = started + std::chrono::seconds(30);
        double splashSeconds = -1;
        Window mainWindow = 0;
        bool isMain = false;
        // Each non-main window of the process that is mapped before the main one is skipped; only
        // the first one sets the splash time.
        while (!isMain) {
            const Window window = watcher.waitForMap(pid, deadline, isMain);
            if (!window) {
                std::fprintf(stderr, "bench_startup: no main window within 30 s\n");
                ::kill(pid, SIGKILL);
                return 1;
            }
            // If the main window is mapped first, splashSeconds stays -1 and is printed as -1000
            // ms.
            if (!isMain && splashSeconds < 0)
                splashSeconds = bench::secondsBetween(started, Clock::now());
            mainWindow = window;
        }
        // This is taken once waitForMap has returned, so it includes the delivery of the map
        // event.
        const double shownSeconds = bench::secondsBetween(started, Clock::now());
        ::usleep(300000);
        // The peak is read 300 ms after the main window appears, while the process still runs.
        const long peak = peakResidentKilobytes(pid);
        watcher.askToClose(mainWindow);
        // The process gets up to five seconds to end after the close request before it is killed.
        finish(pid);
        if (run == 0)
            continue;
        // For example, a main window mapped at 2350 ms gives a start-up of 350 ms.
        startups.push_back((shownSeconds - kSplashSeconds) * 1000);
        splashes.push_back(splashSeconds * 1000);
        // kB / 1024 gives MB; a failed read of -1 becomes about -0.001.
        peaks.push_back(double(peak) / 1024);
        std::printf("  run %d: main window mapped after %.1f ms (splash after %.1f ms), start-up %.1f ms\n", run,
                    shownSeconds * 1000, splashSeconds * 1000, startups.back());
        std::fflush(stdout);
    }
    // This removes the data files and the program's copy together.
    fs::remove_all(folder);

    std::printf("start-up: %.1f ms (median of %d, %.1f to %.1f) beyond the %d ms of the splash\n",
                bench::median(startups), runs, bench::minimum(startups), bench::maximum(startups),
                int(kSplashSeconds * 1000));
    bench::printFigure("startup.ms", bench::median(startups), "ms");
    bench::printFigure("startup.min_ms", bench::minimum(startups), "ms");
    bench::printFigure("startup.max_ms", bench::maximum(startups), "ms");
    bench::printFigure("startup.splash_ms", bench::median(splashes), "ms");
    // The median of the peak resident sizes, in MB.
    bench::printFigure("startup.peak", bench::median(peaks), "MB");
    return 0;
}
