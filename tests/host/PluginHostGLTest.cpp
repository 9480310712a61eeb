// The host against Host Probe: reading the registration and parameter table, moving
// pictures, time, beat and parameters across, and the strict mode naming every broken rule.
#include "host/PluginHost.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using host::Checks;
using host::PluginHost;

// Shared opener for the probe builds. A failed Open records its error and returns null, so callers
// ASSERT_TRUE before use.
std::unique_ptr<PluginHost> open(const char* path, host::HostOptions options = {}) {
    auto opened = PluginHost::Open(hosttest::BuildPath(path), std::move(options));
    EXPECT_TRUE(opened.ok()) << opened.error();
    return opened ? std::move(*opened) : nullptr;
}

// Fills every pixel with the same four bytes. No alpha mode is given to Blank; the straight-input
// test sets the mode itself afterwards.
host::Image solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    host::Image img = host::Image::Blank(w, h);
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        img.rgba[i] = r;
        img.rgba[i + 1] = g;
        img.rgba[i + 2] = b;
        img.rgba[i + 3] = a;
    }
    return img;
}

TEST(PluginHost, ReadsTheRegistrationAndTheParameterTable) {
    auto host = open(probe_ok_PATH);
    ASSERT_TRUE(host);
    const auto& info = host->Info();
    EXPECT_EQ(info.name, "Host Probe");
    EXPECT_EQ(info.id, "PRB1");
    EXPECT_EQ(info.type, FF_EFFECT);
    EXPECT_EQ(info.apiMajor, 2u);
    EXPECT_EQ(info.apiMinor, 1u);
    EXPECT_EQ(info.description, "Misbehaves on request");
    EXPECT_TRUE(info.supportsSetTime);
    EXPECT_EQ(info.minInputs, 1u);
    EXPECT_EQ(info.maxInputs, 1u);
    // The probe lists Fault, Draw, Gain_Level, Label, Enabled and Steps in that order; indices 0,
    // 2, 3 and 5 are checked below.
    ASSERT_EQ(info.params.size(), 6u);

    const auto& fault = info.params[0];
    EXPECT_EQ(fault.type, FF_TYPE_OPTION);
    // The probe answers each option's value with its element number, so option 1 must come back
    // labelled "Texture" with value 1.
    ASSERT_GT(fault.options.size(), 20u);
    EXPECT_EQ(fault.options[1].label, "Texture");
    EXPECT_EQ(fault.options[1].value, 1.0f);

    const auto& gain = info.params[2];
    EXPECT_EQ(gain.name, "Gain_Level");
    EXPECT_EQ(gain.displayName, "Gain Level");
    // hasRange with 0..2 shows the range query was answered. options stays empty because the probe
    // reports no elements for a standard parameter.
    EXPECT_TRUE(gain.hasRange);
    EXPECT_EQ(gain.min, 0.0f);
    EXPECT_EQ(gain.max, 2.0f);
    EXPECT_EQ(gain.defaultValue, 1.0f);
    EXPECT_TRUE(gain.options.empty());

    EXPECT_EQ(info.params[3].type, FF_TYPE_TEXT);
    // For the text parameter the probe answers the default query with a string pointer instead of
    // a float, and the host must read it as text.
    EXPECT_EQ(info.params[3].defaultText, "probe");
    EXPECT_EQ(info.params[5].type, FF_TYPE_INTEGER);
    // The integer parameter Steps carries its range like a standard one, so max is read as 10.
    EXPECT_EQ(info.params[5].max, 10.0f);
}

TEST(PluginHost, FindsParametersByNameDisplayNameAndLooseSpelling) {
    auto host = open(probe_ok_PATH);
    auto longNames = open(probe_bad_table_PATH); // "Gain_Level_Far_Too_Long", shown "Gain Level"
    ASSERT_TRUE(host && longNames);
    const struct {
        PluginHost* plugin;
        const char* asked;
        int index; // -1: none
    } cases[] = {
        {host.get(), "Gain_Level", 2},
        {host.get(), "Gain Level", 2},
        {host.get(), "gain level", 2},
        {host.get(), "GAIN_LEVEL", 2},
        {host.get(), "Draw", 1},
        {host.get(), "draw", 1},
        {host.get(), "Gain", -1},
        {host.get(), "", -1},
        {longNames.get(), "Gain_Level_Far_Too_Long", 2},
        {longNames.get(), "Gain_Level_Far_T", 2}, // the 16 bytes hosts read
        {longNames.get(), "gain level far too long", 2},
        {longNames.get(), "Gain Level", 2},
        {longNames.get(), "Gain_Level_Far", -1},
    };
    // Case and the difference between space and underscore are ignored, but a bare prefix such as
    // "Gain" or "Gain_Level_Far" matches nothing, and "" matches nothing. For the long name, both
    // the full spelling and its first 16 bytes find index 2.
    for (const auto& c : cases) {
        const host::ParamInfo* p = c.plugin->FindParameter(c.asked);
        if (c.index < 0)
            EXPECT_EQ(p, nullptr) << c.asked;
        else
            EXPECT_TRUE(p && p->index == uint32_t(c.index)) << c.asked;
    }
}

