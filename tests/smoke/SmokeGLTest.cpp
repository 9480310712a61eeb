// The test context is a real core context on a real driver.
#include "tests/support/GLTest.h"

#include <cstring>

using fxtest::GLTest;

TEST_F(GLTest, ContextIsCoreAndDrawsAQuad) {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    EXPECT_GE(major, 4);
    std::string log;
    // The fragment shader writes uv to red and green and a fixed 0.25 to blue, so every read-back
    // channel is predictable; the log explains a compile failure.
    GLuint p = fxtest::CompileProgram(fxtest::kQuadVS,
                                      "#version 410 core\nin vec2 uv; out vec4 o;\n"
                                      "void main(){ o = vec4(uv, 0.25, 1.0); }\n",
                                      &log);
    ASSERT_NE(p, 0u) << log;
    fxtest::Target t(4, 2);
    glUseProgram(p);
    fxtest::DrawQuad(t);
    glUseProgram(0);
    auto px = t.ReadFloats();
    EXPECT_NEAR(px[0], 0.125f, 1e-5); // texel centre (0.5 / 4)
    // Blue comes from the shader's constant, so it is the same at every pixel.
    EXPECT_NEAR(px[2], 0.25f, 1e-5);
    glDeleteProgram(p);
    // GL error flags stay set until read, so this one check covers every call above.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
