#pragma once

namespace platform {

// The system's requests to stop the process (SIGTERM, as systemd sends it; SIGINT,
// as a terminal's Ctrl+C does), caught from now on: they no longer end the process,
// which reads stopRequested() where it can stop safely. Blocking calls under way
// are restarted, not failed, when one arrives.
void catchStopRequests();
bool stopRequested();

}  // namespace platform