// Values and text go to a live instance, so Instantiate must come first.
TEST(PluginHost, ParameterValuesAndTextReachTheInstance) {
    auto host = open(probe_ok_PATH);
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->Instantiate(32, 18).ok());
    // 1.5 lies inside Gain_Level's 0..2 range, so reading back exactly 1.5 shows the value was
    // neither clamped nor converted on the way.
    ASSERT_TRUE(host->SetParameter(2, 1.5f).ok());
    auto value = host->GetParameter(2);
    ASSERT_TRUE(value.ok()) << value.error();
    EXPECT_EQ(*value, 1.5f);
    // The probe stores text sent to the Label parameter and returns it as that parameter's
    // display, so the string must survive the round trip unchanged.
    ASSERT_TRUE(host->SetParameterText(3, "hello there").ok());
    auto shown = host->ParameterDisplay(3);
    ASSERT_TRUE(shown.ok()) << shown.error();
    EXPECT_EQ(*shown, "hello there");
    // Index 99 lies past the six parameters, so SetParameter must report an error.
    EXPECT_FALSE(host->SetParameter(99, 1.0f).ok());
}

// The picture must come back exactly: upload orientation, premultiplied bytes, the visible
// part of a larger allocation, and the read-back all have to agree.
TEST(PluginHost, InputComesBackUnchangedInEveryAllocation) {
    // Under PowerOfTwo the probe's texture is larger than 320x180 and it blits only the Width x
    // Height part, so the bytes must still match exactly.
    for (auto allocation : {host::InputAllocation::Exact, host::InputAllocation::PowerOfTwo}) {
        SCOPED_TRACE(allocation == host::InputAllocation::Exact ? "exact" : "power of two");
        host::HostOptions options;
        options.allocation = allocation;
        auto host = open(probe_ok_PATH, options);
        ASSERT_TRUE(host);
        ASSERT_TRUE(host->Instantiate(320, 180).ok());
        for (int frame = 0; frame < 2; ++frame) {
            // A different seed for each frame makes frame 1 differ from frame 0, so the second
            // comparison fails if the first upload is reused.
            const host::Image in = hosttest::NoisePremultiplied(320, 180, uint32_t(frame + 1));
            host::Frame f;
            f.inputs = {&in};
            auto out = host->Render(f);
            ASSERT_TRUE(out.ok()) << out.error();
            EXPECT_EQ(out->alpha, host::Alpha::Premultiplied);
            EXPECT_TRUE(out->rgba == in.rgba) << "frame " << frame;
        }
        // A new output size travels with FF_RESIZE, and the input follows it.
        ASSERT_TRUE(host->Resize(160, 90).ok());
        // After the resize the input is sent at the new size as well, and the output must come
        // back 160 wide with the same bytes.
        const host::Image small = hosttest::NoisePremultiplied(160, 90, 7);
        host::Frame f;
        f.inputs = {&small};
        auto out = host->Render(f);
        ASSERT_TRUE(out.ok()) << out.error();
        EXPECT_EQ(out->width, 160);
        EXPECT_TRUE(out->rgba == small.rgba);
        EXPECT_TRUE(host->Violations().empty());
    }
}

TEST(PluginHost, StraightInputIsPremultipliedOnTheWayIn) {
    auto host = open(probe_ok_PATH);
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->Instantiate(8, 4).ok());
    // Straight 200, 100, 50 at alpha 128 must be premultiplied by the host: 100*128/255 = 50.2
    // gives 50, and 50*128/255 = 25.1 gives 25.
    host::Image straight = solid(8, 4, 200, 100, 50, 128);
    straight.alpha = host::Alpha::Straight;
    host::Frame f;
    f.inputs = {&straight};
    auto out = host->Render(f);
    ASSERT_TRUE(out.ok()) << out.error();
    const uint8_t* px = out->Pixel(3, 2);
    EXPECT_EQ(px[0], 100); // 200 * 128 / 255
    EXPECT_EQ(px[1], 50);
    EXPECT_EQ(px[2], 25);
    EXPECT_EQ(px[3], 128);
}

