// Pass timing with FX_PASS_TIMES set before the library loaded (ctest starts this executable
// with it): one "passes ms:" line per 30 frames on standard error, the eight groups in frame
// order, groups without work near zero.
#include "engine/diagnostics/PassTiming.h"
#include "tests/diagnostics/DiagnosticsRig.h"
#include "tests/support/GLTest.h"

#include <array>
#include <cstdlib>
#include <regex>

namespace {

using fx::diagnostics::kDebris;
using fx::diagnostics::kMain;
using fxtest::EffectHarness;
using Times = std::array<double, fx::diagnostics::kGroupCount>;

constexpr int kFramesPerLine = 30;
// A group that issued no command: its begin and end queries back to back.
constexpr double kIdleMs = 0.05;

bool parse(const std::string& line, Times* times) {
    static const std::regex layout(R"(^passes ms: stab (\d+\.\d{3}) fields (\d+\.\d{3}) )"
                                   R"(hist (\d+\.\d{3}) pre (\d+\.\d{3}) state (\d+\.\d{3}) )"
                                   R"(main (\d+\.\d{3}) blit (\d+\.\d{3}) debris (\d+\.\d{3})$)");
    std::smatch m;
    if (!std::regex_match(line, m, layout)) return false;
    for (size_t g = 0; g < times->size(); ++g) (*times)[g] = std::stod(m[g + 1]);
    return true;
}

class PassTiming : public fxtest::GLTest {
protected:
    void SetUp() override {
        if (!std::getenv("FX_PASS_TIMES"))
            GTEST_SKIP() << "needs FX_PASS_TIMES in the environment at start (ctest sets it)";
        GLTest::SetUp();
        share_.Take(); // frames are timed in a context an instance holds a share of
    }
    void TearDown() override { share_.Give(); }

    static std::string Frames(EffectHarness& h, int count) {
        return fxtest::CaptureStderrOf([&] {
            for (int i = 0; i < count; ++i) ASSERT_EQ(h.Frame(), FF_SUCCESS);
        });
    }
    // The calls the pipeline makes in one frame, with no pass in any group.
    static std::string EmptyFrames(int count) {
        return fxtest::CaptureStderrOf([&] {
            for (int i = 0; i < count; ++i) {
                for (int g = 0; g < fx::diagnostics::kGroupCount; ++g)
                    fx::diagnostics::StartTimingGroup(g);
                fx::diagnostics::CollectPassTimes();
            }
        });
    }
    // The frame counter is process-wide: run empty frames until a line comes out, so that
    // the next line covers exactly the next 30 frames.
    static void AlignToLine() {
        for (int i = 0; i < kFramesPerLine; ++i)
            if (EmptyFrames(1).find("passes ms:") != std::string::npos) return;
        FAIL() << "no pass timing line in " << kFramesPerLine << " frames";
    }

    fx::diagnostics::PassTimingShare share_;
};

TEST_F(PassTiming, SwitchIsOn) {
    EXPECT_TRUE(fx::diagnostics::PassTimingEnabled());
}

TEST_F(PassTiming, OneLineInTheExactFormatPerThirtyFrames) {
    AlignToLine();
    for (int period = 0; period < 2; ++period) {
        SCOPED_TRACE(period);
        EXPECT_EQ(EmptyFrames(kFramesPerLine - 1), "");
        const std::string out = EmptyFrames(1);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\n');
        const std::vector<std::string> lines = fxtest::SplitLines(out);
        ASSERT_EQ(lines.size(), 1u) << out;
        Times times;
        ASSERT_TRUE(parse(lines[0], &times)) << lines[0];
        for (double t : times) EXPECT_LT(t, kIdleMs) << "an empty group: " << lines[0];
    }
}

// Drivers that rasterise lazily (llvmpipe) charge deferred work to whichever query is open
// when it runs, so a group inside the frame may read more than its own passes; groups with
// no commands at all, like debris when it is off (nothing follows it), read near zero on all.
TEST_F(PassTiming, EffectFramesCountOnceAndDebrisTimeFollowsDebris) {
    struct Case {
        const char* name;
        float renderScale, material, debris;
        bool debrisRuns;
    };
    const Case cases[] = {
        {"half size without debris", 3.0f, 0.0f, 0.0f, false},
        {"full size with debris", 1.0f, 2.0f, 1.0f, true},
    };
    constexpr int kEffectFrames = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = fxtest::MakeEffect(c.renderScale, c.material, c.debris);
        ASSERT_TRUE(h);
        AlignToLine();
        // A period of effect frames topped up with empty ones.
        EXPECT_EQ(Frames(*h, kEffectFrames), "");
        EXPECT_EQ(EmptyFrames(kFramesPerLine - kEffectFrames - 1), "");
        const std::vector<std::string> lines = fxtest::SplitLines(EmptyFrames(1));
        ASSERT_EQ(lines.size(), 1u) << "each effect frame must count once";
        Times times;
        ASSERT_TRUE(parse(lines[0], &times)) << lines[0];
        EXPECT_GT(times[kMain], 0.0) << "the effect pass was not measured: " << lines[0];
        if (c.debrisRuns) {
            EXPECT_GT(times[kDebris], 0.0) << "debris passes not measured: " << lines[0];
        } else {
            EXPECT_LT(times[kDebris], kIdleMs) << "debris had no work: " << lines[0];
        }
    }
}

} // namespace
