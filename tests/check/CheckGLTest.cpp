// fxrender check against Host Probe built to commit one fault each: the first check to FAIL
// is the one named for the fault, the checker survives crashes and hangs, and a clean probe
// (and our own plugin) pass everything.
#include "render/Cli.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

// One check's verdict and evidence as read back from its JSON line by field, with backslash
// escapes already removed.
struct CheckLine {
    std::string verdict, evidence;
};

// The outcome of one in-process check run: the exit code, everything written to stdout and stderr,
// the check names in the order the report lists them, and a name-keyed map of their lines. The map
// sorts by name, so order is what keeps the report's sequence. A name reported twice would appear
// twice in order while the map keeps only the later line.
struct CheckRun {
    int code = 0;
    std::string out, err;
    std::vector<std::string> order;
    std::map<std::string, CheckLine> checks;

    // Walks the checks in report order and returns the first whose verdict is FAIL or WARN. SKIP
    // and PASS both count as not stopping. It returns an empty string when nothing fails or warns.
    // The at() calls cannot throw, because check() adds every name to order and to the map
    // together.
    std::string FirstNotPass() const {
        for (const auto& name : order)
            if (checks.at(name).verdict == "FAIL" || checks.at(name).verdict == "WARN") return name;
        return "";
    }
    // Formats every check as "name VERDICT: evidence" on its own line in report order. The
    // assertions print this so that a failure shows the whole report at once.
    std::string Verdicts() const {
        std::string s;
        for (const auto& name : order)
            s += name + " " + checks.at(name).verdict + ": " + checks.at(name).evidence + "\n";
        return s;
    }
};

// The value of "key": "..." in one JSON line of the report (escaped quotes kept).
std::string field(const std::string& line, const std::string& key) {
    // Matches the key only as "key": followed by one space and an opening quote, which is the
    // layout this parser expects from the report. A report written without that space would yield
    // empty values everywhere.
    const std::string open = "\"" + key + "\": \"";
    const auto at = line.find(open);
    // An absent key gives an empty string. check() relies on this to skip lines that carry no
    // check name.
    if (at == std::string::npos) return "";
    std::string value;
    // Copies characters until the first unescaped quote or the end of the line, so an unterminated
    // value returns whatever follows the opening quote.
    for (size_t i = at + open.size(); i < line.size() && line[i] != '"'; ++i) {
        // A backslash is dropped and the character after it is copied literally, so \" inside a
        // value becomes " and does not end it, and \n becomes a plain n. A backslash as the very
        // last character has nothing after it and is kept as is.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        value += line[i];
    }
    return value;
}

// Checks that do not apply to an effect without event parameters.
bool notApplicable(const std::string& name) {
    // These two checks report SKIP instead of PASS for plugins without event parameters. The clean
    // probe and the project's own plugins are held to that.
    return name == "output.mixer-inputs" || name == "resources.event-presses";
}

// Runs "fxrender check" through RunCli in this process rather than spawning the executable. It
// always asks for JSON at 64x36 with 2 frames. 64x36 is 2304 pixels, the total that the pixel
// counts in the expected evidence refer to, and the extra arguments are appended after these.
CheckRun check(const std::string& plugin, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"check", plugin, "--json", "--size", "64x36", "--frames", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    // Stdin is empty because check reads no frames from it.
    std::istringstream in;
    std::ostringstream out, err;
    // The terminal flag is false, and the directory that main would take from ExecutableDir comes
    // from the build path instead.
    render::CliIo io{in, out, err, hosttest::BuildPath(FXRENDER_DIR), false};
    CheckRun r;
    r.code = render::RunCli(args, io);
    r.out = out.str();
    r.err = err.str();
    std::istringstream lines(r.out);
    // Each stdout line is treated as one JSON record. Lines without a "name" field do not become
    // checks.
    for (std::string line; std::getline(lines, line);) {
        const std::string name = field(line, "name");
        if (name.empty()) continue;
        r.order.push_back(name);
        // A repeated name overwrites the earlier entry in the map while order records both.
        r.checks[name] = {field(line, "verdict"), field(line, "evidence")};
    }
    return r;
}

