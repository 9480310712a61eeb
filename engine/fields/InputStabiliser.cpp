#include "engine/fields/InputStabiliser.h"

#include "EngineGLSL.h"

namespace fx {

bool InputStabiliser::Compile() {
    return stabPass_.Build(glsl::input_stab_fs);
}

void InputStabiliser::StartReveal() {
    revealPass_.Start(glsl::reveal_fs);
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

    bool reveal = frame.revealActive && revealPass_.Poll();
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
        auto& p = stabPass_;
        if (!p.Admit(FormatBit(stab_.Next().GetFormat()))) return frame.hostTexture;
        ffglex::ScopedShaderBinding bind(p.GetGLID());
        PassTextures tex;
        tex.Bind(p.inputTexture, frame.hostTexture);
        tex.Bind(p.prevTex, stab_.Current().GetTextureID());
        p.amin.Set(frame.amin);
        p.warm.Set(stabWarm_.Uniform());
        DrawInto(stab_.Next(), quad);
    }
    stab_.Flip();
    stabWarm_.AfterDraw();

    if (reveal) runReveal(frame, quad);
    return stab_.Current().GetTextureID();
}

void InputStabiliser::runReveal(const StabiliserFrame& frame, const ffglex::FFGLScreenQuad& quad) {
    {
        auto& p = revealPass_;
        if (!p.Admit(FormatBit(reveal_.Next().GetFormat()))) return;
        ffglex::ScopedShaderBinding bind(p.GetGLID());
        PassTextures tex;
        tex.Bind(p.curTex, stab_.Current().GetTextureID());
        tex.Bind(p.prevTex, stab_.Next().GetTextureID()); // last frame's copy
        tex.Bind(p.histTex, reveal_.Current().GetTextureID());
        p.texel.Set(1.0f / float(size_.width), 1.0f / float(size_.height));
        p.thr.Set(frame.thr);
        p.decay.Set(frame.decay);
        const bool warm = revealWarm_.counter < 1 && stabWarm_.counter < 1;
        p.warm.Set(warm ? 1.0f : 0.0f);
        DrawInto(reveal_.Next(), quad);
    }
    reveal_.Flip();
    revealWarm_.AfterDraw();
}

void InputStabiliser::Release() {
    stabPass_.Release();
    revealPass_.Release();
    stab_.Release();
    reveal_.Release();
    size_ = {};
    sectionRan_ = revealWasActive_ = false;
}

} // namespace fx
