#include "debris/MaterialUniforms.h"

namespace fx::debris {

void MaterialUniforms::LookUp(ffglex::FFGLShader& program) {
    for (size_t i = 0; i < kMaterialFieldCount; ++i)
        at[i] = program.FindUniform(MaterialFields()[i].name);
}

void UploadMaterial(const MaterialUniforms& uniforms, const Material& m, float collide) {
    for (size_t i = 0; i < kMaterialFieldCount; ++i) {
        const GLint loc = uniforms.at[i];
        if (loc < 0) continue;
        const MaterialField& f = MaterialFields()[i];
        if (f.IsInt())
            glUniform1i(loc, m.*f.integer);
        else if (f.real == &Material::mCollide)
            glUniform1f(loc, collide * m.mCollide); // "Collide" scales the row's value
        else
            glUniform1f(loc, m.*f.real);
    }
}

} // namespace fx::debris
