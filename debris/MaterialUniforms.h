// A material row on its way into a debris program: one Uniform member per material field,
// named from MaterialFields(), so a new field is one row of that table and its GLSL line.
#pragma once

#include "debris/Materials.h"
#include "gpu/Pass.h"

#include <array>
#include <utility>

namespace fx::debris {

class MaterialUniforms {
public:
    explicit MaterialUniforms(Pass& pass)
        : at(make(pass, std::make_index_sequence<kMaterialFieldCount>())) {}

    std::array<Uniform, kMaterialFieldCount> at; // in MaterialFields() order

private:
    template <std::size_t... I>
    static std::array<Uniform, kMaterialFieldCount> make(Pass& pass, std::index_sequence<I...>) {
        return {{Uniform(pass, MaterialFields()[I].name)...}};
    }
};

// Sets the row's values on the bound program through its value cache. mCollide goes out
// times the "Collide" parameter.
void UploadMaterial(const MaterialUniforms& uniforms, const MaterialRow& m, float collide);

} // namespace fx::debris
