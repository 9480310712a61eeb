/*
 * Defines the shader texts declared in ShaderHeaders.h: a GLSL 4.10 fragment preamble with the
 * frame uniforms, the effect's input declarations, and its vertex shader.
 */
#include "ffgl/ffglex/ShaderHeaders.h"

namespace ffglex {

// Carries the #version line, so it must open every fragment program; a uniform here that the code
// never uses is inactive, and FindUniform gives -1 for it.
const char* const kFragmentHeader = "#version 410 core\n"
                                    "out vec4 fragColor;\n"
                                    "uniform vec2 resolution;\n"
                                    "uniform float time;\n"
                                    "uniform float deltaTime;\n"
                                    "uniform int frame;\n"
                                    "uniform float bpm;\n"
                                    "uniform float phase;\n";

// Has no #version line, so it goes after kFragmentHeader; i_uv pairs with the vertex shader's
// output by name.
const char* const kEffectHeader = "in vec2 i_uv;\n"
                                  "uniform sampler2D inputTexture;\n";

// Takes positions at attribute 0 unchanged; with maxUV (0.5, 1), a UV of (1, 1) at attribute 1
// becomes (0.5, 1).
const char* const kEffectVertexShader = "#version 410 core\n"
                                        "uniform vec2 maxUV;\n"
                                        "layout(location = 0) in vec4 vPosition;\n"
                                        "layout(location = 1) in vec2 vUV;\n"
                                        "out vec2 i_uv;\n"
                                        "void main() {\n"
                                        "    gl_Position = vPosition;\n"
                                        "    i_uv = vUV * maxUV;\n"
                                        "}\n";

} // namespace ffglex
