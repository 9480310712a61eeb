// Render targets: single targets are ffglex::FFGLFBO; a ping-pong pair
// reads its current element and writes the other, then flips; a warm-up counter keeps a
// pass from trusting its previous-frame input until both elements hold real frames.
#pragma once

#include "ffgl/ffglex/FFGLFBO.h"
#include "gpu/Pass.h"

namespace fx {

struct PingPong {
    ffglex::FFGLFBO element[2];
    int index = 0;

    ffglex::FFGLFBO& Current() { return element[index]; }
    ffglex::FFGLFBO& Next() { return element[1 - index]; }
    const ffglex::FFGLFBO& Current() const { return element[index]; }
    void Flip() { index = 1 - index; }
    bool Exists() const { return element[0].Exists() && element[1].Exists(); }
    void Release() {
        element[0].Release();
        element[1].Release();
    }
    std::size_t GetBytes() const { return element[0].GetBytes() + element[1].GetBytes(); }
};

struct WarmUp {
    int counter = 2;
    void Restart() { counter = 2; }
    float Uniform() const { return counter < 1 ? 1.0f : 0.0f; }
    void AfterDraw() {
        if (counter > 0) --counter;
    }
};

} // namespace fx