TEST(PluginHost, SendsTimeAndBeatBeforeEachFrame) {
    auto host = open(probe_ok_PATH);
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->Instantiate(16, 8).ok());
    // Draw option 1 makes the probe clear to a colour built from time, bpm and bar phase instead
    // of copying its input.
    ASSERT_TRUE(host->SetParameter(1, 1.0f).ok()); // Draw = Clock
    const host::Image in = solid(16, 8, 0, 0, 0, 0);
    const struct {
        double time;
        float bpm, phase;
    } frames[] = {{12.5, 120, 0.25f}, {13.75, 60, 0.5f}};
    // Worked case: time 12.5 gives red 0.5*255 = 127.5; bpm 120 gives 120/240*255 = 127.5; phase
    // 0.25 gives 63.75. A tolerance of 1 covers the 8-bit rounding.
    for (const auto& fr : frames) {
        host::Frame f;
        f.time = fr.time;
        f.bpm = fr.bpm;
        f.barPhase = fr.phase;
        f.inputs = {&in};
        auto out = host->Render(f);
        ASSERT_TRUE(out.ok()) << out.error();
        const uint8_t* px = out->Pixel(5, 5);
        const double frac = fr.time - std::floor(fr.time);
        // Only the fractional part of the time is visible, because the probe subtracts the floor;
        // 13.75 therefore gives 0.75*255.
        EXPECT_NEAR(px[0], frac * 255, 1.0) << fr.time;
        EXPECT_NEAR(px[1], fr.bpm / 240.0 * 255, 1.0) << fr.time;
        EXPECT_NEAR(px[2], fr.phase * 255, 1.0) << fr.time;
    }
}

TEST(PluginHost, AWellBehavedPluginPassesStrictModeThroughItsWholeLife) {
    // The whole lifecycle runs with default options: instantiate, three frames, a resize and
    // deinstantiate, after which no violation may have been recorded.
    auto host = open(probe_ok_PATH);
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->Instantiate(64, 36).ok());
    const host::Image in = hosttest::NoisePremultiplied(64, 36, 3);
    for (int i = 0; i < 3; ++i) {
        host::Frame f;
        f.time = i / 30.0;
        f.inputs = {&in};
        ASSERT_TRUE(host->Render(f).ok());
    }
    ASSERT_TRUE(host->Resize(32, 18).ok());
    ASSERT_TRUE(host->Deinstantiate().ok());
    EXPECT_TRUE(host->Violations().empty());
}

// Each fault leaves one piece of the state contract broken after FF_PROCESS_OPENGL; strict
// mode must fail the frame and name both the call and the piece of state.
TEST(PluginHost, StrictModeNamesTheCallAndTheStateItBroke) {
    const struct {
        const char* fault;
        const char* named;
    } cases[] = {
        {"Texture", "GL_TEXTURE_BINDING_2D on unit 0 is"},
        {"Texture unit 5", "GL_TEXTURE_BINDING_2D on unit 5 is"},
        {"Active unit", "GL_ACTIVE_TEXTURE is GL_TEXTURE3"},
        {"Program", "GL_CURRENT_PROGRAM"},
        {"Vertex array", "GL_VERTEX_ARRAY_BINDING"},
        {"Array buffer", "GL_ARRAY_BUFFER_BINDING"},
        {"Unpack buffer", "GL_PIXEL_UNPACK_BUFFER_BINDING"},
        {"Uniform buffer", "GL_UNIFORM_BUFFER_BINDING"},
        {"Blend", "GL_BLEND is enabled"},
        {"Blend function", "GL_BLEND_SRC_RGB is GL_SRC_ALPHA"},
        {"Depth test", "GL_DEPTH_TEST is enabled"},
        {"Depth writes", "GL_DEPTH_WRITEMASK"},
        {"Cull face", "GL_CULL_FACE is enabled"},
        {"Front face", "GL_FRONT_FACE is GL_CW"},
        {"Polygon mode", "GL_POLYGON_MODE is GL_LINE"},
        {"Colour mask", "GL_COLOR_WRITEMASK"},
        {"Scissor", "GL_SCISSOR_TEST is enabled"},
        {"Framebuffer", "GL_DRAW_FRAMEBUFFER_BINDING"},
        {"Viewport", "GL_VIEWPORT is 0,0 1x1 (expected 0,0 64x36)"},
        {"GL error", "FF_PROCESS_OPENGL raised GL_INVALID_ENUM"},
        {"Clear colour", "GL_COLOR_CLEAR_VALUE is 0, 0, 0, 0 (expected 0.125, 0.25"},
    };
    auto host = open(probe_ok_PATH);
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->Instantiate(64, 36).ok());
    // Each fault's value is looked up by its option label, so the cases do not depend on where
    // that option sits in the list.
    const auto& faults = host->Info().params[0].options;
    const host::Image in = hosttest::NoisePremultiplied(64, 36, 5);
    host::Frame f;
    f.inputs = {&in};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // The value stays at -1 when no option carries that label, and the ASSERT_GE that follows
        // stops the case.
        float value = -1;
        for (const auto& o : faults)
            if (o.label == c.fault) value = o.value;
        ASSERT_GE(value, 0.0f);
        ASSERT_TRUE(host->SetParameter(0, value).ok());
        auto out = host->Render(f);
        // The faulted frame must fail, and its error must name both the call, FF_PROCESS_OPENGL,
        // and the piece of state from the case.
        ASSERT_FALSE(out.ok());
        EXPECT_NE(out.error().find("FF_PROCESS_OPENGL"), std::string::npos) << out.error();
        EXPECT_NE(out.error().find(c.named), std::string::npos) << out.error();
        // The host put the state back, so a clean frame right after is judged on its own.
        ASSERT_TRUE(host->SetParameter(0, 0.0f).ok());
        // A frame with Fault back at None must pass, which shows the violation was not carried
        // over into it.
        auto clean = host->Render(f);
        EXPECT_TRUE(clean.ok()) << clean.error();
    }
    // Each faulted frame adds exactly one violation and each clean frame adds none, so the total
    // equals the number of cases, 21.
    EXPECT_EQ(host->Violations().size(), sizeof cases / sizeof cases[0]);
}

