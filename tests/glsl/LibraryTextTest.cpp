// The shader texts as the engine and the effect rely on them, checked as text: the uniform
// names the engine binds, the section markers, and what the dissolve body must not name.
#include "EngineGLSL.h"
#include "PixelUnravelGLSL.h"
#include "engine/EffectProgram.h"
#include "ffgl/ffglex/ShaderHeaders.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

TEST(LibraryTextTest, EveryInputTheEngineBindsIsDeclaredOnceInTheEffectInputs) {
    const std::string inputs = glsl::effect_inputs;
    const std::string sdk = std::string(ffglex::kFragmentHeader) + ffglex::kEffectHeader;
    const std::string library = std::string(glsl::common) + glsl::lighting;
    const fx::EffectBuild build; // never built: only its table is read
    int count = 0;
    build.ForEachUniform([&](const fx::Uniform& u) {
        ++count;
        const std::regex decl(std::string("(^|\\n)uniform [a-zA-Z0-9]+ ") + u.Name() + ";");
        EXPECT_TRUE(std::regex_search(inputs, decl) || std::regex_search(sdk, decl)) << u.Name();
        EXPECT_FALSE(std::regex_search(library, decl)) << u.Name() << " declared in the library";
    });
    EXPECT_GT(count, 20);
}

TEST(LibraryTextTest, SectionsOpenAndCloseWhereTheEffectsExpect) {
    const std::string common = glsl::common;
    EXPECT_EQ(common.rfind("// OrvFX common", 0), 0u) << "the library opens with its banner";
    const size_t end = common.find("// end common");
    ASSERT_NE(end, std::string::npos);
    for (const char* helper : {"vec2 bodyVelP(", "vec2 inertiaP(", "void hudOver("})
        EXPECT_GT(common.find(helper), end) << helper << " follows the core";
    EXPECT_LT(common.find("vec4 safePM("), end);

    const std::string body = glsl::PixelUnravel;
    const size_t open = body.find("// VELA helpers"), close = body.find("// end VELA helpers");
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    for (const char* part : {"#define SETUP ", "vec4 finish("}) {
        const size_t at = body.find(part);
        EXPECT_TRUE(at > open && at < close) << part << " lies among the helpers";
    }
    EXPECT_GT(body.find("const int FONT57[322]"), close);
}

TEST(LibraryTextTest, DissolveBodyLeavesTheRideToTheEngine) {
    // The engine rides an effect on the body's motion only when the body names neither
    // of these; the dissolve effect relies on that.
    const std::string body = glsl::PixelUnravel;
    EXPECT_EQ(body.find("bodyVel"), std::string::npos);
    EXPECT_EQ(body.find("inertia"), std::string::npos);
    EXPECT_NE(body.find("void main()"), std::string::npos);
}

} // namespace
