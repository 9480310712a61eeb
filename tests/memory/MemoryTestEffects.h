// Small effects of this suite that switch the memory passes on and draw what those passes
// bound, so a frame read back shows it. Each has a "Probe" parameter that picks what its
// passes write and what the effect shows; encodings are described at each class.
#pragma once

#include "engine/FXBase.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <memory>

namespace memtest {

// History only. Probe 0 splits the picture into three regions:
//   left half:          (echoTex0.r, echoTex1.r, echoTex2.r)
//   bottom right:       (echoTex3.r, echoCount / 4, echoAge.w / 2)
//   top right:          echoAge.xyz / 2
// Probe 1 shows echoTex0 over the whole picture, Probe 2 echoNow.
class EchoEffect : public FXBase {
public:
    // withDelay adds a "Delay" parameter (seconds) that sets the capture interval;
    // keepCurrent keeps the present at the ring's size (echoNow).
    EchoEffect(int depth, float interval, bool withDelay, bool keepCurrent = false);
};

// Pre pass only; the pre target holds fxPre, the effect shows preAt(uv).rgb on the left half
// and preAt(uv).a on the right half, unless said otherwise.
//   Probe 1: srcPM(uv), shown over the whole picture
//   Probe 2: (resolution / (640, 360), (1 / preTexel) / (640, 360))
//   Probe 3: (bpm / 200, phase, beatClock / 4, frame / 10)
//   Probe 4: the fields (mask luma, motion luma, physics r + 0.5); the right half shows the
//            effect pass's own reading of the same, for comparison
//   Probe 5: the effect pass's preTexel, as (1 / preTexel) / (640, 360), over the whole picture
class PreEffect : public FXBase {
public:
    PreEffect(float scale, double pixelBudget, int fixedWidth, int fixedHeight);
};

// State passes only; the effect shows stateAt(uv).rgb on the left half and .a on the right.
//   Probe 0: accumulates stateDt in r, g = stateDt * 10; shown as (r * 4, g, 0) everywhere
//   Probe 1: srcPM(uv), shown over the whole picture
//   Probe 2: (resolution / (640, 360), (1 / stateTexel) / (640, 360))
//   Probe 3: (bpm / 200, phase, beatClock / 4, frame / 10)
//   Probe 4: the fields, as for PreEffect (right half: the effect pass's own reading)
//   Probe 5: adds 0.1 * (stateIter + 1) to r, g = stateIter / 4; shown as (r / 2, g, 0)
//   Probe 6: effect pass side: ((1 / stateTexel) / (640, 360), stateDt * 10), everywhere
class StateEffect : public FXBase {
public:
    StateEffect(float scale, int iterations);
};

// All three memories at once, depth 2 history. fxPre writes (0.25, 0.5, 0.75, 1); fxState
// writes (preAt.g, (1 / preTexel.x) / 1280, stateAt.b + 0.1, 1), so b counts the frames
// since the last reset in tenths. The effect shows
//   left half:  (echoTex0.r, preAt.b, stateAt.r)       = (input r, 0.75, 0.5)
//   right half: (stateAt.g, stateAt.b, preAt.r)        = (pre width / 1280, frames / 10, 0.25)
class AllMemoriesEffect : public FXBase {
public:
    AllMemoriesEffect();
};

// An opaque picture of one colour, and one whose r and g are the pixel centre in uv (b 0.5).
fxtest::Image Solid(float r, float g, float b);
fxtest::Image Gradient();

constexpr int kWidth = 320, kHeight = 180;
constexpr float kTolerance = 2.0f / 255.0f; // 8-bit readback of values that went through 8 bits

// Drives one test effect through whole frames.
class MemoryGLTest : public fxtest::GLTest {
protected:
    // Starts the effect at 320 x 180 with Inertia at 0, so it reads exactly where it draws.
    void Start(std::unique_ptr<FXBase> effect);
    // One frame at this host time; it must draw and leave the host's GL state as it was.
    fxtest::Image FrameAt(double time);

    std::unique_ptr<fxtest::EffectHarness> h;
};

} // namespace memtest
