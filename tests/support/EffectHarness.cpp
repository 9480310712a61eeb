/*
 * Runs one plugin object against an offscreen host framebuffer. Init or InitInCurrentContext
 * resets every parameter to its default, builds the host target and calls InitGL with it bound.
 * SetInput or SetInputTexture chooses the input. Frame, PreviewFrame and FrameWithoutInput each
 * bind a framebuffer, set the viewport and the host clear colour, then call ProcessOpenGL. Read
 * and ReadPreview copy a target back as 8-bit values scaled to floats, and StateViolations
 * compares the GL state left behind with the host's contract; free helpers build premultiplied
 * pictures and compare them.
 */
#include "tests/support/EffectHarness.h"

#include "engine/Pipeline.h"
#include "ffgl/ffglqs/Param.h"
#include "host/GLState.h"
#include "tests/support/GLTest.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace fxtest {

// The disc's centre sits at 0.45 of the width plus `shift`, and its radius is 0.32 of the height.
// Each colour channel is multiplied by the coverage `a`, so the picture is premultiplied.
Image MakeSubject(int width, int height, float shift) {
    Image img{width, height, std::vector<float>(size_t(width) * height * 4, 0.0f)};
    const float cx = width * 0.45f + shift, cy = height * 0.5f, r = height * 0.32f;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            // Coverage falls linearly over two pixels around the rim: with height 100 (r = 32), a
            // = 1 at d = 31, 0.5 at d = 32 and 0 at d = 33.
            const float a = std::clamp((r - d) / 2.0f + 0.5f, 0.0f, 1.0f);
            const float u = float(x) / width, v = float(y) / height;
            float* p = img.At(x, y);
            p[0] = (0.2f + 0.7f * u) * a;
            p[1] = (0.3f + 0.5f * v) * a;
            p[2] = (0.8f - 0.5f * u) * a;
            p[3] = a;
        }
    return img;
}

// Takes a straight colour and stores it premultiplied: r = 1 with a = 0.5 becomes 0.5 in red with
// 0.5 alpha.
Image MakeSolid(int width, int height, float r, float g, float b, float a) {
    Image img{width, height, {}};
    img.rgba.reserve(size_t(width) * height * 4);
    for (int i = 0; i < width * height; ++i)
        img.rgba.insert(img.rgba.end(), {r * a, g * a, b * a, a});
    return img;
}

int DifferingBytes(const Image& a, const Image& b) {
    // On a size mismatch the result is the larger float count, so 4x4 against 2x2 gives 64.
    if (a.rgba.size() != b.rgba.size()) return int(std::max(a.rgba.size(), b.rgba.size()));
    int differing = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        differing += std::lround(a.rgba[i] * 255) != std::lround(b.rgba[i] * 255);
    return differing;
}

EffectHarness::EffectHarness(std::unique_ptr<CFFGLPlugin> plugin) : plugin_(std::move(plugin)) {}

// DeInitGL runs only if InitGL reported FF_SUCCESS.
EffectHarness::~EffectHarness() {
    if (initialised_) plugin_->DeInitGL();
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (target_) glDeleteTextures(1, &target_);
    if (input_) glDeleteTextures(1, &input_);
    if (previewFbo_) glDeleteFramebuffers(1, &previewFbo_);
    if (previewTarget_) glDeleteTextures(1, &previewTarget_);
}

// Replaces any earlier target. GL_RGBA8 storage is declared with byte data, other formats with
// float data. The new target is cleared to transparent black, and framebuffer 0 is left bound.
void EffectHarness::makeHostTarget(int width, int height) {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (target_) glDeleteTextures(1, &target_);
    glGenTextures(1, &target_);
    glBindTexture(GL_TEXTURE_2D, target_);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(hostFormat_), width, height, 0, GL_RGBA,
                 hostFormat_ == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    width_ = width;
    height_ = height;
}

