// fxrender's commands, run in-process against Host Probe (which passes its input through
// unchanged, or draws the host clock): argument errors, the raw pipe, PNG sequences, the
// contact sheet, and that a failing run leaves no file behind.
#include "render/Cli.h"
#include "render/Png.h"
#include "render/Subject.h"
#include "render/Walkers.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct CliRun {
    int code = 0;
    std::string out, err;
};

// Runs the CLI in-process on fresh string streams, so no two runs share output. The given bytes
// become stdin, which is what "--input -" reads.
CliRun fxrender(std::vector<std::string> args, const std::string& stdinBytes = "") {
    std::istringstream in(stdinBytes);
    std::ostringstream out, err;
    render::CliIo io{in, out, err, "", false};
    CliRun r;
    r.code = render::RunCli(args, io);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Path of the Host Probe build that most cases pass as --plugin.
const std::string probe() {
    return hosttest::BuildPath(probe_ok_PATH);
}

// Usage errors are expected to exit with 2 and file or run errors with 1. Every case must also
// leave the scratch folder holding nothing but the blocker.
TEST(Fxrender, ArgumentErrorsExitNonZeroWithAClearMessageAndWriteNothing) {
    hosttest::ScratchDir dir("args");
    const std::string out = dir / "frames";
    // A real file where a folder or an input is wanted: "--output blocker/sub" must fail because a
    // file cannot hold a folder. It is also the one file the count below allows.
    const std::string blocker = dir / "blocker.png";
    ASSERT_TRUE(render::WritePng(blocker, hosttest::NoisePremultiplied(4, 4, 1)).ok());
    const struct {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{}, 2, "fxrender info"},
        {{"paint"}, 2, "unknown command 'paint'"},
        {{"render", "--colour", "red"}, 2, "unknown option --colour"},
        {{"render", "--size", "640"}, 2, "--size 640: expected WxH"},
        {{"render", "--size", "0x10"}, 2, "--size 0x10"},
        {{"render", "--frames", "0"}, 2, "--frames 0"},
        {{"render", "--fps", "fast"}, 2, "--fps fast: expected a number"},
        {{"render", "--frames"}, 2, "--frames needs a value"},
        {{"render", "--strict=yes"}, 2, "--strict takes no value"},
        {{"render", "--input", "-"}, 2, "--input - needs --size"},
        {{"render", "--set", "Gain_Level"}, 2, "expected NAME=VALUE"},
        {{"render", "--set", "Loudness=3"}, 2, "unknown parameter 'Loudness'"},
        {{"render", "--set", "Gian_Level=1"},
         2,
         "unknown parameter 'Gian_Level' (nearest: Gain_Level, "},
        {{"render", "--plugin", hosttest::BuildPath(probe_bad_table_PATH), "--set",
          "Gain_Level_Far_Too_Long=5"},
         2,
         "Gain_Level_Far_Too_Long=5: outside Gain_Level_Far_Too_Long's range 0 to 2"},
        {{"render", "--set", "Gain_Level=5"}, 2, "Gain_Level=5: outside Gain_Level's range 0 to 2"},
        {{"render", "--set", "Gain Level=lots"}, 2, "Gain_Level=lots: not a number"},
        {{"render", "--set", "Draw=Sketch"},
         2,
         "Draw=Sketch: not an option of Draw (Input, Clock)"},
        {{"render", "--set", "Enabled=maybe"}, 2, "Enabled=maybe: expected on or off"},
        {{"render", "--set", "Steps=2.5"}, 2, "Steps takes whole numbers"},
        {{"render", "--input", dir / "missing.png"}, 1, "missing.png: no such file"},
        {{"render", "--input", dir / "shot_%04d.png"}, 1, "no files match"},
        {{"render", "--input", "builtin:crowd"},
         2,
         "builtin:crowd: no such built-in input (builtin:subject, builtin:walkers)"},
        {{"render", "--input", "builtin:walkers", "--input", blocker},
         2,
         "cannot be combined with other inputs"},
        {{"render", "--frames", "3", "--output", dir / "one.png"},
         1,
         "names one file, but 3 frames"},
        {{"render", "--output", blocker + "/sub"}, 1, "cannot create folder"},
        {{"render", "--output", dir / "f_%s.png"}, 1, "bad frame pattern"},
        {{"render", "--contact-sheet", dir / "sheet.jpg"}, 1, "expected a .png name"},
        {{"compare", blocker}, 2, "compare needs two PNG files"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        // A runnable base that the case's own arguments, coming later, override.
        if (!args.empty() && args[0] == "render" &&
            c.message != std::string("--input - needs --size")) {
            // The base renders two 32x18 frames into the out folder. Options from the case follow
            // it, so in the "--frames 3 --output one.png" case the single file name replaces the
            // folder.
            std::vector<std::string> full = {"render",   "--plugin", probe(),    "--size", "32x18",
                                             "--frames", "2",        "--output", out};
            full.insert(full.end(), args.begin() + 1, args.end());
            args = full;
        }
        const CliRun r = fxrender(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Even runs that fail after parsing succeeded, such as a missing input file, must create
        // nothing.
        EXPECT_EQ(dir.FileCount(), 1u) << "only the blocker may exist";
    }
}

// Frames go in as raw RGBA on stdin and come back as raw RGBA on stdout, three frames of 48x32.
TEST(Fxrender, RawFramesPipeThroughUnchanged) {
    // Opaque pixels survive exactly; translucent ones lose only what premultiplied 8-bit
    // cannot hold.
    const int w = 48, h = 32, frames = 3;
    std::string input;
    std::mt19937 rng(11);
    for (int i = 0; i < w * h * frames; ++i) {
        // Every third pixel gets a random alpha and the rest stay opaque, so both exact and lossy
        // paths are covered.
        const uint8_t a = i % 3 == 0 ? uint8_t(rng() % 256) : 255;
        input += char(rng() % 256);
        input += char(rng() % 256);
        input += char(rng() % 256);
        input += char(a);
    }
    const CliRun r = fxrender(
        {"render", "--plugin", probe(), "--input", "-", "--size", "48x32", "--output", "-"}, input);
    ASSERT_EQ(r.code, 0) << r.err;
    // One output frame per input frame, each 48*32*4 bytes, so the byte counts must match exactly.
    ASSERT_EQ(r.out.size(), input.size());
    for (size_t i = 0; i < input.size(); i += 4) {
        const int a = uint8_t(input[i + 3]);
        // Alpha passes through exactly. A zero alpha skips the colour check, since no colour
        // survives it.
        ASSERT_EQ(uint8_t(r.out[i + 3]), a) << "pixel " << i / 4;
        if (a == 0) continue;
        // Half a premultiplied 8-bit step, scaled back by 255/a, gives 127.5/a; the extra 0.5
        // covers rounding the output. For a = 128 the bound is about 1.5, so a difference of 1
        // passes. For a = 1 the bound is 128.
        const double bound = a == 255 ? 0 : 127.5 / a + 0.5;
        for (int c = 0; c < 3; ++c)
            ASSERT_LE(
                std::abs(int(uint8_t(r.out[i + size_t(c)])) - int(uint8_t(input[i + size_t(c)]))),
                bound)
                << "pixel " << i / 4 << " alpha " << a;
    }
}

TEST(Fxrender, RawInputThatEndsInsideAFrameFails) {
    // An 8x4 RGBA frame is 128 bytes, so this is 192 bytes: one whole frame and half of the next.
    const std::string oneAndAHalf(size_t(8 * 4 * 4) * 3 / 2, '\x7f');
    const CliRun r =
        fxrender({"render", "--plugin", probe(), "--input", "-", "--size", "8x4", "--output", "-"},
                 oneAndAHalf);
    EXPECT_EQ(r.code, 1);
    // Frames are counted from zero, so "frame 1" is the second, unfinished frame.
    EXPECT_NE(r.err.find("ended inside frame 1"), std::string::npos) << r.err;
    // The run still fails, but the complete first frame has already gone to stdout.
    EXPECT_EQ(r.out.size(), size_t(8 * 4 * 4)) << "only the whole first frame is written";
}

TEST(Fxrender, PngSequenceRendersToFramesAndAContactSheet) {
    hosttest::ScratchDir dir("sequence");
    std::vector<host::Image> inputs;
    for (int i = 1; i <= 3; ++i) {
        inputs.push_back(hosttest::NoisePremultiplied(40, 24, uint32_t(i)));
        char name[32];
        std::snprintf(name, sizeof name, "in_%02d.png", i);
        ASSERT_TRUE(render::WritePng(dir / name, inputs.back()).ok());
    }
    const CliRun r = fxrender({"render", "--plugin", probe(), "--input", dir / "in_%02d.png",
                               "--output", dir / "out", "--contact-sheet", dir / "sheet.png"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (int i = 0; i < 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "out/frame_%04d.png", i);
        auto back = render::ReadPng(dir / name);
        ASSERT_TRUE(back.ok()) << back.error();
        // The inputs are premultiplied noise, so each frame read back is converted to
        // premultiplied before the exact comparison.
        EXPECT_TRUE(host::ToPremultiplied(*back).rgba == inputs[size_t(i)].rgba) << name;
    }
    auto sheet = render::ReadPng(dir / "sheet.png");
    ASSERT_TRUE(sheet.ok()) << sheet.error();
    // The sheet must be wider than 120 pixels, which is three 40-pixel frames side by side.
    EXPECT_GT(sheet->width, 3 * 40);
    // Three inputs, three frames and the sheet make seven files.
    EXPECT_EQ(dir.FileCount(), 3u + 3u + 1u) << "no temporary files left behind";
}

TEST(Fxrender, BuiltInClipsRenderByNameAtAnySize) {
    hosttest::ScratchDir dir("builtin");
    const struct {
        const char* input;
        host::Image (*draw)(int, int, double);
    } clips[] = {{"builtin:subject", render::RenderSubject},
                 {"builtin:walkers", render::RenderWalkers}};
    for (const auto& c : clips) {
        SCOPED_TRACE(c.input);
        const CliRun r =
            fxrender({"render", "--plugin", probe(), "--input", c.input, "--size", "48x27",
                      "--frames", "2", "--fps", "10", "--time", "0.5", "--output", dir / "out"});
        ASSERT_EQ(r.code, 0) << r.err;
        // The probe passes its input through: each frame is the clip at that frame's time.
        for (int i = 0; i < 2; ++i) {
            // Building the name by appending one digit to "frame_000" only holds for fewer than
            // ten frames.
            auto back = render::ReadPng(dir / ("out/frame_000" + std::to_string(i) + ".png"));
            ASSERT_TRUE(back.ok()) << back.error();
            // Frame i is drawn at the start time plus i over the rate: frame 1 is at 0.5 + 1/10 =
            // 0.6.
            EXPECT_TRUE(host::ToPremultiplied(*back).rgba == c.draw(48, 27, 0.5 + i / 10.0).rgba)
                << "frame " << i;
        }
    }
}

TEST(Fxrender, ParametersAreSetByNameDisplayNameAndOptionLabel) {
    hosttest::ScratchDir dir("set");
    // Draw=Clock paints the host time's fraction into red: time 0.5 -> 128.
    const struct { const char* set; } cases[] = {{"Draw=Clock"}, {"Draw=clock"}, {"Draw=1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        const CliRun r = fxrender({"render", "--plugin", probe(), "--size", "16x8", "--frames", "1",
                                   "--time", "0.5", "--set", c.set, "--set", "Gain Level=1.5",
                                   "--output", dir / "clock.png"});
        ASSERT_EQ(r.code, 0) << r.err;
        auto img = render::ReadPng(dir / "clock.png");
        ASSERT_TRUE(img.ok()) << img.error();
        // 0.5 * 255 = 127.5, which rounds to 128; the tolerance of 1 allows either rounding.
        EXPECT_NEAR(img->Pixel(4, 4)[0], 128, 1);
    }
}

// The probe's Fail fault makes processing fail on frame 0. Although three frames and a sheet were
// asked for, nothing may be written, not even the out folder.
TEST(Fxrender, AFailingFrameStopsTheRunWithoutPartialFiles) {
    hosttest::ScratchDir dir("failing");
    const CliRun r =
        fxrender({"render", "--plugin", probe(), "--size", "16x8", "--frames", "3", "--set",
                  "Fault=Fail", "--output", dir / "out", "--contact-sheet", dir / "sheet.png"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("frame 0: FF_PROCESS_OPENGL failed"), std::string::npos) << r.err;
    EXPECT_EQ(dir.FileCount(), 0u);
}

// The same arguments are run twice. The probe's Blend fault leaves GL_BLEND enabled, which the
// warn run only reports, while --strict turns it into exit code 1 that names the state.
TEST(Fxrender, StrictRunStopsAtAStateLeakThatAWarnRunOnlyReports) {
    hosttest::ScratchDir dir("strict");
    const std::vector<std::string> base = {"render",      "--plugin", probe(),    "--size",
                                           "16x8",        "--frames", "2",        "--set",
                                           "Fault=Blend", "--output", dir / "out"};
    const CliRun warn = fxrender(base);
    EXPECT_EQ(warn.code, 0) << warn.err;
    EXPECT_NE(warn.err.find("warning: FF_PROCESS_OPENGL broke the GL state contract"),
              std::string::npos)
        << warn.err;
    std::vector<std::string> strict = base;
    strict.push_back("--strict");
    const CliRun s = fxrender(strict);
    EXPECT_EQ(s.code, 1);
    EXPECT_NE(s.err.find("GL_BLEND is enabled"), std::string::npos) << s.err;
}

// Each expected line is only looked for as a substring of the info output, so order and
// surrounding text are free.
TEST(Fxrender, InfoShowsTheParameterTableAsAPersonReadsIt) {
    const struct {
        std::string plugin;
        std::vector<const char*> expected;
    } cases[] = {
        {probe(),
         {"Host Probe  (effect, ID PRB1, FFGL 2.1, version 1.0)", "thumbnail:    none",
          "parameters:   6", "Gain_Level  Gain Level", "slider", "0 .. 2", "Input, Clock",
          "\"probe\"", "integer"}},
        // A name past 16 bytes is shown whole, as hosts show it and --set takes it.
        {hosttest::BuildPath(probe_bad_table_PATH), {"Gain_Level_Far_Too_Long  Gain Level"}},
        {hosttest::BuildPath(probe_fault_thumbnail_PATH), {"thumbnail:    16x8"}},
        {hosttest::BuildPath(probe_fault_huge_thumbnail_PATH), {"thumbnail:    100000x100000"}},
    };
    for (const auto& c : cases) {
        const CliRun r = fxrender({"info", "--plugin", c.plugin});
        ASSERT_EQ(r.code, 0) << r.err;
        for (const char* expected : c.expected)
            EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    }
}

TEST(Fxrender, AMixerTakesASecondInputAndASourceRefusesAnInput) {
    hosttest::ScratchDir dir("inputs");
    host::Image a = hosttest::NoisePremultiplied(24, 16, 1),
                b = hosttest::NoisePremultiplied(24, 16, 2);
    // Making the noise opaque lets the PNG round trip stay exact, so compare can expect a match.
    for (host::Image* img : {&a, &b})
        for (size_t i = 3; i < img->rgba.size(); i += 4) img->rgba[i] = 255;
    ASSERT_TRUE(render::WritePng(dir / "a.png", a).ok());
    ASSERT_TRUE(render::WritePng(dir / "b.png", b).ok());
    const std::string mixer = hosttest::BuildPath(probe_mixer_PATH);
    // The probe mixer shows its second input: --input2, else the first input again.
    const struct {
        std::vector<std::string> inputs;
        const char* shown;
    } cases[] = {
        {{"--input", dir / "a.png", "--input2", dir / "b.png"}, "b.png"},
        {{"--input", dir / "a.png"}, "a.png"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", "--plugin", mixer,      "--frames",
                                         "1",      "--quiet",  "--output", dir / "out.png"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const CliRun r = fxrender(args);
        ASSERT_EQ(r.code, 0) << r.err;
        // Compare exits with 0 when the render matches the image the mixer was expected to show.
        EXPECT_EQ(fxrender({"compare", dir / "out.png", dir / c.shown}).code, 0) << c.shown;
    }
    const CliRun source = fxrender({"render", "--plugin", hosttest::BuildPath(probe_source_PATH),
                                    "--input", dir / "a.png", "--output", dir / "s.png"});
    // A source plugin refuses any input and exits with 2.
    EXPECT_EQ(source.code, 2);
    EXPECT_NE(source.err.find("is a source"), std::string::npos) << source.err;
    // An effect given --input2 is refused in the same way, since only a mixer takes a second
    // input.
    const CliRun effect =
        fxrender({"render", "--plugin", probe(), "--input2", dir / "b.png", "--output", dir / "e"});
    EXPECT_EQ(effect.code, 2);
    EXPECT_NE(effect.err.find("--input2 feeds a mixer"), std::string::npos) << effect.err;
}

TEST(Fxrender, CompareTellsEqualFromDifferentRenders) {
    hosttest::ScratchDir dir("compare");
    host::Image a = hosttest::NoisePremultiplied(20, 10, 1);
    host::Image b = a;
    // One pixel of the 20x10 image, one in 200, has the top bit of its alpha flipped and its red
    // zeroed.
    b.Pixel(3, 3)[3] = uint8_t(b.Pixel(3, 3)[3] ^ 0x80);
    b.Pixel(3, 3)[0] = 0;
    ASSERT_TRUE(render::WritePng(dir / "a.png", a).ok());
    ASSERT_TRUE(render::WritePng(dir / "b.png", b).ok());
    EXPECT_EQ(fxrender({"compare", dir / "a.png", dir / "a.png"}).code, 0);
    // Even with --max-share 0.1 the comparison fails, and the message mentions that no limit was
    // set on the mean. --max-share 1 alone passes, and adding --max-mean 0.01 makes it fail again.
    const CliRun differ = fxrender({"compare", dir / "a.png", dir / "b.png", "--max-share", "0.1"});
    EXPECT_EQ(differ.code, 1);
    EXPECT_NE(differ.err.find("no limit on the mean"), std::string::npos) << differ.err;
    EXPECT_EQ(fxrender({"compare", dir / "a.png", dir / "b.png", "--max-share", "1"}).code, 0);
    EXPECT_EQ(fxrender({"compare", dir / "a.png", dir / "b.png", "--max-share", "1", "--max-mean",
                        "0.01"})
                  .code,
              1);
}

} // namespace
