// Which controls can change the picture: rules that hide controls while conditions on the
// current values hold. The engine's rules follow what its passes read; an effect adds rules
// for its own parameters (FXBase::HideWhen). A hidden control still takes, keeps and reports
// its value; the host only stops showing it.
//
// A rule never hides the control its own condition reads, and no rule hides a control
// whose own rules would hide the way back to it: Motion Mode, Scope and Mask Source always
// show, and Material hides only with Scope (a material picked while Debris is 0 stays on the
// panel, though it moves nothing until Debris rises).
#pragma once

#include "engine/Definition.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fx {

// A test of one parameter's value as the frame reads it: clamped to the declared range.
struct Condition {
    enum class Test {
        AtMost,   // value <= x (an amount at rest)
        Below,    // value < x (an option read as "below 0.5")
        RoundsTo, // the option index, rounded halves away from zero, is x
    };
    std::string param;
    Test test;
    float x;

    bool Holds(float value) const;
};

struct VisibilityRule {
    std::vector<std::string> controls; // hidden while every condition holds
    std::vector<Condition> when;
    std::string reason;
};

// The engine's rules for the parameters this definition has. `readsMotionField`: the
// effect samples the motion field, so its sensitivity and decay act without the reveal and
// debris.
std::vector<VisibilityRule> EngineVisibilityRules(const Definition& definition,
                                                  bool readsMotionField);

// Rules resolved to host indices once, evaluated after every value the host sets.
class VisibilityTable {
public:
    // Empty on success, else why a rule cannot be used (it names a parameter that is not
    // there, or hides the control its own condition reads).
    template <typename IndexOf>
    std::string Resolve(const std::vector<VisibilityRule>& rules, IndexOf indexOf) {
        rules_.clear();
        for (const VisibilityRule& rule : rules) {
            Resolved r;
            for (const Condition& c : rule.when) {
                const int i = indexOf(c.param);
                if (i < 0)
                    return "a visibility rule reads \"" + c.param + "\", which is not a parameter";
                r.when.push_back({uint32_t(i), c});
            }
            for (const std::string& name : rule.controls) {
                const int i = indexOf(name);
                if (i < 0)
                    return "a visibility rule hides \"" + name + "\", which is not a parameter";
                for (const Condition& c : rule.when)
                    if (c.param == name)
                        return "a visibility rule hides \"" + name + "\" by its own value";
                r.controls.push_back(uint32_t(i));
            }
            rules_.push_back(std::move(r));
        }
        return {};
    }

    // hidden[i] for each of `count` parameters, given each one's value in range. Fills the
    // caller's buffer: hosts set values every frame, and the same size never reallocates.
    template <typename ValueOf>
    void Hidden(size_t count, ValueOf valueOf, std::vector<bool>& hidden) const {
        hidden.assign(count, false);
        for (const Resolved& r : rules_) {
            bool holds = true;
            for (const auto& w : r.when) holds = holds && w.condition.Holds(valueOf(w.index));
            if (!holds) continue;
            for (uint32_t c : r.controls)
                if (c < count) hidden[c] = true;
        }
    }

private:
    struct Resolved {
        struct When {
            uint32_t index;
            Condition condition;
        };
        std::vector<When> when;
        std::vector<uint32_t> controls;
    };
    std::vector<Resolved> rules_;
};

} // namespace fx
