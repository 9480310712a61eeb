// OrvPixelUnravel through the host in strict mode, the way a VJ host drives it: the
// registration and parameter table a host shows, frames of the moving subject with size
// changes and a larger input allocation, and "Mix" at 0 handing the input back.
#include "tests/support/GLTest.h"
#include "host/PluginHost.h"
#include "render/Cli.h"
#include "render/Subject.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace {

using host::PluginHost;

// Fixture that opens the plugin through the host. Each test builds its own PluginHost, so
// parameter values set in one test do not reach another.
class OrvPlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Frames follow the host time, so runs repeat exactly; read once per process.
        fxtest::FollowHostTime();
    }

    // On a failed Open the error is recorded as a non-fatal failure and null is returned, so every
    // caller must ASSERT_TRUE the result before using it. The allocation option chooses how the
    // host sizes the input texture it hands the plugin.
    std::unique_ptr<PluginHost>
    open(host::InputAllocation allocation = host::InputAllocation::Exact) {
        host::HostOptions options;
        options.allocation = allocation;
        // ORV_PLUGIN_PATH is a build-tree path; BuildPath rewrites it for Windows builds so one
        // definition serves both platforms.
        auto opened = PluginHost::Open(hosttest::BuildPath(ORV_PLUGIN_PATH), options);
        EXPECT_TRUE(opened.ok()) << opened.error();
        return opened ? std::move(*opened) : nullptr;
    }

    // A missing name fails the test but still yields index 0, so the SetParameter call that
    // follows goes to parameter 0 instead of reading through a null pointer.
    static uint32_t param(const PluginHost& h, const char* name) {
        const host::ParamInfo* p = h.FindParameter(name);
        EXPECT_TRUE(p) << name;
        return p ? p->index : 0;
    }
};

TEST_F(OrvPlugin, RegistersAsAHostListsIt) {
    auto host = open();
    ASSERT_TRUE(host);
    const auto& info = host->Info();
    EXPECT_EQ(info.name, "Orv PixelUnravel");
    EXPECT_EQ(info.id, "K7Q2");
    EXPECT_EQ(info.type, FF_EFFECT);
    EXPECT_EQ(info.apiMajor, 2u);
    EXPECT_EQ(info.apiMinor, 1u);
    EXPECT_EQ(info.minInputs, 1u);
    EXPECT_EQ(info.maxInputs, 1u);
    // The count of 23 must agree with the "parameters: 23" row the info command prints in the next
    // test.
    ASSERT_EQ(info.params.size(), 23u);
    for (const auto& p : info.params) {
        SCOPED_TRACE(p.name);
        EXPECT_FALSE(p.name.empty());
        EXPECT_FALSE(p.displayName.empty());
        // Option parameters are judged by their list and not by min and max: the default must
        // equal the value of at least one listed option.
        if (p.IsOption()) {
            ASSERT_FALSE(p.options.empty());
            bool defaultIsAnOption = false;
            for (const auto& o : p.options) defaultIsAnOption |= o.value == p.defaultValue;
            EXPECT_TRUE(defaultIsAnOption);
        } else {
            EXPECT_GE(p.defaultValue, p.min);
            EXPECT_LE(p.defaultValue, p.max);
        }
    }
}

TEST_F(OrvPlugin, InfoShowsTheRegionsTheThumbnailAndWhatThePanelShowsAtTheDefaults) {
    std::istringstream in;
    std::ostringstream out, err;
    // RunCli writes its report into these string streams instead of the console, so the text can
    // be searched once the exit code is 0.
    render::CliIo io{in, out, err, "", false};
    ASSERT_EQ(render::RunCli({"info", hosttest::BuildPath(ORV_PLUGIN_PATH)}, io), 0) << err.str();
    const std::string text = out.str();
    EXPECT_NE(text.find("Default           Shown   Group"), std::string::npos) << text;
    // Each row is matched as an exact substring, so column widths and spacing are part of what is
    // checked, as are the region index spans, e.g. "Debris 13-16" together with the row for
    // parameter 13 in group Debris.
    for (const char* row :
         {"thumbnail:    160x90", "parameters:   23, 9 hidden at the defaults",
          "regions:      7 (Look 0-7, Motion 8-11, Studio 12, Debris 13-16, Body 17-18, "
          "Subject 19-21, Output 22)",
          "0  Dissolve      Dissolve      slider  0.74              yes     Look",
          "13  Debris        Debris        slider  0.35              hidden  Debris",
          "18  Inertia       Inertia       slider  1                 yes     Body",
          "22  Render_Scale  Render Scale  option  Auto              yes     Output"})
        EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
}

