// The pre and state passes through whole frames: what their programs receive, the sizes
// they run at, the state step and its resets, chained state passes, and all three memories
// bound to the effect pass at once, again after GL clean-up and after a resize.
#include "tests/memory/MemoryTestEffects.h"

#include <string>

namespace memtest {
namespace {

// Budget passed as the second argument of every PreEffect made in this file, including the ones
// built in the size test.
constexpr double kPreBudget = 1036800.0;

// The last two arguments are the fixed width and height that
// PreRunsAtTheInternalRenderSizeOrItsFixedSize varies; 0, 0 here matches its cases without a fixed
// size.
std::unique_ptr<FXBase> MakePre() {
    return std::make_unique<PreEffect>(0.5f, kPreBudget, 0, 0);
}
// The second argument is the number of chained state passes:
// EachStatePassReadsThePreviousOneAndKnowsItsNumber passes 3 and expects three, so 1 gives a
// single pass.
std::unique_ptr<FXBase> MakeState() {
    return std::make_unique<StateEffect>(1.0f, 1);
}

// The pre and state programs share the probes 1 to 4.
struct MemoryPassMaker {
    const char* name;
    // Called anew in each loop iteration, so every run of a test body starts a fresh effect rather
    // than reusing the previous kind's.
    std::unique_ptr<FXBase> (*make)();
};
const MemoryPassMaker kPreAndState[] = {{"pre", MakePre}, {"state", MakeState}};

// Checks only the three colour channels, so the probes' alpha is never compared.
void ExpectRGB(const float* pixel, float r, float g, float b, float tolerance = kTolerance) {
    EXPECT_NEAR(pixel[0], r, tolerance) << "r";
    EXPECT_NEAR(pixel[1], g, tolerance) << "g";
    EXPECT_NEAR(pixel[2], b, tolerance) << "b";
}

using PreStateGLTest = MemoryGLTest;

// The host texture is 400 x 240 but only the visible picture may be read, so each expected r and g
// is the pixel centre over kWidth and kHeight: at x = 310 the red is 310.5 / kWidth. A pass that
// read the whole texture would show a compressed gradient or the white border instead.
TEST_F(PreStateGLTest, PreAndStateReadOnlyTheVisiblePartOfALargerInputTexture) {
    for (const auto& pass : kPreAndState) {
        SCOPED_TRACE(pass.name);
        ASSERT_NO_FATAL_FAILURE(Start(pass.make()));
        ASSERT_TRUE(h->SetParam("Probe", 1.0f));
        // Beyond the picture the host texture holds white.
        h->SetInput(Gradient(), 400, 240);
        const fxtest::Image out = FrameAt(1.0);
        for (int y : {10, 90, 170})
            for (int x : {10, 160, 310}) {
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
                ExpectRGB(out.At(x, y), (x + 0.5f) / kWidth, (y + 0.5f) / kHeight, 0.5f);
            }
    }
}

TEST_F(PreStateGLTest, PreAndStateGetTheHostDefaultsTheParametersAndTheBeatClock) {
    // Probe 3 only shows when the pass also received the parameter values.
    struct BeatStep {
        double time;
        float bpm, phase;
        // 0.9 to 0.1 between the first two frames wraps the phase, so the bar count goes from 0 to
        // 1 and the clock reads 1.1, then 1.2 at the new tempo.
        float beatClock; // this frame's bar count plus phase, as the effect pass gets it
    };
    const BeatStep steps[] = {
        {1.0, 120.0f, 0.9f, 0.9f}, {1.05, 120.0f, 0.1f, 1.1f}, {1.1, 150.0f, 0.2f, 1.2f}};
    for (const auto& pass : kPreAndState) {
        SCOPED_TRACE(pass.name);
        ASSERT_NO_FATAL_FAILURE(Start(pass.make()));
        ASSERT_TRUE(h->SetParam("Probe", 3.0f));
        h->SetInput(Solid(0.5f, 0.5f, 0.5f));
        // Counts frames since this pass kind's Start, so it restarts at 1 for each entry of
        // kPreAndState.
        int frame = 0;
        for (const auto& s : steps) {
            SCOPED_TRACE("frame at " + std::to_string(s.time) + " s");
            h->SetBeat(s.bpm, s.phase);
            const fxtest::Image out = FrameAt(s.time);
            ++frame;
            // The second step, for example, expects 120 / 200 = 0.6, 0.1, and 1.1 / 4 = 0.275.
            ExpectRGB(out.At(80, 90), s.bpm / 200.0f, s.phase, s.beatClock / 4.0f);
            // A frame counter over ten: 0.1, 0.2, 0.3 for the three frames.
            EXPECT_NEAR(out.At(240, 90)[0], frame / 10.0f, kTolerance) << "frame";
        }
    }
}

TEST_F(PreStateGLTest, PreAndStateSeeTheFieldsTheEffectPassSees) {
    for (const auto& pass : kPreAndState) {
        SCOPED_TRACE(pass.name);
        ASSERT_NO_FATAL_FAILURE(Start(pass.make()));
        ASSERT_TRUE(h->SetParam("Probe", 4.0f));
        // Colours chosen so that no field reads like the input texture would (mask luma
        // 0.34 against alpha 1, motion luma 0.34 against b 0.9, physics r about 0 against 0.2).
        h->SetInput(Solid(0.2f, 0.3f, 0.9f));
        // The first frame is drawn and discarded, so the compared frame is not the first after
        // Start.
        FrameAt(1.0);
        const fxtest::Image out = FrameAt(1.05);
        const float* inPass = out.At(80, 90);
        const float* inEffect = out.At(240, 90);
        // The pass's reading must equal the effect's reading of the same frame, channel by
        // channel.
        ExpectRGB(inPass, inEffect[0], inEffect[1], inEffect[2]);
        EXPECT_LT(inEffect[0], 0.6f) << "mask luma";
        EXPECT_LT(inEffect[1], 0.6f) << "motion luma";
        EXPECT_LT(inEffect[2], 0.6f) << "physics";
    }
}

// (1 / texel size or resolution) / (640, 360), as the probes show sizes.
constexpr float Wide(int pixels) {
    // For example, Wide(320) is 0.5 and Wide(160) is 0.25.
    return pixels / 640.0f;
}
constexpr float High(int pixels) {
    return pixels / 360.0f;
}

TEST_F(PreStateGLTest, PreRunsAtTheInternalRenderSizeOrItsFixedSize) {
    struct SizeCase {
        const char* what;
        int fixedWidth, fixedHeight;
        float renderScale; // option index of Render_Scale
        // resolution is the internal render size the pass reports, pre the size the pre pass runs
        // at; option 1 gives full size, 2 gives 75% and 3 gives 50%.
        int resolution[2], pre[2];
    };
    const SizeCase cases[] = {
        {"full size", 0, 0, 1.0f, {320, 180}, {320, 180}},
        {"50%: a small output runs the pre pass at the full internal size",
         0,
         0,
         3.0f,
         {160, 90},
         {160, 90}},
        {"75%", 0, 0, 2.0f, {240, 135}, {240, 135}},
        {"back to full size re-creates the target", 0, 0, 1.0f, {320, 180}, {320, 180}},
        {"a fixed size", 64, 32, 1.0f, {320, 180}, {64, 32}},
        {"a fixed size at 50%", 64, 32, 3.0f, {160, 90}, {64, 32}},
    };
    // -1 matches no case, so the first case always starts an effect.
    int startedFixedWidth = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The effect is restarted only when the fixed width changes, so consecutive cases share
        // one effect and its targets; that is what lets the fourth case check that returning to
        // full size after 75% builds a new target.
        if (c.fixedWidth != startedFixedWidth) {
            ASSERT_NO_FATAL_FAILURE(
                Start(std::make_unique<PreEffect>(0.5f, kPreBudget, c.fixedWidth, c.fixedHeight)));
            h->SetInput(Solid(0.5f, 0.5f, 0.5f));
            startedFixedWidth = c.fixedWidth;
        }
        ASSERT_TRUE(h->SetParam("Render_Scale", c.renderScale));
        // Set again each case because the previous case left the probe at 5.
        ASSERT_TRUE(h->SetParam("Probe", 2.0f));
        fxtest::Image out = FrameAt(1.0);
        // In the 50% case this is 160 / 640 = 0.25, 90 / 360 = 0.25 and 160 / 640 = 0.25.
        ExpectRGB(out.At(80, 90), Wide(c.resolution[0]), High(c.resolution[1]), Wide(c.pre[0]));
        EXPECT_NEAR(out.At(240, 90)[0], High(c.pre[1]), kTolerance) << "pre height";
        // The effect pass gets the same texel size.
        ASSERT_TRUE(h->SetParam("Probe", 5.0f));
        out = FrameAt(1.1);
        // With the fixed size, 64 x 32 gives 0.1 and about 0.089, whatever the render scale.
        ExpectRGB(out.At(160, 90), Wide(c.pre[0]), High(c.pre[1]), 0.0f);
    }
}

TEST_F(PreStateGLTest, StateRunsAtTheHostViewportWhateverTheRenderScale) {
    ASSERT_NO_FATAL_FAILURE(Start(std::make_unique<StateEffect>(0.5f, 1)));
    h->SetInput(Solid(0.5f, 0.5f, 0.5f));
    for (float renderScale : {1.0f, 3.0f}) {
        SCOPED_TRACE("Render_Scale option " + std::to_string(renderScale));
        ASSERT_TRUE(h->SetParam("Render_Scale", renderScale));
        ASSERT_TRUE(h->SetParam("Probe", 2.0f));
        fxtest::Image out = FrameAt(1.0);
        // Both options expect a 320 x 180 resolution and a 160 x 90 state, so neither follows
        // Render_Scale.
        ExpectRGB(out.At(80, 90), Wide(320), High(180), Wide(160));
        EXPECT_NEAR(out.At(240, 90)[0], High(90), kTolerance) << "state height";
        ASSERT_TRUE(h->SetParam("Probe", 6.0f));
        out = FrameAt(1.1);
        EXPECT_NEAR(out.At(160, 90)[0], Wide(160), kTolerance) << "effect's stateTexel.x";
        EXPECT_NEAR(out.At(160, 90)[1], High(90), kTolerance) << "effect's stateTexel.y";
    }
}

TEST_F(PreStateGLTest, StateStepIsTheFrameStepAndOnlyAJumpOfTheClockClearsTheState) {
    ASSERT_NO_FATAL_FAILURE(Start(std::make_unique<StateEffect>(0.5f, 1)));
    h->SetInput(Solid(0.5f, 0.5f, 0.5f));
    struct StepCase {
        const char* what;
        double time;
        float stateDt;
        float accumulated; // sum of stateDt since the last reset
    };
    // The step a cleared state reports, and also the step when the clock does not move.
    constexpr float kReset = 1.0f / 60.0f;
    const StepCase cases[] = {
        {"first frame: reset", 2.0, kReset, kReset},
        {"50 ms later", 2.05, 0.05f, kReset + 0.05f},
        {"again", 2.10, 0.05f, kReset + 0.10f},
        {"a stumble back: the clock's pace, kept", 2.0, 0.05f, kReset + 0.15f},
        {"the clock moving on pays it back", 2.2, 0.05f, kReset + 0.20f},
        {"time jumps back past 0.25 s: cleared", 1.0, kReset, kReset},
        {"half a second: clamped to 1/15", 1.5, 1.0f / 15.0f, kReset + 1.0f / 15.0f},
        {"1 ms: clamped to 1/240", 1.501, 1.0f / 240.0f, kReset + 1.0f / 15.0f + 1.0f / 240.0f},
        {"a jump forward past 1.5 s: cleared", 3.1, kReset, kReset},
        {"time stands still: 1/60", 3.1, kReset, 2 * kReset},
    };
    // The cases run in order on one effect, and each step is measured from the previous case's
    // time, so reordering them changes every expectation.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fxtest::Image frame = FrameAt(c.time);
        const float* p = frame.At(80, 90);
        // In the "again" case the accumulation is 1/60 + 0.10, about 0.1167, so r is about 0.467
        // and g is 0.05 × 10 = 0.5.
        EXPECT_NEAR(p[0], c.accumulated * 4.0f, kTolerance) << "accumulated stateDt";
        EXPECT_NEAR(p[1], c.stateDt * 10.0f, kTolerance) << "stateDt in the state pass";
    }
    // The effect pass gets the same step.
    ASSERT_TRUE(h->SetParam("Probe", 6.0f));
    // 3.1 to 3.3 is 0.2 s: more than 1/15, so it is clamped, but well short of the 1.5 s jump that
    // clears. Shown times ten, it gives 10/15.
    EXPECT_NEAR(FrameAt(3.3).At(80, 90)[2], 10.0f / 15.0f, kTolerance) << "effect's stateDt";
}

