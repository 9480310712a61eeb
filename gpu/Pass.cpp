#include "gpu/Pass.h"

#include "EmbeddedGLSL.h"

namespace fx {

std::string PassFragmentText(const char* fragmentBody) {
    return std::string(glsl::pass_prelude) + fragmentBody;
}

bool CompilePass(ffglex::FFGLShader& program, const char* fragmentBody) {
    return program.Compile(glsl::engine_vs, PassFragmentText(fragmentBody));
}

} // namespace fx