bool EffectHarness::Init(int width, int height) {
    // If no context can be made current, InitInCurrentContext is skipped and no parameter is
    // reset.
    return EnsureContext() && InitInCurrentContext(width, height);
}

bool EffectHarness::InitInCurrentContext(int width, int height) {
    // Defaults are written before InitGL on every initialisation, so earlier SetParam calls are
    // overwritten.
    for (uint32_t i = 0; i < plugin_->GetNumParams(); ++i)
        plugin_->SetFloatParameter(i, plugin_->GetParamInfo(i)->GetDefault());
    makeHostTarget(width, height);
    // InitGL sees the host framebuffer and a full viewport bound, as it will during frames.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width, height);
    const FFGLViewportStruct vp{0, 0, uint32_t(width), uint32_t(height)};
    setHostClearColour();
    // Read by the instance once, at instantiation.
#ifdef _WIN32
    _putenv_s("FX_WAIT_FOR_BUILDS", waitForBuilds_ ? "1" : "0");
#else
    setenv("FX_WAIT_FOR_BUILDS", waitForBuilds_ ? "1" : "0", 1);
#endif
    // initialised_ decides whether the destructor calls DeInitGL.
    initialised_ = plugin_->InitGL(vp) == FF_SUCCESS;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return initialised_;
}

void EffectHarness::SetInput(const Image& image, int allocWidth, int allocHeight) {
    inW_ = image.width;
    inH_ = image.height;
    // A zero or negative allocation size falls back to the picture size.
    allocW_ = allocWidth > 0 ? allocWidth : image.width;
    allocH_ = allocHeight > 0 ? allocHeight : image.height;
    // The texture is created once and then reallocated by glTexImage2D on every call.
    if (!input_) glGenTextures(1, &input_);
    // Beyond the picture the allocation holds bright garbage, so stray reads show.
    std::vector<unsigned char> bytes(size_t(allocW_) * allocH_ * 4, 255);
    // Rows are written at a stride of allocW_. Each channel is clamped and rounded: 0.5 becomes
    // lround(127.5) = 128.
    for (int y = 0; y < inH_; ++y)
        for (int x = 0; x < inW_; ++x)
            for (int c = 0; c < 4; ++c)
                bytes[(size_t(y) * allocW_ + x) * 4 + c] =
                    (unsigned char)std::lround(std::clamp(image.At(x, y)[c], 0.0f, 1.0f) * 255.0f);
    // Switches the frame input back to the harness's own texture, replacing any texture set by
    // SetInputTexture.
    frameInput_ = input_;
    glBindTexture(GL_TEXTURE_2D, input_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, allocW_, allocH_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 bytes.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The texture is not deleted by the harness; picture and allocation sizes are taken as equal.
void EffectHarness::SetInputTexture(GLuint texture, int width, int height) {
    frameInput_ = texture;
    inW_ = allocW_ = width;
    inH_ = allocH_ = height;
}

// The first parameter whose name matches exactly is set. Without a match the result is false;
// otherwise it is SetFloatParameter's result converted to bool.
bool EffectHarness::SetParam(const std::string& name, float value) {
    for (uint32_t i = 0; i < plugin_->GetNumParams(); ++i)
        if (plugin_->GetParamInfo(i)->GetName() == name)
            return plugin_->SetFloatParameter(i, value);
    return false;
}

// The new target starts cleared, and the plugin is told of the new size with a viewport at the
// origin.
void EffectHarness::Resize(int width, int height) {
    makeHostTarget(width, height);
    plugin_->Resize({0, 0, uint32_t(width), uint32_t(height)});
}

FFResult EffectHarness::Frame() {
    return process(fbo_, width_, height_);
}

// The input list has one entry that gives both the picture size and the allocation size. It lives
// on the stack only for this call.
FFResult EffectHarness::process(GLuint fbo, int width, int height) {
    FFGLTextureStruct tex{uint32_t(inW_), uint32_t(inH_), uint32_t(allocW_), uint32_t(allocH_),
                          frameInput_};
    FFGLTextureStruct* list[] = {&tex};
    ProcessOpenGLStruct frame{1, list, fbo};
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, width, height);
    setHostClearColour();
    return plugin_->ProcessOpenGL(frame);
}

void EffectHarness::setHostClearColour() {
    const float* c = host::kHostClearColour;
    glClearColor(c[0], c[1], c[2], c[3]);
}

// Passes zero inputs and a null list.
FFResult EffectHarness::FrameWithoutInput() {
    ProcessOpenGLStruct frame{0, nullptr, fbo_};
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width_, height_);
    setHostClearColour();
    return plugin_->ProcessOpenGL(frame);
}

