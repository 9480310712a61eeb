// The panel a host draws from the parameter table: one region per group, and the controls
// shown under each setting.
#include "effects/EchoTrail.h"
#include "effects/PixelUnravel.h"
#include "tests/engine/PanelTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using T = fx::Condition::Test;

// A host folds each run of consecutive parameters of one group into a region.
std::vector<std::string> regions(const FXBase& fx) {
    std::vector<std::string> out;
    // A group counts once per unbroken run, so groups A, B, A give three regions and a repeated
    // name in the result shows that group split across the panel.
    for (const auto& p : fx.GetParams())
        if (out.empty() || out.back() != p->GetGroup()) out.push_back(p->GetGroup());
    return out;
}

TEST(Panel, EachGroupIsOneRegion) {
    // The expected lists hold no repeated name, so equality also proves that every group of each
    // effect forms one contiguous run.
    const std::vector<std::string> pixelUnravel = {"Look", "Motion",  "Studio", "Debris",
                                                   "Body", "Subject", "Output"};
    const std::vector<std::string> echoTrail = {"Look", "Motion",  "Debris",
                                                "Body", "Subject", "Output"};
    EXPECT_EQ(regions(VELA_PixelUnravel()), pixelUnravel);
    EXPECT_EQ(regions(EchoTrail()), echoTrail);
}

// An effect with its own parameters in the groups given, and visibility rules of its own.
class GroupedEffect : public FXBase {
public:
    // Each own parameter is a 0 to 1 range at 0.5 in its named group. Rules are registered before
    // DefineEffect, which returns false on refusal and leaves the reason in
    // GetDefinition().refused.
    GroupedEffect(std::vector<std::pair<std::string, std::string>> own,
                  std::vector<fx::VisibilityRule> rules = {},
                  fx::Material autoMaterial = fx::Material::Digital) {
        for (const auto& [name, group] : own) {
            auto p = ffglqs::ParamRange::Create(name, 0.5f, {0, 1});
            p->SetGroup(group);
            AddParam(p);
        }
        for (auto& r : rules) HideWhen(r.controls, r.when, r.reason);
        fx::EffectOptions options;
        options.autoMaterial = autoMaterial;
        // The shader only passes the source through; these tests look at whether the definition is
        // accepted, not at the picture.
        defined = DefineEffect("void main() { fragColor = srcPM(i_uv / maxUV); }\n", options);
    }
    bool defined = false;
    // Looks a name up among all parameters, the engine's included. An unknown name fails the test
    // and reports the control as hidden.
    bool Visible(const std::string& name) const {
        const auto& params = GetParams();
        for (size_t i = 0; i < params.size(); ++i)
            if (params[i]->GetName() == name) return IsParamVisible(uint32_t(i));
        ADD_FAILURE() << "no " << name;
        return false;
    }
};

TEST(Panel, ADefinitionWhoseGroupWouldSplitIsRefusedNamingTheGroup) {
    const struct {
        std::vector<std::pair<std::string, std::string>> own;
        const char* split; // the group named in the refusal, or null
    } cases[] = {
        {{{"A", "Glow"}, {"B", "Shape"}, {"C", "Glow"}}, "Glow"},
        {{{"A", ""}, {"B", "Debris"}}, "Debris"},     // meets the engine's Debris further on
        {{{"A", "Motion"}, {"B", "Look"}}, "Motion"}, // meets the engine's Motion block
        {{{"A", "Glow"}, {"B", "Glow"}, {"C", ""}}, nullptr},
        {{{"A", "Shape"}, {"B", "Look"}}, nullptr},
    };
    for (const auto& c : cases) {
        GroupedEffect fx(c.own);
        // The refusal text is taken first so it can be printed if an accepted case fails.
        const std::string& why = fx.GetDefinition().refused;
        if (!c.split) {
            EXPECT_TRUE(fx.defined) << why;
            continue;
        }
        EXPECT_FALSE(fx.defined) << c.split;
        // The refusal must quote the split group, for example group "Glow" when Glow, Shape, Glow
        // would give Glow two regions.
        EXPECT_NE(why.find("group \"" + std::string(c.split) + "\""), std::string::npos) << why;
    }
}

TEST(Panel, AVisibilityRuleNamingNoParameterOrHidingItsOwnConditionIsRefused) {
    const struct {
        fx::VisibilityRule rule;
        const char* named;
    } cases[] = {
        {{{"Glw"}, {{"Mix", T::AtMost, 0.0f}}, ""}, "\"Glw\""},
        {{{"Glow"}, {{"Mx", T::AtMost, 0.0f}}, ""}, "\"Mx\""},
        {{{"Glow", "Mix"}, {{"Mix", T::AtMost, 0.0f}}, ""}, "\"Mix\" by its own value"},
    };
    for (const auto& c : cases) {
        // Each case adds one rule to an effect holding Glow and Mix. A misspelt control, a
        // misspelt condition, or a rule hiding the parameter it tests must be refused with that
        // name quoted.
        GroupedEffect fx({{"Glow", ""}, {"Mix", ""}}, {c.rule});
        EXPECT_FALSE(fx.defined) << c.named;
        EXPECT_NE(fx.GetDefinition().refused.find(c.named), std::string::npos)
            << fx.GetDefinition().refused;
    }
    // The same rule with correct names is accepted, so the refusals above come from the names and
    // the self-reference alone.
    GroupedEffect fine({{"Glow", ""}, {"Mix", ""}}, {{{"Glow"}, {{"Mix", T::AtMost, 0.0f}}, ""}});
    EXPECT_TRUE(fine.defined) << fine.GetDefinition().refused;
}

