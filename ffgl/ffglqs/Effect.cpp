/*
 * Gives every effect exactly one input and builds its shader texts: the shared effect vertex
 * shader, and fragment headers, then parameter uniforms, then the effect's own code.
 */
#include "ffgl/ffglqs/Effect.h"

#include "ffgl/ffglex/ShaderHeaders.h"

namespace ffglqs {

Effect::Effect() {
    SetMinInputs(1);
    SetMaxInputs(1);
}

std::string Effect::VertexShaderText() const {
    return ffglex::kEffectVertexShader;
}

std::string Effect::FragmentShaderText() const {
    // The uniform declarations come before the effect's code so that the code can read its
    // parameters by name.
    return std::string(ffglex::kFragmentHeader) + ffglex::kEffectHeader +
           ParamUniformDeclarations() + GetFragmentShaderCode();
}

} // namespace ffglqs
