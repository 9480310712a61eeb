// The performance log on the real driver with a test clock and temporary documents folders:
// where the line goes, its exact layout, its statistics window, and what the switch does
// while the host runs. Through the whole effect where the pipeline's values matter, else
// with the log driven directly.
#include "engine/diagnostics/DocumentsFolder.h"
#include "engine/diagnostics/PerfLog.h"
#include "tests/diagnostics/DiagnosticsRig.h"
#include "tests/support/GLTest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>

namespace {

namespace fs = std::filesystem;
using namespace fx::diagnostics;
using fxtest::EffectHarness;

// Binary fractions keep every clock difference exact, so expected values can be computed.
constexpr double kFastCpu = 1.0 / 256.0; // 3.90625 ms
constexpr double kSlowCpu = 1.0 / 16.0;  // 62.5 ms

// The clock the log reads: each read returns `clockNow` and moves it on by `clockStep`, so
// a frame's end is read exactly `clockStep` seconds after its start.
double clockNow = 0.0;
double clockStep = 0.0;
double testClock() {
    const double t = clockNow;
    clockNow += clockStep;
    return t;
}

struct LogLine {
    std::string stamp, name;
    int width = 0, height = 0;
    double scale = 0, fps = 0, gpuAverage = 0, gpuMax = 0, cpuAverage = 0, cpuMax = 0;
};

// Loose on purpose (any widths): the exact layout is checked by printing the parsed values
// again with the log's format and comparing the whole text.
bool parse(const std::string& text, LogLine* line) {
    static const std::regex layout(
        R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)  (.{16})  +(\d+)x(\d+) +scale +(\d+)%  +)"
        R"((\d+\.\d) fps  gpu +(-?\d+\.\d\d) ms \(max +(\d+\.\d\d)\)  )"
        R"(cpu +(\d+\.\d\d) ms \(max +(\d+\.\d\d)\)$)");
    std::smatch m;
    if (!std::regex_match(text, m, layout)) return false;
    line->stamp = m[1];
    line->name = m[2];
    line->width = std::stoi(m[3]);
    line->height = std::stoi(m[4]);
    line->scale = std::stod(m[5]);
    line->fps = std::stod(m[6]);
    line->gpuAverage = std::stod(m[7]);
    line->gpuMax = std::stod(m[8]);
    line->cpuAverage = std::stod(m[9]);
    line->cpuMax = std::stod(m[10]);
    return true;
}

std::string format(const std::string& stamp, int width, int height, double scalePercent, double fps,
                   double gpuAverage, double gpuMax, double cpuAverage, double cpuMax) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  "
                  "cpu %5.2f ms (max %5.2f)",
                  stamp.c_str(), "Orv PixelUnravel", width, height, scalePercent, fps, gpuAverage,
                  gpuMax, cpuAverage, cpuMax);
    return text;
}

std::string localStamp(std::time_t t) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Runs the scope in another time zone, given as a POSIX TZ text.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) : tz_("TZ", zone) { resetZone(); }
    ~ScopedTimeZone() {
        tz_.Restore();
        resetZone();
    }

private:
    static void resetZone() {
#ifdef _WIN32
        _tzset();
#else
        tzset();
#endif
    }
    fxtest::ScopedEnv tz_;
};

class PerfLogTest : public fxtest::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        folderA = temp.Folder("a");
        folderB = temp.Folder("b");
        fs::create_directories(folderA);
        fs::create_directories(folderB);
        SetCandidateFoldersForTesting({folderA, folderB});
        SetPerfClockForTesting(testClock);
        RescanPerfSwitchForTesting();
    }
    void TearDown() override {
        SetPerfClockForTesting(nullptr);
        ClearCandidateFoldersForTesting();
        RescanPerfSwitchForTesting();
    }

    // One effect frame whose start the log sees at `at` and whose end `cpuSeconds` later.
    static void FrameAt(EffectHarness& h, double at, double cpuSeconds = kFastCpu) {
        clockNow = at;
        clockStep = cpuSeconds;
        ASSERT_EQ(h.Frame(), FF_SUCCESS);
        glFinish(); // this frame's stamps are ready when the next frame looks
    }
    // The same for the log alone, as the pipeline calls it for a 320 x 180 frame at full size.
    static void LogFrameAt(PerfLog& log, double at, double cpuSeconds = kFastCpu) {
        clockNow = at;
        clockStep = cpuSeconds;
        log.FrameStart();
        log.FrameEnd(320, 180, 1.0f);
    }
    static std::vector<std::string> Lines(const std::string& folder) {
        return fxtest::SplitLines(fxtest::ReadFile(folder + "perf.log"));
    }
    static bool HasLog(const std::string& folder) { return fs::exists(folder + "perf.log"); }

    fxtest::TempFolder temp;
    fxtest::ScopedEnv fxPerf{"FX_PERF", nullptr};
    std::string folderA, folderB;
};

