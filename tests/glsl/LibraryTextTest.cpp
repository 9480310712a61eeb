// The shader texts as the engine and the effect rely on them, checked as text: the uniform
// names the engine binds, the section markers, and what the dissolve body must not name.
#include "EmbeddedGLSL.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

TEST(LibraryTextTest, CommonLibraryDeclaresTheUniformsTheEngineBinds) {
    const std::string common = glsl::common;
    const struct {
        const char* type;
        const char* name;
    } uniforms[] = {
        {"vec2", "maxUV"},         {"sampler2D", "maskField"},   {"vec2", "fieldTexel"},
        {"float", "beatClock"},    {"sampler2D", "motionField"}, {"sampler2D", "physField"},
        {"sampler2D", "stateTex"}, {"vec2", "stateTexel"},       {"float", "stateDt"},
        {"int", "stateIter"},      {"sampler2D", "echoTex0"},    {"sampler2D", "echoTex1"},
        {"sampler2D", "echoTex2"}, {"sampler2D", "echoTex3"},    {"vec4", "echoAge"},
        {"int", "echoCount"},      {"sampler2D", "preTex"},      {"vec2", "preTexel"},
    };
    for (const auto& u : uniforms) {
        const std::regex decl(std::string("(^|\\n)uniform ") + u.type + " " + u.name + ";");
        EXPECT_TRUE(std::regex_search(common, decl)) << u.type << " " << u.name;
    }
    // The engine's own declarations come from the assembly prefix, not the library.
    for (const char* name : {"revealField", "inertiaField", "fxInertiaPre"})
        EXPECT_EQ(common.find(name), std::string::npos) << name;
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
