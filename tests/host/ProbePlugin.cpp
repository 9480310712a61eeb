// "Host Probe": a tiny FFGL 2 effect for the host's tests. It copies its input's visible
// picture to the host framebuffer (or clears to a colour made of the host's time and beat),
// and on request breaks the rules a host checks for.
//
// Frame faults are chosen with the "Fault" option parameter; faults before the first frame
// are built in, one library per fault, by a compile definition:
//   PROBE_INIT_FAILS        FF_INITIALISE_V2 fails
//   PROBE_INSTANCE_FAILS    FF_INSTANTIATE_GL answers the failure value
//   PROBE_INSTANCE_NULL     FF_INSTANTIATE_GL answers a null instance
//   PROBE_INSTANCE_BINDING  FF_INSTANTIATE_GL leaves a texture bound
//   PROBE_MIXER             a mixer of two inputs that only ever shows the second
//   PROBE_SOURCE            a source (that draws nothing unless "Draw" says "Clock")
//   PROBE_BAD_TABLE         a name longer than 16 bytes, a default outside its range, a
//                           parameter type no host knows
//   PROBE_NO_LOG            no SetLogCallback export (a plugin built before it existed)
//   PROBE_BLEND_MIXER       a mixer whose Gain_Level (default 0) picks the input: the second
//                           up to 1, the first above
// PROBE_FIXED_FAULT="Name" makes every instance commit one fault whatever "Fault" says (an
// underscore stands for a space): any frame fault above, or one of these:
//   Crash, Hang             FF_PROCESS_OPENGL writes through a null pointer, or never returns
//   NaN_pixels, Over_alpha  a corner of the picture not finite, or with colour above alpha
//   Unwritten               only the left half of the picture is drawn
//   Stale_size              FF_RESIZE is ignored
//   Full_texture            the input's whole allocation is drawn, padding and all
//   Raw_gain                Gain_Level scales a colour unchecked
//   Time_step               the colour is the square root of the time step
//   Shared_state            Gain_Level is kept in one place for every instance
//   Leak                    FF_DEINSTANTIATE_GL keeps a texture
//   Null_crash              FF_GET_RANGE, FF_GET_PARAM_DISPLAY_NAME and FF_SET_PARAMETER
//                           crash on a null pointer
//   Resize_leak             FF_RESIZE makes a texture and forgets it
//   Unannounced_fail        a frame at a size FF_RESIZE never announced answers FF_FAIL
//   Program_at_1x1          a 1x1 frame leaves its program bound
//   Instance_display_name   a live instance names Gain_Level "Gain" and Draw "" (the
//                           prototype answers as listed)
//   Display_name_overrun    a live instance writes 300 bytes of display name, whatever room
//                           the host gives
//   Thumbnail               offers a 16x8 thumbnail (the size when given no pixel buffer)
//   Huge_thumbnail          offers a 100000x100000 one
//   Rasterizer_discard, Stencil_test, Unpack_alignment, Sampler
//                           FF_PROCESS_OPENGL leaves that piece of GL state changed
//   Hang_logging            FF_PROCESS_OPENGL never returns, logging a line every 0.1 s
//   Sixteen_byte_name       Steps is named in 16 bytes with no terminator, its type after
//   Dynamic_display_names   the prototype has no display names, an instance answers ""
//   Slow_far_values         a frame takes 3 s of processor time when Gain_Level is far
//                           above its range
//   Framebuffer_error_at_1x1  a 1x1 frame clears an incomplete framebuffer
//   Bound_after_null        every FF_PROCESS_OPENGL leaves a texture bound, with a null
//                           pointer too
//   Throw_on_option         FF_SET_PARAMETER throws std::bad_alloc for a Draw value that is
//                           none of its options
//   Throw_in_frame          FF_PROCESS_OPENGL throws std::runtime_error
//   Reset_bindings          FF_PROCESS_OPENGL binds its program, vertex array and a texture on
//                           unit 0, then binds 0 instead of what it found
//   Wall_clock              the picture is a grey that follows the wall clock, not host time
//   Input_write             FF_PROCESS_OPENGL paints a corner of its input green
// Event faults make Enabled an event parameter and answer parameter events (code 46):
//   Events                  a press moves Gain_Level to 0.5 and says so (value, display name)
//   Event_leak              a press makes a texture that is never deleted
//   Event_out_of_range      a press moves Draw to 5 (none of its options) and says so
//   Event_bad_index         a press reports an event for parameter 99
//   Event_overrun           writes two entries more than the room the host gives
#include "ffgl/FFGL.h"
#include "ffgl/gl/GL.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

