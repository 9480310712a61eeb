/*
 * Turns an effect's GLSL body into the fragment texts of up to four builds, starts and finishes
 * those builds, and binds the engine's inputs on the one that draws. Compose fills text_, and Has
 * is true only for a non-empty text, so StartAll, FinishRequired, Poll and Admit all skip a build
 * that was never composed. Each build looks its frame uniforms up once, after it is ready, and
 * frameLookedUp records that. Release clears the flag so that the next Poll or Admit looks them up
 * again against the new program.
 */
#include "engine/EffectProgram.h"

#include "EngineGLSL.h"
#include "engine/ShaderAssembly.h"
#include "ffgl/ffglex/ShaderHeaders.h"

namespace fx {

namespace {

// Emits 0 rather than leaving the name undefined, so the body can test it with #if; for example,
// define("FX_REST", true) gives "#define FX_REST 1\n".
std::string define(const char* name, bool on) {
    return std::string("#define ") + name + (on ? " 1\n" : " 0\n");
}

} // namespace

std::string EffectProgram::FragmentText(Build build, const std::string& body,
                                        const EffectFeatures& features,
                                        const std::string& parameters) {
    std::string switches, converted;
    const char* wrapper = glsl::effect_main;
    // Full and rest share the effect wrapper and differ only in their switches: rest forces the
    // studio look and the reveal off and sets FX_REST, while generic inertia stays as the features
    // give it in both.
    if (build == kFull || build == kRest) {
        const bool full = build == kFull;
        switches = define("FX_GENERIC_INERTIA", features.genericInertia) +
                   define("FX_MAKE_3D", full && features.make3D) +
                   define("FX_MOTION_REVEAL", full && features.motionReveal) +
                   define("FX_REST", !full);
        converted = ReplaceAll(RenameFirstMain(body, "fxMainOrv"), "i_uv", "fxUV");
    } else {
        // The body's own main stays, unused, so the body compiles as written.
        const bool pre = build == kPre;
        // Pre and state set FX_REST to 0, so the body's #if FX_REST sections compile as they do in
        // the full build.
        switches = std::string(pre ? "#define FX_PRE 1\n" : "#define FX_STATE 1\n") +
                   define("FX_REST", false);
        converted = RenameFirstMain(body, "fxUnusedMainOrv");
        wrapper = pre ? glsl::pre_main : glsl::state_main;
    }
    const std::string library = std::string(glsl::common) + glsl::lighting;
    // The switches come before the inputs and the parameter uniforms so the body can test them.
    // Only the library, the body and the wrapper go through RewriteSafeMaths; the headers and the
    // declarations stay as written.
    return std::string(ffglex::kFragmentHeader) + ffglex::kEffectHeader + switches +
           glsl::effect_inputs + parameters + glsl::safe_maths + "\n" +
           RewriteSafeMaths(library + "\n" + converted + "\n" + wrapper);
}

const char* EffectProgram::VertexText() {
    return ffglex::kEffectVertexShader;
}

void EffectProgram::Compose(const std::string& body, const EffectFeatures& features, bool pre,
                            bool state, const std::string& parameters) {
    // Clearing every text first makes Has false for any build this call does not compose, so a
    // later Compose with fewer extras leaves no stale text behind.
    for (std::string& t : text_) t.clear();
    text_[kFull] = FragmentText(kFull, body, features, parameters);
    // Generic inertia alone gives no rest build: it is compiled into both, so there is nothing for
    // it to rest.
    if (features.make3D || features.motionReveal)
        text_[kRest] = FragmentText(kRest, body, features, parameters);
    if (pre) text_[kPre] = FragmentText(kPre, body, features, parameters);
    if (state) text_[kState] = FragmentText(kState, body, features, parameters);
}

bool EffectProgram::StartAll() {
    // Stops at the first build that fails to start, and the builds after it are not asked for.
    for (int b = 0; b < kBuildCount; ++b)
        if (Has(Build(b)) && !builds_[b].StartTexts(VertexText(), text_[b])) return false;
    return true;
}

namespace {

void lookUpFrame(EffectBuild& b, const ffglqs::Plugin& owner) {
    b.frame = owner.LookUpFrameUniforms(b.Program());
    b.frameLookedUp = true;
}

} // namespace

bool EffectProgram::FinishRequired(const ffglqs::Plugin& owner) {
    auto finish = [&](Build b) {
        if (!builds_[b].Finish()) return false;
        lookUpFrame(builds_[b], owner);
        return true;
    };
    for (Build b : {kPre, kState})
        if (Has(b) && !finish(b)) return false;
    // When the rest build finishes, the full one is not waited for here. When the rest build
    // fails, the || falls through and waits for the full build, so a failed rest build alone does
    // not fail the effect.
    return (Has(kRest) && finish(kRest)) || finish(kFull);
}

bool EffectProgram::Poll(Build build, const ffglqs::Plugin& owner) {
    EffectBuild& b = builds_[build];
    // Already usable, so the driver is not asked again.
    if (b.IsReady() && b.frameLookedUp) return true;
    if (!Has(build) || !b.Poll()) return false;
    lookUpFrame(b, owner);
    return true;
}

bool EffectProgram::Admit(Build build, const ffglqs::Plugin& owner, uint32_t format) {
    EffectBuild& b = builds_[build];
    if (!Has(build) || !b.Admit(format)) return false;
    // Looked up only on the first admission.
    if (!b.frameLookedUp) lookUpFrame(b, owner);
    return true;
}

void EffectProgram::Release() {
    for (EffectBuild& build : builds_) {
        build.Release();
        build.frame = {};
        build.frameLookedUp = false;
    }
}

void EffectProgram::Upload(const ffglqs::Plugin& owner, EffectBuild& build, float width,
                           float height) const {
    owner.UploadFrameUniforms(build.Program(), build.frame, width, height);
}

void EffectProgram::BindInputs(EffectBuild& b, const EffectInputs& in, PassTextures& textures) {
    textures.Bind(b.inputTexture, in.input);
    b.maxUV.Set(in.maxU, in.maxV);
    b.fieldTexel.Set(in.fieldTexelX, in.fieldTexelY);
    textures.Bind(b.maskField, in.maskField);
    b.beatClock.Set(in.beatClock);
    // An absent field reads as empty, never as whatever another pass left on its unit; the
    // same textures then stand on the same units whichever looks are on, which a driver that
    // finishes a program per set of bound textures needs to reuse what it finished.
    auto orEmpty = [&](const Sampler& sampler, GLuint texture) {
        // When both the field and in.empty are 0, the sampler stays unbound.
        if (texture || in.empty) textures.Bind(sampler, texture ? texture : in.empty);
    };
    orEmpty(b.motionField, in.motionField);
    textures.Bind(b.physField, in.physField);
    orEmpty(b.revealField, in.revealField);
    if (in.genericInertia) {
        orEmpty(b.inertiaField, in.inertiaField);
        // Set to 1 only for a real inertia field; it is 0 when the empty texture stands in.
        b.fxInertiaPre.Set(in.inertiaField ? 1.0f : 0.0f);
    }
}

} // namespace fx
