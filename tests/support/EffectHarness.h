// Drives one plugin object in-process the way a host does: an offscreen RGBA8 host
// framebuffer, a premultiplied input texture (optionally allocated larger than the
// picture), time and parameter calls, frames, and readback. Also checks the host's GL
// state contract after each call.
#pragma once

#include "ffgl/FFGLPlugin.h"
#include "ffgl/gl/GL.h"

#include <memory>
#include <string>
#include <vector>

namespace fxtest {

struct Image {
    int width = 0, height = 0;
    std::vector<float> rgba; // premultiplied, rows bottom to top
    float* At(int x, int y) { return &rgba[(size_t(y) * width + x) * 4]; }
    const float* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// A premultiplied test picture: a soft-edged opaque disc with a colour gradient on a
// transparent background, shifted right by `shift` pixels.
Image MakeSubject(int width, int height, float shift = 0.0f);
Image MakeSolid(int width, int height, float r, float g, float b, float a);

// How many channel bytes differ once both pictures are quantised to 8 bits as a host's
// output would be; pictures of different sizes differ everywhere.
int DifferingBytes(const Image& a, const Image& b);

class EffectHarness {
public:
    explicit EffectHarness(std::unique_ptr<CFFGLPlugin> plugin);
    ~EffectHarness();
    EffectHarness(const EffectHarness&) = delete;
    EffectHarness& operator=(const EffectHarness&) = delete;

    // Sets every parameter to its default and initialises GL with this viewport, in the
    // process's test context (InitInCurrentContext: in whichever context is current).
    bool Init(int width, int height);
    bool InitInCurrentContext(int width, int height);
    // Before Init: the host framebuffer's colour format (GL_RGBA8 unless told).
    void SetHostFormat(GLenum format) { hostFormat_ = format; }
    // Before Init: false lets the instance build and warm its programs over its frames, as
    // in a live host; true (the default, as the offline renderer) has every look ready on
    // its first frame (FX_WAIT_FOR_BUILDS at instantiation).
    void SetWaitForBuilds(bool wait) { waitForBuilds_ = wait; }
    // Uploads the input; allocation sizes of 0 mean "as large as the picture".
    void SetInput(const Image& image, int allocWidth = 0, int allocHeight = 0);
    // Uses a texture of the caller's (not owned) as the input from now on.
    void SetInputTexture(GLuint texture, int width, int height);
    bool SetParam(const std::string& name, float value);
    void SetTime(double seconds) { plugin_->SetTime(seconds); }
    void SetBeat(float bpm, float phase) { plugin_->SetBeatInfo(bpm, phase); }
    // Resizes the host framebuffer and tells the plugin.
    void Resize(int width, int height);

    // One frame into the host framebuffer; the answer of the plugin.
    FFResult Frame();
    // One frame into a second framebuffer of its own size, not announced to the plugin, as a
    // host's preview draws; ReadPreview reads it back.
    FFResult PreviewFrame(int width, int height);
    Image ReadPreview() const;
    FFResult FrameWithoutInput();
    Image Read() const;

    // Empty when the host's GL state is as the contract wants it, else what is wrong.
    std::string StateViolations() const;

    CFFGLPlugin& Plugin() { return *plugin_; }
    GLuint HostFBO() const { return fbo_; }

private:
    // The host's own clear colour, set before every call (StateViolations expects it kept).
    static void setHostClearColour();
    void makeHostTarget(int width, int height);
    static Image readTarget(GLuint fbo, int width, int height);
    // One frame of the current input into `fbo`, drawn at width x height.
    FFResult process(GLuint fbo, int width, int height);

    std::unique_ptr<CFFGLPlugin> plugin_;
    bool initialised_ = false;
    GLuint fbo_ = 0, target_ = 0, input_ = 0, frameInput_ = 0;
    int width_ = 0, height_ = 0;
    GLenum hostFormat_ = GL_RGBA8;
    bool waitForBuilds_ = true;
    GLuint previewFbo_ = 0, previewTarget_ = 0;
    int previewW_ = 0, previewH_ = 0;
    int inW_ = 0, inH_ = 0, allocW_ = 0, allocH_ = 0;
};

// Empty when the GL state is the host's default with this framebuffer and a full
// viewport bound, else what differs (and any pending GL error).
// clearColour: the host's own clear colour, to be kept (null: GL's default, transparent).
std::string StateContractViolations(GLuint hostFbo, int width, int height,
                                    const float* clearColour = nullptr);

// Every component finite, in [0, 1], rgb <= a (with an 8-bit tolerance).
std::string PremultipliedViolation(const Image& image);

} // namespace fxtest
