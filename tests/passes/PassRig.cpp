/*
 * Drives one engine fragment pass for a test. It builds and caches the program, uploads Image
 * objects as float textures on successive units, sets uniforms by name, draws a full quad into
 * float render targets and reads them back as Image objects. A PassRig is used in one chain: the
 * constructor makes its program current, Texture and Set then address that program, and Draw comes
 * last. The textures live until the rig is destroyed. ExpectImageNear compares read-back pictures
 * component by component.
 */
#include "tests/passes/PassRig.h"

#include "GpuGLSL.h"
#include "gpu/Pass.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace fxtest {

// The cache is keyed by the pointer, not by the text. A failed build is stored as 0, so its
// failure is reported once and later rigs for that pass skip uniform checks.
GLuint EngineProgram(const char* fragment) {
    static std::map<const char*, GLuint> programs;
    auto found = programs.find(fragment);
    if (found != programs.end()) return found->second;
    std::string log;
    GLuint program = CompileProgram(glsl::engine_vs, fx::PassFragmentText(fragment), &log);
    if (!program) ADD_FAILURE() << "engine pass program failed to build:\n" << log;
    programs[fragment] = program;
    return program;
}

// Making the program current here is what lets Texture and Set use plain glUniform calls.
PassRig::PassRig(const char* fragment) : program_(EngineProgram(fragment)) {
    glUseProgram(program_);
}

PassRig::~PassRig() {
    glUseProgram(0);
    if (!textures_.empty()) glDeleteTextures(GLsizei(textures_.size()), textures_.data());
}

// A name the linker dropped or misspelt returns -1; this is reported as a failure.
GLint PassRig::Location(const char* name) {
    GLint location = program_ ? glGetUniformLocation(program_, name) : -1;
    if (program_ && location < 0) ADD_FAILURE() << "no active uniform '" << name << "'";
    return location;
}

// Units are given out in call order, starting from 0 for the first texture. Binding the textures
// to their units waits for DrawTargets.
PassRig& PassRig::Texture(const char* sampler, const Image& image) {
    std::vector<float> rgba;
    rgba.reserve(image.texels.size() * 4);
    for (const Rgba& t : image.texels) rgba.insert(rgba.end(), {t.r, t.g, t.b, t.a});
    GLuint tex = MakeTexture(image.width, image.height, rgba, GL_RGBA32F,
                             image.nearest ? GL_NEAREST : GL_LINEAR);
    GLint unit = GLint(textures_.size());
    textures_.push_back(tex);
    glUniform1i(Location(sampler), unit);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "sampler uniform '" << sampler << "'";
    return *this;
}

PassRig& PassRig::Set(const char* name, float value) {
    glUniform1f(Location(name), value);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "float uniform '" << name << "'";
    return *this;
}

PassRig& PassRig::Set(const char* name, Vec2 value) {
    glUniform2f(Location(name), value.x, value.y);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "vec2 uniform '" << name << "'";
    return *this;
}

Image PassRig::Draw(int width, int height) {
    return DrawTargets(width, height, 1)[0];
}

// count must be at least 1, since the first target's framebuffer carries every attachment. After
// the draw, the extra attachments are removed and one draw buffer is restored, so each target can
// be read back on its own.
std::vector<Image> PassRig::DrawTargets(int width, int height, int count) {
    std::vector<std::unique_ptr<Target>> targets;
    for (int i = 0; i < count; ++i) targets.push_back(std::make_unique<Target>(width, height));
    // The first target's framebuffer gets the others as further attachments.
    std::vector<GLenum> buffers;
    glBindFramebuffer(GL_FRAMEBUFFER, targets[0]->fbo);
    for (int i = 0; i < count; ++i) {
        buffers.push_back(GLenum(GL_COLOR_ATTACHMENT0 + i));
        glFramebufferTexture2D(GL_FRAMEBUFFER, buffers.back(), GL_TEXTURE_2D, targets[i]->tex, 0);
    }
    glDrawBuffers(count, buffers.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Bound only now: making a texture rebinds unit 0.
    for (size_t unit = 0; unit < textures_.size(); ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, textures_[unit]);
    }
    DrawQuad(*targets[0]);
    for (size_t unit = 0; unit < textures_.size(); ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    // Each target read through its own single-attachment framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, targets[0]->fbo);
    for (int i = 1; i < count; ++i)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_TEXTURE_2D, 0,
                               0);
    const GLenum first = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &first);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    std::vector<Image> out;
    for (const auto& target : targets) {
        std::vector<float> rgba = target->ReadFloats();
        Image image(width, height);
        for (size_t i = 0; i < image.texels.size(); ++i)
            image.texels[i] = {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]};
        out.push_back(std::move(image));
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return out;
}

static float Channel(const Rgba& t, int c) {
    return c == 0 ? t.r : c == 1 ? t.g : c == 2 ? t.b : t.a;
}

// A non-finite value always fails and is left out of the largest difference. tol 0 demands exact
// equality. Only the first eight mismatching components are printed, while the final count
// includes them all.
void ExpectImageNear(const Image& got, const Image& want, float tol, const std::string& what) {
    ASSERT_EQ(got.width, want.width) << what;
    ASSERT_EQ(got.height, want.height) << what;
    int failures = 0;
    float worst = 0;
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            const Rgba& g = got.At(x, y);
            const Rgba& w = want.At(x, y);
            for (int c = 0; c < 4; ++c) {
                float gc = Channel(g, c), wc = Channel(w, c);
                bool close = std::isfinite(gc) && std::fabs(gc - wc) <= tol;
                if (std::isfinite(gc)) worst = std::max(worst, std::fabs(gc - wc));
                if (!close && ++failures <= 8)
                    ADD_FAILURE() << what << ": texel (" << x << ", " << y << ") channel "
                                  << "rgba"[c] << " is " << gc << ", want " << wc << " (tol " << tol
                                  << ")";
            }
        }
    }
    EXPECT_EQ(failures, 0) << what << ": mismatching components, largest difference " << worst;
}

} // namespace fxtest
