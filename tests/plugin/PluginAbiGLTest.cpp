// The plugin as a host sees it: loaded by path, every call through plugMain, in a real
// host's order, with the GL state contract checked after each call.
#include "ffgl/FFGL.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The plugin beside the test executable (Windows runs), else where the build put it.
std::string pluginPath() {
    // FX_TEST_PLUGIN, when set, wins over the build's location, so a run can point at any built
    // plugin file; on Windows FX_PLUGIN_PATH is used as it stands, elsewhere it is joined to
    // FX_PLUGIN_DIR with a slash.
    if (const char* env = std::getenv("FX_TEST_PLUGIN")) return env;
#ifdef _WIN32
    return FX_PLUGIN_PATH;
#else
    return std::string(FX_PLUGIN_DIR) + "/" + FX_PLUGIN_PATH;
#endif
}

FFPlugMainFn loadPlugMain() {
    // The library is opened and plugMain looked up once per process, on the first call, and the
    // handle is never closed, so every later test talks to the same loaded plugin; a failed open
    // or lookup caches nullptr, and every later SetUp then stops at its ASSERT.
    static FFPlugMainFn fn = [] {
#ifdef _WIN32
        HMODULE lib = LoadLibraryA(pluginPath().c_str());
        return lib ? reinterpret_cast<FFPlugMainFn>(GetProcAddress(lib, "plugMain")) : nullptr;
#else
        void* lib = dlopen(pluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        return lib ? reinterpret_cast<FFPlugMainFn>(dlsym(lib, "plugMain")) : nullptr;
#endif
    }();
    return fn;
}

// Shorthands for packing call arguments into FFMixed and for spotting FF_FAIL in a result.
FFMixed ptr(const void* p) {
    return FFMixedFromPointer(p);
}
FFMixed u(uint32_t v) {
    return FFMixedFromUInt(v);
}
// Only UIntValue is compared, so this also works on results that carry a pointer, such as the one
// FF_INSTANTIATE_GL returns.
bool failed(FFMixed m) {
    return m.UIntValue == FF_FAIL;
}

class PluginAbi : public fxtest::GLTest {
protected:
    // Every test begins with FF_INITIALISE_V2 on the fresh GL context; the ASSERTs end the test
    // before any call can go through a null pm or an uninitialised plugin.
    void SetUp() override {
        fxtest::GLTest::SetUp();
        pm = loadPlugMain();
        ASSERT_NE(pm, nullptr) << "cannot load " << pluginPath();
        ASSERT_EQ(pm(FF_INITIALISE_V2, u(0), nullptr).UIntValue, FF_SUCCESS);
    }
    // With the defaults the call names no instance, so it addresses the plugin's prototype;
    // instance calls must pass the pointer explicitly.
    FFMixed call(uint32_t code, FFMixed in = u(0), void* inst = nullptr) {
        return pm(code, in, inst);
    }
    std::string name(uint32_t i) {
        // The returned pointer is read as a terminated string and copied into a std::string at
        // once.
        return static_cast<const char*>(call(FF_GET_PARAMETER_NAME, u(i)).PointerValue);
    }
    std::string displayName(uint32_t i) {
        // The plugin is given 63 as the room in a zeroed 64-byte buffer, so the last byte stays
        // zero and buf reads as a terminated string whenever the plugin writes within the room it
        // was given.
        char buf[64] = {};
        GetStringStruct s{i, {buf, 63}};
        EXPECT_EQ(call(FF_GET_PARAM_DISPLAY_NAME, ptr(&s)).UIntValue, FF_SUCCESS);
        return buf;
    }
    std::string group(uint32_t i) {
        // Same scheme as displayName, asking for the parameter's group instead.
        char buf[64] = {};
        GetStringStruct s{i, {buf, 63}};
        EXPECT_EQ(call(FF_GET_PARAM_GROUP, ptr(&s)).UIntValue, FF_SUCCESS);
        return buf;
    }
    FFPlugMainFn pm = nullptr;
};

TEST_F(PluginAbi, RegistersNameIdVersionsAndCapabilities) {
    auto* info = static_cast<const PluginInfoStruct*>(call(FF_GET_INFO).PointerValue);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->PluginName, 16),
              "Orv PixelUnravel"); // fills the field, no terminator
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "K7Q2");
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    EXPECT_EQ(info->PluginType, FF_EFFECT);

    auto* ext =
        static_cast<const PluginExtendedInfoStruct*>(call(FF_GET_EXTENDED_INFO).PointerValue);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->PluginMajorVersion, 1u);
    EXPECT_EQ(ext->PluginMinorVersion, 0u);
    EXPECT_STREQ(ext->Description, "");
    EXPECT_STREQ(ext->About, "");
    EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);

    // Each capability paired with the answer the plugin must give; codes 0 and 99, which are none
    // of the capabilities named above, must be answered 0.
    const struct {
        uint32_t cap, answer;
    } caps[] = {{FF_CAP_SET_TIME, 1},
                {FF_CAP_MINIMUM_INPUT_FRAMES, 1},
                {FF_CAP_MAXIMUM_INPUT_FRAMES, 1},
                {FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, 0},
                {0, 0},
                {99, 0}};
    for (const auto& c : caps)
        EXPECT_EQ(call(FF_GET_PLUGIN_CAPS, u(c.cap)).UIntValue, c.answer) << c.cap;
}

