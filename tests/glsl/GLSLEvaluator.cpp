/*
 * Turns a test body or a complete fragment program into a linked GL program against the SDK's
 * effect vertex shader, points each known sampler name at its unit and seeds default uniforms. It
 * then evaluates the program by drawing into a small float target and reading the pixels back.
 * Cases packs every case's input vectors into an RGBA32F table on unit 8, one column per case and
 * one row per vector, and draws one pixel per case through Grid. Textures given to Bind are only
 * recorded; Grid binds them for each draw and clears every unit afterwards.
 */
#include "tests/glsl/GLSLEvaluator.h"

#include "ffgl/ffglex/ShaderHeaders.h"

namespace fxtest::shaders {

// texelFetch reads one exact texel at level 0 with no filtering or wrapping, taking the column
// from the fragment's x and the row from r, so pixel i of a Cases draw sees case i's r-th vector.
const char* const kCaseArgs = "uniform sampler2D caseTex;\n"
                              "vec4 arg(int r) {\n"
                              "    return texelFetch(caseTex, ivec2(int(gl_FragCoord.x), r), 0);\n"
                              "}\n";

namespace {
// The case table's unit; kState and kPre are 13 and 14 so they do not share it.
constexpr int kCaseUnit = 8;
}

Evaluator::Evaluator(const std::string& body, const fx::EffectFeatures& features) {
    // The preamble goes in front of the body before the effect program is assembled, which is what
    // lets the body call arg().
    link(EffectProgram(std::string(kCaseArgs) + body, features));
}

// The private default constructor leaves program_ at 0; the fragment is linked as given, with no
// arg() preamble.
Evaluator Evaluator::FromProgram(const std::string& fragment) {
    Evaluator ev;
    ev.link(fragment);
    return ev;
}

Evaluator::Evaluator(Evaluator&& other) noexcept
    : program_(other.program_), log_(std::move(other.log_)), textures_(other.textures_) {
    // Zeroing the source's handle keeps its destructor from deleting the program this object now
    // owns.
    other.program_ = 0;
}

Evaluator::~Evaluator() {
    if (program_) glDeleteProgram(program_);
}

void Evaluator::link(const std::string& fragment) {
    // On a failed build program_ is 0, ok() is false, log_ holds the message and the sampler and
    // uniform setup below is skipped.
    program_ = CompileProgram(ffglex::kEffectVertexShader, fragment, &log_);
    if (!program_) return;
    glUseProgram(program_);
    // Each sampler name the library may declare, paired with its unit; a name the program does not
    // use has location -1 and is skipped.
    const struct {
        const char* name;
        int unit;
    } samplers[] = {{"inputTexture", kInput}, {"maskField", kMask},     {"motionField", kMotion},
                    {"physField", kPhys},     {"revealField", kReveal}, {"inertiaField", kInertia},
                    {"caseTex", kCaseUnit},   {"stateTex", kState},     {"preTex", kPre},
                    {"echoTex0", kEcho0},     {"echoTex1", kEcho0 + 1}, {"echoTex2", kEcho0 + 2},
                    {"echoTex3", kEcho0 + 3}};
    for (const auto& s : samplers) {
        const GLint at = glGetUniformLocation(program_, s.name);
        if (at >= 0) glUniform1i(at, s.unit);
    }
    glUseProgram(0);
    // Defaults go in right after linking, so every Evaluator starts from the same uniform values
    // and a test only Sets what it varies.
    for (const auto& p : kParams) Set(p.name, p.value);
    Set("maxUV", 1, 1);
    Set("resolution", 64, 64);
    Set("time", 0);
    Set("fxMemory", 1, 1, 1); // every memory present: a test that binds one reads it
}

void Evaluator::Set(const char* name, float v) {
    glUseProgram(program_);
    // GL ignores a location of -1, so setting a name the program does not use does nothing.
    glUniform1f(glGetUniformLocation(program_, name), v);
    glUseProgram(0);
}

void Evaluator::Set(const char* name, float x, float y) {
    glUseProgram(program_);
    glUniform2f(glGetUniformLocation(program_, name), x, y);
    glUseProgram(0);
}

void Evaluator::Set(const char* name, float x, float y, float z) {
    glUseProgram(program_);
    glUniform3f(glGetUniformLocation(program_, name), x, y, z);
    glUseProgram(0);
}

void Evaluator::Set(const char* name, float x, float y, float z, float w) {
    glUseProgram(program_);
    glUniform4f(glGetUniformLocation(program_, name), x, y, z, w);
    glUseProgram(0);
}

void Evaluator::Bind(int unit, GLuint texture) {
    // Only recorded here; the unit must lie in 0..15, the size of textures_, and takes effect from
    // the next Grid.
    textures_[unit] = texture;
}

std::vector<float> Evaluator::Grid(int w, int h) {
    Target target(w, h);
    // Units with no recorded texture are left as they are, which after an earlier Grid is unbound.
    for (int unit = 0; unit < 16; ++unit) {
        if (!textures_[unit]) continue;
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, textures_[unit]);
    }
    glUseProgram(program_);
    DrawQuad(target);
    glUseProgram(0);
    // All 16 units are cleared after the draw, so a texture from this draw does not stay bound for
    // later GL work.
    for (int unit = 0; unit < 16; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    return target.ReadFloats();
}

std::vector<V4> Evaluator::Cases(const std::vector<std::vector<V4>>& cases) {
    const int n = static_cast<int>(cases.size());
    // The row count comes from case 0; every case must have the same number of vectors, or the
    // copy below reads past a shorter case.
    const int rows = n ? static_cast<int>(cases[0].size()) : 0;
    std::vector<float> table(size_t(n) * rows * 4);
    for (int i = 0; i < n; ++i)
        for (int r = 0; r < rows; ++r)
            for (int k = 0; k < 4; ++k) table[(size_t(r) * n + i) * 4 + k] = cases[i][r][k];
    const GLuint tex = MakeTexture(n, rows, table, GL_RGBA32F, GL_NEAREST);
    textures_[kCaseUnit] = tex;
    // A single row of n pixels: pixel i has gl_FragCoord.x = i + 0.5, so arg() in that pixel reads
    // column i.
    const std::vector<float> px = Grid(n, 1);
    // The slot is cleared before the texture is deleted, so a later Grid does not bind a deleted
    // name on unit 8.
    textures_[kCaseUnit] = 0;
    glDeleteTextures(1, &tex);
    std::vector<V4> out(n);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) out[i][k] = px[size_t(i) * 4 + k];
    return out;
}

GLuint Solid(int w, int h, V4 c, GLenum filter) {
    std::vector<float> data;
    // c is appended once per texel, w * h times, giving 4 * w * h floats.
    for (int i = 0; i < w * h; ++i) data.insert(data.end(), c.begin(), c.end());
    return MakeTexture(w, h, data, GL_RGBA32F, filter);
}

} // namespace fxtest::shaders
