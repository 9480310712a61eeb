// CPU-side pictures as the host tools pass them around: 8-bit RGBA, rows top to bottom,
// tagged with how alpha is stored. FFGL hosts and plugins speak premultiplied alpha; files
// and pipes (PNG, ffmpeg's rgba) carry straight alpha, so conversion happens at the edges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

enum class Alpha { Premultiplied, Straight };

struct Image {
    int width = 0, height = 0;
    Alpha alpha = Alpha::Premultiplied;
    std::vector<uint8_t> rgba; // width * height * 4 bytes, first row is the top of the picture

    static Image Blank(int w, int h, Alpha a = Alpha::Premultiplied) {
        Image img;
        img.width = w;
        img.height = h;
        img.alpha = a;
        img.rgba.assign(size_t(w) * size_t(h) * 4, 0);
        return img;
    }
    bool empty() const { return width <= 0 || height <= 0; }
    uint8_t* Pixel(int x, int y) {
        return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    }
    const uint8_t* Pixel(int x, int y) const {
        return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    }
};

// Colour as floats, premultiplied, rows top to bottom: what a plugin wrote into a float
// framebuffer, values outside [0, 1] and non-finite ones included.
struct FloatImage {
    int width = 0, height = 0;
    std::vector<float> rgba;
    const float* Pixel(int x, int y) const {
        return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    }
};

// Exact rounding both ways, so premultiplied -> straight -> premultiplied is lossless for
// every valid pixel (rgb <= a). Straight -> premultiplied loses what low alpha cannot hold.
Image ToPremultiplied(Image image);
Image ToStraight(Image image);

} // namespace host