// One row per parameter; options is empty for standard parameters, and for option parameters holds
// one name per element, element e having the value e.
struct ParamRow {
    const char* name;
    const char* display;
    const char* group;
    uint32_t type;
    float min, max, def;
    std::vector<std::string> options;
};

// Row i must be the plugin's parameter i: later tests address parameters by bare index (7 Mix, 16
// Material, 19 Scope, 22 Render_Scale), and 23, one past the last of these 23 rows, serves as the
// invalid index.
const std::vector<ParamRow> kTable = {
    {"Dissolve", "Dissolve", "Look", FF_TYPE_STANDARD, 0, 1, 0.74f, {}},
    {"Speed", "Speed", "Look", FF_TYPE_STANDARD, 0, 2, 0.3f, {}},
    {"Dots", "Dots", "Look", FF_TYPE_STANDARD, 0, 1, 0.8f, {}},
    {"Numbers", "Numbers", "Look", FF_TYPE_STANDARD, 0, 1, 0.5f, {}},
    {"Lines", "Lines", "Look", FF_TYPE_STANDARD, 0, 1, 0.5f, {}},
    {"Tint", "Tint", "Look", FF_TYPE_STANDARD, 0, 1, 0.5f, {}},
    {"Volume_3D", "Volume 3D", "Look", FF_TYPE_STANDARD, 0, 1, 0, {}},
    {"Mix", "Mix", "Look", FF_TYPE_STANDARD, 0, 1, 1, {}},
    {"Motion_Mode", "Motion Mode", "Motion", FF_TYPE_OPTION, 0, 1, 0, {"No Motion", "Motion"}},
    {"Motion", "Motion", "Motion", FF_TYPE_STANDARD, 0, 1, 1, {}},
    {"Motion_Sens", "Motion Sens", "Motion", FF_TYPE_STANDARD, 0, 1, 0.6f, {}},
    {"Motion_Decay", "Motion Decay", "Motion", FF_TYPE_STANDARD, 0, 0.99f, 0.92f, {}},
    {"Studio_3D", "Studio 3D", "Studio", FF_TYPE_STANDARD, 0, 1, 0, {}},
    {"Debris", "Debris", "Debris", FF_TYPE_STANDARD, 0, 1, 0.35f, {}},
    {"Collide", "Collide", "Debris", FF_TYPE_STANDARD, 0, 1, 1, {}},
    {"Ground", "Ground", "Debris", FF_TYPE_STANDARD, 0, 1, 1, {}},
    {"Material",
     "Material",
     "Debris",
     FF_TYPE_OPTION,
     0,
     11,
     0,
     {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light",
      "Sparks", "Sand Dust", "Digital"}},
    {"Edge_Smooth", "Edge Smooth", "Body", FF_TYPE_STANDARD, 0, 1, 0.8f, {}},
    {"Inertia", "Inertia", "Body", FF_TYPE_STANDARD, 0, 2, 1, {}},
    {"Scope", "Scope", "Subject", FF_TYPE_OPTION, 0, 1, 0, {"Full Frame", "Person"}},
    {"Mask_Source",
     "Mask Source",
     "Subject",
     FF_TYPE_OPTION,
     0,
     1,
     0,
     {"Alpha (OrvAlpha)", "Luma Key"}},
    {"Luma_Key", "Luma Key", "Subject", FF_TYPE_STANDARD, 0, 1, 0.12f, {}},
    {"Render_Scale",
     "Render Scale",
     "Output",
     FF_TYPE_OPTION,
     0,
     3,
     0,
     {"Auto", "Full", "75%", "50%"}},
};

