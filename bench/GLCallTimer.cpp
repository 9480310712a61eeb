/*
 * Puts a timing wrapper in front of every GL entry in the loader's table and splits the time of a
 * window into time inside GL calls and time outside them. Install() saves each loaded pointer in
 * its real_ variable, points the table at Timed<...>::Call, and then calibrates. Begin() resets
 * the single global State and opens a window; while it is open, each wrapped call adds the gap
 * since state.mark to own and its own duration to gl. End() closes the window and subtracts the
 * calibrated per-call overhead. All of this shares one State and assumes one GL thread.
 */
#include "GLCallTimer.h"

#include "ffgl/gl/GL.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace glcalls {
namespace {

using Clock = std::chrono::steady_clock;

// One index per FXGL_FUNCTIONS entry, in table order; kCalibration equals kEntryCount, so
// calibration calls count into perEntry's extra slot, which EntryName and EntryCalls never expose.
enum Entry : int {
#define FXGL_ENTRY(type, name) k_##name,
    FXGL_FUNCTIONS(FXGL_ENTRY)
#undef FXGL_ENTRY
        kEntryCount,
    kCalibration = kEntryCount // the do-nothing call that measures the timer
};

const char* const kNames[kEntryCount] = {
#define FXGL_NAME(type, name) #name,
    FXGL_FUNCTIONS(FXGL_NAME)
#undef FXGL_NAME
};

// The loaded entry points, which the wrappers call.
#define FXGL_REAL(type, name) type real_##name = nullptr;
FXGL_FUNCTIONS(FXGL_REAL)
#undef FXGL_REAL
void (*real_calibration)() = [] {};

struct State {
    bool open = false;
    Clock::time_point mark; // end of the last call, or the window's start
    Clock::duration own{}, gl{};
    long calls = 0;
    // The extra slot keeps the kCalibration index in bounds.
    long perEntry[kEntryCount + 1] = {};
    Overhead overhead;
};
State state;

// One call: the time since the previous boundary is the caller's, the call's own time GL's.
template <typename Fn, Fn* Real, int Index> struct Timed;
// The specialisation takes the return and argument types from the pointer type; Real is the
// address of the real_ variable, so the pointer is read at call time, after Install has filled it.
template <typename R, typename... A, R (**Real)(A...), int Index>
struct Timed<R (*)(A...), Real, Index> {
    static R Call(A... args) {
        if (!state.open) return (*Real)(args...);
        // The constructor charges the caller's gap before the call; the destructor runs after the
        // call returns, so `return (*Real)(args...)` also works for void entries, and the next gap
        // starts where this call ended.
        struct Span {
            Span() : start(Clock::now()) { state.own += start - state.mark; }
            ~Span() {
                state.mark = Clock::now();
                state.gl += state.mark - start;
                ++state.calls;
                ++state.perEntry[Index];
            }
            Clock::time_point start;
        } span;
        return (*Real)(args...);
    }
};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

Window closeWindow() {
    const Clock::time_point end = Clock::now();
    // Time from the last call's end to now is the caller's.
    state.own += end - state.mark;
    state.open = false;
    return {state.calls, ms(state.own), ms(state.gl)};
}

// The fewest microseconds a timed do-nothing call adds to each side, over a few rounds.
void calibrate() {
    constexpr int kCalls = 2000;
    Overhead best{1e9, 1e9};
    for (int round = 0; round < 20; ++round) {
        Begin();
        for (int i = 0; i < kCalls; ++i) Timed<void (*)(), &real_calibration, kCalibration>::Call();
        const Window w = closeWindow();
        // The fastest round wins, e.g. ownMs 0.1 over 2000 calls gives 0.05 µs per call.
        best.ownUs = std::min(best.ownUs, w.ownMs * 1000.0 / kCalls);
        best.glUs = std::min(best.glUs, w.glMs * 1000.0 / kCalls);
    }
    state.overhead = best;
}

} // namespace

bool Install() {
    if (!fxgl_glGetError) return false;
    // Already installed: wrapping again would save the wrappers as the real entries.
    if (real_glGetError) return true;
#define FXGL_WRAP(type, name)                                                                      \
    real_##name = fxgl_##name;                                                                     \
    fxgl_##name = &Timed<type, &real_##name, k_##name>::Call;
    FXGL_FUNCTIONS(FXGL_WRAP)
#undef FXGL_WRAP
    calibrate();
    return true;
}

void Begin() {
    state.own = state.gl = {};
    state.calls = 0;
    std::fill(std::begin(state.perEntry), std::end(state.perEntry), 0L);
    state.open = true;
    // The mark is taken last so the reset itself is not charged to own.
    state.mark = Clock::now();
}

Window End() {
    Window w = closeWindow();
    // E.g. 500 calls at 0.05 µs each take 0.025 ms off; the clamp stops a short window from going
    // negative.
    w.ownMs = std::max(0.0, w.ownMs - w.calls * state.overhead.ownUs / 1000.0);
    w.glMs = std::max(0.0, w.glMs - w.calls * state.overhead.glUs / 1000.0);
    return w;
}

const char* EntryName(int index) {
    return index >= 0 && index < kEntryCount ? kNames[index] : nullptr;
}

long EntryCalls(int index) {
    return index >= 0 && index < kEntryCount ? state.perEntry[index] : 0;
}

Overhead TimerOverhead() {
    return state.overhead;
}

} // namespace glcalls
