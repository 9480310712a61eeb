// What a frame costs: the effect at default settings against a bare passthrough copy of the
// same input, at several output sizes, and with debris on against off. Every iteration
// ends with glFinish so the driver cannot skip work nobody reads.
#include "effects/PixelUnravel.h"
#include "tests/support/EffectHarness.h"
#include "tests/support/GLTest.h"

#include <benchmark/benchmark.h>

namespace {

// A bare copy of the input: what the host pays for any effect at all.
class Copy : public FXBase {
  public:
    Copy() { DefineEffect("void main() { fragColor = srcPM(i_uv / maxUV); }\n", 0, 9, 2); }
};

template <class Effect>
void runFrames(benchmark::State& state,
               std::initializer_list<std::pair<const char*, float>> params) {
    const int w = int(state.range(0)), h = int(state.range(1));
    if (!fxtest::EnsureContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    fxtest::EffectHarness harness(std::make_unique<Effect>());
    if (!harness.Init(w, h)) {
        state.SkipWithError("initialisation failed");
        return;
    }
    // Two subject positions alternate so motion, flow and debris have work to do.
    const fxtest::Image a = fxtest::MakeSubject(w, h, 0.0f),
                        b = fxtest::MakeSubject(w, h, w * 0.02f);
    for (const auto& p : params) harness.SetParam(p.first, p.second);
    int frame = 0;
    auto step = [&] {
        harness.SetInput(frame % 2 ? b : a);
        harness.SetTime(frame / 60.0);
        harness.Frame();
        glFinish();
        ++frame;
    };
    for (int i = 0; i < 3; ++i) step(); // compile-on-first-use and warm-ups
    for (auto _ : state) step();
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Passthrough(benchmark::State& s) {
    runFrames<Copy>(s, {{"Render_Scale", 1.0f}});
}
void BM_Effect(benchmark::State& s) {
    runFrames<VELA_PixelUnravel>(s, {});
}
void BM_EffectDebrisOff(benchmark::State& s) {
    runFrames<VELA_PixelUnravel>(s, {{"Material", 0.0f}});
}
void BM_EffectDebrisDigital(benchmark::State& s) {
    runFrames<VELA_PixelUnravel>(s, {{"Material", 11.0f}, {"Debris", 1.0f}});
}

BENCHMARK(BM_Passthrough)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Effect)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Args({7680, 4320})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EffectDebrisOff)->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EffectDebrisDigital)->Args({1280, 720})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