TEST_F(PluginAbi, ListsTheWholeParameterTable) {
    // ASSERT rather than EXPECT, so the loop never queries indices the plugin does not report.
    ASSERT_EQ(call(FF_GET_NUM_PARAMETERS).UIntValue, kTable.size());
    for (uint32_t i = 0; i < kTable.size(); ++i) {
        const ParamRow& row = kTable[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(name(i), row.name);
        EXPECT_EQ(displayName(i), row.display);
        EXPECT_EQ(group(i), row.group);
        EXPECT_EQ(call(FF_GET_PARAMETER_TYPE, u(i)).UIntValue, row.type);
        EXPECT_FLOAT_EQ(FFMixedToFloat(call(FF_GET_PARAMETER_DEFAULT, u(i))), row.def);
        // Both bounds start at -5, which no row uses, so a call that reports success without
        // writing the range fails the comparisons below.
        GetRangeStruct range{i, {-5, -5}};
        EXPECT_EQ(call(FF_GET_RANGE, ptr(&range)).UIntValue, FF_SUCCESS);
        EXPECT_FLOAT_EQ(range.range.min, row.min);
        EXPECT_FLOAT_EQ(range.range.max, row.max);
        // Standard parameters must report zero elements; option parameters one per name, e.g. 12
        // for Material, whose range 0..11 spans exactly those element values.
        EXPECT_EQ(call(FF_GET_NUM_PARAMETER_ELEMENTS, u(i)).UIntValue, row.options.size());
        for (uint32_t e = 0; e < row.options.size(); ++e) {
            GetParameterElementNameStruct el{i, e};
            EXPECT_STREQ(static_cast<const char*>(
                             call(FF_GET_PARAMETER_ELEMENT_NAME, ptr(&el)).PointerValue),
                         row.options[e].c_str());
            EXPECT_FLOAT_EQ(FFMixedToFloat(call(FF_GET_PARAMETER_ELEMENT_VALUE, ptr(&el))),
                            float(e));
        }
        // The prototype answers for the defaults: no reveal, no material, the full frame.
        const std::set<std::string> hiddenAtDefaults = {"Motion",   "Motion_Sens", "Motion_Decay",
                                                        "Material", "Debris",      "Collide",
                                                        "Ground",   "Mask_Source", "Luma_Key"};
        // Asked with no instance, so these are the prototype's answers for default settings.
        EXPECT_EQ(call(FF_GET_PARAMETER_VISIBILITY, u(i)).UIntValue,
                  hiddenAtDefaults.count(row.name) ? 0u : 1u);
        EXPECT_EQ(call(FF_GET_PARAMETER_USAGE, u(i)).UIntValue, 0u);
    }
}

// The host side: an RGBA8 framebuffer and an input texture, as a real host has them.
struct Host {
    // fbo and target are the host's own framebuffer and its colour texture; input stays 0 until
    // the first Upload creates it.
    GLuint fbo = 0, target = 0, input = 0;
    int w, h;
    Host(int width, int height) : w(width), h(height) {
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        // Storage only, no data: the target's contents are undefined until something draws into it
        // or clears it.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        // The constructor leaves the host framebuffer bound and the viewport at its size, the
        // state the plugin is called in; only the texture binding is returned to 0.
        glViewport(0, 0, w, h);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~Host() {
        // Unbinds first, so the default framebuffer is current once the host's framebuffer is
        // gone.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &target);
        if (input) glDeleteTextures(1, &input);
    }
    void Upload(const std::vector<unsigned char>& rgba, int iw, int ih) {
        // The texture name is created on the first upload and reused; later uploads replace its
        // storage and size.
        if (!input) glGenTextures(1, &input);
        glBindTexture(GL_TEXTURE_2D, input);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, iw, ih, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // Linear filters are required here: GL's default minification filter uses mipmaps, and
        // with only level 0 uploaded the texture would be incomplete and sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    std::vector<unsigned char> Read() const {
        std::vector<unsigned char> px(size_t(w) * h * 4);
        // Reads whichever framebuffer is bound for reading, so it relies on the host framebuffer
        // still being bound; rows come bottom-up, the same order Upload takes them, so input and
        // output compare byte for byte.
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // An empty string means the state contract held; every test compares against "".
    std::string Violations() const { return fxtest::StateContractViolations(fbo, w, h); }
};

// A host's GL set-up around one instance.
class PluginInstance : public PluginAbi {
protected:
    // The host's framebuffer exists and is bound before the instance is made, and the viewport
    // handed over matches its size.
    void SetUp() override {
        PluginAbi::SetUp();
        host = std::make_unique<Host>(W, H);
        FFGLViewportStruct vp{0, 0, W, H};
        instance = call(FF_INSTANTIATE_GL, ptr(&vp)).PointerValue;
        // Both checks are needed: FF_FAIL packed as a pointer is not null, and a null pointer is
        // not FF_FAIL.
        ASSERT_FALSE(failed(FFMixedFromPointer(instance)));
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(host->Violations(), "");
    }
    // Deinstantiation runs while the host's GL objects still exist, and the state contract is
    // checked after it; when SetUp stopped early, instance is still null and only the host is
    // checked.
    void TearDown() override {
        if (instance) {
            EXPECT_EQ(call(FF_DEINSTANTIATE_GL, u(0), instance).UIntValue, FF_SUCCESS);
        }
        if (host) {
            EXPECT_EQ(host->Violations(), "");
        }
        host.reset();
    }
    // True only when the plugin answers FF_SUCCESS; the value travels as a float packed in
    // FFMixed.
    bool set(uint32_t index, float value) {
        SetParameterStruct s{index, FFMixedFromFloat(value)};
        return call(FF_SET_PARAMETER, ptr(&s), instance).UIntValue == FF_SUCCESS;
    }
    float get(uint32_t index) { return FFMixedToFloat(call(FF_GET_PARAMETER, u(index), instance)); }
    std::string display(uint32_t index) {
        // A null answer becomes an empty string, so a refused display query fails the comparison
        // instead of crashing.
        auto p = call(FF_GET_PARAMETER_DISPLAY, u(index), instance).PointerValue;
        return p ? static_cast<const char*>(p) : "";
    }

    // 96 x 54 is a 16:9 frame.
    static constexpr uint32_t W = 96, H = 54;
    std::unique_ptr<Host> host;
    void* instance = nullptr;
};

TEST_F(PluginInstance, StoresValuesAsTheHostSendsThemAndRefusesBadOnes) {
    // Parameter 16 is Material, and 11 its last element.
    EXPECT_TRUE(set(16, 11.0f));
    EXPECT_FLOAT_EQ(get(16), 11.0f);
    EXPECT_EQ(display(16), "Digital");
    EXPECT_TRUE(set(16, 12.0f)); // no option 12: stored as "None"
    EXPECT_FLOAT_EQ(get(16), 0.0f);
    EXPECT_TRUE(set(1, 5.0f)); // out of range, kept as sent
    EXPECT_FLOAT_EQ(get(1), 5.0f);
    EXPECT_FALSE(set(1, std::nanf(""))); // never reaches a shader
    EXPECT_FALSE(set(1, INFINITY));
    EXPECT_FLOAT_EQ(get(1), 5.0f);
    // 23 is one past the last parameter index.
    EXPECT_FALSE(set(23, 0.5f));
    EXPECT_TRUE(failed(call(FF_GET_PARAMETER, u(23), instance)));
    EXPECT_TRUE(failed(call(FF_SET_PARAMETER, ptr(nullptr), instance)));
    EXPECT_EQ(host->Violations(), "");
}

TEST_F(PluginInstance, RefusesNullPointersBadIndicesUnknownCodesAndMissingInstances) {
    // A stack address the plugin never handed out; every call naming it must fail just as calls
    // naming no instance do.
    int notAnInstance = 0;
    const struct {
        uint32_t code;
        FFMixed input;
        void* inst;
    } calls[] = {
        {FF_GET_PARAMETER_NAME, u(23), nullptr},
        {FF_GET_PARAMETER_DEFAULT, u(99), nullptr},
        {FF_GET_PARAMETER_TYPE, u(23), nullptr},
        {FF_GET_NUM_PARAMETER_ELEMENTS, u(1000), nullptr},
        {FF_GET_PARAMETER_ELEMENT_NAME, ptr(nullptr), nullptr},
        {FF_GET_RANGE, ptr(nullptr), nullptr},
        {FF_GET_PARAM_DISPLAY_NAME, ptr(nullptr), nullptr},
        {FF_INSTANTIATE_GL, ptr(nullptr), nullptr},
        {FF_PROCESS_OPENGL, ptr(nullptr), instance},
        {FF_SET_TIME, ptr(nullptr), instance},
        {FF_RESIZE, ptr(nullptr), instance},
        {FF_SET_BEATINFO, ptr(nullptr), instance},
        {FF_SET_HOSTINFO, ptr(nullptr), instance},
        {FF_GET_PARAMETER_DISPLAY, u(23), instance},
        {FF_GET_INPUT_STATUS, u(1), instance},
        {FF_GET_PARAMETER, u(0), nullptr},
        {FF_GET_PARAMETER, u(0), &notAnInstance},
        {FF_PROCESS_OPENGL, ptr(nullptr), &notAnInstance},
        {FF_DEINSTANTIATE_GL, u(0), nullptr},
        {FF_SET_TIME, u(0), &notAnInstance},
        {1, u(0), nullptr},
        {3, u(0), instance},
        {11, u(0), nullptr},
        {12, u(0), instance},
        {14, u(0), nullptr},
        {FF_GET_THUMBNAIL, ptr(nullptr), nullptr},
        {FF_GET_PARAMETER_VISIBILITY, u(23), nullptr},
        {FF_GET_PARAMETER_VISIBILITY, u(23), instance},
        {FF_GET_PARAMETER_EVENTS, ptr(nullptr), instance},
        {FF_GET_PARAMETER_EVENTS, ptr(nullptr), nullptr},
        {FF_GET_PARAMETER_EVENTS, ptr(nullptr), &notAnInstance},
        {FF_ENABLE_PLUGIN_CAP, u(FF_CAP_SET_TIME), instance},
        {200, u(0), instance},
    };
    // Every entry must return FF_FAIL, whether it names the prototype, the live instance or the
    // stray address.
    for (const auto& c : calls) {
        const FFMixed r = call(c.code, c.input, c.inst);
        EXPECT_EQ(r.UIntValue, FF_FAIL) << "code " << c.code;
    }
    // Nothing changed: the instance still renders.
    EXPECT_FLOAT_EQ(get(0), 0.74f);
    EXPECT_EQ(host->Violations(), "");
}

TEST_F(PluginInstance, MixZeroReturnsTheInputFrameAfterFrameWithTheStateContractHeld) {
    std::vector<unsigned char> px(size_t(W) * H * 4);
    for (uint32_t i = 0; i < W * H; ++i) {
        // Each channel is taken modulo alpha + 1, so it never exceeds alpha: pixel 4 has alpha 160
        // and red 28, pixel 30 alpha 255, red 210 and green 134.
        const unsigned char a = (unsigned char)(i % 3 == 0 ? 255 : 160);
        px[i * 4 + 0] = (unsigned char)((i * 7) % (a + 1));
        px[i * 4 + 1] = (unsigned char)((i * 13) % (a + 1));
        px[i * 4 + 2] = (unsigned char)((i * 3) % (a + 1));
        px[i * 4 + 3] = a;
    }
    host->Upload(px, W, H);
    ASSERT_TRUE(set(7, 0.0f)); // Mix
    // Hardware size equals the frame size, so the texture has no padding around the picture.
    FFGLTextureStruct tex{W, H, W, H, host->input};
    FFGLTextureStruct* list[] = {&tex};
    ProcessOpenGLStruct frame{1, list, host->fbo};
    for (int f = 0; f < 3; ++f) {
        // Time advances by 1/30 s a frame and the beat info changes with it, so each frame differs
        // as it would for a live host; the answers to both calls are not checked.
        double t = f / 30.0;
        call(FF_SET_TIME, ptr(&t), instance);
        SetBeatinfoStruct beat{120.0f, float(f) / 4};
        call(FF_SET_BEATINFO, ptr(&beat), instance);
        ASSERT_EQ(call(FF_PROCESS_OPENGL, ptr(&frame), instance).UIntValue, FF_SUCCESS);
        EXPECT_EQ(host->Violations(), "") << "frame " << f;
        const auto out = host->Read();
        int worst = 0;
        // One step of an 8-bit channel is the tolerance for Mix 0 to count as returning the input.
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::abs(int(out[i]) - int(px[i])));
        EXPECT_LE(worst, 1) << "frame " << f;
    }
}

TEST_F(PluginInstance, AFrameWithoutInputFailsAndLeavesTheFramebufferAlone) {
    // A known colour, so that any write by the refused calls would show in the read-back; the
    // clear colour is then set back to zero.
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    const auto before = host->Read();
    FFGLTextureStruct* none[] = {nullptr};
    // Zero inputs, and one input slot holding null: both must be refused.
    ProcessOpenGLStruct frames[] = {{0, nullptr, host->fbo}, {1, none, host->fbo}};
    for (auto& f : frames) EXPECT_EQ(call(FF_PROCESS_OPENGL, ptr(&f), instance).UIntValue, FF_FAIL);
    // A texture handle the host never created: the call must fail rather than draw.
    FFGLTextureStruct bogus{W, H, W, H, 987654};
    FFGLTextureStruct* list[] = {&bogus};
    ProcessOpenGLStruct missing{1, list, host->fbo};
    EXPECT_EQ(call(FF_PROCESS_OPENGL, ptr(&missing), instance).UIntValue, FF_FAIL);
    // The framebuffer bytes are unchanged after all three refused frames.
    EXPECT_EQ(host->Read(), before);
    EXPECT_EQ(host->Violations(), "");
}

// Live GL names of each kind among the first few thousand.
std::vector<int> liveNames() {
    std::vector<int> counts(5, 0);
    for (GLuint n = 1; n < 4000; ++n) {
        // glIs* returns 1 for a live name, so each sum counts the live names of its kind among
        // 1..3999: textures, framebuffers, programs, buffers and vertex arrays in that order.
        counts[0] += glIsTexture(n);
        counts[1] += glIsFramebuffer(n);
        counts[2] += glIsProgram(n);
        counts[3] += glIsBuffer(n);
        counts[4] += glIsVertexArray(n);
    }
    return counts;
}

TEST_F(PluginAbi, InstantiateAndDeinstantiateCyclesLeakNoGLObject) {
    // This test sets up its own host at 64 x 36 and creates its instances itself, so it can create
    // and destroy several.
    Host host(64, 36);
    std::vector<unsigned char> px(64 * 36 * 4, 200);
    host.Upload(px, 64, 36);
    FFGLTextureStruct tex{64, 36, 64, 36, host.input};
    FFGLTextureStruct* list[] = {&tex};
    ProcessOpenGLStruct frame{1, list, host.fbo};
    // As a live host: the programs come over the first frames and stay with the context.
#ifdef _WIN32
    _putenv_s("FX_WAIT_FOR_BUILDS", "0");
#else
    setenv("FX_WAIT_FOR_BUILDS", "0", 1);
#endif
    auto cycle = [&](int frames) {
        FFGLViewportStruct vp{0, 0, 64, 36};
        void* inst = call(FF_INSTANTIATE_GL, ptr(&vp)).PointerValue;
        ASSERT_FALSE(failed(FFMixedFromPointer(inst)));
        SetParameterStruct scale{22, FFMixedFromFloat(3.0f)}; // "50%": scaled target and blit
        call(FF_SET_PARAMETER, ptr(&scale), inst);
        // The answers to the frames are not checked; only the GL objects left behind matter here.
        for (int f = 0; f < frames; ++f) call(FF_PROCESS_OPENGL, ptr(&frame), inst);
        call(FF_DEINSTANTIATE_GL, u(0), inst);
    };
    // Warms whatever the driver keeps for itself, and builds every program of the look,
    // which the context keeps for its life.
    cycle(60);
    // The baseline is taken after the long first cycle, so whatever it built and keeps for the
    // context's life is already counted.
    const auto before = liveNames();
    for (int i = 0; i < 3; ++i) cycle(2);
    // Three short create, draw and destroy cycles must leave every count exactly at the baseline.
    EXPECT_EQ(liveNames(), before);
    EXPECT_EQ(host.Violations(), "");
}

// Visibility per instance: each instance answers for its own settings, the prototype (no
// instance named) for the defaults.
TEST_F(PluginInstance, EachInstanceReportsTheControlsItsOwnSettingsShow) {
    constexpr uint32_t kMotionMode = 8, kMotion = 9, kDebris = 13, kMaterial = 16;
    auto visible = [&](uint32_t i, void* inst) {
        return call(FF_GET_PARAMETER_VISIBILITY, u(i), inst).UIntValue;
    };
    // At defaults the instance hides Debris, as the prototype does.
    EXPECT_EQ(visible(kDebris, instance), 0u);
    ASSERT_TRUE(set(19, 1.0f));        // Scope: Person
    ASSERT_TRUE(set(kMaterial, 3.0f)); // Solid
    ASSERT_TRUE(set(kMotionMode, 1.0f));
    EXPECT_EQ(visible(kDebris, instance), 1u);
    EXPECT_EQ(visible(kMotion, instance), 1u);
    // The prototype still answers for the defaults after the instance's settings changed.
    EXPECT_EQ(visible(kDebris, nullptr), 0u); // the prototype keeps the defaults
    EXPECT_EQ(visible(kMotion, nullptr), 0u);

    FFGLViewportStruct vp{0, 0, W, H};
    // A second instance starts from the defaults, untouched by the first instance's settings.
    void* other = call(FF_INSTANTIATE_GL, ptr(&vp)).PointerValue;
    ASSERT_FALSE(failed(FFMixedFromPointer(other)));
    EXPECT_EQ(visible(kDebris, other), 0u);
    EXPECT_EQ(call(FF_DEINSTANTIATE_GL, u(0), other).UIntValue, FF_SUCCESS);
    EXPECT_EQ(host->Violations(), "");
}

TEST_F(PluginInstance, ParameterEventsAreCountedReadOnceAndCleared) {
    constexpr uint32_t kMix = 7, kMotionSens = 10, kMotionDecay = 11, kDebris = 13, kCollide = 14,
                       kGround = 15, kMaterial = 16, kScope = 19, kMaskSource = 20;
    auto pending = [&] {
        // A null event array asks only for the count, which comes back in numEvents; the 123
        // passed in is replaced by the answer.
        GetParamEventsStruct q{123, nullptr};
        EXPECT_EQ(call(FF_GET_PARAMETER_EVENTS, ptr(&q), instance).UIntValue, FF_SUCCESS);
        return q.numEvents;
    };
    auto read = [&](uint32_t room) {
        // One slot more than the room given, every slot holding the value 999, so a write past the
        // room shows in events[room].
        std::vector<ParamEventStruct> events(room + 1, ParamEventStruct{999, 999});
        GetParamEventsStruct q{room, events.data()};
        EXPECT_EQ(call(FF_GET_PARAMETER_EVENTS, ptr(&q), instance).UIntValue, FF_SUCCESS);
        EXPECT_LE(q.numEvents, room);
        EXPECT_EQ(events[room].ParameterNumber, 999u) << "wrote past the room given";
        events.resize(q.numEvents);
        return events;
    };
    EXPECT_EQ(pending(), 0u);     // a fresh instance: the host reads the panel as it instantiates
    ASSERT_TRUE(set(kMix, 0.5f)); // shows and hides nothing
    EXPECT_EQ(pending(), 0u);

    // The keyed person shows Material and Mask Source; a material then starts debris, which
    // shows Debris, Collide and Ground, and Motion Sens and Motion Decay (the motion field
    // decides where pieces are born): seven parameters, counted without consuming.
    ASSERT_TRUE(set(kScope, 1.0f));
    // Person scope shows two parameters, Material and Mask Source.
    EXPECT_EQ(pending(), 2u);
    ASSERT_TRUE(set(kMaterial, 3.0f));
    EXPECT_EQ(pending(), 7u);
    // Counting twice gives the same answer: counting consumes nothing.
    EXPECT_EQ(pending(), 7u);
    // Room for two: the first two in index order; the rest stay pending.
    auto first = read(2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].ParameterNumber, kMotionSens);
    EXPECT_EQ(first[1].ParameterNumber, kMotionDecay);
    // Every event carries only the visibility flag.
    for (const auto& e : first) EXPECT_EQ(e.eventFlags, uint64_t(FF_EVENT_FLAG_VISIBILITY));
    EXPECT_EQ(pending(), 5u);
    auto rest = read(8);
    ASSERT_EQ(rest.size(), 5u);
    const uint32_t expected[] = {kDebris, kCollide, kGround, kMaterial, kMaskSource};
    for (size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(rest[i].ParameterNumber, expected[i]);
    EXPECT_EQ(pending(), 0u);
    // Once drained, a read with room returns no events.
    EXPECT_TRUE(read(8).empty());

    // Hidden and shown again before the host asks: still one entry for each parameter.
    ASSERT_TRUE(set(kDebris, 0.0f)); // hides Collide, Ground and the motion field's two
    ASSERT_TRUE(set(kDebris, 0.5f)); // shows them again
    const auto again = read(8);
    ASSERT_EQ(again.size(), 4u);
    const uint32_t shownAgain[] = {kMotionSens, kMotionDecay, kCollide, kGround};
    for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].ParameterNumber, shownAgain[i]);
    // After the hide and show, Collide ends visible on the instance.
    EXPECT_EQ(call(FF_GET_PARAMETER_VISIBILITY, u(kCollide), instance).UIntValue, 1u);
    EXPECT_EQ(host->Violations(), "");
}