const char* const kFaults[] = {
    "None",           "Texture",      "Texture unit 5", "Active unit",    "Program",
    "Vertex array",   "Array buffer", "Unpack buffer",  "Uniform buffer", "Blend",
    "Blend function", "Depth test",   "Depth writes",   "Cull face",      "Front face",
    "Polygon mode",   "Colour mask",  "Scissor",        "Framebuffer",    "Viewport",
    "Clear colour",   "GL error",     "Fail",
};
constexpr uint32_t kFaultCount = sizeof kFaults / sizeof kFaults[0];
const char* const kDraws[] = {"Input", "Clock"};

enum Param : uint32_t { kFault, kDraw, kGain, kLabel, kEnabled, kSteps, kParamCount };

struct ParamDef {
    const char* name;
    const char* display;
    uint32_t type;
    float def, min, max;
};
#ifdef PROBE_BAD_TABLE
const ParamDef kParams[kParamCount] = {
    {"Fault", "Fault", FF_TYPE_OPTION, 0, 0, float(kFaultCount - 1)},
    {"Draw", "Draw", FF_TYPE_OPTION, 0, 0, 1},
    {"Gain_Level_Far_Too_Long", "Gain Level", FF_TYPE_STANDARD, 1, 0, 2},
    {"Label", "Label", FF_TYPE_TEXT, 0, 0, 1},
    {"Enabled", "Enabled", 77, 1, 0, 1},
    {"Steps", "Steps", FF_TYPE_INTEGER, 30, 0, 10},
};
#else
#ifdef PROBE_BLEND_MIXER
constexpr float kGainDefault = 0;
#else
constexpr float kGainDefault = 1;
#endif
const ParamDef kParams[kParamCount] = {
    {"Fault", "Fault", FF_TYPE_OPTION, 0, 0, float(kFaultCount - 1)},
    {"Draw", "Draw", FF_TYPE_OPTION, 0, 0, 1},
    {"Gain_Level", "Gain Level", FF_TYPE_STANDARD, kGainDefault, 0, 2},
    {"Label", "Label", FF_TYPE_TEXT, 0, 0, 1},
    {"Enabled", "Enabled", FF_TYPE_BOOLEAN, 1, 0, 1},
    {"Steps", "Steps", FF_TYPE_INTEGER, 3, 0, 10},
};
#endif

// Libraries built for one fault before the first frame commit no other.
#if !defined(PROBE_FIXED_FAULT) && !defined(PROBE_OK)
#define PROBE_FIXED_FAULT "None"
#endif
#ifdef PROBE_FIXED_FAULT
const char* const kFixedFault = PROBE_FIXED_FAULT;
#else
const char* const kFixedFault = nullptr;
#endif

// Gain_Level as the Shared_state fault keeps it: once for the whole process.
float sharedGain = 1;

FFLogFn hostLog = nullptr;
void log(const char* text) {
    if (hostLog) hostLog(text);
}

// A FreeFrame-style record: a name of exactly 16 bytes, no terminator, the type after it.
struct PackedName {
    char name[16];
    uint32_t type;
};
const PackedName kSixteen = {
    {'S', 't', 'e', 'p', 's', '_', 'o', 'f', '_', 't', 'h', 'e', '_', 'r', 'u', 'n'},
    FF_TYPE_STANDARD};

#if defined(PROBE_MIXER) || defined(PROBE_BLEND_MIXER)
constexpr uint32_t kType = FF_MIXER, kInputs = 2;
#elif defined(PROBE_SOURCE)
constexpr uint32_t kType = FF_SOURCE, kInputs = 0;
#else
constexpr uint32_t kType = FF_EFFECT, kInputs = 1;
#endif
PluginInfoStruct info = {
    2, 1, {'P', 'R', 'B', '1'}, {'H', 'o', 's', 't', ' ', 'P', 'r', 'o', 'b', 'e'}, kType};
PluginExtendedInfoStruct extended = {1, 0, "Misbehaves on request", "Test fixture", 0, nullptr};

