// FFmpeg's own log, kept off the terminal: pelk reports in its own one-line
// messages, and reads the library's log for what they should say.
#pragma once

#include <string>

// From now on FFmpeg's messages are kept, not printed. Call once, before
// any other FFmpeg call.
void CaptureLibraryLog();

// The last error FFmpeg logged, e.g. "[libx264 @ 0x...] Error setting
// preset", as "libx264: Error setting preset"; "" when there was none.
std::string LastLibraryError();

// Damage the demuxer (warnings and worse) or the decoder (errors) logged
// since the last call, as one line, or "". Reading a file logs nothing
// at those levels unless the file is damaged.
std::string TakeInputDamageReport();
