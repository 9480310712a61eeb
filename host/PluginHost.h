// A headless FFGL 2 host: loads a plugin by path and drives it the way a VJ host does.
//
//   auto host = host::PluginHost::Open("OrvPixelUnravel.so");     // load, FF_INITIALISE_V2, info
//   if (!host) { report(host.error()); }
//   (*host)->Instantiate(320, 180);                      // own GL context, FF_INSTANTIATE_GL
//   (*host)->SetParameter(index, 0.5f);                  // FF_SET_PARAMETER
//   host::Frame f; f.time = 0.25; f.inputs = {&picture};
//   auto out = (*host)->Render(f);                       // time, beat, FF_PROCESS_OPENGL, readback
//
// Calls go out in a real host's order: code 34 first, then the registration, capabilities
// and per-parameter descriptions; instance calls only with the host's own GL 4.1 core
// context current (EGL surfaceless on Linux, a hidden WGL window on Windows), created on
// the first Instantiate(). Inputs are uploaded as premultiplied RGBA8 textures, optionally
// in an allocation larger than the picture (the extra area is opaque magenta, so a plugin
// that reads past the visible picture shows it). The plugin draws into the host's own
// framebuffer object, passed as HostFBO.
//
// Checks: after every plugin call made with the context current, glGetError and the GL
// state contract are read back. Strict mode fails the call and names it; warn mode logs
// each distinct problem once; off skips the readback.
//
// Not thread-safe; one host per thread. The plugin's log lines go to HostOptions::log.
#pragma once

#include "ffgl/FFGL.h"
#include "host/Image.h"
#include "host/Result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {

class GLContext;
class Library;
struct EntryState;

enum class Checks { Off, Warn, Strict };
enum class InputAllocation { Exact, PowerOfTwo };

struct HostOptions {
    Checks checks = Checks::Strict;
    InputAllocation allocation = InputAllocation::Exact;
    std::string hostName = "Orv fxrender";
    std::string hostVersion = "1.0";
    // The plugin's log lines and the host's warnings; standard error when empty.
    std::function<void(const std::string&)> log;
    // Draw in this GL context (another host's Context()) instead of one of our own, as a
    // VJ host does with every plugin of a composition.
    std::shared_ptr<GLContext> context;
    // Told the function code before each plugin call and again when it returns (a watchdog
    // names the call that crashed or never came back).
    std::function<void(uint32_t code, bool returned)> onCall;
    // Draw into a GL_RGBA32F framebuffer, so RenderFloat() sees values outside [0, 1] and
    // non-finite ones exactly as the plugin wrote them.
    bool floatOutput = false;
    // Sets FX_WAIT_FOR_BUILDS for each instantiation: the plugin has every look ready on its
    // first frame, so a render repeats. False leaves it out, as a live host does: the plugin
    // then spreads its builds over its first frames and draws what it can meanwhile.
    bool waitForBuilds = true;
};

struct ParamOption {
    std::string label;
    float value = 0;
};

struct ParamInfo {
    uint32_t index = 0;
    std::string name;        // at most 16 characters, as hosts read it
    std::string fullName;    // as the plugin spells it, when longer
    std::string displayName; // the name itself when the plugin has no display name
    std::string group;
    uint32_t type = FF_TYPE_STANDARD;
    float defaultValue = 0;
    std::string defaultText; // text and file parameters
    bool hasRange = false;   // FF_GET_RANGE answered; otherwise the range is 0..1
    float min = 0, max = 1;
    std::vector<ParamOption> options;
    bool visible = true;

    bool IsText() const { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }
    bool IsOption() const { return type == FF_TYPE_OPTION; }
    bool IsSwitch() const { return type == FF_TYPE_BOOLEAN || type == FF_TYPE_EVENT; }
};

struct PluginInfo {
    std::string path;
    std::string id;   // 4 characters
    std::string name; // at most 16 characters
    uint32_t type = FF_EFFECT;
    uint32_t apiMajor = 0, apiMinor = 0;
    bool hasExtendedInfo = false;
    uint32_t versionMajor = 0, versionMinor = 0;
    std::string description, about;
    bool supportsSetTime = false;
    bool topLeftTextures = false;
    uint32_t minInputs = 0, maxInputs = 0;
    std::vector<ParamInfo> params;
};

// What FF_GET_THUMBNAIL answers when asked with no pixel buffer: whether the plugin offers
// a thumbnail, and the size it gives.
struct ThumbnailOffer {
    bool offered = false;
    uint32_t width = 0, height = 0;
    bool ownBuffer = false; // the plugin set a pixel buffer of its own
};

// One frame's worth of host state. Inputs are premultiplied (straight ones are converted).
struct Frame {
    double time = 0;
    float bpm = 120;
    float barPhase = 0;
    std::vector<const Image*> inputs;
    // The host framebuffer's colour before the plugin draws (premultiplied).
    float clear[4] = {0, 0, 0, 0};
    // Off: send fewer inputs than the plugin's minimum, as a host between clips does.
    bool enforceMinInputs = true;
};

// One entry of FF_GET_PARAMETER_EVENTS: a parameter and what it fired since the host last
// asked (the bits below).
struct ParamEvent {
    uint32_t index = 0;
    uint64_t flags = 0;
};
constexpr uint64_t kEventVisibility = 0x1, kEventDisplayName = 0x2, kEventValue = 0x4,
                   kEventOptionLabels = 0x8;

