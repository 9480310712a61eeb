// What Orv EchoTrail declares: its own parameters ahead of the engine's block, the memory
// passes it switches on with their settings, and the programs those passes need.
#include "effects/EchoTrail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Expected {
    const char* name;
    const char* display;
    float min, max, def;
};

TEST(EchoTrailDefinition, OwnParametersComeFirstThenTheEngineBlockWithoutStudio3D) {
    EchoTrail fx;
    const Expected own[] = {
        {"Echoes", "Echoes", 1.0f, 4.0f, 4.0f}, {"Delay", "Delay", 0.02f, 0.5f, 0.1f},
        {"Fade", "Fade", 0.0f, 1.0f, 0.25f},    {"Drift", "Drift", 0.0f, 1.0f, 0.3f},
        {"Tint", "Tint", 0.0f, 1.0f, 0.7f},     {"Haze", "Haze", 0.0f, 1.0f, 0.6f},
        {"Glow", "Glow", 0.0f, 1.0f, 0.5f},     {"Mix", "Mix", 0.0f, 1.0f, 1.0f}};
    const std::vector<std::string> engine = {
        "Motion_Mode", "Motion",      "Motion_Sens", "Motion_Decay", "Debris",
        "Collide",     "Ground",      "Material",    "Edge_Smooth",  "Inertia",
        "Scope",       "Mask_Source", "Luma_Key",    "Render_Scale"};
    const auto& params = fx.GetParams();
    ASSERT_EQ(params.size(), std::size(own) + engine.size());
    for (size_t i = 0; i < std::size(own); ++i) {
        SCOPED_TRACE(own[i].name);
        EXPECT_EQ(params[i]->GetName(), own[i].name);
        EXPECT_EQ(params[i]->GetDisplayName(), own[i].display);
        EXPECT_FLOAT_EQ(params[i]->GetMin(), own[i].min);
        EXPECT_FLOAT_EQ(params[i]->GetMax(), own[i].max);
        EXPECT_FLOAT_EQ(params[i]->GetDefault(), own[i].def);
    }
    for (size_t i = 0; i < engine.size(); ++i)
        EXPECT_EQ(params[std::size(own) + i]->GetName(), engine[i]);
    EXPECT_EQ(fx.GetParam("Studio_3D"), nullptr);
    // The keyed person by alpha; "Auto" debris is "Sparks" (row 7).
    EXPECT_EQ(fx.GetParam("Scope")->GetDefault(), 1.0f);
    EXPECT_EQ(fx.GetParam("Mask_Source")->GetDefault(), 0.0f);
    EXPECT_EQ(fx.GetDefinition().autoMaterialRow, 7);
}

TEST(EchoTrailDefinition, SwitchesOnHistoryPreAndStateSizedForSoftMemories) {
    EchoTrail fx;
    const auto& def = fx.GetDefinition();
    EXPECT_EQ(def.historyDepth, 4);
    EXPECT_TRUE(def.preEnabled);
    EXPECT_TRUE(def.stateEnabled);
    // The body reads the body velocity itself, so the whole picture does not ride it.
    EXPECT_FALSE(def.genericInertia);
    EXPECT_TRUE(def.engineMotion);

    const auto& mem = fx.GetMemorySettings();
    EXPECT_FLOAT_EQ(mem.historyScale, 0.5f);
    EXPECT_FLOAT_EQ(mem.preScale, 0.5f);
    EXPECT_DOUBLE_EQ(mem.prePixelBudget, 640.0 * 360.0);
    EXPECT_EQ(mem.preFixedWidth, 0);
    EXPECT_FLOAT_EQ(mem.stateScale, 0.5f);
    EXPECT_EQ(mem.stateIterations, 1);
    // Captures follow "Delay", which the effect names as its history spacing.
    EXPECT_EQ(fx.GetMemorySettings().historySpacing, "Delay");
    EXPECT_TRUE(fx.GetEngineParams().Read().hasHistorySpacing);

    // The pre and state programs call the body's own fxPre and fxState.
    EXPECT_NE(fx.GetEffectProgram().Text(fx::EffectProgram::kPre).find("vec4 fxPre(vec2 uv)"),
              std::string::npos);
    EXPECT_NE(fx.GetEffectProgram().Text(fx::EffectProgram::kState).find("vec4 fxState(vec2 uv)"),
              std::string::npos);
    EXPECT_NE(fx.GetEffectProgram().Text(fx::EffectProgram::kFull).find("void fxMainOrv()"),
              std::string::npos);
}

} // namespace
