#include "cli/stop_signal.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace {

// The first stop signal that arrived, 0 before any.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void NoteStopSignal(int signalNumber) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, signalNumber);
}

} // namespace

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = NoteStopSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes in progress go on rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    // SIGHUP: the terminal or the ssh connection of the run went away.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}

bool StopRequested() { return stopSignal.load() != 0; }

int StopRequestedCallback(void*) { return StopRequested() ? 1 : 0; }

int StoppedExitStatus() {
    const int signalNumber = stopSignal.load();
    return 128 + (signalNumber != 0 ? signalNumber : SIGINT);
}
