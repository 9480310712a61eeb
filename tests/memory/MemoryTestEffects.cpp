/*
 * Builds the test effects declared in the header. Each constructor registers its parameters,
 * switches on one or more memory passes (history, pre, state) and hands the engine a GLSL body.
 * The shader strings use Probe to choose what the memory passes write and what main() draws, so a
 * readback at known pixels decodes the bound values. MemoryGLTest wraps an EffectHarness: Start
 * must run before FrameAt, which sets the host time, renders one frame, checks its status and GL
 * state, and returns the read image.
 */
#include "tests/memory/MemoryTestEffects.h"

#include "ffgl/ffglqs/Param.h"

namespace memtest {
namespace {

using ffglqs::ParamRange;

// Each effect calls this for its own parameter object; Probe starts at 0 and ranges over 0..10.
std::shared_ptr<ParamRange> probeParam() {
    return ParamRange::Create("Probe", 0.0f, {0.0f, 10.0f});
}

// Probe is a float, so the branches compare against 1.5 and 0.5 rather than testing equality.
// Probe 0 packs four echo reds, echoCount / 4 and halved ages, so a count up to 4 and ages up to 2
// s stay within the 0..1 a readback can hold.
const char* const kEchoBody = R"(
void main() {
    vec2 uv = i_uv / maxUV;
    vec4 c;
    if (Probe > 1.5) {
        c = vec4(echoNowAt(uv).rgb, 1.0);
    } else if (Probe > 0.5) {
        c = vec4(echoAt(0, uv).rgb, 1.0);
    } else if (uv.x < 0.5) {
        c = vec4(echoAt(0, uv).r, echoAt(1, uv).r, echoAt(2, uv).r, 1.0);
    } else if (uv.y < 0.5) {
        c = vec4(echoAt(3, uv).r, float(echoCount) / 4.0, echoAge.w * 0.5, 1.0);
    } else {
        c = vec4(echoAge.xyz * 0.5, 1.0);
    }
    fragColor = safePM(c);
}
)";

// The analysis fields as the pre and state passes and the effect pass all can read them.
const char* const kFieldsAt = R"(
vec4 fieldsAt(vec2 uv) {
    return vec4(field(uv).a, motionAt(uv).b, texture(physField, uv).r + 0.5, 1.0);
}
)";

// fxPre rounds Probe to the nearest integer, so 1.9 and 2.4 both select probe 2. Sizes are divided
// by 640 x 360, so a 640 x 360 target reads as 1. fieldsAt is not defined here, so this body only
// compiles after kFieldsAt.
const char* const kPreBody = R"(
vec4 fxPre(vec2 uv) {
    int probe = int(Probe + 0.5);
    if (probe <= 1) return srcPM(uv);
    if (probe == 2)
        return vec4(resolution / vec2(640.0, 360.0), (1.0 / preTexel) / vec2(640.0, 360.0));
    if (probe == 3) return vec4(bpm / 200.0, phase, beatClock / 4.0, float(frame) / 10.0);
    return fieldsAt(uv);
}

void main() {
    vec2 uv = i_uv / maxUV;
    int probe = int(Probe + 0.5);
    vec4 c = preAt(uv);
    vec3 show = (uv.x < 0.5 || probe <= 1) ? c.rgb : vec3(c.a);
    if (probe == 4 && uv.x >= 0.5) show = fieldsAt(uv).rgb;
    if (probe == 5) show = vec3((1.0 / preTexel) / vec2(640.0, 360.0), 0.0);
    fragColor = safePM(vec4(show, 1.0));
}
)";

// Probe 0 adds stateDt to r on every state run and shows r * 4. Probe 5 adds 0.1 * (stateIter + 1)
// per iteration: with two iterations, one frame adds 0.1 + 0.2 = 0.3, which shows as 0.15 after
// halving.
const char* const kStateBody = R"(
vec4 fxState(vec2 uv) {
    int probe = int(Probe + 0.5);
    vec4 s = stateAt(uv);
    if (probe == 0) return vec4(s.r + stateDt, stateDt * 10.0, 0.0, 1.0);
    if (probe == 1) return srcPM(uv);
    if (probe == 2)
        return vec4(resolution / vec2(640.0, 360.0), (1.0 / stateTexel) / vec2(640.0, 360.0));
    if (probe == 3) return vec4(bpm / 200.0, phase, beatClock / 4.0, float(frame) / 10.0);
    if (probe == 4) return fieldsAt(uv);
    return vec4(s.r + 0.1 * float(stateIter + 1), float(stateIter) / 4.0, 0.0, 1.0);
}

