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
};
