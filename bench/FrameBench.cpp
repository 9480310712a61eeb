// What a frame costs: the effect at default settings against a bare passthrough copy of the
// same input, at several output sizes, and with debris on against off. Every iteration
// ends with glFinish so the driver cannot skip work nobody reads. bench/run.sh runs each
// case with FX_PASS_TIMES=1 for the split by timing group.
#include "effects/PixelUnravel.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <benchmark/benchmark.h>

namespace {

// The floor: the host's input copied to its framebuffer by one textured draw, no engine.
void BM_Passthrough(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    if (!fxtest::EnsureContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    std::string log;
    const GLuint program =
        fxtest::CompileProgram(fxtest::kQuadVS,
                               "#version 410 core\nin vec2 uv; out vec4 o; uniform sampler2D src;\n"
                               "void main() { o = texture(src, uv); }\n",
                               &log);
    const GLuint input = fxtest::MakeTexture(w, h, fxtest::MakeSubject(w, h).rgba, GL_RGBA8);
    fxtest::Target host(w, h, GL_RGBA8);
    glUseProgram(program);
    glBindTexture(GL_TEXTURE_2D, input);
    for (auto _ : state) {
        fxtest::DrawQuad(host);
        glFinish();
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glDeleteTextures(1, &input);
    glDeleteProgram(program);
}

void runEffect(benchmark::State& state,
               std::initializer_list<std::pair<const char*, float>> params) {
    const int w = int(state.range(0)), h = int(state.range(1));
    if (!fxtest::EnsureContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    fxtest::EffectHarness harness(std::make_unique<VELA_PixelUnravel>());
    if (!harness.Init(w, h)) {
        state.SkipWithError("initialisation failed");
        return;
    }
    // Two subject positions alternate so motion, flow and debris have work to do. They are
    // uploaded once: the host's upload is not the effect's cost.
    GLuint inputs[2] = {
        fxtest::MakeTexture(w, h, fxtest::MakeSubject(w, h, 0.0f).rgba, GL_RGBA8),
        fxtest::MakeTexture(w, h, fxtest::MakeSubject(w, h, w * 0.02f).rgba, GL_RGBA8)};
    for (const auto& p : params) harness.SetParam(p.first, p.second);
    int frame = 0;
    auto step = [&] {
        harness.SetInputTexture(inputs[frame % 2], w, h);
        harness.SetTime(frame / 60.0);
        harness.Frame();
        glFinish();
        ++frame;
    };
    for (int i = 0; i < 3; ++i) step(); // compile-on-first-use and warm-ups
    for (auto _ : state) step();
    glDeleteTextures(2, inputs);
}

void BM_Effect(benchmark::State& s) {
    runEffect(s, {});
}
void BM_EffectDebrisOff(benchmark::State& s) {
    runEffect(s, {{"Material", 0.0f}, {"Scope", 1.0f}}); // debris needs the keyed person
}
void BM_EffectDebrisDigital(benchmark::State& s) {
    runEffect(s, {{"Material", 11.0f}, {"Debris", 1.0f}, {"Scope", 1.0f}});
}

// 30 frames where the per-group split is wanted: the plugin prints it every 30 frames.
BENCHMARK(BM_Passthrough)->Args({1280, 720})->Args({1920, 1080})->Iterations(30)->UseRealTime();
BENCHMARK(BM_Effect)->Args({1280, 720})->Args({1920, 1080})->Iterations(30)->UseRealTime();
BENCHMARK(BM_Effect)->Args({3840, 2160})->Args({7680, 4320})->Iterations(3)->UseRealTime();
BENCHMARK(BM_EffectDebrisOff)->Args({1280, 720})->Iterations(5)->UseRealTime();
BENCHMARK(BM_EffectDebrisDigital)->Args({1280, 720})->Iterations(5)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
