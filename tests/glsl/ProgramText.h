// Complete fragment programs as the engine composes them, with one float uniform per
// parameter of this plugin in host order.
#pragma once

#include "engine/EffectProgram.h"
#include "engine/ShaderAssembly.h"

#include <string>

namespace fxtest::shaders {

struct ParamDefault {
    const char* name;
    float value;
};
// The plugin's 23 parameters in host order, with their defaults.
extern const ParamDefault kParams[23];

// The uniform declarations the SDK generates for kParams.
std::string ParamUniforms();

// The effect program for `body` with the given features.
std::string EffectProgram(const std::string& body, const fx::EffectFeatures& features = {});

// The pre or state program for `body`.
std::string MemoryPassProgram(const std::string& body, fx::EffectProgram::Build pass);

// The dissolve effect's program with the features this plugin builds it with.
std::string DissolveProgram();
// The dissolve's pre pass program: its per-cell data.
std::string DissolveCellProgram();

// The dissolve body with its main renamed, so a test body can follow it and call its
// functions (glyph57, numC, sdSeg, finish).
std::string DissolveFunctions();

} // namespace fxtest::shaders