// Checks the fault-free probe over every group. It must exit 0, and every check must PASS except
// the two not-applicable ones, which must SKIP. The report must also carry the probe's "about"
// description.
TEST(Check, ACleanPluginPassesEveryCheckAndExitsZero) {
    const CheckRun r = check(hosttest::BuildPath(probe_fault_none_PATH));
    EXPECT_EQ(r.code, 0) << r.Verdicts() << r.err;
    // The lower bound of 25 catches a report that lists only a few checks. ASSERT stops the test
    // before the loop runs over a report that failed to parse.
    ASSERT_GE(r.order.size(), 25u) << r.out << r.err;
    for (const auto& name : r.order)
        EXPECT_EQ(r.checks.at(name).verdict, notApplicable(name) ? "SKIP" : "PASS")
            << name << ": " << r.checks.at(name).evidence;
    EXPECT_NE(r.out.find("\"about\": \"Host Probe (effect, ID PRB1, FFGL 2.1)\""),
              std::string::npos);
}

// Each fault runs with the groups that can see it (a worker per group costs a second or more
// under Wine); the clean probe above runs them all. FAIL: what a conforming host sees; WARN:
// hardening, and frames that rely on the host clearing. The check named is the first that
// does not PASS.
TEST(Check, EachFaultGetsItsSeverityFromTheCheckNamedForIt) {
    // The --only value is a comma-separated list of groups or single check names, as the case
    // strings below show, for example "gl,lifecycle.null-instance,lifecycle.reinitialise".
    const std::string lifecycle = "load,lifecycle", gl = "load,lifecycle,gl";
    // Each case gives the plugin path macro, the expected verdict, the check expected to be the
    // first not to PASS, fragments that check's evidence must contain, the --only list, and any
    // further options such as --timeout.
    const struct {
        const char* plugin;
        const char* verdict;
        const char* check;
        std::vector<const char*> evidence;
        std::string only;
        std::vector<std::string> extra;
    } cases[] = {
        {NOT_A_PLUGIN_PATH, "FAIL", "load.exports", {"plugMain"}, "load", {}},
        {probe_init_fails_PATH, "FAIL", "load.initialise", {"refused to initialise"}, "load", {}},
        {probe_bad_table_PATH,
         "FAIL",
         "load.parameters",
         {"Gain_Level_Far_Too_Long is 23 bytes", "type 77", "default 30 is outside 0 .. 10"},
         "load",
         {}},
        {probe_instance_fails_PATH,
         "FAIL",
         "lifecycle.instantiate",
         {"FF_INSTANTIATE_GL failed"},
         lifecycle,
         {}},
        {probe_instance_null_PATH,
         "FAIL",
         "lifecycle.instantiate",
         {"null instance"},
         lifecycle,
         {}},
        {probe_fault_crash_PATH,
         "FAIL",
         "lifecycle.frames",
         {"crashed", "in FF_PROCESS_OPENGL", "frame 0"},
         lifecycle,
         {}},
        {probe_fault_hang_PATH,
         "FAIL",
         "lifecycle.frames",
         {"FF_PROCESS_OPENGL (frame 0 at the defaults) did not return within 1 s (--timeout 1)"},
         lifecycle,
         {"--timeout", "1"}},
        {probe_fault_null_crash_PATH,
         "WARN",
         "load.bad-queries",
         {") in FF_GET_RANGE (FF_GET_RANGE with a null pointer)",
          ") in FF_GET_PARAM_DISPLAY_NAME (FF_GET_PARAM_DISPLAY_NAME with a null pointer)",
          "the rest: "},
         "load",
         {}},
        {probe_fault_instance_display_name_PATH,
         "WARN",
         "lifecycle.display-names",
         {"#2 Gain_Level: the display name is \"Gain Level\" without an instance, \"Gain\" from "
          "the instance",
          "#1 Draw: the display name is \"Draw\" without an instance, \"\" from the instance"},
         lifecycle,
         {}},
        {probe_fault_display_name_overrun_PATH,
         "FAIL",
         "lifecycle.display-names",
         {"the instance wrote 45 bytes past the host's buffer of 255"},
         lifecycle,
         {}},
        {probe_fault_huge_thumbnail_PATH,
         "WARN",
         "load.thumbnail",
         {"offers a 100000x100000 thumbnail: too large"},
         "load",
         {}},
        {probe_instance_binding_PATH,
         "FAIL",
         "gl.state",
         {"FF_INSTANTIATE_GL left the GL state changed: GL_TEXTURE_BINDING_2D",
          "first in lifecycle.instantiate"},
         gl,
         {}},
        {probe_fault_blend_PATH,
         "FAIL",
         "gl.state",
         {"FF_PROCESS_OPENGL left the GL state changed: GL_BLEND is enabled"},
         gl,
         {}},
        {probe_fault_rasterizer_discard_PATH,
         "FAIL",
         "gl.state",
         {"FF_PROCESS_OPENGL left the GL state changed: GL_RASTERIZER_DISCARD is enabled"},
         gl,
         {}},
        {probe_fault_stencil_test_PATH, "FAIL", "gl.state", {"GL_STENCIL_TEST is enabled"}, gl, {}},
        {probe_fault_unpack_alignment_PATH,
         "FAIL",
         "gl.state",
         {"GL_UNPACK_ALIGNMENT is 1 (expected 4)"},
         gl,
         {}},
        {probe_fault_sampler_PATH, "FAIL", "gl.state", {"GL_SAMPLER_BINDING on unit 0 is"}, gl, {}},
        {probe_fault_gl_error_PATH,
         "FAIL",
         "gl.errors",
         {"FF_PROCESS_OPENGL raised GL_INVALID_ENUM"},
         gl,
         {}},
        {probe_fault_nan_pixels_PATH,
         "FAIL",
         "output.defaults",
         {"64 of 2304 pixels not finite"},
         "output",
         {}},
        {probe_fault_over_alpha_PATH,
         "FAIL",
         "output.defaults",
         {"colour above alpha"},
         "output",
         {}},
        {probe_fault_unwritten_PATH,
         "WARN",
         "output.defaults",
         {"relies on the host clearing", "1152 of 2304 pixels unwritten"},
         "output",
         {}},
        {probe_fault_stale_size_PATH,
         "WARN",
         "host.size-churn",
         {"relies on the host clearing", "after FF_RESIZE to 128x72"},
         "output,host",
         {}},
        {probe_fault_resize_leak_PATH,
         "FAIL",
         "host.size-churn",
         {"textures", "leaks GL objects as the size changes"},
         "host",
         {}},
        {probe_fault_unannounced_fail_PATH,
         "FAIL",
         "host.size-churn",
         {"without FF_RESIZE", "FF_PROCESS_OPENGL failed", "sizes they never announce"},
         "host",
         {}},
        {probe_fault_program_at_1x1_PATH,
         "FAIL",
         "gl.state",
         {"GL_CURRENT_PROGRAM is", "first in host.size-churn"},
         "gl,host",
         {}},
        {probe_mixer_PATH,
         "FAIL",
         "output.mixer-inputs",
         {"does not change when the first input does"},
         "output",
         {}},
        {probe_source_PATH,
         "WARN",
         "output.defaults",
         {"relies on the host clearing", "2304 of 2304 pixels unwritten"},
         "output",
         {}},
        {probe_fault_full_texture_PATH,
         "FAIL",
         "host.pot-inputs",
         {"inside 64x64", "reads outside the picture"},
         "output,host",
         {}},
        {probe_fault_raw_gain_PATH,
         "WARN",
         "host.non-finite-params",
         {"Gain_Level set to far above the range"},
         "output,host",
         {}},
        {probe_fault_time_step_PATH,
         "FAIL",
         "host.time",
         {"time jumping back to 0", "not finite"},
         "output,host",
         {}},
        {probe_fault_shared_state_PATH,
         "FAIL",
         "host.two-instances",
         {"share state"},
         "output,host",
         {}},
        {probe_fault_leak_PATH,
         "FAIL",
         "resources.cycles",
         {"textures", "leaks GL objects"},
         "resources",
         {}},
        // A hang that logs: the plugin's log lines do not move the call's deadline.
        {probe_fault_hang_logging_PATH,
         "FAIL",
         "lifecycle.frames",
         {"FF_PROCESS_OPENGL (frame 0 at the defaults) did not return within 1 s"},
         lifecycle,
         {"--timeout", "1"}},
        // Still busy at the timeout under values no host sends: hardening.
        {probe_fault_slow_far_values_PATH,
         "WARN",
         "host.non-finite-params",
         {"did not return within 1 s", "far above the range"},
         "host",
         {"--timeout", "1"}},
        {probe_fault_framebuffer_error_at_1x1_PATH,
         "FAIL",
         "gl.errors",
         {"GL_INVALID_FRAMEBUFFER_OPERATION", "first in host.size-churn"},
         "gl,host",
         {}},
        // First seen in a hardening call (a null pointer), then repeated by a frame.
        {probe_fault_bound_after_null_PATH,
         "FAIL",
         "gl.state",
         {"FF_PROCESS_OPENGL left the GL state changed: GL_TEXTURE_BINDING_2D",
          "first in lifecycle.reinitialise"},
         "gl,lifecycle.null-instance,lifecycle.reinitialise",
         {}},
        {probe_fault_throw_on_option_PATH,
         "WARN",
         "host.non-finite-params",
         {"plugMain threw std::bad_alloc on FF_SET_PARAMETER"},
         "host",
         {}},
        {probe_fault_throw_in_frame_PATH,
         "FAIL",
         "lifecycle.frames",
         {"plugMain threw probe: thrown from a frame on FF_PROCESS_OPENGL"},
         lifecycle,
         {}},
        {probe_fault_input_write_PATH,
         "FAIL",
         "gl.inputs",
         {"FF_PROCESS_OPENGL wrote into the host's input texture 0"},
         gl,
         {}},
        // Correct in a host at the default state; a host that keeps its bindings loses them.
        {probe_fault_reset_bindings_PATH,
         "WARN",
         "gl.entry-state",
         {"FF_PROCESS_OPENGL: GL_CURRENT_PROGRAM is 0 (reset instead of restoring the host's"},
         gl,
         {}},
        {probe_fault_event_leak_PATH,
         "FAIL",
         "resources.event-presses",
         {"textures", "on every press", "keeps them after FF_DEINSTANTIATE_GL"},
         "resources",
         {}},
        {probe_fault_event_out_of_range_PATH,
         "FAIL",
         "output.sweep",
         {"Draw fired a value event and reads back as 5, none of its options"},
         "output",
         {}},
        {probe_fault_event_bad_index_PATH,
         "FAIL",
         "output.sweep",
         {"an event for parameter #99 of 6"},
         "output",
         {}},
        {probe_fault_event_overrun_PATH,
         "FAIL",
         "output.sweep",
         {"given room for 1 entries wrote 3"},
         "output",
         {}},
    };
    // Every fault probe is run separately with its own --only list, so each one costs a full check
    // run.
    for (const auto& c : cases) {
        // Labels any failure with the plugin and its expected outcome, since the assertions
        // themselves look the same for every case.
        SCOPED_TRACE(std::string(c.plugin) + " -> " + c.verdict + " " + c.check);
        // --only and its list go first, followed by any case-specific options.
        std::vector<std::string> extra = {"--only", c.only};
        extra.insert(extra.end(), c.extra.begin(), c.extra.end());
        const CheckRun r = check(hosttest::BuildPath(c.plugin), extra);
        // A FAIL verdict must make the run exit 1. A WARN alone must leave the exit code at 0 when
        // --strict is not given.
        const bool fail = std::string(c.verdict) == "FAIL";
        EXPECT_EQ(r.code, fail ? 1 : 0) << r.Verdicts() << r.err;
        // ASSERT, unlike EXPECT, returns from the whole test function. A case whose first
        // non-passing check is the wrong one therefore stops the remaining cases and prevents at()
        // from throwing on a check absent from the report.
        ASSERT_EQ(r.FirstNotPass(), c.check) << r.Verdicts() << r.err;
        EXPECT_EQ(r.checks.at(c.check).verdict, c.verdict);
        // Each evidence fragment only has to occur somewhere in the evidence, so wording around it
        // may change.
        for (const char* e : c.evidence)
            EXPECT_NE(r.checks.at(c.check).evidence.find(e), std::string::npos)
                << r.checks.at(c.check).evidence;
    }
}

