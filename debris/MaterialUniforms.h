// A material row on its way into a debris program: the locations of the 23 material
// uniforms, looked up once after linking, and the upload of a row's values.
#pragma once

#include "debris/Materials.h"
#include "ffgl/ffglex/FFGLShader.h"

#include <array>

namespace fx::debris {

struct MaterialUniforms {
    std::array<GLint, kMaterialFieldCount> at; // in MaterialFields() order, -1 where unused
    void LookUp(ffglex::FFGLShader& program);
};

// Sets the row's values on the bound program. mCollide goes out times the "Collide" parameter.
void UploadMaterial(const MaterialUniforms& uniforms, const Material& m, float collide);

} // namespace fx::debris