TEST_F(PreStateGLTest, EachStatePassReadsThePreviousOneAndKnowsItsNumber) {
    ASSERT_NO_FATAL_FAILURE(Start(std::make_unique<StateEffect>(1.0f, 3)));
    ASSERT_TRUE(h->SetParam("Probe", 5.0f));
    h->SetInput(Solid(0.5f, 0.5f, 0.5f));
    // Three passes add 0.1 + 0.2 + 0.3 per frame; the last one is pass 2.
    const double times[] = {1.0, 1.05, 1.1};
    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // The frames are 50 ms apart, inside the step range, so nothing is cleared between them.
        const fxtest::Image image = FrameAt(times[frame - 1]);
        const float* p = image.At(80, 90);
        // 0.6 per frame, halved on output: 0.3, 0.6, then 0.9 by the third frame.
        EXPECT_NEAR(p[0], 0.6f * frame * 0.5f, kTolerance) << "sum of the passes";
        // The last of three passes is number 2, shown over 4.
        EXPECT_NEAR(p[1], 2.0f / 4.0f, kTolerance) << "stateIter of the last pass";
    }
}

// AllMemoriesEffect, decoded: left half (echo r, pre b, state r), right (state g, b, pre r).
struct AllView {
    float echo, preB, stateR, preWidth, stateFrames, preR;
};

