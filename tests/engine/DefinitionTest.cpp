// What DefineEffect makes of an effect's parameters, body and settings.
#include "engine/FXBase.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

constexpr fx::Material kDigital = fx::Material::Digital;
constexpr fx::ScopePreset kFullFrame = fx::ScopePreset::FullFrameAlpha;

// A body that reads the source through i_uv and is valid for every test that does not care about
// its content.
const char* const kPlainBody = "void main() { fragColor = safePM(srcPM(i_uv / maxUV)); }\n";

// A small effect of the suite's own: optional parameters, a body and its options.
class TestEffect : public FXBase {
public:
    // The effect's own parameters, each defaulting to 0.5 in [0, 1], are added before
    // DefineEffect, so they come first and the engine's rows follow them in the parameter list.
    TestEffect(std::vector<std::string> ownParams, const std::string& body, bool studio3D,
               fx::Material autoMaterial, fx::ScopePreset scope, bool ownMotion = false,
               bool ownInertia = false) {
        for (const auto& name : ownParams) AddParam(ffglqs::ParamRange::Create(name, 0.5f, {0, 1}));
        fx::EffectOptions options;
        options.studio3D = studio3D;
        options.autoMaterial = autoMaterial;
        options.scope = scope;
        options.ownMotion = ownMotion;
        options.ownInertia = ownInertia;
        // DefineEffect's result is kept so the tests can match acceptance against the refusal
        // text.
        defined = DefineEffect(body, options);
    }
    bool defined = false;
    const std::string& Code() const { return GetEffectProgram().Text(fx::EffectProgram::kFull); }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& p : GetParams()) out.push_back(p->GetName());
        return out;
    }
    // GetParam's result is dereferenced without a check, so the name must exist.
    float Default(const std::string& name) const { return GetParam(name)->GetDefault(); }
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Passing ownMotion as true removes the engine's Motion_Mode and Motion_Decay and turns off the
// reveal define. The effect's own Motion_Sens is then allowed and is listed exactly once.
TEST(DefineEffect, AnEffectThatHandlesMotionItselfGetsNoMotionBlock) {
    TestEffect fx({"Amount", "Motion_Sens"}, kPlainBody, true, kDigital, kFullFrame, true);
    const auto names = fx.Names();
    EXPECT_FALSE(fx.GetDefinition().engineMotion);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Motion_Sens"), 1);
    EXPECT_EQ(fx.GetParam("Motion_Mode"), nullptr);
    EXPECT_EQ(fx.GetParam("Motion_Decay"), nullptr);
    EXPECT_TRUE(contains(fx.Code(), "#define FX_MOTION_REVEAL 0\n"));
}

TEST(DefineEffect, AnEffectWithoutParametersStartsWithTheMotionBlock) {
    TestEffect fx({}, kPlainBody, true, kDigital, kFullFrame);
    // With no own parameters, the engine's rows appear in this order from index 0, with Studio_3D
    // at index 4.
    const std::vector<std::string> expected = {
        "Motion_Mode", "Motion",  "Motion_Sens", "Motion_Decay", "Studio_3D",
        "Debris",      "Collide", "Ground",      "Material",     "Edge_Smooth",
        "Inertia",     "Scope",   "Mask_Source", "Luma_Key",     "Render_Scale"};
    EXPECT_EQ(fx.Names(), expected);
    EXPECT_TRUE(fx.GetDefinition().engineMotion);
    EXPECT_TRUE(contains(fx.Code(), "#define FX_MOTION_REVEAL 1\n"));
}

// An own parameter named like an engine parameter is refused, and the refusal message names both
// parameters. Matching is case-sensitive, so "motion_sens" is accepted. With ownMotion,
// Motion_Sens counts as the effect's own and is accepted.
TEST(DefineEffect, AParameterWithAnEngineParametersNameIsRefusedNamingBoth) {
    const struct {
        const char* name;
        bool ownMotion;
        const char* clash; // the engine's parameter named in the refusal, or null
    } cases[] = {
        {"Motion_Sens", false, "Motion_Sens"}, {"Render_Scale", false, "Render_Scale"},
        {"Studio_3D", false, "Studio_3D"},     {"Motion_Sens", true, nullptr},
        {"motion_sens", false, nullptr},       {"Amount", false, nullptr},
    };
    for (const auto& c : cases) {
        TestEffect fx({c.name}, kPlainBody, true, kDigital, kFullFrame, c.ownMotion);
        const std::string& why = fx.GetDefinition().refused;
        EXPECT_EQ(fx.defined, c.clash == nullptr) << c.name;
        if (!c.clash) {
            EXPECT_TRUE(why.empty()) << c.name << ": " << why;
            continue;
        }
        EXPECT_TRUE(contains(why, std::string("effect's parameter \"") + c.name + "\"")) << why;
        EXPECT_TRUE(contains(why, std::string("engine's parameter \"") + c.clash + "\"")) << why;
    }
}

