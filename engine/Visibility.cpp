/*
 * Tests on a parameter value and the engine's built-in visibility rules. Each rule pairs the
 * parameters it names with conditions on other parameters and a reason. EngineVisibilityRules
 * builds them from the definition, from whether the body reads the motion field, and from the
 * collision values of the debris material rows.
 */
#include "engine/Visibility.h"

#include "debris/Materials.h"

#include <cmath>

namespace fx {

bool Condition::Holds(float value) const {
    switch (test) {
    case Test::AtMost:
        return value <= x;
    case Test::Below:
        return value < x;
    case Test::RoundsTo:
        // Both sides are rounded with lround (half away from zero), so 2.4 holds against 2 but 2.5
        // rounds to 3.
        return std::lround(value) == std::lround(x);
    }
    // Reached only for a Test value outside the three named cases.
    return false;
}

std::vector<VisibilityRule> EngineVisibilityRules(const Definition& definition,
                                                  bool readsMotionField) {
    using T = Condition::Test;
    std::vector<VisibilityRule> rules;
    if (definition.engineMotion) {
        rules.push_back(
            {{"Motion"}, {{"Motion_Mode", T::AtMost, 0.5f}}, "No Motion: the reveal is off"});
        // The motion field feeds the reveal and the birth of debris pieces (and the body, if it
        // samples the field): its sensitivity and decay act while either runs.
        if (!readsMotionField) {
            const Condition revealOff[] = {{"Motion_Mode", T::AtMost, 0.5f},
                                           {"Motion", T::AtMost, 0.001f}};
            const Condition debrisOff[] = {{"Material", T::RoundsTo, 0.0f},
                                           {"Debris", T::AtMost, 0.001f},
                                           {"Scope", T::Below, 0.5f}};
            // One rule per pair, 2 × 3 = 6 rules, each pairing one way the reveal is off with one
            // way debris is off.
            for (const Condition& r : revealOff)
                for (const Condition& d : debrisOff)
                    rules.push_back({{"Motion_Sens", "Motion_Decay"},
                                     {r, d},
                                     "no reveal and no debris: nothing reads the motion field"});
        }
    }
    rules.push_back({{"Debris", "Collide", "Ground"},
                     {{"Material", T::RoundsTo, 0.0f}},
                     "Material None: no debris runs"});
    rules.push_back(
        {{"Collide", "Ground"}, {{"Debris", T::AtMost, 0.001f}}, "Debris at 0: no pieces"});
    // A material that meets nothing ignores collision strength and the floor alike.
    for (int row = 0; row < debris::kMaterialRowCount; ++row) {
        // Rows whose pieces collide at all add no rule here.
        if (debris::MaterialRowAt(row).mCollide > 0.0f) continue;
        const std::string reason =
            std::string(debris::MaterialRowName(row)) + ": pieces meet no body, floor or wall";
        rules.push_back(
            {{"Collide", "Ground"}, {{"Material", T::RoundsTo, float(row + 2)}}, reason});
        // When the definition's automatic row meets nothing, Auto (Material 1) hides Collide and
        // Ground too, with the row's reason after "Auto picks".
        if (row == definition.autoMaterialRow)
            rules.push_back(
                {{"Collide", "Ground"}, {{"Material", T::RoundsTo, 1.0f}}, "Auto picks " + reason});
    }
    // Collide at 0 or below leaves the floor with no effect, whatever the material.
    rules.push_back({{"Ground"}, {{"Collide", T::AtMost, 0.0f}}, "Collide at 0: no floor"});
    // Pieces are born on the outline's blurred edge: the full frame has none.
    rules.push_back({{"Material", "Debris", "Collide", "Ground"},
                     {{"Scope", T::Below, 0.5f}},
                     "Full Frame: no outline to break"});
    rules.push_back(
        {{"Mask_Source", "Luma_Key"}, {{"Scope", T::Below, 0.5f}}, "Full Frame: nothing is keyed"});
    // Mask_Source below 0.5 is the alpha key, which uses no luma threshold.
    rules.push_back(
        {{"Luma_Key"}, {{"Mask_Source", T::Below, 0.5f}}, "keyed by alpha: no luma threshold"});
    return rules;
}

} // namespace fx
