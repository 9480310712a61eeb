// The built-in test subject: a running, arm-swinging figure with alpha against a
// transparent background, drawn on the CPU so every platform gets the same pixels.
//
// It is made to exercise an effect that keys, tracks and breaks up a moving body: soft
// anti-aliased edges, a translucent ribbon trailing one hand, limbs fast enough (hand speed
// up to about four picture heights per second) to drive motion, optical flow and debris,
// and shading, stripes, hatching and grain inside the body so luminance varies.
#pragma once

#include "host/Image.h"

namespace render {

// Premultiplied RGBA of the subject at `time` seconds.
host::Image RenderSubject(int width, int height, double time);

} // namespace render
