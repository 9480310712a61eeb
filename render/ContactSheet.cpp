// Thumbnails, the checkerboard, a 3x5 digit font for frame numbers, and the grid.
#include "render/ContactSheet.h"

#include <algorithm>
#include <string>

namespace render {
namespace {

// 3x5 digits, one row per 3 bits, top row first.
const unsigned char kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// The rectangle is clipped to the image, so negative or overhanging coordinates are allowed; every
// covered pixel becomes opaque gray v.
void fill(host::Image& img, int x0, int y0, int w, int h, uint8_t v) {
    for (int y = std::max(0, y0); y < std::min(img.height, y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width, x0 + w); ++x) {
            uint8_t* p = img.Pixel(x, y);
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
}

// Each font cell is a scale-by-scale square, and digits advance 4 cells apiece (3 columns plus one
// blank).
void label(host::Image& img, int x, int y, int number, int scale) {
    const std::string text = std::to_string(number);
    for (int pass = 0; pass < 2; ++pass) { // dark shadow, then white
        // The shadow pass is drawn first and shifted down-right by scale/2+1 pixels, e.g. 2 for
        // scale 2, so the white pass covers all but its lower-right edge.
        const int off = pass == 0 ? scale / 2 + 1 : 0;
        const uint8_t v = pass == 0 ? 20 : 250;
        for (size_t i = 0; i < text.size(); ++i) {
            const auto& glyph = kDigits[text[i] - '0'];
            // Column 0 tests bit value 4, so the highest of the three bits is the leftmost pixel.
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col)
                    if (glyph[row] & (4 >> col))
                        fill(img, x + off + (int(i) * 4 + col) * scale, y + off + row * scale,
                             scale, scale, v);
        }
    }
}

} // namespace

host::Image Shrink(const host::Image& src, int width) {
    // Averaging premultiplied values keeps the colour of fully transparent pixels from bleeding
    // into edges; the result is premultiplied even when no shrinking happens.
    const host::Image pm = host::ToPremultiplied(src);
    if (width >= pm.width) return pm;
    // Rounded height, e.g. 1920x1080 to width 320: (1080*320+960)/1920 = 180.
    const int height = std::max(1, (pm.height * width + pm.width / 2) / pm.width);
    host::Image out = host::Image::Blank(width, height);
    for (int y = 0; y < height; ++y) {
        // Each output row averages source rows [sy0, sy1), and at least one row even when the
        // division would give an empty span.
        const int sy0 = y * pm.height / height,
                  sy1 = std::max(sy0 + 1, (y + 1) * pm.height / height);
        for (int x = 0; x < width; ++x) {
            const int sx0 = x * pm.width / width,
                      sx1 = std::max(sx0 + 1, (x + 1) * pm.width / width);
            unsigned sum[4] = {0, 0, 0, 0};
            for (int sy = sy0; sy < sy1; ++sy)
                for (int sx = sx0; sx < sx1; ++sx)
                    for (int c = 0; c < 4; ++c) sum[c] += pm.Pixel(sx, sy)[c];
            const unsigned n = unsigned((sx1 - sx0) * (sy1 - sy0));
            // Adding n/2 rounds the box average to nearest instead of down.
            for (int c = 0; c < 4; ++c) out.Pixel(x, y)[c] = uint8_t((sum[c] + n / 2) / n);
        }
    }
    return out;
}

// At least one frame is wanted and thumbnails are at least 16 pixels wide.
ContactSheet::ContactSheet(int wanted, int thumbWidth, int total)
    : wanted_(std::max(1, wanted)), thumbWidth_(std::max(16, thumbWidth)), total_(total) {}

bool ContactSheet::wantedFrame(int frameNumber) const {
    // With an unknown total, frames that are multiples of the current stride are kept.
    if (total_ <= 0) return frameNumber % stride_ == 0;
    const int n = std::min(wanted_, total_);
    for (int i = 0; i < n; ++i)
        if ((n == 1 ? 0 : i * (total_ - 1) / (n - 1)) == frameNumber) return true;
    return false;
}

void ContactSheet::Offer(int frameNumber, const host::Image& frame) {
    if (!wantedFrame(frameNumber)) return;
    kept_.push_back({frameNumber, Shrink(frame, thumbWidth_)});
    // Bounded memory for runs of unknown length: thin out to every other and double the step.
    if (int(kept_.size()) >= 4 * wanted_) {
        std::vector<Thumb> thinned;
        for (size_t i = 0; i < kept_.size(); i += 2) thinned.push_back(std::move(kept_[i]));
        kept_ = std::move(thinned);
        stride_ *= 2;
    }
}

host::Image ContactSheet::Compose() const {
    if (kept_.empty()) return {};
    // Evenly spaced picks, always including the first and the last frame kept.
    std::vector<const Thumb*> picks;
    // E.g. 9 kept and 4 wanted picks indices 0, 2, 5 and 8.
    const int n = std::min<int>(wanted_, int(kept_.size()));
    for (int i = 0; i < n; ++i) {
        const size_t at = n == 1 ? 0 : size_t(i) * (kept_.size() - 1) / size_t(n - 1);
        picks.push_back(&kept_[at]);
    }
    int tw = 0, th = 0;
    for (const Thumb* t : picks) {
        tw = std::max(tw, t->image.width);
        th = std::max(th, t->image.height);
    }
    // At most three columns; every cell is sized to the largest thumbnail, with 8-pixel gaps
    // around and between cells.
    const int cols = std::min(3, n), rows = (n + cols - 1) / cols, gap = 8;
    host::Image sheet =
        host::Image::Blank(cols * tw + (cols + 1) * gap, rows * th + (rows + 1) * gap);
    fill(sheet, 0, 0, sheet.width, sheet.height, 32);
    // Label scale grows with thumbnail width, 2 for the default 320.
    const int scale = std::max(2, tw / 120);
    for (int i = 0; i < n; ++i) {
        const Thumb& t = *picks[size_t(i)];
        const int x0 = gap + (i % cols) * (tw + gap), y0 = gap + (i / cols) * (th + gap);
        for (int y = 0; y < t.image.height; ++y)
            for (int x = 0; x < t.image.width; ++x) {
                // 8-pixel checkerboard of grays 100 and 150 behind each thumbnail.
                const uint8_t check = ((x / 8 + y / 8) & 1) ? 100 : 150;
                const uint8_t* s = t.image.Pixel(x, y);
                uint8_t* d = sheet.Pixel(x0 + x, y0 + y);
                // Premultiplied "over": s + bg * (1 - a).
                for (int c = 0; c < 3; ++c)
                    d[c] = uint8_t(std::min(255, s[c] + check * (255 - s[3]) / 255));
                d[3] = 255;
            }
        label(sheet, x0 + scale * 2, y0 + scale * 2, t.frame, scale);
    }
    return sheet;
}

} // namespace render
