#include "effects/PixelUnravel.h"

#include "PixelUnravelGLSL.h"

#include <algorithm>
#include <cmath>

using ffglqs::ParamRange;

VELA_PixelUnravel::VELA_PixelUnravel() {
    AddParam(ParamRange::Create("Dissolve", 0.74f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Speed", 0.3f, {0.0f, 2.0f}));
    AddParam(ParamRange::Create("Dots", 0.8f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Numbers", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Lines", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Tint", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Volume_3D", 0.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Mix", 1.0f, {0.0f, 1.0f}));
    // At Mix 0 the finishing step returns the untouched input.
    HideWhen({"Dissolve", "Speed", "Dots", "Numbers", "Lines", "Tint", "Volume_3D"},
             {{"Mix", fx::Condition::Test::AtMost, 0.0f}}, "Mix at 0: the untouched input");
    // What is constant over a cell, made once per cell before the effect pass.
    EnablePre(&CellTargetSize);
    DefineEffect(glsl::PixelUnravel, Options());
}

namespace {

// Cells across and up of a grid of cells cw x ch (picture heights) over the picture of aspect
// `aspect` and 0.04 of it beyond each edge, as the body's cellGrid counts them, with a spare
// cell each way for rounding.
fx::Size gridCells(double aspect, double cw, double ch) {
    auto count = [](double extent, double cell) {
        return int(std::floor(1.04 * extent / cell)) - int(std::floor(-0.04 * extent / cell)) + 5;
    };
    return {count(aspect, cw), count(1.0, ch)};
}

} // namespace

fx::Size VELA_PixelUnravel::CellTargetSize(fx::Size drawn) {
    const double height = std::max(drawn.height, 1);
    const double aspect = double(drawn.width) / height;
    const fx::Size dots = gridCells(aspect, 7.0 / height, 7.0 / height);
    const fx::Size numbers = gridCells(aspect, 0.09, 0.035);
    const fx::Size lattice = gridCells(aspect, 0.12, 0.12);
    const double frontCell = std::max(1.0 / height, 0.0035);
    const fx::Size front = gridCells(aspect, frontCell, frontCell);
    return {std::max({dots.width, numbers.width, lattice.width, front.width}),
            dots.height + numbers.height + lattice.height + front.height};
}

fx::EffectOptions VELA_PixelUnravel::Options() {
    fx::EffectOptions options;
    options.studio3D = true;
    options.autoMaterial = fx::Material::Digital;
    options.scope = fx::ScopePreset::FullFrameAlpha;
    options.restsAtZero = "Volume_3D";
    return options;
}

VELA_PixelUnravel::~VELA_PixelUnravel() = default;
