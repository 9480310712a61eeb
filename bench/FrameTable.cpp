// The frame-cost table in one run: each figure is a ratio of two times measured in this
// process on this driver, the only figures that carry over to other machines.
//
//   frame_table            the whole table (bench/run.sh runs it)
//   frame_table --fields   one line "fields <ms> passthrough <ms>": GPU times by timer
//                          query; needs FX_PASS_TIMES in the environment at start, so the
//                          table runs it as a child process
//
// Every timed frame ends with glFinish so the driver cannot skip work nobody reads. The
// moving subject alternates between two positions, so flow, motion and debris have work.
#include "effects/PixelUnravel.h"
#include "engine/diagnostics/PassTiming.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Params = std::vector<std::pair<const char*, float>>;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// CPU time of the calling thread: the plugin's own work and the driver's work on this
// thread, without the waits for the rasteriser threads that llvmpipe makes whenever a
// pass samples a target drawn just before.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The floor: the input copied to the host framebuffer by one textured draw, no engine.
// Median wall milliseconds of `frames` draws; *gpuMs gets the median timer-query time.
double passthrough(int w, int h, int frames, double* gpuMs = nullptr) {
    std::string log;
    const GLuint program =
        fxtest::CompileProgram(fxtest::kQuadVS,
                               "#version 410 core\nin vec2 uv; out vec4 o; uniform sampler2D src;\n"
                               "void main() { o = texture(src, uv); }\n",
                               &log);
    const GLuint input = fxtest::MakeTexture(w, h, fxtest::MakeSubject(w, h).rgba, GL_RGBA8);
    fxtest::Target host(w, h, GL_RGBA8);
    GLuint query = 0;
    glGenQueries(1, &query);
    glUseProgram(program);
    glBindTexture(GL_TEXTURE_2D, input);
    std::vector<double> wall, gpu;
    for (int i = 0; i < frames + 1; ++i) {
        const auto t0 = Clock::now();
        glBeginQuery(GL_TIME_ELAPSED, query);
        fxtest::DrawQuad(host);
        glEndQuery(GL_TIME_ELAPSED);
        glFinish();
        const double ms = msSince(t0);
        GLuint64 ns = 0;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &ns);
        if (i == 0) continue; // the first query result is unreliable
        wall.push_back(ms);
        gpu.push_back(double(ns) / 1e6);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glDeleteQueries(1, &query);
    glDeleteTextures(1, &input);
    glDeleteProgram(program);
    std::sort(wall.begin(), wall.end());
    std::sort(gpu.begin(), gpu.end());
    if (gpuMs) *gpuMs = gpu[gpu.size() / 2];
    return wall[wall.size() / 2];
}

struct EffectRun {
    double wallMs = 0;   // median wall time of a frame, glFinish included
    double cpuMs = 0;    // median thread CPU time of the plugin's frame call
    double fieldsMs = 0; // median GPU time of the "fields" group (FX_PASS_TIMES only)
};

// `warm` frames first (compiles, warm-ups, pieces spawning), then `frames` timed ones.
EffectRun effect(int w, int h, const Params& params, int warm, int frames) {
    EffectRun run;
    fxtest::EffectHarness harness(std::make_unique<VELA_PixelUnravel>());
    if (!harness.Init(w, h)) {
        std::fprintf(stderr, "initialisation failed at %dx%d\n", w, h);
        std::exit(1);
    }
    GLuint inputs[2] = {
        fxtest::MakeTexture(w, h, fxtest::MakeSubject(w, h, 0.0f).rgba, GL_RGBA8),
        fxtest::MakeTexture(w, h, fxtest::MakeSubject(w, h, w * 0.02f).rgba, GL_RGBA8)};
    for (const auto& p : params) harness.SetParam(p.first, p.second);
    std::vector<double> wall, cpu, fields;
    for (int frame = 0; frame < warm + frames; ++frame) {
        harness.SetInputTexture(inputs[frame % 2], w, h);
        harness.SetTime(frame / 60.0);
        const auto t0 = Clock::now();
        const double cpu0 = threadCpuMs();
        harness.Frame();
        const double inCall = threadCpuMs() - cpu0;
        glFinish();
        const double total = msSince(t0);
        if (frame < warm) continue;
        wall.push_back(total);
        cpu.push_back(inCall);
        fields.push_back(fx::diagnostics::LastPassMs(fx::diagnostics::kFields));
    }
    glDeleteTextures(2, inputs);
    for (auto* v : {&wall, &cpu, &fields}) std::sort(v->begin(), v->end());
    run.wallMs = wall[wall.size() / 2];
    run.cpuMs = cpu[cpu.size() / 2];
    run.fieldsMs = fields[fields.size() / 2];
    return run;
}