void main() {
    vec2 uv = i_uv / maxUV;
    int probe = int(Probe + 0.5);
    vec4 c = stateAt(uv);
    vec3 show = (uv.x < 0.5 || probe == 1) ? c.rgb : vec3(c.a);
    if (probe == 0) show = vec3(c.r * 4.0, c.g, 0.0);
    if (probe == 4 && uv.x >= 0.5) show = fieldsAt(uv).rgb;
    if (probe == 5) show = vec3(c.r * 0.5, c.g, 0.0);
    if (probe == 6) show = vec3((1.0 / stateTexel) / vec2(640.0, 360.0), stateDt * 10.0);
    fragColor = safePM(vec4(show, 1.0));
}
)";

// fxState reads preAt, so the pre result of the same frame feeds the state pass. stateAt.b grows
// by 0.1 on each run from its previous value.
const char* const kAllBody = R"(
vec4 fxPre(vec2 uv) { return vec4(0.25, 0.5, 0.75, 1.0); }

vec4 fxState(vec2 uv) {
    return vec4(preAt(uv).g, (1.0 / preTexel.x) / 1280.0, stateAt(uv).b + 0.1, 1.0);
}

void main() {
    vec2 uv = i_uv / maxUV;
    vec3 show = uv.x < 0.5 ? vec3(echoAt(0, uv).r, preAt(uv).b, stateAt(uv).r)
                           : vec3(stateAt(uv).g, stateAt(uv).b, preAt(uv).r);
    fragColor = safePM(vec4(show, 1.0));
}
)";

// No studio, the first material row for Auto, the person keyed by alpha.
const fx::EffectOptions kOptions{
    false, fx::Material::Fragment, fx::ScopePreset::PersonAlpha, false, false, false, {}};

} // namespace

// The Delay parameter is added before EnableHistory, which receives its name; without withDelay a
// null name is passed. The 0.5 is the ring scale, so the ring is half the viewport.
EchoEffect::EchoEffect(int depth, float interval, bool withDelay, bool keepCurrent) {
    AddParam(probeParam());
    if (withDelay) AddParam(ParamRange::Create("Delay", 0.5f, {0.0f, 2.0f}));
    EnableHistory(depth, 0.5f, interval, withDelay ? "Delay" : nullptr, keepCurrent);
    DefineEffect(kEchoBody, kOptions);
}

PreEffect::PreEffect(float scale, double pixelBudget, int fixedWidth, int fixedHeight) {
    AddParam(probeParam());
    EnablePre(scale, pixelBudget, fixedWidth, fixedHeight);
    // kFieldsAt comes first so that fieldsAt is declared before kPreBody calls it.
    DefineEffect(std::string(kFieldsAt) + kPreBody, kOptions);
}

StateEffect::StateEffect(float scale, int iterations) {
    AddParam(probeParam());
    EnableState(scale, iterations);
    // The same concatenation as the pre effect: the state body calls fieldsAt.
    DefineEffect(std::string(kFieldsAt) + kStateBody, kOptions);
}

// Uses the defaults of each Enable call and registers no Probe parameter, so its shader has one
// fixed output.
AllMemoriesEffect::AllMemoriesEffect() {
    EnableHistory(2);
    EnablePre();
    EnableState();
    DefineEffect(kAllBody, kOptions);
}

fxtest::Image Solid(float r, float g, float b) {
    return fxtest::MakeSolid(kWidth, kHeight, r, g, b, 1.0f);
}

fxtest::Image Gradient() {
    // size_t avoids int overflow in width * height * 4; the four floats per pixel are RGBA.
    fxtest::Image image{kWidth, kHeight, std::vector<float>(size_t(kWidth) * kHeight * 4)};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            float* p = image.At(x, y);
            // Pixel centres: x = 0 gives 0.5 / 320 = 0.0015625, and x = 319 gives 0.9984.
            p[0] = (x + 0.5f) / kWidth;
            p[1] = (y + 0.5f) / kHeight;
            p[2] = 0.5f;
            p[3] = 1.0f;
        }
    return image;
}

// A failed ASSERT here only returns from Start, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
// stop the test.
void MemoryGLTest::Start(std::unique_ptr<FXBase> effect) {
    h = std::make_unique<fxtest::EffectHarness>(std::move(effect));
    ASSERT_TRUE(h->Init(kWidth, kHeight));
    ASSERT_TRUE(h->SetParam("Inertia", 0.0f));
}

// EXPECT rather than ASSERT, so a failed frame still returns its readback and the caller's checks
// still report. An empty violations string means the GL state matched.
fxtest::Image MemoryGLTest::FrameAt(double time) {
    h->SetTime(time);
    EXPECT_EQ(h->Frame(), FF_SUCCESS) << "at " << time << " s";
    EXPECT_EQ(h->StateViolations(), "") << "at " << time << " s";
    return h->Read();
}

} // namespace memtest