// A log driven directly, released like the pipeline's at GL clean-up.
// A log on its own, named as the plugin's instances name it.
struct DirectLog {
    PerfLog log;
    DirectLog() { log.SetProductName(FFGLRegistration().name); }
    ~DirectLog() { log.Release(); }
};

TEST_F(PerfLogTest, LineHasTheExactLayoutInLocalTimeAfterFiveSeconds) {
    fxPerf.Set("1");
    auto h = fxtest::MakeEffect();
    ASSERT_TRUE(h);
    FrameAt(*h, 1024.0);
    FrameAt(*h, 1026.0);
    FrameAt(*h, 1028.75);
    EXPECT_FALSE(HasLog(folderA)) << "a line before the 5-second window closed";

    std::vector<std::string> stamps;
    {
        // Five hours east of UTC, so a line stamped in UTC shows.
        ScopedTimeZone zone("FXT-5");
        const std::time_t before = std::time(nullptr);
        FrameAt(*h, 1029.0);
        const std::time_t after = std::time(nullptr);
        for (std::time_t t = before; t <= after; ++t) stamps.push_back(localStamp(t));
    }

    const std::string file = fxtest::ReadFile(folderA + "perf.log");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.back(), '\n');
    EXPECT_EQ(file.find('\r'), std::string::npos) << "appended in text mode";
    const std::vector<std::string> lines = fxtest::SplitLines(file);
    ASSERT_EQ(lines.size(), 1u);
    LogLine line;
    ASSERT_TRUE(parse(lines[0], &line)) << lines[0];
    EXPECT_NE(std::find(stamps.begin(), stamps.end(), line.stamp), stamps.end())
        << line.stamp << " is not the local time of the frame";
    EXPECT_GE(line.gpuAverage, 0.0) << "no GPU sample arrived from three finished frames";
    EXPECT_LE(line.gpuAverage, line.gpuMax);
    // Four frames, the window from the first start to the last end.
    const double fps = 4.0 / (1029.0 + kFastCpu - 1024.0);
    EXPECT_EQ(lines[0], format(line.stamp, 320, 180, 100.0, fps, line.gpuAverage, line.gpuMax,
                               kFastCpu * 1000.0, kFastCpu * 1000.0));
    EXPECT_FALSE(HasLog(folderB));
}

TEST_F(PerfLogTest, ScaleFieldShowsTheInternalRenderScale) {
    struct Case {
        const char* label;
        float option;
        const char* text;
    };
    const Case cases[] = {
        {"Full", 1.0f, "  320x180   scale 100%  "},
        {"75%", 2.0f, "  320x180   scale  75%  "},
        {"50%", 3.0f, "  320x180   scale  50%  "},
    };
    fxPerf.Set("1");
    double base = 1024.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto h = fxtest::MakeEffect(c.option);
        ASSERT_TRUE(h);
        FrameAt(*h, base, 5.5); // one frame long enough for a line
        const std::vector<std::string> lines = Lines(folderA);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(c.text), std::string::npos) << lines.back();
        base += 100.0;
    }
    EXPECT_EQ(Lines(folderA).size(), 3u);
}

TEST_F(PerfLogTest, WindowWithoutGpuSamplePrintsMinusOne) {
    fxPerf.Set("1");
    auto h = fxtest::MakeEffect();
    ASSERT_TRUE(h);
    // One frame spanning the whole window: its stamps can only be read by a later frame.
    FrameAt(*h, 1024.0, 5.5);
    const std::vector<std::string> lines = Lines(folderA);
    ASSERT_EQ(lines.size(), 1u);
    LogLine line;
    ASSERT_TRUE(parse(lines[0], &line)) << lines[0];
    EXPECT_NE(lines[0].find("gpu  -1.00 ms (max   0.00)"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0], format(line.stamp, 320, 180, 100.0, 1.0 / 5.5, -1.0, 0.0, 5500.0, 5500.0));
}

TEST_F(PerfLogTest, SwitchAndMarkerChooseTheFolder) {
    struct Case {
        const char* name;
        bool fxPerf, markerInA, markerInB;
        int logIn; // 0: first candidate, 1: second, -1: nowhere
    };
    const Case cases[] = {
        {"FX_PERF alone logs to the first candidate", true, false, false, 0},
        {"a marker in the second candidate only", false, false, true, 1},
        {"the first marker in candidate order wins", false, true, true, 0},
        {"a marker decides the folder also with FX_PERF", true, false, true, 1},
        {"neither switch writes nothing", false, false, false, -1},
    };
    double base = 1024.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& folder : {folderA, folderB}) {
            fs::remove(folder + "perf.log");
            fs::remove(folder + "perf_on");
        }
        fxPerf.Set(c.fxPerf ? "" : nullptr); // any value, even empty, switches on
        if (c.markerInA) fxtest::WriteFile(folderA + "perf_on", "");
        if (c.markerInB) fxtest::WriteFile(folderB + "perf_on", "");
        RescanPerfSwitchForTesting();

        DirectLog d;
        LogFrameAt(d.log, base);
        LogFrameAt(d.log, base + 5.0);
        EXPECT_EQ(HasLog(folderA), c.logIn == 0);
        EXPECT_EQ(HasLog(folderB), c.logIn == 1);
        if (c.logIn >= 0) {
            EXPECT_EQ(Lines(c.logIn == 0 ? folderA : folderB).size(), 1u);
        }
        base += 100.0;
    }
}