struct Instance {
    float values[kParamCount] = {};
    std::string label = "probe";
    std::string display;
    double time = 0;
    float bpm = 0, phase = 0;
    GLint viewport[4] = {};
    double lastTime = 0;
    GLuint program = 0, vao = 0, buffer = 0, texture = 0, fbo = 0, readFbo = 0, sampler = 0;
    uint64_t pending[kParamCount + 1] = {}; // parameter events; the last slot for #99
};

// A parameter event a press raised, as a real plugin reports one.
struct EventEntry {
    uint32_t parameterNumber;
    uint64_t eventFlags;
};
struct EventsQuery {
    uint32_t numEvents;
    EventEntry* events;
};

GLuint compile(GLenum stage, const char* src) {
    GLuint s = glCreateShader(stage);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
}

[[maybe_unused]] bool createGL(Instance& in) {
    if (!fxgl::Load()) return false;
    in.program = glCreateProgram();
    GLuint vs =
        compile(GL_VERTEX_SHADER, "#version 410 core\nvoid main(){ gl_Position = vec4(0.0); }\n");
    GLuint fs = compile(GL_FRAGMENT_SHADER,
                        "#version 410 core\nout vec4 o;\nvoid main(){ o = vec4(1.0); }\n");
    glAttachShader(in.program, vs);
    glAttachShader(in.program, fs);
    glLinkProgram(in.program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glGenVertexArrays(1, &in.vao);
    glGenBuffers(1, &in.buffer);
    glGenTextures(1, &in.texture);
    GLint hostTexture = 0; // a host may keep a texture of its own bound
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &hostTexture);
    glBindTexture(GL_TEXTURE_2D, in.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
#ifndef PROBE_INSTANCE_BINDING
    glBindTexture(GL_TEXTURE_2D, GLuint(hostTexture));
#endif
    glGenFramebuffers(1, &in.fbo);
    glGenFramebuffers(1, &in.readFbo);
    return true;
}

void releaseGL(Instance& in) {
    glDeleteProgram(in.program);
    glDeleteVertexArrays(1, &in.vao);
    glDeleteBuffers(1, &in.buffer);
    glDeleteTextures(1, &in.texture);
    glDeleteFramebuffers(1, &in.fbo);
    glDeleteFramebuffers(1, &in.readFbo);
    if (in.sampler) glDeleteSamplers(1, &in.sampler);
}

// The fault this instance commits: the fixed one, or the one "Fault" names.
std::string faultOf(const Instance& in) {
    if (kFixedFault) {
        std::string name = kFixedFault;
        std::replace(name.begin(), name.end(), '_', ' ');
        return name;
    }
    const float v = in.values[kFault];
    return std::isfinite(v) && v >= 0 && v < float(kFaultCount) ? kFaults[uint32_t(v)] : "None";
}

// Whether this library was built to commit `name` (spelt with underscores).
[[maybe_unused]] bool fixedFault(const char* name) {
    return kFixedFault && std::string(kFixedFault) == name;
}

[[maybe_unused]] bool eventFault() {
    return fixedFault("Events") || fixedFault("Event_leak") || fixedFault("Event_out_of_range") ||
           fixedFault("Event_bad_index") || fixedFault("Event_overrun");
}

FFMixed parameterEvents(Instance& in, EventsQuery* q) {
    if (!q || !eventFault()) return FFMixedFromUInt(FF_FAIL);
    uint32_t count = 0;
    for (uint64_t f : in.pending) count += f ? 1 : 0;
    if (!q->events) {
        q->numEvents = count;
        return FFMixedFromUInt(FF_SUCCESS);
    }
    uint32_t written = 0;
    for (uint32_t i = 0; i <= kParamCount && written < q->numEvents; ++i) {
        if (!in.pending[i]) continue;
        q->events[written++] = {i == kParamCount ? 99u : i, in.pending[i]};
        in.pending[i] = 0;
    }
    if (fixedFault("Event_overrun") && written > 0) {
        q->events[written] = q->events[0];
        q->events[written + 1] = q->events[0];
        written += 2;
    }
    q->numEvents = written;
    return FFMixedFromUInt(FF_SUCCESS);
}

void pressEvent(Instance& in) {
    if (fixedFault("Events") || fixedFault("Event_overrun")) {
        in.values[kGain] = 0.5f;
        in.pending[kGain] |= 0x4 | 0x2;
    }
    if (fixedFault("Event_out_of_range")) {
        in.values[kDraw] = 5;
        in.pending[kDraw] |= 0x4;
    }
    if (fixedFault("Event_bad_index")) in.pending[kParamCount] |= 0x4;
    if (fixedFault("Event_leak")) {
        GLuint forgotten = 0;
        glGenTextures(1, &forgotten);
        glBindTexture(GL_TEXTURE_2D, forgotten);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

// Crashes the way a plugin does that trusts a host's pointer.
[[noreturn]] void crash() {
    static volatile std::uintptr_t nowhere = 0;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
    std::abort();
}

// Fills a corner, or the whole picture, with one colour.
void fill(const Instance& in, float r, float g, float b, float a, bool corner) {
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    if (corner) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(in.viewport[0], in.viewport[1], 8, 8);
    }
    // The host's clear colour is put back as found.
    GLfloat hostClear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, hostClear);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(hostClear[0], hostClear[1], hostClear[2], hostClear[3]);
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissor) glDisable(GL_SCISSOR_TEST);
}