TEST(PluginHost, AFailedFrameIsReportedWithWhatThePluginLogged) {
    auto host = open(probe_ok_PATH);
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->Instantiate(16, 8).ok());
    // The last Fault option is "Fail". Its value equals its position, so count minus one selects
    // it.
    ASSERT_TRUE(
        host->SetParameter(0, float(host->Info().params[0].options.size() - 1)).ok()); // Fail
    const host::Image in = solid(16, 8, 0, 0, 0, 0);
    host::Frame f;
    f.inputs = {&in};
    auto out = host->Render(f);
    ASSERT_FALSE(out.ok());
    // The probe logs a line and then answers FF_FAIL; the host must carry that logged text into
    // the frame's error.
    EXPECT_NE(out.error().find("FF_PROCESS_OPENGL failed"), std::string::npos) << out.error();
    EXPECT_NE(out.error().find("failing this frame on request"), std::string::npos) << out.error();
}

TEST(PluginHost, WarnModeLogsEachProblemOnceAndKeepsRendering) {
    std::vector<std::string> lines;
    host::HostOptions options;
    // Warn mode records problems without failing frames. Log lines are collected here so the
    // warnings can be counted.
    options.checks = Checks::Warn;
    options.log = [&](const std::string& line) { lines.push_back(line); };
    auto host = open(probe_ok_PATH, options);
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->Instantiate(16, 8).ok());
    // 9 is the position of "Blend" in the probe's Fault list, and option values equal positions.
    ASSERT_TRUE(host->SetParameter(0, 9.0f).ok()); // Blend
    const host::Image in = solid(16, 8, 0, 0, 0, 0);
    host::Frame f;
    f.inputs = {&in};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(host->Render(f).ok());
    int warnings = 0;
    for (const auto& l : lines)
        warnings += l.find("GL_BLEND is enabled") != std::string::npos ? 1 : 0;
    // The same problem on three frames is logged once, yet Violations counts all three
    // occurrences.
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(host->Violations().size(), 3u);
}

TEST(PluginHost, RefusesPluginsThatFailBeforeTheFirstFrame) {
    const struct {
        const char* path;
        bool opens;       // Open() succeeds and the failure comes with Instantiate()
        const char* said; // expected in the message
        const char* logged;
    } cases[] = {
        {"/nonexistent/plugin.so", false, "no plugin at", ""},
        {NOT_A_PLUGIN_PATH, false, "exports no plugMain", ""},
        {probe_init_fails_PATH, false, "FF_INITIALISE_V2 failed", "refusing to initialise"},
        {probe_instance_fails_PATH, true, "FF_INSTANTIATE_GL failed", "refusing to instantiate"},
        {probe_instance_null_PATH, true, "FF_INSTANTIATE_GL returned a null instance", ""},
        {probe_instance_binding_PATH, true,
         "FF_INSTANTIATE_GL broke the GL state contract: GL_TEXTURE_BINDING_2D on unit 0", ""},
    };
    // When opens is false, Open itself must fail. Otherwise Open succeeds, Instantiate fails, and
    // the host must not report itself instantiated.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto opened = PluginHost::Open(hosttest::BuildPath(c.path));
        std::string error;
        if (c.opens) {
            ASSERT_TRUE(opened.ok()) << opened.error();
            const host::Status s = (*opened)->Instantiate(32, 18);
            ASSERT_FALSE(s.ok());
            EXPECT_FALSE((*opened)->Instantiated());
            error = s.error();
        } else {
            ASSERT_FALSE(opened.ok());
            error = opened.error();
        }
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        // Cases with an empty logged string always pass this check, because find("") returns 0, so
        // only their said text is tested.
        EXPECT_NE(error.find(c.logged), std::string::npos) << error;
    }
}

} // namespace
