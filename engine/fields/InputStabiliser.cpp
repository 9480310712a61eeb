#include "engine/fields/InputStabiliser.h"

#include "EmbeddedGLSL.h"

namespace fx {

bool InputStabiliser::Compile() {
    return stabProgram_.Compile(glsl::engine_vs, glsl::input_stab_fs);
}

bool InputStabiliser::ensureTargets(Size size) {
    if (size != size_ || !stab_.element[0].Exists() || !stab_.element[1].Exists()) {
        // A missing second element re-creates the pair too, so no pass draws into nothing.
        const bool first = stab_.element[0].Initialise(size.width, size.height, GL_RGBA8);
        stab_.element[1].Release();
        if (first) stab_.element[1].Initialise(size.width, size.height, GL_RGBA8);
        // Cleared, although warm-up ignores them: where the input is nearly transparent
        // the copy takes the previous colour, and fresh memory would show as garbage.
        stab_.element[0].Clear();
        stab_.element[1].Clear();
        reveal_.Release();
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
    if (reveal && !revealProgram_.IsReady() && !revealFailed_) {
        if (!revealProgram_.Compile(glsl::engine_vs, glsl::reveal_fs)) revealFailed_ = true;
    }
    reveal = reveal && revealProgram_.IsReady();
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
        ffglex::ScopedShaderBinding bind(stabProgram_.GetGLID());
        PassTextures tex;
        tex.Bind(0, frame.hostTexture);
        tex.Bind(1, stab_.Current().GetTextureID());
        stabProgram_.Set("inputTexture", 0);
        stabProgram_.Set("prevTex", 1);
        stabProgram_.Set("amin", frame.amin);
        stabProgram_.Set("warm", stabWarm_.Uniform());
        DrawInto(stab_.Next(), quad);
    }
    stab_.Flip();
    stabWarm_.AfterDraw();

    if (reveal) runReveal(frame, quad);
    return stab_.Current().GetTextureID();
}

void InputStabiliser::runReveal(const StabiliserFrame& frame, const ffglex::FFGLScreenQuad& quad) {
    {
        ffglex::ScopedShaderBinding bind(revealProgram_.GetGLID());
        PassTextures tex;
        tex.Bind(0, stab_.Current().GetTextureID());
        tex.Bind(1, stab_.Next().GetTextureID()); // last frame's copy
        tex.Bind(2, reveal_.Current().GetTextureID());
        revealProgram_.Set("curTex", 0);
        revealProgram_.Set("prevTex", 1);
        revealProgram_.Set("histTex", 2);
        revealProgram_.Set("texel", 1.0f / float(size_.width), 1.0f / float(size_.height));
        revealProgram_.Set("thr", frame.thr);
        revealProgram_.Set("decay", frame.decay);
        const bool warm = revealWarm_.counter < 1 && stabWarm_.counter < 1;
        revealProgram_.Set("warm", warm ? 1.0f : 0.0f);
        DrawInto(reveal_.Next(), quad);
    }
    reveal_.Flip();
    revealWarm_.AfterDraw();
}

void InputStabiliser::Release() {
    stabProgram_.FreeGLResources();
    revealProgram_.FreeGLResources();
    stab_.Release();
    reveal_.Release();
    size_ = {};
    sectionRan_ = revealWasActive_ = revealFailed_ = false;
}

} // namespace fx