// Leaves the context in the state fault `name` names.
void misbehave(Instance& in, const std::string& name) {
    if (name == "Texture" || name == "Bound after null") glBindTexture(GL_TEXTURE_2D, in.texture);
    if (name == "Texture unit 5") {
        glActiveTexture(GL_TEXTURE5);
        glBindTexture(GL_TEXTURE_2D, in.texture);
        glActiveTexture(GL_TEXTURE0);
    }
    if (name == "Active unit") glActiveTexture(GL_TEXTURE3);
    if (name == "Program") glUseProgram(in.program);
    if (name == "Vertex array") glBindVertexArray(in.vao);
    if (name == "Array buffer") glBindBuffer(GL_ARRAY_BUFFER, in.buffer);
    if (name == "Unpack buffer") glBindBuffer(GL_PIXEL_UNPACK_BUFFER, in.buffer);
    if (name == "Uniform buffer") glBindBuffer(GL_UNIFORM_BUFFER, in.buffer);
    if (name == "Blend") glEnable(GL_BLEND);
    if (name == "Blend function") glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (name == "Depth test") glEnable(GL_DEPTH_TEST);
    if (name == "Depth writes") glDepthMask(GL_FALSE);
    if (name == "Cull face") glEnable(GL_CULL_FACE);
    if (name == "Front face") glFrontFace(GL_CW);
    if (name == "Polygon mode") glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    if (name == "Colour mask") glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
    if (name == "Scissor") glEnable(GL_SCISSOR_TEST);
    if (name == "Framebuffer") glBindFramebuffer(GL_FRAMEBUFFER, in.fbo);
    if (name == "Viewport") glViewport(0, 0, 1, 1);
    if (name == "Clear colour") glClearColor(0, 0, 0, 0);
    if (name == "GL error") glEnable(0xDEAD);
    if (name == "Rasterizer discard") glEnable(GL_RASTERIZER_DISCARD);
    if (name == "Stencil test") glEnable(GL_STENCIL_TEST);
    if (name == "Unpack alignment") glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (name == "Sampler") {
        if (!in.sampler) glGenSamplers(1, &in.sampler);
        glBindSampler(0, in.sampler);
    }
}

