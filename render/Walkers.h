// The built-in opaque clip: three people walking across a street at different distances and
// speeds, over a static, textured, fully opaque background (a brick wall and a tiled
// pavement), drawn on the CPU so every platform gets the same pixels.
//
// It is the footage most clips a VJ plays look like: no transparency, so an effect that keys
// by alpha sees the whole picture as its subject, and only motion tells people from the
// scene. The background never moves, so any change an effect makes there is its own.
#pragma once

#include "host/Image.h"

namespace render {

// Premultiplied (opaque, so also straight) RGBA of the street at `time` seconds.
host::Image RenderWalkers(int width, int height, double time);

} // namespace render
