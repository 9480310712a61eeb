// A contact sheet: a few frames of a run, evenly spread, as labelled thumbnails over a
// checkerboard (so transparency shows) on one opaque picture.
//
// Offer() every frame in order; the sheet keeps a bounded, evenly spaced selection even
// when the number of frames is not known in advance (a pipe), then Compose() lays out
// `wanted` of them.
#pragma once

#include "host/Image.h"

#include <vector>

namespace render {

class ContactSheet {
public:
    // With `total` frames known in advance, exactly the evenly spaced ones are kept,
    // the first and the last included.
    explicit ContactSheet(int wanted, int thumbWidth = 320, int total = -1);
    void Offer(int frameNumber, const host::Image& frame);
    host::Image Compose() const;
    bool Empty() const { return kept_.empty(); }

private:
    struct Thumb {
        int frame;
        host::Image image;
    };
    bool wantedFrame(int frameNumber) const;
    int wanted_, thumbWidth_, total_;
    int stride_ = 1;
    std::vector<Thumb> kept_;
};

// Box-filtered premultiplied reduction to `width` (height keeps the aspect ratio).
host::Image Shrink(const host::Image& image, int width);

} // namespace render