AllView ReadAll(const fxtest::Image& image) {
    const float* left = image.At(image.width / 4, image.height / 2);
    const float* right = image.At(image.width * 3 / 4, image.height / 2);
    // Samples at a quarter and three quarters of the width of any image size, which the 160 x 90
    // resize case relies on. The pre width comes back from r × 1280, so 320 reads as r = 0.25.
    return {left[0], left[1], left[2], right[0] * 1280.0f, right[1] * 10.0f, right[2]};
}

TEST_F(PreStateGLTest, HistoryPreAndStateAreBoundTogetherOnTheirOwnUnits) {
    ASSERT_NO_FATAL_FAILURE(Start(std::make_unique<AllMemoriesEffect>()));
    h->SetInput(Solid(0.4f, 0.4f, 0.4f));
    // A discarded first frame, so the read frame has one frame of history and state behind it.
    FrameAt(1.0);
    const AllView v = ReadAll(FrameAt(1.05));
    EXPECT_NEAR(v.echo, 0.4f, kTolerance) << "echoTex0";
    EXPECT_NEAR(v.preB, 0.75f, kTolerance) << "preTex in the effect pass";
    EXPECT_NEAR(v.stateR, 0.5f, kTolerance) << "preTex in the state pass";
    EXPECT_NEAR(v.preWidth, 320.0f, 3.0f) << "preTexel in the state pass";
    // A count of frames the state has run, so two frames give 2.
    EXPECT_NEAR(v.stateFrames, 2.0f, 0.05f) << "state carried over one frame";
    EXPECT_NEAR(v.preR, 0.25f, kTolerance) << "preTex in the effect pass";
}

