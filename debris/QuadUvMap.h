// The full-screen quad's interpolated uv at every pixel of a viewport, captured once per
// viewport. A draw of other geometry over some of those pixels reads it to use exactly the
// uv the full-screen quad would have given there: interpolation over a small quad rounds
// differently, and a piece edge can fall between the two.
#pragma once

#include "ffgl/ffglex/FFGLFBO.h"
#include "ffgl/ffglex/FFGLScreenQuad.h"
#include "ffgl/ffglex/FFGLShader.h"

namespace fx::debris {

class QuadUvMap {
public:
    // The largest viewport held, origin included: 4096 x 2304 pixels, 75 MB of RG32F.
    static constexpr double kMaxPixels = 4096.0 * 2304.0;

    bool Compile();
    // Holds the map for this viewport, in window coordinates of a framebuffer object, capturing
    // it when the viewport changed. False, holding nothing, when it cannot be held (larger
    // than kMaxPixels, a negative origin, no memory, no program).
    bool Prepare(const int viewport[4], const ffglex::FFGLScreenQuad& quad);
    // RG32F, indexed by window coordinates; valid after Prepare returned true.
    GLuint Texture() const { return target_.GetTextureID(); }
    void Release();

private:
    ffglex::FFGLShader program_;
    ffglex::FFGLFBO target_;
    int viewport_[4] = {0, 0, 0, 0};
    bool captured_ = false;
};

} // namespace fx::debris