TEST_F(PluginAbi, OffersAThumbnailOfTheEffectAtItsOwnSizeOrTheHosts) {
    // Zero width and height with no buffer ask for the plugin's own size, 160 x 90, and the buffer
    // pointer must come back null.
    GetThumbnailStruct size{0, 0, nullptr};
    ASSERT_EQ(call(FF_GET_THUMBNAIL, ptr(&size)).UIntValue, FF_SUCCESS);
    EXPECT_EQ(size.width, 160u);
    EXPECT_EQ(size.height, 90u);
    EXPECT_EQ(size.rgbaPixelBuffer, nullptr);
    // Rendered once at the plugin's own size and once at a square 64 x 64 the host chooses.
    for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{size.width, size.height}, {64, 64}}) {
        // 64 guard bytes of 0xA5 follow the w x h x 4 the plugin may fill; any byte changed there
        // is a write past the buffer.
        std::vector<uint8_t> px(size_t(w) * h * 4 + 64, 0xA5);
        GetThumbnailStruct fill{w, h, px.data()};
        ASSERT_EQ(call(FF_GET_THUMBNAIL, ptr(&fill)).UIntValue, FF_SUCCESS) << w << "x" << h;
        for (size_t i = size_t(w) * h * 4; i < px.size(); ++i) ASSERT_EQ(px[i], 0xA5) << i;
        // Opaque and not one flat colour: the effect over its subject.
        std::set<uint32_t> colours;
        int bright = 0;
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            EXPECT_EQ(px[i * 4 + 3], 255) << i;
            // Packs r, g, b into 24 bits, so the set counts distinct colours, of which there must
            // be over 200.
            colours.insert(uint32_t(px[i * 4]) << 16 | uint32_t(px[i * 4 + 1]) << 8 |
                           px[i * 4 + 2]);
            // A pixel counts as bright when its channels sum above 240; more than a fiftieth of
            // the pixels must be, e.g. over 288 of 14400 at 160 x 90.
            bright += px[i * 4] + px[i * 4 + 1] + px[i * 4 + 2] > 240;
        }
        EXPECT_GT(colours.size(), 200u);
        EXPECT_GT(bright, int(w * h / 50));
    }
    uint8_t room[16] = {};
    // Zero width with a buffer given must be refused.
    GetThumbnailStruct empty{0, 90, room};
    EXPECT_EQ(call(FF_GET_THUMBNAIL, ptr(&empty)).UIntValue, FF_FAIL);
}

} // namespace
