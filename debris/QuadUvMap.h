// The full-screen quad's interpolated uv at every pixel of a viewport, captured once per
// viewport. A draw of other geometry over some of those pixels reads it to use exactly the
// uv the full-screen quad would have given there: interpolation over a small quad rounds
// differently, and a piece edge can fall between the two.
//
// The map depends only on the viewport, so instances in one GL context share one map per
// viewport (reference-counted, process-wide, unlocked: all instances are driven from the
// host's GL thread).
#pragma once

#include "ffgl/ffglex/FFGLScreenQuad.h"
#include "ffgl/ffglex/FFGLShader.h"

namespace fx::debris {

struct UvMapEntry;

class QuadUvMap {
public:
    // The largest viewport held, origin included: 4096 x 2304 pixels, 75 MB of RG32F.
    static constexpr double kMaxPixels = 4096.0 * 2304.0;

    QuadUvMap() = default;
    ~QuadUvMap();
    QuadUvMap(const QuadUvMap&) = delete;
    QuadUvMap& operator=(const QuadUvMap&) = delete;

    bool Compile();
    // Holds the map for this viewport of a framebuffer object in the current context,
    // capturing it when no instance holds it yet. False, holding nothing, when it cannot be
    // held (larger than kMaxPixels, a negative origin, no memory, no program). May change the
    // viewport.
    bool Prepare(const int viewport[4], const ffglex::FFGLScreenQuad& quad);
    // RG32F, indexed by window coordinates; valid after Prepare returned true.
    GLuint Texture() const;
    // Lets go of the map and the program; with the context current.
    void Release();

private:
    void letGo();

    ffglex::FFGLShader program_;
    UvMapEntry* entry_ = nullptr;
};

// Maps held in the process (for tests).
int QuadUvMapsHeld();

} // namespace fx::debris
