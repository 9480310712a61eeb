// Runs library functions on the driver: a test body (a "void main()" that writes the
// value under test into fragColor) is assembled like an effect body, completed like the
// SDK does, drawn into a small float target and read back.
//
//   Evaluator ev(R"(void main() { vec4 x = arg(0); fragColor = vec4(hash21(x.xy)); })");
//   auto out = ev.Cases({{V4{1, 2, 0, 0}}, {V4{3, 4, 0, 0}}}); // one draw, one pixel per case
//
// arg(r) is the case's r-th input vector; Grid(w, h) draws a w x h target instead, for
// bodies that work from gl_FragCoord.
#pragma once

#include "tests/glsl/ProgramText.h"
#include "tests/support/GLTest.h"

#include "engine/EffectProgram.h"

#include <array>
#include <string>
#include <vector>

namespace fxtest::shaders {

using V4 = std::array<float, 4>;

// Texture units of the library's samplers: the engine's own where it binds them; the
// evaluator moves state and pre off unit 8, which its case table takes.
inline const fx::EffectBuild& EngineUnits() {
    static const fx::EffectBuild units; // never built: only its table is read
    return units;
}
inline const int kInput = int(EngineUnits().inputTexture.Unit());
inline const int kMask = int(EngineUnits().maskField.Unit());
inline const int kMotion = int(EngineUnits().motionField.Unit());
inline const int kPhys = int(EngineUnits().physField.Unit());
inline const int kReveal = int(EngineUnits().revealField.Unit());
inline const int kEcho0 = int(EngineUnits().echoTex[0].Unit()); // to kEcho0 + 3
inline const int kState = 13;
inline const int kPre = 14;
inline const int kInertia = int(EngineUnits().inertiaField.Unit());

class Evaluator {
public:
    // Builds from a test body; ok() is false and log() says why when it does not link.
    explicit Evaluator(const std::string& body, const fx::EffectFeatures& features = {});
    // Builds from a complete fragment program (for the pre and state programs).
    static Evaluator FromProgram(const std::string& fragment);
    ~Evaluator();
    Evaluator(Evaluator&& other) noexcept;
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;
    Evaluator& operator=(Evaluator&&) = delete;

    bool ok() const { return program_ != 0; }
    const std::string& log() const { return log_; }

    // Uniforms, set on the program right away. Parameters start at their defaults, fxMemory
    // at (1, 1, 1), maxUV at (1, 1), resolution at (64, 64), time at 0.
    void Set(const char* name, float v);
    void Set(const char* name, float x, float y);
    void Set(const char* name, float x, float y, float z);
    void Set(const char* name, float x, float y, float z, float w);
    // Binds a texture to one of the units above for the following draws.
    void Bind(int unit, GLuint texture);

    // One pixel per case; every case has the same number of input vectors.
    std::vector<V4> Cases(const std::vector<std::vector<V4>>& cases);
    // A w x h draw; RGBA, rows bottom to top.
    std::vector<float> Grid(int w, int h);

private:
    Evaluator() = default;
    void link(const std::string& fragment);

    GLuint program_ = 0;
    std::string log_;
    std::array<GLuint, 16> textures_{};
};

// The test-body preamble that Evaluator puts in front of every body (declares arg()).
extern const char* const kCaseArgs;

// A w x h RGBA32F texture with every texel `c` (caller deletes it).
GLuint Solid(int w, int h, V4 c, GLenum filter = GL_LINEAR);

} // namespace fxtest::shaders
