// The texts the SDK puts around an effect's fragment code, and its effect vertex shader.
//
// A complete effect fragment program is
//   kFragmentHeader + kEffectHeader + one "uniform float <name>;" per parameter + code.
#pragma once

namespace ffglex {

extern const char* const kFragmentHeader;
extern const char* const kEffectHeader;
// Passes uv scaled by `maxUV` as `i_uv`, so i_uv is in input-texture coordinates.
extern const char* const kEffectVertexShader;

} // namespace ffglex
