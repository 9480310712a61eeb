#include "gpu/Pass.h"

#include "EmbeddedGLSL.h"

namespace fx {

std::string PassFragmentText(const char* fragmentBody, const char* defines) {
    return std::string(glsl::pass_prelude) + defines + fragmentBody;
}

bool CompilePass(ffglex::FFGLShader& program, const char* fragmentBody, const char* defines) {
    return program.Compile(glsl::engine_vs, PassFragmentText(fragmentBody, defines));
}

bool CompilePass(ffglex::FFGLShader& program, const char* vertexText, const char* fragmentBody,
                 const char* defines) {
    return program.Compile(vertexText, PassFragmentText(fragmentBody, defines));
}

} // namespace fx