TEST_F(PreStateGLTest, GLCleanUpOrAResizeStartsHistoryAndStateAfresh) {
    ASSERT_NO_FATAL_FAILURE(Start(std::make_unique<AllMemoriesEffect>()));
    h->SetInput(Solid(0.2f, 0.2f, 0.2f));
    FrameAt(1.0);
    FrameAt(1.06);
    h->SetInput(Solid(0.4f, 0.4f, 0.4f));
    // The input changes only on the third frame; echo 0.4 shows this frame was captured, and the
    // state has counted three frames.
    AllView v = ReadAll(FrameAt(1.12));
    EXPECT_NEAR(v.echo, 0.4f, kTolerance) << "captured";
    EXPECT_NEAR(v.stateFrames, 3.0f, 0.05f);

    {
        SCOPED_TRACE("after GL clean-up and a new initialisation");
        h->Plugin().DeInitGL();
        ASSERT_TRUE(h->Init(kWidth, kHeight));
        ASSERT_TRUE(h->SetParam("Inertia", 0.0f));
        h->SetInput(Solid(0.6f, 0.6f, 0.6f));
        // Within the capture interval: only a fresh start captures this frame.
        v = ReadAll(FrameAt(1.2));
        EXPECT_NEAR(v.echo, 0.6f, kTolerance) << "history refilled";
        EXPECT_NEAR(v.stateFrames, 1.0f, 0.05f) << "state reset";
    }
    {
        SCOPED_TRACE("after a host resize");
        // Changing the host size must also refill the history, restart the count and halve the pre
        // target.
        h->Resize(160, 90);
        h->SetInput(Solid(0.8f, 0.8f, 0.8f));
        v = ReadAll(FrameAt(1.25));
        EXPECT_NEAR(v.echo, 0.8f, kTolerance) << "history refilled";
        EXPECT_NEAR(v.stateFrames, 1.0f, 0.05f) << "state reset";
        EXPECT_NEAR(v.preWidth, 160.0f, 3.0f) << "pre target follows the internal size";
    }
}

} // namespace
} // namespace memtest
