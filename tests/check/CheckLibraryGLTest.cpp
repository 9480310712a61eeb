// fxcheck through its interface alone, without fxrender's command line: the report it hands
// back, and what it says when there is no plugin or no worker to run it in.
#include "check/Check.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Options that run only the "load" group on a small 64 x 36 frame; the first test expects every
// selected check's name to start with "load.".
check::Options loadChecks(const std::string& plugin, const std::string& worker) {
    check::Options o;
    o.plugin = plugin;
    o.worker = worker;
    o.width = 64;
    o.height = 36;
    o.only = {"load"};
    return o;
}

std::string fxrender() {
#ifdef _WIN32
    const char* file = "fxrender.exe";
#else
    const char* file = "fxrender";
#endif
    // fxrender sits in the build directory given by FXRENDER_DIR, with the platform's executable
    // name.
    return (std::filesystem::path(hosttest::BuildPath(FXRENDER_DIR)) / file).string();
}

TEST(CheckLibrary, ReportsTheSelectedChecksOfAPlugin) {
    const auto report =
        check::Run(loadChecks(hosttest::BuildPath(probe_fault_none_PATH), fxrender()));
    // Run yields either a report or an error string; a report comes back even when checks fail.
    ASSERT_TRUE(report) << report.error();
    // The plugin path is stored absolute even though BuildPath's value is passed in.
    EXPECT_TRUE(std::filesystem::path(report->options.plugin).is_absolute());
    EXPECT_NE(report->about.find("effect"), std::string::npos) << report->about;
    ASSERT_GE(report->checks.size(), 3u);
    for (const auto& c : report->checks) {
        // rfind with position 0 tests only whether the name starts with "load.".
        EXPECT_EQ(c.name.rfind("load.", 0), 0u) << c.name;
        EXPECT_EQ(c.verdict, check::Verdict::Pass) << c.name << ": " << c.evidence;
        EXPECT_FALSE(c.evidence.empty()) << c.name;
    }
    EXPECT_EQ(report->Count(check::Verdict::Pass), report->checks.size());
}

TEST(CheckLibrary, NoWorkerFailsEveryCheckSayingSo) {
    // A worker path that names no file still gives a report, not an error, but nothing ran, so
    // `about` is empty and every check fails.
    const auto report = check::Run(loadChecks(hosttest::BuildPath(probe_fault_none_PATH),
                                              fxrender() + "-not-there"));
    ASSERT_TRUE(report) << report.error();
    ASSERT_FALSE(report->checks.empty());
    EXPECT_TRUE(report->about.empty());
    for (const auto& c : report->checks) {
        EXPECT_EQ(c.verdict, check::Verdict::Fail) << c.name;
        EXPECT_EQ(c.evidence.rfind("the check worker could not start", 0), 0u) << c.evidence;
    }
}

TEST(CheckLibrary, NoPluginIsAnErrorNotAReport) {
    // A missing plugin stops Run before any check, and the message gives the path as it was
    // passed.
    const auto report = check::Run(loadChecks("no-such-plugin.so", fxrender()));
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), "no plugin at no-such-plugin.so");
    // KnownCheck takes a group such as "load" or a full name such as "gl.state", but not an
    // unknown name inside a known group.
    EXPECT_TRUE(check::KnownCheck("load"));
    EXPECT_TRUE(check::KnownCheck("gl.state"));
    EXPECT_FALSE(check::KnownCheck("load.nothing"));
}

} // namespace
