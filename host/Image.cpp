// Alpha conversions between straight and premultiplied 8-bit RGBA.
#include "host/Image.h"

namespace host {

Image ToPremultiplied(Image image) {
    if (image.alpha == Alpha::Premultiplied) return image;
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        const unsigned a = image.rgba[i + 3];
        // (c * a + 127) / 255 rounds c * a / 255 to nearest; 255 is odd, so there are no ties.
        for (int c = 0; c < 3; ++c)
            image.rgba[i + c] = uint8_t((image.rgba[i + c] * a + 127) / 255);
    }
    image.alpha = Alpha::Premultiplied;
    return image;
}

Image ToStraight(Image image) {
    if (image.alpha == Alpha::Straight) return image;
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        const unsigned a = image.rgba[i + 3];
        for (int c = 0; c < 3; ++c) {
            if (a == 0) {
                image.rgba[i + c] = 0;
                continue;
            }
            // Nearest of p * 255 / a; invalid pixels (p > a) saturate.
            const unsigned v = (2u * image.rgba[i + c] * 255u + a) / (2u * a);
            image.rgba[i + c] = uint8_t(v > 255 ? 255 : v);
        }
    }
    image.alpha = Alpha::Straight;
    return image;
}

} // namespace host