// Storage is reallocated only when the size changes, and it is always RGBA8 whatever the host
// format is.
FFResult EffectHarness::PreviewFrame(int width, int height) {
    if (width != previewW_ || height != previewH_) {
        if (previewFbo_) glDeleteFramebuffers(1, &previewFbo_);
        if (previewTarget_) glDeleteTextures(1, &previewTarget_);
        glGenTextures(1, &previewTarget_);
        glBindTexture(GL_TEXTURE_2D, previewTarget_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &previewFbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, previewFbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, previewTarget_,
                               0);
        previewW_ = width;
        previewH_ = height;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, previewFbo_);
    // The preview is cleared to transparent here. process then restores the host clear colour
    // before the plugin runs.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    const FFResult r = process(previewFbo_, width, height);
    // The host goes back to its output.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    // Restores the host viewport along with the binding, so later state checks see the host
    // framebuffer's full size.
    glViewport(0, 0, width_, height_);
    return r;
}

Image EffectHarness::Read() const {
    return readTarget(fbo_, width_, height_);
}

Image EffectHarness::ReadPreview() const {
    return readTarget(previewFbo_, previewW_, previewH_);
}

// Reading as bytes quantises even float targets to 8 bits. The previous read-framebuffer binding
// is restored afterwards. Rows arrive bottom to top, matching Image.
Image EffectHarness::readTarget(GLuint fbo, int width, int height) {
    Image img{width, height, std::vector<float>(size_t(width) * height * 4)};
    std::vector<unsigned char> bytes(img.rgba.size());
    GLint prev = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prev);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prev));
    for (size_t i = 0; i < bytes.size(); ++i) img.rgba[i] = bytes[i] / 255.0f;
    return img;
}

std::string EffectHarness::StateViolations() const {
    return StateContractViolations(fbo_, width_, height_, host::kHostClearColour);
}

// Only the framebuffer, the viewport's width and height and, if given, the clear colour are filled
// in. Every other field keeps host::HostTarget's defaults.
std::string StateContractViolations(GLuint fbo, int width, int height, const float* clearColour) {
    host::HostTarget target;
    target.fbo = fbo;
    target.viewport[2] = width;
    target.viewport[3] = height;
    if (clearColour) std::copy(clearColour, clearColour + 4, target.clearColour);
    std::string out;
    for (const std::string& line : host::CheckStateContract(target)) out += line + "; ";
    // Only one pending GL error is polled and reported.
    if (GLenum e = glGetError(); e != GL_NO_ERROR) out += host::GLErrorName(e) + "; ";
    return out;
}

// Scans rows from y = 0 and reports only the first offending pixel, with the range check taking
// precedence.
std::string PremultipliedViolation(const Image& image) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const float* p = image.At(x, y);
            for (int c = 0; c < 4; ++c)
                if (!std::isfinite(p[c]) || p[c] < 0.0f || p[c] > 1.0f)
                    return "component out of range at " + std::to_string(x) + "," +
                           std::to_string(y);
            for (int c = 0; c < 3; ++c)
                if (p[c] > p[3] + 1.5f / 255.0f)
                    return "rgb above alpha at " + std::to_string(x) + "," + std::to_string(y);
        }
    return {};
}

} // namespace fxtest
