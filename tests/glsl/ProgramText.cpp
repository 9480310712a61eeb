/*
 * Builds the shader texts the GL tests compile by handing a body to
 * fx::EffectProgram::FragmentText together with one float uniform per kParams entry. The dissolve
 * helpers wrap glsl::PixelUnravel: its full program with inertia, studio 3D and motion reveal all
 * on, its pre pass, and its body with the first main renamed so a test main can follow it.
 */
#include "tests/glsl/ProgramText.h"

#include "PixelUnravelGLSL.h"

namespace fxtest::shaders {

// The size must match the extern declaration; ParamUniforms emits the uniforms in this order.
const ParamDefault kParams[23] = {
    {"Dissolve", 0.74f},   {"Speed", 0.3f},       {"Dots", 0.8f},         {"Numbers", 0.5f},
    {"Lines", 0.5f},       {"Tint", 0.5f},        {"Volume_3D", 0.0f},    {"Mix", 1.0f},
    {"Motion_Mode", 0.0f}, {"Motion", 1.0f},      {"Motion_Sens", 0.6f},  {"Motion_Decay", 0.92f},
    {"Studio_3D", 0.0f},   {"Debris", 0.35f},     {"Collide", 1.0f},      {"Ground", 1.0f},
    {"Material", 0.0f},    {"Edge_Smooth", 0.8f}, {"Inertia", 1.0f},      {"Scope", 0.0f},
    {"Mask_Source", 0.0f}, {"Luma_Key", 0.12f},   {"Render_Scale", 0.0f},
};

std::string ParamUniforms() {
    std::string out;
    for (const auto& p : kParams) out += std::string("uniform float ") + p.name + ";\n";
    return out;
}

std::string EffectProgram(const std::string& body, const fx::EffectFeatures& features) {
    return fx::EffectProgram::FragmentText(fx::EffectProgram::kFull, body, features,
                                           ParamUniforms());
}

std::string MemoryPassProgram(const std::string& body, fx::EffectProgram::Build pass) {
    // Memory passes are composed with default-constructed features, so none of the wrapper
    // switches apply.
    return fx::EffectProgram::FragmentText(pass, body, {}, ParamUniforms());
}

std::string DissolveProgram() {
    fx::EffectFeatures f;
    f.genericInertia = true;
    f.make3D = true;
    f.motionReveal = true;
    return EffectProgram(glsl::PixelUnravel, f);
}

std::string DissolveCellProgram() {
    return MemoryPassProgram(glsl::PixelUnravel, fx::EffectProgram::kPre);
}

// The trailing newline keeps a test main appended afterwards off the body's last line.
std::string DissolveFunctions() {
    return fx::RenameFirstMain(glsl::PixelUnravel, "dissolveMainUnderTest") + "\n";
}

} // namespace fxtest::shaders