// What is allowed or by design passes, saying what it saw.
TEST(Check, WhatHostsAcceptPasses) {
    // Each case names the check that must PASS for a probe that does something allowed, the
    // evidence fragments that show what the check saw, and the --only list.
    const struct {
        const char* plugin;
        const char* check;
        std::vector<const char*> evidence;
        std::string only;
    } cases[] = {
        {probe_no_log_PATH, "load.exports", {"no SetLogCallback"}, "load.exports"},
        // 16 bytes and no terminator is a whole name; the byte after it is the next field.
        {probe_fault_sixteen_byte_name_PATH, "load.parameters", {"6 parameters"}, "load"},
        // At its defaults the blend control ignores the first input; the sweep moves it.
        {probe_blend_mixer_PATH, "output.mixer-inputs", {"follows the first at"}, "output"},
        {probe_fault_dynamic_display_names_PATH,
         "lifecycle.display-names",
         {"6 set by the instance as it runs"},
         "lifecycle.display-names"},
        {probe_fault_events_PATH, "output.sweep", {"parameter events read back sound"}, "output"},
        {probe_fault_events_PATH,
         "resources.event-presses",
         {"Enabled pressed 7 times", "parameter events read back sound"},
         "resources"},
    };
    // The same probe can appear twice when two different checks must each accept it, as the events
    // probe does here.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " " + c.check);
        const CheckRun r = check(hosttest::BuildPath(c.plugin), {"--only", c.only});
        // Confirms the check ran before calling at(), so a check left out of the report prints the
        // full output instead of throwing std::out_of_range.
        ASSERT_EQ(r.checks.count(c.check), 1u) << r.out << r.err;
        EXPECT_EQ(r.checks.at(c.check).verdict, "PASS") << r.Verdicts();
        for (const char* e : c.evidence)
            EXPECT_NE(r.checks.at(c.check).evidence.find(e), std::string::npos)
                << r.checks.at(c.check).evidence;
    }
}

