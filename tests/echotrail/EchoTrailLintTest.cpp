// The three programs of Orv EchoTrail (effect, glow pre-pass, haze state) pass
// glslangValidator, as the engine composes them, linked with the effect vertex shader. Needs no GL
// context.
#include "effects/EchoTrail.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Writes each of the effect, pre and state programs to its own fragment file and links it with the
// shared vertex shader through glslangValidator; a nonzero exit fails that program and prints its
// log.
TEST(EchoTrailLint, EffectPreAndStateProgramsPassTheReferenceCompiler) {
    // The validator path is fixed at build time; an empty path skips the test instead of failing
    // it.
    if (std::string(FX_GLSLANG_VALIDATOR).empty())
        GTEST_SKIP() << "glslangValidator is not installed (Debian package glslang-tools)";
    // The steady clock count in the name keeps runs started at different ticks from sharing files.
    const fs::path dir =
        fs::temp_directory_path() /
        ("orv-echotrail-lint-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    std::ofstream(dir / "effect.vert", std::ios::binary) << fx::EffectProgram::VertexText();

    EchoTrail fx;
    const fx::EffectProgram& program = fx.GetEffectProgram();
    const struct {
        const char* name;
        std::string code;
    } programs[] = {{"effect", program.Text(fx::EffectProgram::kFull)},
                    {"pre", program.Text(fx::EffectProgram::kPre)},
                    {"state", program.Text(fx::EffectProgram::kState)}};
    for (const auto& p : programs) {
        const fs::path frag = dir / (std::string(p.name) + ".frag");
        const fs::path log = dir / (std::string(p.name) + ".log");
        std::ofstream(frag, std::ios::binary) << p.code;
        // Paths are quoted so spaces in the temporary directory survive the shell, and both output
        // streams land in the log read back below.
        const std::string cmd = std::string("\"") + FX_GLSLANG_VALIDATOR + "\" -l \"" +
                                (dir / "effect.vert").string() + "\" \"" + frag.string() +
                                "\" > \"" + log.string() + "\" 2>&1";
        const int rc = std::system(cmd.c_str());
        std::ostringstream text;
        text << std::ifstream(log).rdbuf();
        EXPECT_EQ(rc, 0) << p.name << ":\n" << text.str();
    }
    // The error_code overload keeps a failed cleanup from throwing after the checks are done.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

} // namespace