FFResult process(Instance& in, const ProcessOpenGLStruct* p) {
    const std::string fault = faultOf(in);
    if (fault == "Fail") {
        log("probe: failing this frame on request");
        return FF_FAIL;
    }
    if (fault == "Crash") crash();
    if (fault == "Hang")
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (fault == "Hang logging")
        for (;;) {
            log("probe: still working");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    if (fault == "Throw in frame") throw std::runtime_error("probe: thrown from a frame");
    if (fault == "Slow far values" && std::isfinite(in.values[kGain]) && in.values[kGain] > 100) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        volatile uint64_t spin = 0;
        while (std::chrono::steady_clock::now() < until) spin = spin + 1;
    }
    GLint hostFbo = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &hostFbo);
    if (GLuint(hostFbo) != p->HostFBO) return FF_FAIL;
    // The host's viewport is the size to draw at, announced or not.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (!std::equal(viewport, viewport + 4, in.viewport)) {
        if (fault == "Unannounced fail") {
            log("probe: failing a frame at a size never announced");
            return FF_FAIL;
        }
        if (fault != "Stale size") std::copy(viewport, viewport + 4, in.viewport);
    }
    if (in.values[kDraw] >= 0.5f) {
        const float t = float(in.time - std::floor(in.time));
        fill(in, t, in.bpm / 240.0f, in.phase, 1.0f, false);
    } else if (p->numInputTextures > 0 && p->inputTextures &&
               p->inputTextures[p->numInputTextures - 1]) {
        // Only the visible part of the allocation is the picture; a mixer shows its last (a
        // blend mixer its first when Gain_Level is above 1).
        uint32_t shown = p->numInputTextures - 1;
#ifdef PROBE_BLEND_MIXER
        if (in.values[kGain] > 1 && p->inputTextures[0]) shown = 0;
#endif
        const FFGLTextureStruct& tex = *p->inputTextures[shown];
        const bool whole = fault == "Full texture";
        const GLint right = in.viewport[0] + in.viewport[2] / (fault == "Unwritten" ? 2 : 1);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, in.readFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex.Handle,
                               0);
        glBlitFramebuffer(0, 0, GLint(whole ? tex.HardwareWidth : tex.Width),
                          GLint(whole ? tex.HardwareHeight : tex.Height), in.viewport[0],
                          in.viewport[1], right, in.viewport[1] + in.viewport[3],
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, p->HostFBO);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (fault == "NaN pixels") fill(in, nan, 0, 0, 1, true);
    if (fault == "Over alpha") fill(in, 1, 1, 1, 0.25f, true);
    if (fault == "Raw gain") {
        const float g = in.values[kGain] * 0.25f;
        fill(in, g, g, g, 0.5f, false);
    }
    if (fault == "Shared state") {
        const float g = sharedGain * 0.25f;
        fill(in, g, g, g, 0.5f, false);
    }
    if (fault == "Wall clock") {
        const double now =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        const float g = float(std::fmod(now * 0.37, 1.0));
        fill(in, g, g, g, 1, false);
    }
    if (fault == "Time step") {
        const float c = std::min(float(std::sqrt(in.time - in.lastTime)), 0.5f);
        fill(in, c, c, c, 1, false);
    }
    in.lastTime = in.time;
    if (fault == "Input write" && p->numInputTextures > 0 && p->inputTextures[0]) {
        uint8_t green[4 * 4 * 4] = {};
        for (size_t i = 1; i < sizeof green; i += 2) green[i] = 255; // opaque green
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, p->inputTextures[0]->Handle);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, green);
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    }
    if (fault == "Reset bindings") {
        glUseProgram(in.program);
        glBindVertexArray(in.vao);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, in.texture);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindVertexArray(0);
        glUseProgram(0);
    }
    misbehave(in, fault);
    if (fault == "Program at 1x1" && in.viewport[2] == 1 && in.viewport[3] == 1)
        glUseProgram(in.program);
    if (fault == "Framebuffer error at 1x1" && in.viewport[2] == 1 && in.viewport[3] == 1) {
        glBindFramebuffer(GL_FRAMEBUFFER, in.fbo); // no attachment: incomplete
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, p->HostFBO);
    }
    return FF_SUCCESS;
}

FFMixed ok() {
    return FFMixedFromUInt(FF_SUCCESS);
}
FFMixed fail() {
    return FFMixedFromUInt(FF_FAIL);
}

void copyString(const std::string& s, const GetStringStruct* q) {
    const size_t n = std::min<size_t>(s.size(), q->stringBuffer.maxToWrite);
    for (size_t i = 0; i < n; ++i) q->stringBuffer.address[i] = s[i];
}

} // namespace

#ifndef PROBE_NO_LOG
FF_EXPORT void FF_CALL SetLogCallback(FFLogFn callback) {
    hostLog = callback;
}
#endif

