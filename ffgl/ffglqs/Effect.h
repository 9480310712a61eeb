// An effect: one input texture, drawn through the effect program. The fragment code an
// effect hands over is completed with the SDK headers and one float uniform per
// parameter, and compiled with the effect vertex shader (which passes `i_uv`).
#pragma once

#include "ffgl/ffglqs/Plugin.h"

namespace ffglqs {

class Effect : public Plugin {
public:
    Effect();

protected:
    std::string VertexShaderText() const override;
    std::string FragmentShaderText() const override;
};

} // namespace ffglqs
