/*
 * Turns SIGTERM and SIGINT into a flag: the handler only stores 1 in a sig_atomic_t, and
 * stopRequested reads it.
 */
#include "StopRequest.h"

#include <csignal>
#include <initializer_list>

namespace platform {
namespace {

volatile std::sig_atomic_t requested = 0;

void noteRequest(int)
{
    requested = 1;
}

}  // namespace

void catchStopRequests()
{
    struct sigaction action {};
    action.sa_handler = noteRequest;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT})
        sigaction(signal, &action, nullptr);
}

bool stopRequested()
{
    return requested != 0;
}

}  // namespace platform
