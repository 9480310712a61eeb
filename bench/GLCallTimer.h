// Times every GL call a window of code makes, for the benchmarks only.
//
// The loader keeps every entry point in its own table (ffgl/gl/GL.h); Install() puts a
// timing wrapper in front of each loaded entry, so the plugin's code is measured unchanged
// and the shipped plugin carries nothing of this. Between Begin() and End() each call is
// counted and the time is split at every call boundary into time inside GL calls and time
// outside them, i.e. the caller's own code. Both sides are read on the steady clock: the
// thread CPU clock is a system call here and would cost more than the work it measures.
// Own code does not block, so its wall time is its CPU time; the time inside GL calls
// includes the driver's waits for its own threads. Outside a window the wrappers only
// forward. One GL thread.
//
//   glcalls::Install();           // once, after fxgl::Load()
//   glcalls::Begin(); plugin.ProcessOpenGL(frame); const glcalls::Window w = glcalls::End();
#pragma once

namespace glcalls {

struct Window {
    long calls = 0;
    double ownMs = 0.0; // outside GL calls, less the timer's own share (see Overhead)
    double glMs = 0.0;  // inside GL calls, less the timer's own share
};

// Wraps the loaded table; false when it is not loaded. Also measures the timer's own cost.
bool Install();

void Begin();
Window End();

// Calls per entry point in the last window, by name; nullptr past the last entry.
const char* EntryName(int index);
long EntryCalls(int index);

// What one timed call adds to each side of the split, measured on a call that does nothing
// and subtracted from every window: microseconds outside and inside.
struct Overhead {
    double ownUs = 0.0, glUs = 0.0;
};
Overhead TimerOverhead();

} // namespace glcalls