TEST_F(PerfLogTest, MissingFolderLosesTheLineSilentlyAndRestartsTheWindow) {
    const std::string missing = temp.Folder("missing");
    SetCandidateFoldersForTesting({missing, folderB});
    fxPerf.Set("1");
    auto h = fxtest::MakeEffect();
    ASSERT_TRUE(h);
    const std::string errors = fxtest::CaptureStderrOf([&] {
        FrameAt(*h, 1024.0, kSlowCpu);
        FrameAt(*h, 1029.0, kSlowCpu); // the line is due and lost
    });
    EXPECT_EQ(errors, "");
    EXPECT_FALSE(fs::exists(missing)) << "the log folder must never be created";
    EXPECT_FALSE(HasLog(folderB)) << "FX_PERF alone logs to the first candidate only";

    // The folder appears; the next line covers only the frames after the lost one.
    fs::create_directories(missing);
    FrameAt(*h, 1030.0);
    FrameAt(*h, 1034.0);
    EXPECT_FALSE(HasLog(missing)) << "the window did not restart at the lost line";
    FrameAt(*h, 1035.0);
    const std::vector<std::string> lines = Lines(missing);
    ASSERT_EQ(lines.size(), 1u);
    LogLine line;
    ASSERT_TRUE(parse(lines[0], &line)) << lines[0];
    const double windowStart = 1029.0 + kSlowCpu;
    const double fps = 3.0 / (1035.0 + kFastCpu - windowStart);
    EXPECT_EQ(lines[0], format(line.stamp, 320, 180, 100.0, fps, line.gpuAverage, line.gpuMax,
                               kFastCpu * 1000.0, kFastCpu * 1000.0));
}

TEST_F(PerfLogTest, SwitchingOffAndOnStartsAFreshWindow) {
    const std::string marker = folderA + "perf_on";
    fxtest::WriteFile(marker, "");
    DirectLog d;
    LogFrameAt(d.log, 1024.0, kSlowCpu); // on: a window from 1024, the next check at 1027
    LogFrameAt(d.log, 1026.0, kSlowCpu);

    fs::remove(marker);
    LogFrameAt(d.log, 1027.5, kSlowCpu); // the check finds no marker: off, next check 1030.5
    LogFrameAt(d.log, 1030.0, kSlowCpu);
    EXPECT_FALSE(HasLog(folderA)) << "a line while switched off";

    fxtest::WriteFile(marker, "");
    LogFrameAt(d.log, 1031.0); // on again: a fresh window from 1031
    LogFrameAt(d.log, 1035.0);
    EXPECT_FALSE(HasLog(folderA)) << "the old window's line time was kept";
    LogFrameAt(d.log, 1036.0);

    const std::vector<std::string> lines = Lines(folderA);
    ASSERT_EQ(lines.size(), 1u);
    LogLine line;
    ASSERT_TRUE(parse(lines[0], &line)) << lines[0];
    const double fps = 3.0 / (1036.0 + kFastCpu - 1031.0);
    EXPECT_EQ(lines[0], format(line.stamp, 320, 180, 100.0, fps, line.gpuAverage, line.gpuMax,
                               kFastCpu * 1000.0, kFastCpu * 1000.0));
}

TEST_F(PerfLogTest, GpuIsMeasuredAgainAfterGLCleanUp) {
    fxPerf.Set("1");
    auto h = fxtest::MakeEffect();
    ASSERT_TRUE(h);
    FrameAt(*h, 1024.0);
    FrameAt(*h, 1029.0); // a line, and a new window from here
    ASSERT_EQ(Lines(folderA).size(), 1u);

    // A new GL life within the next window: fresh queries, no stale pairs in flight.
    h->Plugin().DeInitGL();
    ASSERT_TRUE(h->Init(320, 180));
    for (double t : {1030.0, 1031.0, 1034.5}) FrameAt(*h, t);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<std::string> lines = Lines(folderA);
    ASSERT_EQ(lines.size(), 2u);
    LogLine line;
    ASSERT_TRUE(parse(lines[1], &line)) << lines[1];
    EXPECT_GE(line.gpuAverage, 0.0) << "no GPU sample after the clean-up";
    const double fps = 3.0 / (1034.5 + kFastCpu - (1029.0 + kFastCpu));
    EXPECT_EQ(lines[1], format(line.stamp, 320, 180, 100.0, fps, line.gpuAverage, line.gpuMax,
                               kFastCpu * 1000.0, kFastCpu * 1000.0));
}

} // namespace
