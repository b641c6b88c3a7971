// Ctrl-C and SIGTERM as a request to stop, which long runs check.
#pragma once

// From now on SIGINT and SIGTERM only set the stop request.
void CatchStopSignals();

// True once SIGINT or SIGTERM has arrived. Safe from any thread.
bool StopRequested();

// FFmpeg's I/O calls this while waiting; nonzero makes them give up.
int StopRequestedCallback(void* unused);

// The exit status of a run stopped by a signal, as shells report Ctrl-C.
constexpr int kExitStopped = 130;