// A source that draws nothing relies on the host clearing in every check that sees it.
TEST(Check, UnwrittenPixelsWarnInEveryCheck) {
    // A source probe that writes no pixels is run against the output and host groups only.
    const CheckRun r = check(hosttest::BuildPath(probe_source_PATH), {"--only", "output,host"});
    // Each of these five checks must report the unwritten pixels on its own as WARN, with the same
    // phrase in its evidence.
    for (const char* name : {"output.defaults", "output.sweep", "host.size-churn", "host.time",
                             "host.two-instances"}) {
        EXPECT_EQ(r.checks.at(name).verdict, "WARN") << name << ": " << r.checks.at(name).evidence;
        EXPECT_NE(r.checks.at(name).evidence.find("relies on the host clearing"), std::string::npos)
            << r.checks.at(name).evidence;
    }
}

// A picture that follows the wall clock is one finding of its own; the comparisons that
// need repeatable runs say they were not made instead of failing in some runs.
TEST(Check, AWallClockPictureIsOneWarnAndNoComparisonFlips) {
    // A probe whose picture follows the wall clock: host.repeatable must be the one check to WARN
    // about it.
    const CheckRun r = check(hosttest::BuildPath(probe_fault_wall_clock_PATH), {"--only", "host"});
    EXPECT_EQ(r.checks.at("host.repeatable").verdict, "WARN") << r.Verdicts();
    EXPECT_NE(r.checks.at("host.repeatable").evidence.find("does not follow host time"),
              std::string::npos);
    // These two checks compare runs with each other. They must PASS and state "not compared",
    // because a comparison of unrepeatable pictures would pass in some runs and fail in others.
    for (const char* name : {"host.pot-inputs", "host.two-instances"}) {
        EXPECT_EQ(r.checks.at(name).verdict, "PASS") << name << ": " << r.checks.at(name).evidence;
        EXPECT_NE(r.checks.at(name).evidence.find("not compared"), std::string::npos)
            << r.checks.at(name).evidence;
    }
}