// One two-step read of the events, as hosts ask once a frame: the count with no room, then
// the entries into room for that many (with slack behind it, so a plugin writing more is
// measured rather than let loose).
struct EventRead {
    bool answered = false;  // FF_FAIL from a plugin that fires no events is fine
    uint32_t announced = 0; // the count the first step answered
    std::vector<ParamEvent> events;
    std::string problem; // what broke the protocol ("" when nothing did)
};

// Readable names for FFGL codes: "FF_PROCESS_OPENGL", "option", "effect".
const char* FunctionName(uint32_t code);
const char* ParamKindName(uint32_t type);
const char* PluginTypeName(uint32_t type);

class PluginHost {
public:
    static Result<std::unique_ptr<PluginHost>> Open(const std::string& path,
                                                    HostOptions options = {});
    ~PluginHost(); // de-instantiates, de-initialises, unloads
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    const PluginInfo& Info() const { return info_; }
    // By the name hosts read (16 bytes), then by the full name or display name, then with
    // case, spaces and underscores not told apart; a later way only when it names one
    // parameter. nullptr when unknown or ambiguous.
    const ParamInfo* FindParameter(const std::string& name) const;

    // FF_INSTANTIATE_GL with a width x height viewport, then FF_SET_HOSTINFO. A failed
    // check de-instantiates again, so a failed Instantiate() never leaves an instance.
    Status Instantiate(int width, int height);
    Status Resize(int width, int height);
    // Draws later frames at another size without telling the plugin, as a host's preview
    // at its own viewport does.
    Status DrawAt(int width, int height);
    Status Deinstantiate();
    bool Instantiated() const { return instance_ != nullptr; }
    // The GL context this host draws in; null before the first Instantiate().
    std::shared_ptr<GLContext> Context() const;
    int Width() const { return width_; }
    int Height() const { return height_; }

    Status SetParameter(uint32_t index, float value);
    Status SetParameterText(uint32_t index, const std::string& text);
    Result<float> GetParameter(uint32_t index);
    Result<std::string> ParameterDisplay(uint32_t index);
    // FF_GET_THUMBNAIL with a null pixel buffer, as a host asks for the size first.
    ThumbnailOffer AskThumbnail();

    // Sends time (when the plugin takes it) and beat, clears the host framebuffer to
    // transparent, calls FF_PROCESS_OPENGL and reads the picture back (premultiplied).
    Result<Image> Render(const Frame& frame);
    // The same, read back as floats: the exact values with floatOutput.
    Result<FloatImage> RenderFloat(const Frame& frame);

    // How later inputs are uploaded.
    void SetInputAllocation(InputAllocation allocation) { options_.allocation = allocation; }

    // Makes `id` the instance later calls address and returns the previous one; with nullptr,
    // Instantiate() makes another instance in the same context. The caller de-instantiates
    // every instance it swapped out (by swapping it back).
    void* SwapInstance(void* id);

    // What the checks found so far (the first 1000), each naming the call, in call order.
    const std::vector<std::string>& Violations() const { return violations_; }

    // The raw entry point, for tests that speak the protocol themselves. Checked like
    // every other call.
    FFMixed Call(uint32_t code, FFMixed input, void* instance);
    void* InstanceID() const { return instance_; }

    // Calls the plugin with `state` (made in this host's context) in place of the default
    // state, and checks that state instead of the contract after each call; null goes back
    // to the default state. What calls left changed is in EntryFindings(), each once.
    void SetEntryState(const EntryState* state);
    const std::vector<std::string>& EntryFindings() const { return entryFindings_; }

    // FF_GET_PARAMETER_EVENTS of the current instance, in two steps.
    EventRead ReadParameterEvents();

    // Warn mode logs each distinct finding once; after this, the next repeat is logged again
    // (a finding first seen in a hardening call and then in a conforming one).
    void ForgetReported();
    // Exceptions that escaped plugMain, each naming the call ("plugMain threw std::bad_alloc
    // on FF_SET_PARAMETER"); the call answered FF_FAIL.
    const std::vector<std::string>& Thrown() const { return thrown_; }

    struct GLResources;

private:
    PluginHost() = default;
    Status readInfo();
    Status ensureContext();
    Status ensureTarget(int width, int height);
    Status checkAfter(uint32_t code);
    FFMixed guardedCall(uint32_t code, FFMixed input, void* instance);
    std::vector<std::string> inputWrites(uint32_t code);
    Status callStatus(uint32_t code, FFMixed input);
    Status uploadInput(size_t slot, const Image& picture);
    Status process(const Frame& frame);
    std::string withPluginLog(std::string message) const;
    void log(const std::string& line) const;

    HostOptions options_;
    PluginInfo info_;
    std::unique_ptr<Library> library_;
    FFPlugMainFn plugMain_ = nullptr;
    bool initialised_ = false;
    void* instance_ = nullptr;
    int width_ = 0, height_ = 0;
    int announced_[2] = {0, 0}; // the size the plugin was last told
    std::unique_ptr<GLResources> gl_;
    Status lastCheck_; // what the checks said about the latest call
    std::vector<std::string> violations_;
    std::vector<std::string> reported_;  // warn mode: what was already logged
    std::vector<std::string> pluginLog_; // lines logged during the current call
    std::vector<std::string> thrown_;
    const EntryState* entry_ = nullptr;
    std::vector<std::string> entryFindings_;
    friend void pluginLogLine(const char* message);
};

} // namespace host
