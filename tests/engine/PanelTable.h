// The panel a host shows, setting by setting: for each effect, settings and the controls
// hidden under each. The rules test reads the hidden sets; the GL test checks that under
// each setting every hidden control leaves the picture alone and every visible one moves it.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace paneltest {

struct PanelSetting {
    const char* name;
    std::vector<std::pair<std::string, float>> values; // on top of the defaults
    std::set<std::string> hidden;
    // Switches stay on the panel though they move nothing here (Motion Mode while Motion or
    // Mix is 0, Material while Debris is 0): hiding them would hide the way back to what
    // they gate.
    std::set<std::string> inertGates;
    int frames = 4; // long enough for what the setting runs to show
};

// No reveal and no debris: nothing reads the motion block.
inline const std::set<std::string> kNoReveal = {"Motion", "Motion_Sens", "Motion_Decay"};

inline std::set<std::string> with(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// Material option indices.
constexpr float kSolid = 3.0f, kLight = 8.0f, kAuto = 1.0f;

// Settings where pieces fly, or the motion field builds up, run longer. The reveal and studio
// rows draw the full build, which every instance after the first is handed finished: each
// must still draw it with its own values.
inline const std::vector<PanelSetting> kPixelUnravelPanel = {
    {"defaults: full frame, no motion, no material",
     {},
     with(kNoReveal, {"Material", "Debris", "Collide", "Ground", "Mask_Source", "Luma_Key"}),
     {}},
    {"a luma-keyed person, Solid debris",
     {{"Scope", 1}, {"Mask_Source", 1}, {"Material", kSolid}, {"Debris", 1}},
     {"Motion"},
     {},
     8},
    {"Mix 0, reveal at rest, alpha-keyed person, Light debris",
     {{"Mix", 0}, {"Motion_Mode", 1}, {"Motion", 0}, {"Scope", 1}, {"Material", kLight}},
     {"Dissolve", "Speed", "Dots", "Numbers", "Lines", "Tint", "Volume_3D", "Collide", "Ground",
      "Luma_Key"},
     {"Motion_Mode"}},
    {"a keyed person, a material but no debris",
     {{"Scope", 1}, {"Material", kSolid}, {"Debris", 0}},
     with(kNoReveal, {"Collide", "Ground", "Luma_Key"}),
     {"Material"}},
    {"a keyed person, debris without collision",
     {{"Scope", 1}, {"Material", kSolid}, {"Debris", 1}, {"Collide", 0}},
     {"Motion", "Ground", "Luma_Key"},
     {},
     8},
    {"the motion reveal, full frame",
     {{"Motion_Mode", 1}},
     {"Material", "Debris", "Collide", "Ground", "Mask_Source", "Luma_Key"},
     {},
     8},
    {"the studio look, full frame",
     {{"Studio_3D", 1}},
     with(kNoReveal, {"Material", "Debris", "Collide", "Ground", "Mask_Source", "Luma_Key"}),
     {}},
};

inline const std::vector<PanelSetting> kEchoTrailPanel = {
    {"defaults: alpha-keyed person, no motion, no material",
     {},
     with(kNoReveal, {"Debris", "Collide", "Ground", "Inertia", "Luma_Key"}),
     {}},
    {"a luma-keyed person, Solid debris",
     {{"Mask_Source", 1}, {"Material", kSolid}, {"Debris", 1}},
     {"Motion"},
     {},
     8},
    {"Mix 0, Auto debris",
     {{"Mix", 0}, {"Material", kAuto}},
     {"Motion", "Echoes", "Delay", "Fade", "Drift", "Tint", "Haze", "Glow", "Luma_Key"},
     {"Motion_Mode"}},
    {"the motion reveal on the alpha-keyed person",
     {{"Motion_Mode", 1}},
     {"Debris", "Collide", "Ground", "Inertia", "Luma_Key"},
     {},
     8},
    {"full frame, no haze",
     {{"Scope", 0}, {"Haze", 0}},
     with(kNoReveal, {"Glow", "Material", "Debris", "Collide", "Ground", "Inertia", "Mask_Source",
                      "Luma_Key"}),
     {}},
};

} // namespace paneltest
