// Ctrl-C, SIGTERM and SIGHUP as a request to stop, which long runs check.
#pragma once

// From now on SIGINT, SIGTERM and SIGHUP only set the stop request.
void CatchStopSignals();

// True once a stop signal has arrived. Safe from any thread.
bool StopRequested();

// FFmpeg's I/O calls this while waiting; nonzero makes them give up.
int StopRequestedCallback(void* unused);

// The exit status of a run stopped by a signal, as shells report a
// process the signal ended: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
int StoppedExitStatus();