// A body that mentions inertia still gets generic inertia. Only ownInertia turns it off, and the
// define in the code follows that choice.
TEST(DefineEffect, GenericInertiaIsTheEffectsChoiceNotWordsInItsBody) {
    const char* const inertiaWords =
        "// inertia: bodyVel is read elsewhere\nvoid main() { fragColor = vec4(0.0); }\n";
    const struct {
        const char* body;
        bool ownInertia, generic;
    } cases[] = {
        {kPlainBody, false, true},
        {inertiaWords, false, true},
        {kPlainBody, true, false},
    };
    for (const auto& c : cases) {
        TestEffect fx({}, c.body, true, fx::Material::Fragment, fx::ScopePreset::PersonAlpha, false,
                      c.ownInertia);
        EXPECT_EQ(fx.GetDefinition().genericInertia, c.generic) << c.body;
        EXPECT_TRUE(contains(fx.Code(),
                             std::string("#define FX_GENERIC_INERTIA ") + (c.generic ? "1" : "0")));
    }
}

// Materials in the table are stored as their row, for example Digital as row 9. Out-of-range
// values land on the ends: -3 becomes row 0 and 12 becomes row 9.
TEST(DefineEffect, TheAutoMaterialNamesItsRowAndStaysInTheTable) {
    const struct {
        fx::Material given;
        int stored;
    } cases[] = {{fx::Material::Fragment, 0},
                 {fx::Material::LeafPaper, 2},
                 {fx::Material::Digital, 9},
                 {static_cast<fx::Material>(-3), 0},
                 {static_cast<fx::Material>(12), 9}};
    for (const auto& c : cases)
        EXPECT_EQ(
            TestEffect({}, kPlainBody, true, c.given, kFullFrame).GetDefinition().autoMaterialRow,
            c.stored);
}

TEST(DefineEffect, MaterialLabelsAreTheMaterialTableRows) {
    TestEffect fx({}, kPlainBody, true, kDigital, kFullFrame);
    auto material = std::dynamic_pointer_cast<ffglqs::ParamOption>(fx.GetParam("Material"));
    ASSERT_NE(material, nullptr);
    const auto& options = material->GetOptions();
    // Options are None and Auto followed by one entry per table row, so the option index for a row
    // is row + 2.
    ASSERT_EQ(options.size(), size_t(2 + fx::debris::kMaterialRowCount));
    EXPECT_EQ(options[0].name, "None");
    EXPECT_EQ(options[1].name, "Auto");
    for (int row = 0; row < fx::debris::kMaterialRowCount; ++row)
        EXPECT_EQ(options[size_t(2 + row)].name, fx::debris::MaterialRowName(row));
    // This works because the enum value of a material is its table row.
    EXPECT_EQ(options[2 + int(fx::Material::SandDust)].name, "Sand Dust");
}

// Both person presets default Scope to 1. Only PersonLuma defaults Mask_Source to 1, and
// FullFrameAlpha leaves both at 0.
TEST(DefineEffect, ScopePresetChoosesTheScopeAndMaskSourceDefaults) {
    const struct {
        fx::ScopePreset preset;
        float scope, maskSource;
    } cases[] = {{fx::ScopePreset::PersonAlpha, 1, 0},
                 {fx::ScopePreset::PersonLuma, 1, 1},
                 {fx::ScopePreset::FullFrameAlpha, 0, 0}};
    for (const auto& c : cases) {
        TestEffect fx({}, kPlainBody, true, kDigital, c.preset);
        EXPECT_EQ(fx.Default("Scope"), c.scope) << int(c.preset);
        EXPECT_EQ(fx.Default("Mask_Source"), c.maskSource) << int(c.preset);
    }
}