// Colour above alpha at the defaults is output.defaults' finding; the checks after it say
// their frames show the same and go on testing what they are named for.
TEST(Check, OneCauseIsOneFinding) {
    // The over-alpha probe must FAIL output.defaults.
    const CheckRun r =
        check(hosttest::BuildPath(probe_fault_over_alpha_PATH), {"--only", "output,host"});
    EXPECT_EQ(r.checks.at("output.defaults").verdict, "FAIL") << r.Verdicts();
    // Every later check that sees the same colour-above-alpha frames must still PASS. Its evidence
    // must point back to output.defaults instead of repeating the finding.
    for (const char* name : {"output.sweep", "host.size-churn", "host.pot-inputs", "host.time",
                             "host.two-instances"}) {
        EXPECT_EQ(r.checks.at(name).verdict, "PASS") << name << ": " << r.checks.at(name).evidence;
        EXPECT_NE(r.checks.at(name).evidence.find("shows what output.defaults reports"),
                  std::string::npos)
            << r.checks.at(name).evidence;
    }
}

// Every finding is listed: in the JSON report always, under the check with --verbose.
TEST(Check, EveryFindingIsListed) {
    // The reset-bindings probe produces several gl.entry-state findings at once, which is what
    // this test needs.
    const std::string plugin = hosttest::BuildPath(probe_fault_reset_bindings_PATH);
    const CheckRun r = check(plugin, {"--only", "gl.entry-state"});
    // Pulls out the raw JSON line of gl.entry-state. If it is the last line and has no newline,
    // find returns npos and substr simply takes the rest of the output.
    const auto at = r.out.find("\"name\": \"gl.entry-state\"");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    // All four findings must appear in that one JSON line, not only the first of them.
    for (const char* f : {"GL_CURRENT_PROGRAM is 0", "GL_VERTEX_ARRAY_BINDING is 0",
                          "GL_ACTIVE_TEXTURE is GL_TEXTURE0", "on unit 0 is 0"})
        EXPECT_NE(line.find(f), std::string::npos) << f << " in " << line;
    // A second run without --json uses its own streams, because check() always adds --json. Its
    // exit code is not examined.
    std::istringstream in;
    std::ostringstream out, err;
    render::CliIo io{in, out, err, hosttest::BuildPath(FXRENDER_DIR), false};
    render::RunCli({"check", plugin, "--size", "64x36", "--frames", "2", "--only", "gl.entry-state",
                    "--verbose"},
                   io);
    // Without --verbose, the text report points to the option. With it, each finding is listed
    // under the check on a line beginning "- ".
    EXPECT_NE(out.str().find("(--verbose lists them)"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("- FF_PROCESS_OPENGL: GL_VERTEX_ARRAY_BINDING is 0"),
              std::string::npos)
        << out.str();
}

// The evidence is compared in full, including the 16x8 size the probe offers for its thumbnail.
TEST(Check, AThumbnailIsDrawnIntoTheHostsBufferWhenOffered) {
    const CheckRun r =
        check(hosttest::BuildPath(probe_fault_thumbnail_PATH), {"--only", "load.thumbnail"});
    EXPECT_EQ(r.code, 0) << r.Verdicts() << r.err;
    ASSERT_EQ(r.checks.count("load.thumbnail"), 1u) << r.out << r.err;
    EXPECT_EQ(r.checks.at("load.thumbnail").verdict, "PASS");
    EXPECT_EQ(r.checks.at("load.thumbnail").evidence,
              "a 16x8 thumbnail, drawn into the host's buffer");
}

// A probe that refuses to initialise runs every group. Later checks must SKIP and name
// load.initialise as the reason instead of failing on their own.
TEST(Check, ChecksThatNeedAWorkingPluginAreSkippedWhenItDoesNotLoad) {
    const CheckRun r = check(hosttest::BuildPath(probe_init_fails_PATH));
    EXPECT_EQ(r.checks.at("load.initialise").verdict, "FAIL");
    EXPECT_EQ(r.checks.at("output.sweep").verdict, "SKIP");
    EXPECT_EQ(r.checks.at("output.sweep").evidence, "the plugin does not load (load.initialise)");
    // A probe that loads but cannot make an instance must also see the frame-based host.time
    // skipped.
    const CheckRun noInstance = check(hosttest::BuildPath(probe_instance_fails_PATH));
    EXPECT_EQ(noInstance.checks.at("host.time").verdict, "SKIP");
}

// The crash probe fails in FF_PROCESS_OPENGL. Checks that never draw must still PASS, and each
// check that draws must report its own crash.
TEST(Check, ACrashInOneCheckLeavesTheOthersToRunInAFreshWorker) {
    const CheckRun r = check(hosttest::BuildPath(probe_fault_crash_PATH),
                             {"--only", "load.parameters,lifecycle,output.sweep,resources"});
    // Every check that draws crashes on its own; those that do not still pass.
    EXPECT_EQ(r.checks.at("load.parameters").verdict, "PASS");
    EXPECT_EQ(r.checks.at("lifecycle.instantiate").verdict, "PASS");
    EXPECT_EQ(r.checks.at("resources.cycles").verdict, "FAIL");
    EXPECT_EQ(r.checks.at("output.sweep").verdict, "FAIL");
    EXPECT_NE(r.checks.at("output.sweep").evidence.find("in FF_PROCESS_OPENGL (a frame"),
              std::string::npos)
        << r.checks.at("output.sweep").evidence;
}

// With --timeout 1, the hang costs one timeout in lifecycle.frames. Every later check that needs a
// frame is skipped with the same fixed evidence instead of waiting again.
TEST(Check, AFrameThatHangsCostsOneTimeoutAndLaterFrameChecksAreSkipped) {
    const CheckRun r = check(hosttest::BuildPath(probe_fault_hang_PATH),
                             {"--only", "lifecycle,output,host,resources", "--timeout", "1"});
    EXPECT_EQ(r.checks.at("lifecycle.instantiate").verdict, "PASS");
    EXPECT_EQ(r.checks.at("lifecycle.frames").verdict, "FAIL");
    for (const char* name : {"lifecycle.resize", "output.sweep", "host.time", "resources.cycles"}) {
        EXPECT_EQ(r.checks.at(name).verdict, "SKIP") << name;
        EXPECT_EQ(r.checks.at(name).evidence,
                  "needs a frame, and FF_PROCESS_OPENGL did not return in lifecycle.frames");
    }
}

// --strict turns the unwritten-pixels WARN into a FAIL, which makes the exit code 1 and adds
// "failed by --strict" to the evidence.
TEST(Check, StrictFailsWhatWouldOnlyWarn) {
    const CheckRun r =
        check(hosttest::BuildPath(probe_fault_unwritten_PATH), {"--only", "output", "--strict"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.checks.at("output.defaults").verdict, "FAIL");
    EXPECT_NE(r.checks.at("output.defaults").evidence.find("failed by --strict"),
              std::string::npos);
}

// Malformed command lines must return 2 and print the named problem to stderr. The executable
// directory is empty, and the plugin names are files the build never produces.
TEST(Check, UsageErrorsExitTwo) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"check", "a.so", "--size", "big"}, "--size big: expected WxH"},
        {{"check", "a.so", "--frames", "0"}, "--frames 0"},
        {{"check", "a.so", "--timeout", "-1"}, "--timeout -1"},
        {{"check", "a.so", "--only", "load.nothing"}, "--only load.nothing: no such check"},
        {{"check", "a.so", "b.so"}, "one plugin"},
        {{"check", "a.so", "--colour"}, "unknown option --colour"},
    };
    // Each case uses fresh streams so that one case's stderr cannot satisfy the next case's
    // message check.
    for (const auto& c : cases) {
        std::istringstream in;
        std::ostringstream out, err;
        render::CliIo io{in, out, err, "", false};
        EXPECT_EQ(render::RunCli(c.args, io), 2) << c.message;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
}

#if defined(ORV_PLUGIN_PATH) && defined(ORV_ECHO_PATH) && !defined(_WIN32)
// Under Wine the scripts run the same command on the Windows build.
TEST(Check, OurPluginsPassStrictClean) {
    // Both plugins are run over every group at 160x90 with --strict. There a WARN would become a
    // FAIL, so each check must PASS, or SKIP where notApplicable allows it.
    for (const char* plugin : {ORV_PLUGIN_PATH, ORV_ECHO_PATH}) {
        const CheckRun r = check(hosttest::BuildPath(plugin), {"--size", "160x90", "--strict"});
        EXPECT_EQ(r.code, 0) << plugin << "\n" << r.Verdicts() << r.err;
        for (const auto& name : r.order)
            EXPECT_EQ(r.checks.at(name).verdict, notApplicable(name) ? "SKIP" : "PASS")
                << plugin << " " << name << ": " << r.checks.at(name).evidence;
    }
}
#endif

} // namespace