FF_EXPORT FFMixed FF_CALL plugMain(uint32_t code, FFMixed input, void* instanceID) {
    auto* in = static_cast<Instance*>(instanceID);
    const uint32_t index = input.UIntValue;
    switch (code) {
    case FF_INITIALISE_V2:
#ifdef PROBE_INIT_FAILS
        log("probe: refusing to initialise");
        return fail();
#else
        return ok();
#endif
    case FF_DEINITIALISE:
        return ok();
    case FF_GET_INFO:
        return FFMixedFromPointer(&info);
    case FF_GET_EXTENDED_INFO:
        return FFMixedFromPointer(&extended);
    case FF_GET_PLUGIN_CAPS:
        if (index == FF_CAP_SET_TIME) return FFMixedFromUInt(FF_TRUE);
        if (index == FF_CAP_MINIMUM_INPUT_FRAMES || index == FF_CAP_MAXIMUM_INPUT_FRAMES)
            return FFMixedFromUInt(kInputs);
        return FFMixedFromUInt(FF_FALSE);
    case FF_GET_NUM_PARAMETERS:
        return FFMixedFromUInt(kParamCount);
    case FF_GET_PARAMETER_NAME:
        if (index == kSteps && fixedFault("Sixteen_byte_name"))
            return FFMixedFromPointer(kSixteen.name);
        return index < kParamCount ? FFMixedFromPointer(kParams[index].name) : FFMixedFail();
    case FF_GET_PARAMETER_TYPE:
        if (index == kEnabled && eventFault()) return FFMixedFromUInt(FF_TYPE_EVENT);
        return index < kParamCount ? FFMixedFromUInt(kParams[index].type) : fail();
    case FF_GET_PARAMETER_DEFAULT:
        if (index == kLabel) return FFMixedFromPointer("probe");
        return index < kParamCount ? FFMixedFromFloat(kParams[index].def) : fail();
    case FF_GET_RANGE: {
        auto* r = static_cast<GetRangeStruct*>(input.PointerValue);
        if (!r && fixedFault("Null_crash")) crash();
        if (!r || r->parameterNumber >= kParamCount) return fail();
        r->range = {kParams[r->parameterNumber].min, kParams[r->parameterNumber].max};
        return ok();
    }
    case FF_GET_NUM_PARAMETER_ELEMENTS:
        if (index == kFault) return FFMixedFromUInt(kFaultCount);
        if (index == kDraw) return FFMixedFromUInt(2);
        return FFMixedFromUInt(0);
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
        auto* e = static_cast<GetParameterElementNameStruct*>(input.PointerValue);
        if (!e) return FFMixedFail();
        const uint32_t count = e->ParameterNumber == kFault  ? kFaultCount
                               : e->ParameterNumber == kDraw ? 2
                                                             : 0;
        if (e->ElementNumber >= count) return FFMixedFail();
        if (code == FF_GET_PARAMETER_ELEMENT_VALUE)
            return FFMixedFromFloat(float(e->ElementNumber));
        return FFMixedFromPointer(e->ParameterNumber == kFault ? kFaults[e->ElementNumber]
                                                               : kDraws[e->ElementNumber]);
    }
    case FF_GET_PARAM_DISPLAY_NAME: {
        auto* q = static_cast<GetStringStruct*>(input.PointerValue);
        if (!q && fixedFault("Null_crash")) crash();
        if (!q || q->parameterNumber >= kParamCount || !q->stringBuffer.address) return fail();
        if (fixedFault("Dynamic_display_names")) {
            if (!in) return fail();
            return ok(); // "": the instance names nothing yet
        }
        std::string display = kParams[q->parameterNumber].display;
        if (in && fixedFault("Instance_display_name")) {
            if (q->parameterNumber == kGain) display = "Gain";
            if (q->parameterNumber == kDraw) display.clear();
        }
        if (in && fixedFault("Display_name_overrun")) {
            display.resize(300, '*');
            std::copy(display.begin(), display.end(), q->stringBuffer.address);
            return ok();
        }
        copyString(display, q);
        return ok();
    }
    case FF_GET_THUMBNAIL: {
        auto* t = static_cast<GetThumbnailStruct*>(input.PointerValue);
        if (!t || !(fixedFault("Thumbnail") || fixedFault("Huge_thumbnail"))) return fail();
        if (fixedFault("Huge_thumbnail") || !t->rgbaPixelBuffer) {
            t->width = fixedFault("Huge_thumbnail") ? 100000 : 16;
            t->height = fixedFault("Huge_thumbnail") ? 100000 : 8;
            return ok();
        }
        // A gradient at the size the host asks for, up to the one offered.
        auto* px = static_cast<uint8_t*>(t->rgbaPixelBuffer);
        const uint32_t w = std::min<uint32_t>(t->width, 16), h = std::min<uint32_t>(t->height, 8);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* p = px + (size_t(y) * t->width + x) * 4;
                p[0] = uint8_t(x * 16);
                p[1] = uint8_t(y * 32);
                p[2] = 128;
                p[3] = 255;
            }
        return ok();
    }
    case FF_INSTANTIATE_GL: {
        const auto* vp = static_cast<const FFGLViewportStruct*>(input.PointerValue);
        if (!vp) return FFMixedFail();
#if defined(PROBE_INSTANCE_FAILS)
        log("probe: refusing to instantiate");
        return FFMixedFail();
#elif defined(PROBE_INSTANCE_NULL)
        return FFMixedFromPointer(nullptr);
#else
        auto* made = new Instance();
        for (uint32_t i = 0; i < kParamCount; ++i) made->values[i] = kParams[i].def;
        made->viewport[0] = GLint(vp->x);
        made->viewport[1] = GLint(vp->y);
        made->viewport[2] = GLint(vp->width);
        made->viewport[3] = GLint(vp->height);
        if (!createGL(*made)) {
            delete made;
            return FFMixedFail();
        }
        return FFMixedFromPointer(made);
#endif
    }
    default:
        break;
    }

    // Everything below names a live instance.
    if (!in) return FFMixedFail();
    switch (code) {
    case FF_DEINSTANTIATE_GL:
        if (faultOf(*in) == "Leak") in->texture = 0;
        releaseGL(*in);
        delete in;
        return ok();
    case FF_SET_PARAMETER: {
        const auto* s = static_cast<const SetParameterStruct*>(input.PointerValue);
        if (!s && fixedFault("Null_crash")) crash();
        if (!s || s->ParameterNumber >= kParamCount) return fail();
        if (s->ParameterNumber == kDraw && fixedFault("Throw_on_option")) {
            const float v = FFMixedToFloat(s->NewParameterValue);
            if (!(v >= 0 && v <= 1)) throw std::bad_alloc();
        }
        if (s->ParameterNumber == kLabel) {
            const char* text = static_cast<const char*>(s->NewParameterValue.PointerValue);
            in->label = text ? text : "";
        } else {
            const float was = in->values[s->ParameterNumber];
            in->values[s->ParameterNumber] = FFMixedToFloat(s->NewParameterValue);
            if (s->ParameterNumber == kEnabled && eventFault() && was < 0.5f &&
                in->values[kEnabled] >= 0.5f)
                pressEvent(*in);
            // Even a shared value is kept in range; sharing is the fault, not the value.
            if (s->ParameterNumber == kGain && std::isfinite(in->values[kGain]))
                sharedGain = std::min(std::max(in->values[kGain], 0.0f), 2.0f);
        }
        return ok();
    }
    case FF_GET_PARAMETER:
        return index < kParamCount ? FFMixedFromFloat(in->values[index]) : fail();
    case FF_GET_PARAMETER_DISPLAY:
        if (index >= kParamCount) return FFMixedFail();
        in->display = index == kLabel ? in->label : std::to_string(in->values[index]);
        return FFMixedFromPointer(in->display.c_str());
    case FF_SET_TIME:
        if (!input.PointerValue) return fail();
        in->time = *static_cast<const double*>(input.PointerValue);
        return ok();
    case FF_SET_BEATINFO: {
        const auto* b = static_cast<const SetBeatinfoStruct*>(input.PointerValue);
        if (!b) return fail();
        in->bpm = b->bpm;
        in->phase = b->barPhase;
        return ok();
    }
    case FF_RESIZE: {
        const auto* vp = static_cast<const FFGLViewportStruct*>(input.PointerValue);
        if (!vp) return fail();
        if (faultOf(*in) == "Stale size") return ok();
        if (faultOf(*in) == "Resize leak") {
            GLuint forgotten = 0;
            glGenTextures(1, &forgotten);
            glBindTexture(GL_TEXTURE_2D, forgotten);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        in->viewport[0] = GLint(vp->x);
        in->viewport[1] = GLint(vp->y);
        in->viewport[2] = GLint(vp->width);
        in->viewport[3] = GLint(vp->height);
        return ok();
    }
    case FF_SET_HOSTINFO:
        return input.PointerValue ? ok() : fail();
    case FF_GET_PARAMETER_EVENTS:
        return parameterEvents(*in, static_cast<EventsQuery*>(input.PointerValue));
    case FF_PROCESS_OPENGL: {
        const auto* p = static_cast<const ProcessOpenGLStruct*>(input.PointerValue);
        if (!p && fixedFault("Bound_after_null")) glBindTexture(GL_TEXTURE_2D, in->texture);
        return p ? FFMixedFromUInt(process(*in, p)) : fail();
    }
    default:
        return FFMixedFail();
    }
}
