#include "engine/fields/InputStabiliser.h"

#include "EmbeddedGLSL.h"

namespace fx {

bool InputStabiliser::Compile() {
    auto& p = stabPass_;
    if (!CompilePass(p.program, glsl::input_stab_fs)) return false;
    p.inputTexture = p.program.FindUniform("inputTexture");
    p.prevTex = p.program.FindUniform("prevTex");
    p.amin = p.program.FindUniform("amin");
    p.warm = p.program.FindUniform("warm");
    return true;
}

bool InputStabiliser::compileReveal() {
    auto& p = revealPass_;
    if (!CompilePass(p.program, glsl::reveal_fs)) return false;
    p.curTex = p.program.FindUniform("curTex");
    p.prevTex = p.program.FindUniform("prevTex");
    p.histTex = p.program.FindUniform("histTex");
    p.texel = p.program.FindUniform("texel");
    p.thr = p.program.FindUniform("thr");
    p.decay = p.program.FindUniform("decay");
    p.warm = p.program.FindUniform("warm");
    return true;
}

bool InputStabiliser::ensureTargets(Size size) {
    if (size != size_ || !stab_.element[0].Exists() || !stab_.element[1].Exists()) {
        // Both elements or neither: a half-made pair is released and the size forgotten,
        // so the next frame makes the pair again and no pass draws into nothing.
        reveal_.Release();
        if (!stab_.element[0].Initialise(size.width, size.height, GL_RGBA8) ||
            !stab_.element[1].Initialise(size.width, size.height, GL_RGBA8)) {
            stab_.Release();
            size_ = {};
            return false;
        }
        // Cleared, although warm-up ignores them: where the input is nearly transparent
        // the copy takes the previous colour, and fresh memory would show as garbage.
        stab_.element[0].Clear();
        stab_.element[1].Clear();
        size_ = size;
        stabWarm_.Restart();
        revealWarm_.Restart();
    }
    return stab_.Exists();
}

GLuint InputStabiliser::Run(const StabiliserFrame& frame, const ffglex::FFGLScreenQuad& quad) {
    if (!sectionRan_) {
        stabWarm_.Restart();
        revealWarm_.Restart();
    }
    if (frame.revealActive && !revealWasActive_) revealWarm_.Restart();
    sectionRan_ = true;
    revealWasActive_ = frame.revealActive;

    if (!ensureTargets(frame.size)) return frame.hostTexture;

    bool reveal = frame.revealActive;
    if (reveal && !revealPass_.program.IsReady() && !revealFailed_) {
        if (!compileReveal()) revealFailed_ = true;
    }
    reveal = reveal && revealPass_.program.IsReady();
    if (reveal && !reveal_.element[0].Exists()) {
        if (!reveal_.element[0].Initialise(size_.width, size_.height, GL_RGBA8) ||
            !reveal_.element[1].Initialise(size_.width, size_.height, GL_RGBA8)) {
            reveal_.Release();
            reveal = false;
        } else {
            // A fresh trail starts empty rather than from whatever memory held.
            reveal_.element[0].Clear();
            reveal_.element[1].Clear();
            revealWarm_.Restart();
        }
    }

    {
        ffglex::ScopedShaderBinding bind(stabPass_.program.GetGLID());
        PassTextures tex(stabPass_.program);
        tex.Bind(StabiliserPass::kInput, frame.hostTexture, stabPass_.inputTexture);
        tex.Bind(StabiliserPass::kPrev, stab_.Current().GetTextureID(), stabPass_.prevTex);
        stabPass_.program.Uniform1f(stabPass_.amin, frame.amin);
        stabPass_.program.Uniform1f(stabPass_.warm, stabWarm_.Uniform());
        DrawInto(stab_.Next(), quad);
    }
    stab_.Flip();
    stabWarm_.AfterDraw();

    if (reveal) runReveal(frame, quad);
    return stab_.Current().GetTextureID();
}

void InputStabiliser::runReveal(const StabiliserFrame& frame, const ffglex::FFGLScreenQuad& quad) {
    {
        ffglex::ScopedShaderBinding bind(revealPass_.program.GetGLID());
        PassTextures tex(revealPass_.program);
        tex.Bind(RevealPass::kCur, stab_.Current().GetTextureID(), revealPass_.curTex);
        // Last frame's copy.
        tex.Bind(RevealPass::kPrev, stab_.Next().GetTextureID(), revealPass_.prevTex);
        tex.Bind(RevealPass::kHist, reveal_.Current().GetTextureID(), revealPass_.histTex);
        revealPass_.program.Uniform2f(revealPass_.texel, 1.0f / float(size_.width),
                                      1.0f / float(size_.height));
        revealPass_.program.Uniform1f(revealPass_.thr, frame.thr);
        revealPass_.program.Uniform1f(revealPass_.decay, frame.decay);
        const bool warm = revealWarm_.counter < 1 && stabWarm_.counter < 1;
        revealPass_.program.Uniform1f(revealPass_.warm, warm ? 1.0f : 0.0f);
        DrawInto(reveal_.Next(), quad);
    }
    reveal_.Flip();
    revealWarm_.AfterDraw();
}

void InputStabiliser::Release() {
    stabPass_.program.FreeGLResources();
    revealPass_.program.FreeGLResources();
    stab_.Release();
    reveal_.Release();
    size_ = {};
    sectionRan_ = revealWasActive_ = revealFailed_ = false;
}

} // namespace fx
