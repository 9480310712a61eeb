// The input stabiliser and the reveal field. The stabiliser copies the host's input with
// small alpha changes low-passed over time; the copy becomes the frame's input. The
// reveal field marks where the picture moves now or moved recently, so the effect can
// show only there.
#pragma once

#include "engine/FrameMath.h"
#include "gpu/RenderTargets.h"

namespace fx {

struct StabiliserFrame {
    GLuint hostTexture = 0;
    Size size; // stabiliser size
    bool revealActive = false;
    float amin = 1.0f;   // input stabiliser blend floor
    float thr = 0.074f;  // reveal threshold
    float decay = 0.92f; // reveal trail decay this frame
};

class InputStabiliser {
public:
    bool Compile(); // the stabiliser program, at GL initialisation
    // The reveal program, asked for at GL initialisation and not waited for; the reveal
    // rests until RevealReady finds it built (never, if it failed).
    void StartReveal();
    void FinishReveal() { revealPass_.Finish(); }
    bool RevealReady() { return revealPass_.Poll(); }

    // Runs the section; returns the texture that is the frame's input from now on (the
    // host texture when the stabiliser could not run).
    GLuint Run(const StabiliserFrame& frame, const ffglex::FFGLScreenQuad& quad);
    // The section did not run this frame.
    void Skip() {
        sectionRan_ = false;
        revealWasActive_ = false;
    }
    void Release();
    // Bytes of the render targets held (stabilised input and reveal pairs).
    std::size_t TargetBytes() const { return stab_.GetBytes() + reveal_.GetBytes(); }

    // The current reveal element, 0 when there is none.
    GLuint RevealField() const {
        return reveal_.element[0].Exists() ? reveal_.Current().GetTextureID() : 0;
    }

private:
    bool ensureTargets(Size size);
    void runReveal(const StabiliserFrame& frame, const ffglex::FFGLScreenQuad& quad);

    struct StabiliserPass : Pass {
        Sampler inputTexture{*this, "inputTexture", 0}, prevTex{*this, "prevTex", 1};
        Uniform amin{*this, "amin"}, warm{*this, "warm"};
    };
    struct RevealPass : Pass {
        Sampler curTex{*this, "curTex", 0}, prevTex{*this, "prevTex", 1};
        Sampler histTex{*this, "histTex", 2};
        Uniform texel{*this, "texel"}, thr{*this, "thr"}, decay{*this, "decay"};
        Uniform warm{*this, "warm"};
    };

    StabiliserPass stabPass_;
    RevealPass revealPass_;
    PingPong stab_, reveal_;
    WarmUp stabWarm_, revealWarm_;
    Size size_;
    bool sectionRan_ = false, revealWasActive_ = false;
};

} // namespace fx
