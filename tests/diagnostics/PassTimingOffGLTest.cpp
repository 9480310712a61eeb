// Without FX_PASS_TIMES at load, pass timing stays off for the life of the process.
#include "engine/diagnostics/PassTiming.h"
#include "tests/diagnostics/DiagnosticsRig.h"
#include "tests/support/GLTest.h"

#include <cstdlib>

namespace {

using PassTimingOff = fxtest::GLTest;

TEST_F(PassTimingOff, SettingTheVariableAfterLoadChangesNothing) {
    if (std::getenv("FX_PASS_TIMES")) GTEST_SKIP() << "FX_PASS_TIMES was set when this started";
    fxtest::ScopedEnv timing("FX_PASS_TIMES", "1");
    EXPECT_FALSE(fx::diagnostics::PassTimingEnabled());
    // A whole period of the calls the pipeline makes each frame.
    const std::string errors = fxtest::CaptureStderrOf([] {
        for (int frame = 0; frame < 30; ++frame) {
            for (int g = 0; g < fx::diagnostics::kGroupCount; ++g)
                fx::diagnostics::StartTimingGroup(g);
            fx::diagnostics::CollectPassTimes();
        }
    });
    EXPECT_EQ(errors.find("passes ms:"), std::string::npos) << errors;
}

} // namespace