TEST_F(OrvPlugin, RendersTheMovingSubjectInStrictModeThroughSizeChanges) {
    // Both modes run against a fresh host: Exact hands the plugin an input texture of the
    // picture's own size, PowerOfTwo a larger allocation.
    for (auto allocation : {host::InputAllocation::Exact, host::InputAllocation::PowerOfTwo}) {
        SCOPED_TRACE(allocation == host::InputAllocation::Exact ? "exact" : "power of two");
        auto host = open(allocation);
        ASSERT_TRUE(host);
        ASSERT_TRUE(host->Instantiate(320, 180).ok());
        ASSERT_TRUE(host->SetParameter(param(*host, "Material"), 11.0f).ok()); // Digital: debris on
        // Frame 1 repeats frame 0's size, so Resize is called with an unchanged size; frames 2 and
        // 3 shrink to 160x90 and grow back.
        const int sizes[][2] = {{320, 180}, {320, 180}, {160, 90}, {320, 180}};
        for (int i = 0; i < 4; ++i) {
            const int w = sizes[i][0], h = sizes[i][1];
            ASSERT_TRUE(host->Resize(w, h).ok());
            // The subject and the frame time both use i / 30.0, so the picture moves as at 30
            // frames per second and the plugin's time matches it.
            const host::Image in = render::RenderSubject(w, h, i / 30.0);
            host::Frame f;
            f.time = i / 30.0;
            f.inputs = {&in};
            auto out = host->Render(f);
            ASSERT_TRUE(out.ok()) << "frame " << i << ": " << out.error();
            // Counts every colour channel above its own pixel's alpha; for example, red 130 with
            // alpha 128 adds one.
            int invalid = 0;
            for (size_t k = 0; k < out->rgba.size(); k += 4)
                for (int c = 0; c < 3; ++c)
                    invalid += out->rgba[k + size_t(c)] > out->rgba[k + 3] ? 1 : 0;
            EXPECT_EQ(invalid, 0) << "frame " << i << ": premultiplied colour never exceeds alpha";
        }
        // Violations is read only after Deinstantiate, so problems raised while tearing the
        // instance down are counted too.
        ASSERT_TRUE(host->Deinstantiate().ok());
        EXPECT_TRUE(host->Violations().empty());
    }
}

TEST_F(OrvPlugin, MixAtZeroHandsTheInputBack) {
    for (auto allocation : {host::InputAllocation::Exact, host::InputAllocation::PowerOfTwo}) {
        SCOPED_TRACE(allocation == host::InputAllocation::Exact ? "exact" : "power of two");
        auto host = open(allocation);
        ASSERT_TRUE(host);
        ASSERT_TRUE(host->Instantiate(320, 180).ok());
        // With Mix at 0 the output is compared with the input itself; a difference of one step per
        // channel is allowed for rounding.
        ASSERT_TRUE(host->SetParameter(param(*host, "Mix"), 0.0f).ok());
        const host::Image in = render::RenderSubject(320, 180, 0.4);
        host::Frame f;
        f.time = 0.4;
        f.inputs = {&in};
        auto out = host->Render(f);
        ASSERT_TRUE(out.ok()) << out.error();
        // Pixels of coverage at or below 1e-4 turn black; 8-bit input has none but zero.
        int off = 0;
        // Every byte is compared, alpha included, over the whole 320x180 picture; for example, 100
        // against 102 counts, 100 against 101 does not.
        for (size_t k = 0; k < in.rgba.size(); ++k)
            off += std::abs(int(out->rgba[k]) - int(in.rgba[k])) > 1 ? 1 : 0;
        EXPECT_EQ(off, 0) << "channels off by more than one step";
    }
}

} // namespace
