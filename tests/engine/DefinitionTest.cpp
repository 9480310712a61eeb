// What DefineEffect makes of an effect's parameters, body and settings.
#include "engine/FXBase.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

const char* const kPlainBody = "void main() { fragColor = safePM(srcPM(i_uv / maxUV)); }\n";

// A small effect of the suite's own: optional parameters, a body and the three settings.
class TestEffect : public FXBase {
public:
    TestEffect(std::vector<std::string> ownParams, const std::string& body, int studio3D,
               int autoMaterial, int scopePreset) {
        for (const auto& name : ownParams) AddParam(ffglqs::ParamRange::Create(name, 0.5f, {0, 1}));
        DefineEffect(body, studio3D, autoMaterial, scopePreset);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& p : GetParams()) out.push_back(p->GetName());
        return out;
    }
    float Default(const std::string& name) const { return GetParam(name)->GetDefault(); }
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(DefineEffect, AnEffectWithItsOwnMotionSensGetsNoMotionBlock) {
    TestEffect fx({"Amount", "Motion_Sens"}, kPlainBody, 1, 9, 2);
    const auto names = fx.Names();
    EXPECT_FALSE(fx.GetDefinition().engineMotion);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Motion_Sens"), 1);
    EXPECT_EQ(fx.GetParam("Motion_Mode"), nullptr);
    EXPECT_EQ(fx.GetParam("Motion_Decay"), nullptr);
    EXPECT_TRUE(contains(fx.GetFragmentShaderCode(), "#define FX_MOTION_REVEAL 0\n"));
}

TEST(DefineEffect, AnEffectWithoutParametersStartsWithTheMotionBlock) {
    TestEffect fx({}, kPlainBody, 1, 9, 2);
    const std::vector<std::string> expected = {
        "Motion_Mode", "Motion",  "Motion_Sens", "Motion_Decay", "Studio_3D",
        "Debris",      "Collide", "Ground",      "Material",     "Edge_Smooth",
        "Inertia",     "Scope",   "Mask_Source", "Luma_Key",     "Render_Scale"};
    EXPECT_EQ(fx.Names(), expected);
    EXPECT_TRUE(fx.GetDefinition().engineMotion);
    EXPECT_TRUE(contains(fx.GetFragmentShaderCode(), "#define FX_MOTION_REVEAL 1\n"));
}

TEST(DefineEffect, OnlyTheExactNameMotionSensSuppressesTheBlock) {
    TestEffect fx({"motion_sens"}, kPlainBody, 1, 9, 2);
    EXPECT_TRUE(fx.GetDefinition().engineMotion);
    EXPECT_EQ(fx.Names()[1], "Motion_Mode");
}

TEST(DefineEffect, GenericInertiaFollowsAPlainCaseSensitiveSearchOfTheBody) {
    const struct {
        const char* body;
        bool generic;
    } cases[] = {
        {kPlainBody, true},
        {"// inertia is handled elsewhere\nvoid main() { fragColor = vec4(0.0); }\n", false},
        {"void main() { vec2 v = bodyVel(vec2(0.5)); fragColor = vec4(v, 0.0, 0.0); }\n", false},
        {"// Inertia with a capital I\nvoid main() { fragColor = vec4(0.0); }\n", true},
    };
    for (const auto& c : cases) {
        TestEffect fx({}, c.body, 1, 0, 0);
        EXPECT_EQ(fx.GetDefinition().genericInertia, c.generic) << c.body;
        EXPECT_TRUE(contains(fx.GetFragmentShaderCode(),
                             std::string("#define FX_GENERIC_INERTIA ") + (c.generic ? "1" : "0")));
    }
}

TEST(DefineEffect, ClampsTheAutoMaterialRow) {
    const struct { int given, stored; } cases[] = {{-3, 0}, {0, 0}, {4, 4}, {9, 9}, {12, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(TestEffect({}, kPlainBody, 1, c.given, 2).GetDefinition().autoMaterialRow,
                  c.stored);
}

TEST(DefineEffect, ScopePresetChoosesTheScopeAndMaskSourceDefaults) {
    const struct {
        int preset;
        float scope, maskSource;
    } cases[] = {{0, 1, 0}, {1, 1, 1}, {2, 0, 0}, {7, 1, 0}, {-1, 1, 0}};
    for (const auto& c : cases) {
        TestEffect fx({}, kPlainBody, 1, 9, c.preset);
        EXPECT_EQ(fx.Default("Scope"), c.scope) << c.preset;
        EXPECT_EQ(fx.Default("Mask_Source"), c.maskSource) << c.preset;
    }
}

TEST(DefineEffect, WithoutStudio3DEveryEngineParameterMovesUpOne) {
    TestEffect with({"Amount"}, kPlainBody, 1, 9, 2), without({"Amount"}, kPlainBody, 0, 9, 2);
    auto a = with.Names(), b = without.Names();
    EXPECT_EQ(without.GetParam("Studio_3D"), nullptr);
    ASSERT_EQ(a.size(), b.size() + 1);
    EXPECT_EQ(a[5], "Studio_3D");
    EXPECT_EQ(b[5], "Debris");
    for (size_t i = 5; i < b.size(); ++i) EXPECT_EQ(b[i], a[i + 1]);
    EXPECT_TRUE(contains(without.GetFragmentShaderCode(), "#define FX_MAKE_3D 0\n"));
}

TEST(DefineEffect, DisplayNamesReplaceUnderscoresAndUniformsKeepThem) {
    TestEffect fx({"My_Own_Knob"}, kPlainBody, 1, 9, 2);
    EXPECT_EQ(fx.GetParam("My_Own_Knob")->GetDisplayName(), "My Own Knob");
    EXPECT_EQ(fx.GetParam("Luma_Key")->GetDisplayName(), "Luma Key");
    EXPECT_TRUE(contains(fx.ParamUniformDeclarations(), "uniform float My_Own_Knob;\n"));
    EXPECT_TRUE(contains(fx.ParamUniformDeclarations(), "uniform float Render_Scale;\n"));
}

TEST(DefineEffect, OptionValuesFollowTheHostRule) {
    TestEffect fx({}, kPlainBody, 1, 9, 2);
    auto material = fx.GetParam("Material");
    const struct {
        float sent, stored;
    } cases[] = {{11.0f, 11.0f}, {11.9f, 11.9f}, {12.0f, 0.0f}, {-0.5f, 0.0f}, {3.0f, 3.0f}};
    for (const auto& c : cases) {
        material->SetValue(c.sent);
        EXPECT_FLOAT_EQ(material->GetValue(), c.stored) << c.sent;
    }
}

} // namespace
