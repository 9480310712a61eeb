// VELA_PixelUnravel: the picture dissolves into dots, flickering numbers and a line
// network behind a moving noise front. Pure data: eight parameters and a GLSL body.
#pragma once

#include "engine/FXBase.h"

class VELA_PixelUnravel : public FXBase {
public:
    VELA_PixelUnravel();
    ~VELA_PixelUnravel() override;

    // Studio 3D on, "Digital" debris for Auto, the full frame keyed by alpha.
    static fx::EffectOptions Options();
    // The per-cell data target for a drawn size: one texel per dot, number, lattice and front
    // cell over the picture and the margin the inertia ride reaches, the four grids in rows.
    static fx::Size CellTargetSize(fx::Size drawn);
};
