// Every GLSL file passes glslangValidator as part of a complete program: the dissolve effect
// with all its features, an effect built without features, and the pre and state programs,
// each linked against the SDK's effect vertex shader. Needs no GL context.
#include "tests/glsl/ProgramText.h"

#include "ffgl/ffglex/ShaderHeaders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace fxtest::shaders;
namespace fs = std::filesystem;

namespace {

class GlslangLintTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(FX_GLSLANG_VALIDATOR).empty())
            GTEST_SKIP() << "glslangValidator is not installed (Debian package glslang-tools); "
                            "the GLSL lint is skipped";
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir_ = fs::temp_directory_path() / ("orv-glsl-lint-" + std::to_string(stamp));
        fs::create_directories(dir_);
        Write("effect.vert", ffglex::kEffectVertexShader);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // Validates and links <name>.frag with the effect vertex shader; false with the log.
    bool Validate(const std::string& name, const std::string& fragment, std::string* log) {
        Write(name + ".frag", fragment);
        const fs::path out = dir_ / (name + ".log");
        const std::string cmd = std::string("\"") + FX_GLSLANG_VALIDATOR + "\" -l \"" +
                                (dir_ / "effect.vert").string() + "\" \"" +
                                (dir_ / (name + ".frag")).string() + "\" > \"" + out.string() +
                                "\" 2>&1";
        const int rc = std::system(cmd.c_str());
        std::ostringstream text;
        text << std::ifstream(out).rdbuf();
        *log = text.str();
        return rc == 0;
    }
    fs::path dir_;
};

const char* const kMemoryBody = R"(
vec4 fxPre(vec2 uv) { return vec4(fbm2(uv * 4.0), snoise(vec3(uv, 0.5)), 0.0, 1.0); }
vec4 fxState(vec2 uv) { return stateAt(uv) * 0.9 + stateCell(uv) * 0.1 + preAt(uv); }
void main() { fragColor = echoAt(1, i_uv) + preCell(i_uv) + vec4(0.0); }
)";

TEST_F(GlslangLintTest, AssembledProgramsPassTheReferenceCompiler) {
    const struct {
        const char* name;
        std::string fragment;
    } programs[] = {
        {"dissolve", DissolveProgram()},
        {"dissolve_cells", DissolveCellProgram()},
        {"plain_effect", EffectProgram("void main() { fragColor = vec4(1.0); }")},
        {"pre", MemoryPassProgram(kMemoryBody, fx::EffectProgram::kPre)},
        {"state", MemoryPassProgram(kMemoryBody, fx::EffectProgram::kState)},
    };
    for (const auto& p : programs) {
        std::string log;
        EXPECT_TRUE(Validate(p.name, p.fragment, &log)) << p.name << ":\n" << log;
    }
}

TEST_F(GlslangLintTest, ABrokenProgramFailsTheLint) {
    // Guards the lint itself: a body whose main is not converted clashes with the wrapper.
    std::string log;
    EXPECT_FALSE(
        Validate("two_mains", EffectProgram("void main( ) { fragColor = vec4(1.0); }"), &log));
}

} // namespace
