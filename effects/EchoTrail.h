// EchoTrail: the performer leaves up to four tinted echoes of themselves behind as they
// move, with a glowing haze trailing between them. Pure data: eight parameters, a GLSL body
// and the three memory passes it reads (history ring, glow pre-pass, haze state).
#pragma once

#include "engine/FXBase.h"

class EchoTrail : public FXBase {
public:
    EchoTrail();
    ~EchoTrail() override;
};