// The effect has no Studio_3D here, because studio3D is false.
TEST(EngineParams, AFrameReadsEveryValueOnceAndTheTableDefaultForAMissingOne) {
    // Handling motion itself, with its own "Motion_Sens", the effect has no "Motion_Mode",
    // "Motion" or "Motion_Decay".
    TestEffect fx({"Motion_Sens"}, kPlainBody, false, kDigital, kFullFrame, true);
    fx.GetParam("Motion_Sens")->SetValue(0.25f);
    fx.GetParam("Debris")->SetValue(0.75f);
    fx.GetParam("Render_Scale")->SetValue(3.0f);
    const fx::EngineFrameParams p = fx.GetEngineParams().Read();
    // Read finds Motion_Sens by name, so the effect's own parameter fills motionSens.
    EXPECT_FLOAT_EQ(p.motionSens, 0.25f); // the effect's own, found by name
    EXPECT_FLOAT_EQ(p.debris, 0.75f);
    EXPECT_FLOAT_EQ(p.renderScale, 3.0f);
    EXPECT_FALSE(fx.GetEngineParams().Has(fx::EngineParam::MotionMode));
    EXPECT_FALSE(fx.GetEngineParams().Has(fx::EngineParam::Studio3D));
    const fx::EffectOptions options;
    // The table is built from default options. Only MotionMode, Motion, MotionDecay and Studio3D
    // are mapped to fields of p, and each must equal its row's default, because this effect has
    // none of them.
    for (const fx::EngineParamRow& row : fx::EngineParamTable(options)) {
        const float expected = row.defaultValue;
        const float read = row.id == fx::EngineParam::MotionMode    ? p.motionMode
                           : row.id == fx::EngineParam::Motion      ? p.motion
                           : row.id == fx::EngineParam::MotionDecay ? p.motionDecay
                           : row.id == fx::EngineParam::Studio3D    ? p.studio3D
                                                                    : expected;
        EXPECT_EQ(read, expected) << row.name;
    }
    EXPECT_FALSE(p.hasHistorySpacing);
}

// "Amount" takes index 0 and the motion block takes indexes 1 to 4, so Studio_3D sits at index 5
// when present. Without it, every later row shifts up by one.
TEST(DefineEffect, WithoutStudio3DEveryEngineParameterMovesUpOne) {
    TestEffect with({"Amount"}, kPlainBody, true, kDigital, kFullFrame),
        without({"Amount"}, kPlainBody, false, kDigital, kFullFrame);
    auto a = with.Names(), b = without.Names();
    EXPECT_EQ(without.GetParam("Studio_3D"), nullptr);
    ASSERT_EQ(a.size(), b.size() + 1);
    EXPECT_EQ(a[5], "Studio_3D");
    EXPECT_EQ(b[5], "Debris");
    for (size_t i = 5; i < b.size(); ++i) EXPECT_EQ(b[i], a[i + 1]);
    EXPECT_TRUE(contains(without.Code(), "#define FX_MAKE_3D 0\n"));
}

// Display names swap underscores for spaces, while uniform declarations keep the exact parameter
// name, so a body reads My_Own_Knob.
TEST(DefineEffect, DisplayNamesReplaceUnderscoresAndUniformsKeepThem) {
    TestEffect fx({"My_Own_Knob"}, kPlainBody, true, kDigital, kFullFrame);
    EXPECT_EQ(fx.GetParam("My_Own_Knob")->GetDisplayName(), "My Own Knob");
    EXPECT_EQ(fx.GetParam("Luma_Key")->GetDisplayName(), "Luma Key");
    EXPECT_TRUE(contains(fx.ParamUniformDeclarations(), "uniform float My_Own_Knob;\n"));
    EXPECT_TRUE(contains(fx.ParamUniformDeclarations(), "uniform float Render_Scale;\n"));
}

TEST(DefineEffect, TheEffectsOwnParametersAreTheLookAndEngineRowsKeepTheirSections) {
    TestEffect fx({"Amount", "Glow"}, kPlainBody, true, kDigital, kFullFrame);
    EXPECT_EQ(fx.GetParam("Amount")->GetGroup(), "Look");
    EXPECT_EQ(fx.GetParam("Glow")->GetGroup(), "Look");
    const struct {
        const char* name;
        const char* group;
    } engine[] = {{"Motion_Mode", "Motion"}, {"Inertia", "Body"},       {"Edge_Smooth", "Body"},
                  {"Studio_3D", "Studio"},   {"Material", "Debris"},    {"Scope", "Subject"},
                  {"Luma_Key", "Subject"},   {"Render_Scale", "Output"}};
    for (const auto& e : engine) EXPECT_EQ(fx.GetParam(e.name)->GetGroup(), e.group) << e.name;
    // Every parameter, own or engine, has a non-empty group.
    for (const auto& p : fx.GetParams()) EXPECT_FALSE(p->GetGroup().empty()) << p->GetName();
}

TEST(DefineEffect, OptionValuesFollowTheHostRule) {
    TestEffect fx({}, kPlainBody, true, kDigital, kFullFrame);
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
