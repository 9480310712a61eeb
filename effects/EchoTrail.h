// EchoTrail: the performer leaves up to four tinted echoes of themselves behind as they
// move, with a glowing haze trailing between them. Pure data: eight parameters, a GLSL body
// and the three memory passes it reads (history ring, glow pre-pass, haze state).
#pragma once

#include "engine/FXBase.h"

#include <string>

class EchoTrail : public FXBase {
public:
    EchoTrail();
    ~EchoTrail() override;

    // No studio 3D (a trail of light is no solid), "Sparks" debris for Auto, the keyed person
    // by alpha (on an opaque picture the body takes what moves as the person).
    static fx::EffectOptions Options();

protected:
    // The echo trail's parameters and memories around another body (a reference to compare
    // with, say).
    explicit EchoTrail(const std::string& body);
};