std::set<std::string> hiddenUnder(FXBase& fx, const paneltest::PanelSetting& s) {
    // Values are set in order, so a later entry for the same name wins. A name that is not found
    // leaves i at params.size(), and that index goes to SetFloatParameter.
    for (const auto& [name, value] : s.values) {
        const auto& params = fx.GetParams();
        size_t i = 0;
        while (i < params.size() && params[i]->GetName() != name) ++i;
        EXPECT_TRUE(fx.SetFloatParameter(uint32_t(i), value)) << name;
    }
    std::set<std::string> hidden;
    // The whole hidden set is returned, so the equality check below catches controls wrongly
    // hidden as well as controls wrongly shown.
    for (uint32_t i = 0; i < fx.GetNumParams(); ++i)
        if (!fx.IsParamVisible(i)) hidden.insert(fx.GetParams()[i]->GetName());
    return hidden;
}

TEST(Panel, EachSettingShowsTheControlsThatCanChangeThePicture) {
    for (const auto& s : paneltest::kPixelUnravelPanel) {
        // A fresh instance per setting keeps one setting's values from carrying into the next, so
        // each starts from the defaults.
        VELA_PixelUnravel fx;
        EXPECT_EQ(hiddenUnder(fx, s), s.hidden) << "Orv PixelUnravel, " << s.name;
    }
    for (const auto& s : paneltest::kEchoTrailPanel) {
        EchoTrail fx;
        EXPECT_EQ(hiddenUnder(fx, s), s.hidden) << "Orv EchoTrail, " << s.name;
    }
}

TEST(Panel, AHiddenControlStillTakesKeepsAndReportsItsValue) {
    VELA_PixelUnravel fx;
    // These are raw indices as a host sends them. The visibility assertion below stops the test if
    // Collide is not hidden under the defaults.
    const uint32_t collide = 14, material = 16;
    ASSERT_FALSE(fx.IsParamVisible(collide)); // the full frame, Material None
    // A hidden control still accepts, stores and displays its value. After Scope and Material make
    // it visible, the same 0.25 is read back unchanged.
    EXPECT_TRUE(fx.SetFloatParameter(collide, 0.25f));
    EXPECT_FLOAT_EQ(fx.GetFloatParameter(collide), 0.25f);
    EXPECT_EQ(fx.GetParameterDisplay(collide), "0.25");
    EXPECT_TRUE(fx.SetFloatParameter(19, 1.0f)); // Scope: Person
    EXPECT_TRUE(fx.SetFloatParameter(material, paneltest::kSolid));
    EXPECT_TRUE(fx.IsParamVisible(collide));
    EXPECT_FLOAT_EQ(fx.GetFloatParameter(collide), 0.25f);
}

TEST(Panel, OptionsAndAmountsAreReadAsTheFrameReadsThem) {
    // Out-of-range values count as the clamped value the maths uses; options round as the
    // frame rounds them.
    const struct {
        const char* gate;
        float value;
        const char* control;
        bool visible;
    } cases[] = {
        {"Material", 0.49f, "Debris", false},   {"Material", 0.5f, "Debris", true},
        {"Material", -3.0f, "Debris", false},   {"Debris", 0.001f, "Collide", false},
        {"Debris", 0.0011f, "Collide", true},   {"Motion_Mode", 0.5f, "Motion", false},
        {"Motion_Mode", 0.51f, "Motion", true}, {"Scope", 0.49f, "Mask_Source", false},
        {"Scope", 0.5f, "Mask_Source", true},   {"Mix", -1.0f, "Dissolve", false},
        {"Mix", 1e-6f, "Dissolve", true},
    };
    for (const auto& c : cases) {
        VELA_PixelUnravel fx;
        // The gate comes last, so it overrides the base values: for Material 0.49 the Solid base
        // is replaced and Debris hides, while 0.5 shows it. Likewise Mix at -1 hides Dissolve,
        // while 1e-6 shows it.
        const paneltest::PanelSetting s{
            "",
            {{"Material", paneltest::kSolid}, {"Motion_Mode", 1}, {"Scope", 1}, {c.gate, c.value}},
            {},
            {}};
        const auto hidden = hiddenUnder(fx, s);
        // Only the named control is checked; the other hidden controls may differ freely from case
        // to case.
        EXPECT_EQ(hidden.count(c.control) == 0, c.visible) << c.gate << " " << c.value;
    }
}

TEST(Panel, AutoPickingAMaterialThatMeetsNothingHidesCollideAndGround) {
    // The two effects differ only in the material that Auto resolves to.
    GroupedEffect light({}, {}, fx::Material::Light), digital({}, {}, fx::Material::Digital);
    for (GroupedEffect* fx : {&light, &digital}) {
        ASSERT_TRUE(fx->defined);
        // Material is reached by position, seventh from the end of the list. The name assertion on
        // the next line guards that position.
        fx->SetFloatParameter(uint32_t(fx->GetParams().size() - 7), paneltest::kAuto); // Material
        ASSERT_EQ(fx->GetParams()[fx->GetParams().size() - 7]->GetName(), "Material");
    }
    // With Auto resolving to Light, Collide and Ground are hidden while Debris stays shown. With
    // Digital, Collide and Ground remain visible.
    EXPECT_FALSE(light.Visible("Collide"));
    EXPECT_FALSE(light.Visible("Ground"));
    EXPECT_TRUE(light.Visible("Debris"));
    EXPECT_TRUE(digital.Visible("Collide"));
    EXPECT_TRUE(digital.Visible("Ground"));
}

} // namespace