const Params kDebrisOff = {{"Material", 0.0f}, {"Scope", 1.0f}}; // pieces need the keyed person
const Params kDebrisDigital = {{"Material", 11.0f}, {"Debris", 1.0f}, {"Scope", 1.0f}};

int fieldsChild() {
    double gpuPass = 0;
    passthrough(1920, 1080, 5, &gpuPass);
    const EffectRun r = effect(1920, 1080, {}, 3, 3);
    std::printf("fields %.3f passthrough %.3f\n", r.fieldsMs, gpuPass);
    return 0;
}

bool fieldsFromChild(const char* self, double* fieldsMs, double* passMs) {
    const std::string cmd = std::string("FX_PASS_TIMES=1 '") + self + "' --fields 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return false;
    char line[256] = {};
    bool ok = false;
    while (std::fgets(line, sizeof line, pipe))
        if (std::sscanf(line, "fields %lf passthrough %lf", fieldsMs, passMs) == 2) ok = true;
    return pclose(pipe) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    if (!fxtest::EnsureContext(&error)) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 1;
    }
    if (argc > 1 && std::string(argv[1]) == "--fields") return fieldsChild();

    const auto start = Clock::now();
    std::printf("%-52s %10s %10s %8s\n", "case", "ms", "floor ms", "ratio");
    auto row = [](const std::string& name, double ms, double floorMs) {
        std::printf("%-52s %10.1f %10.1f %8.2f\n", name.c_str(), ms, floorMs, ms / floorMs);
        std::fflush(stdout);
    };

    const std::pair<int, int> sizes[] = {{1280, 720}, {1920, 1080}, {3840, 2160}};
    double frame4k = 0, floor1080 = 0;
    for (const auto& [w, h] : sizes) {
        const bool large = w > 2000;
        const double floorMs = passthrough(w, h, large ? 5 : 15);
        const double ms = effect(w, h, {}, 3, large ? 2 : 4).wallMs;
        if (large) frame4k = ms;
        if (w == 1920) floor1080 = floorMs;
        row("default frame / passthrough " + std::to_string(w) + "x" + std::to_string(h), ms,
            floorMs);
    }
    row("default frame 7680x4320 / 3840x2160", effect(7680, 4320, {}, 3, 2).wallMs, frame4k);

    const double off = effect(1920, 1080, kDebrisOff, 5, 3).wallMs;
    const double digital = effect(1920, 1080, kDebrisDigital, 5, 3).wallMs;
    row("debris Digital 1 / off 1920x1080 (Person, moving)", digital, off);

    // The group's GPU time by timer query over the wall-clock floor of the rows above (a
    // timer query of the bare draw alone misses most of what a draw costs on this driver).
    double fieldsMs = 0, passMs = 0;
    if (fieldsFromChild(argv[0], &fieldsMs, &passMs))
        row("fields group / passthrough 1920x1080", fieldsMs, floor1080);
    else
        std::printf("fields group: the child run failed\n");

    const EffectRun tiny = effect(16, 16, {}, 5, 40);
    std::printf("%-52s %10.3f\n", "plugin CPU ms per frame at 16x16", tiny.cpuMs);
    std::printf("(%.0f s in all)\n", msSince(start) / 1000.0);
    return 0;
}
