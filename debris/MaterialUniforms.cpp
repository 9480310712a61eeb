/*
 * Sends one material row to a program's uniforms, walking MaterialFields() by index so each value
 * reaches its same-named Uniform.
 */
#include "debris/MaterialUniforms.h"

namespace fx::debris {

void UploadMaterial(const MaterialUniforms& uniforms, const MaterialRow& m, float collide) {
    for (std::size_t i = 0; i < kMaterialFieldCount; ++i) {
        const MaterialField& f = MaterialFields()[i];
        // Index i pairs field and uniform, because MaterialUniforms builds at[] in
        // MaterialFields() order.
        if (f.IsInt())
            uniforms.at[i].Set(m.*f.integer);
        else if (f.real == &MaterialRow::mCollide)
            uniforms.at[i].Set(collide * m.mCollide); // "Collide" scales the row's value
        else
            uniforms.at[i].Set(m.*f.real);
    }
}

} // namespace fx::debris
