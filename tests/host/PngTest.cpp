// PNG files and alpha: exact round trips where 8 bits allow them, every colour type a
// reader meets in practice, damaged files refused by message, and atomic writes.
#include "render/FramePattern.h"
#include "render/Png.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>

namespace {

using host::Alpha;
using host::Image;

TEST(Alpha, PremultipliedSurvivesAPngRoundTripExactly) {
    // Every valid premultiplied pixel: alpha 0..255 across, colour 0..alpha down.
    Image pm = Image::Blank(256, 256, Alpha::Premultiplied);
    // x is alpha and y is colour; v = min(c, a) keeps every channel at or below alpha. For
    // example, a=100 and c=200 give 100, 0, 50, 100.
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            uint8_t* p = pm.Pixel(a, c);
            const int v = std::min(c, a);
            p[0] = uint8_t(v);
            p[1] = uint8_t(a - v);
            p[2] = uint8_t(v / 2);
            p[3] = uint8_t(a);
        }
    auto back = render::DecodePng(render::EncodePng(pm).data(), render::EncodePng(pm).size());
    ASSERT_TRUE(back.ok()) << back.error();
    // PNG holds straight alpha, so the decoder reports Straight, and premultiplying it again must
    // restore every byte.
    EXPECT_EQ(back->alpha, Alpha::Straight);
    const Image again = host::ToPremultiplied(*back);
    EXPECT_TRUE(again.rgba == pm.rgba);
}

TEST(Alpha, StraightLosesOnlyWhatLowAlphaCannotHold) {
    Image straight = Image::Blank(256, 256, Alpha::Straight);
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            uint8_t* p = straight.Pixel(a, c);
            p[0] = uint8_t(c);
            p[1] = uint8_t(255 - c);
            p[2] = uint8_t(c / 3);
            p[3] = uint8_t(a);
        }
    const Image back = host::ToStraight(host::ToPremultiplied(straight));
    for (int a = 0; a < 256; ++a) {
        // One premultiplied step is 255 / a straight steps; rounding costs half of one.
        const double bound = a == 255 ? 0 : 127.5 / std::max(a, 1) + 0.5;
        for (int c = 0; c < 256; ++c) {
            const uint8_t* in = straight.Pixel(a, c);
            const uint8_t* out = back.Pixel(a, c);
            ASSERT_EQ(out[3], in[3]);
            for (int k = 0; k < 3; ++k) {
                if (a == 0)
                    ASSERT_EQ(out[k], 0) << "transparent pixels carry no colour";
                else
                    ASSERT_LE(std::abs(int(out[k]) - int(in[k])), bound) << "a=" << a << " c=" << c;
            }
        }
    }
}

// A minimal PNG writer for the cases our own writer never produces.
std::vector<uint8_t> pngOf(int w, int h, int depth, int colorType, const std::vector<uint8_t>& rows,
                           const std::vector<uint8_t>& plte = {},
                           const std::vector<uint8_t>& trns = {}, int interlace = 0,
                           bool breakCrc = false) {
    // Every PNG file starts with this standard eight-byte signature.
    std::vector<uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
    // Each chunk is a big-endian length, then the type, then the body, then a CRC-32 computed over
    // the type and body but not the length.
    auto chunk = [&](const char* type, std::vector<uint8_t> body) {
        const uint32_t n = uint32_t(body.size());
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(n >> s));
        const size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), body.begin(), body.end());
        uint32_t crc = uint32_t(crc32(0, out.data() + start, uInt(out.size() - start)));
        // Flipping the low bit makes every chunk's checksum disagree, so a reader must refuse the
        // file on the first chunk it checks.
        if (breakCrc) crc ^= 1;
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(crc >> s));
    };
    // Width and height go only into the lowest byte, so this writer can describe pictures up to
    // 255 on a side. Compression and filter methods are 0, and interlace is taken from the
    // argument.
    chunk("IHDR", {0, 0, 0, uint8_t(w), 0, 0, 0, uint8_t(h), uint8_t(depth), uint8_t(colorType), 0,
                   0, uint8_t(interlace)});
    if (!plte.empty()) chunk("PLTE", plte);
    if (!trns.empty()) chunk("tRNS", trns);
    // All rows form one zlib stream in a single IDAT chunk. The result of compress is not checked.
    uLongf size = compressBound(uLong(rows.size()));
    std::vector<uint8_t> packed(size);
    compress(packed.data(), &size, rows.data(), uLong(rows.size()));
    packed.resize(size);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

TEST(Png, ReadsEveryColourTypeAndDepth) {
    // Each file is 2x1 pixels, filter byte 0; `expect` is the straight RGBA of both pixels.
    const struct {
        const char* what;
        int depth, colorType;
        std::vector<uint8_t> row; // filter byte, then packed samples
        std::vector<uint8_t> plte, trns;
        std::vector<uint8_t> expect;
    } cases[] = {
        {"grey 1-bit", 1, 0, {0, 0x80}, {}, {}, {255, 255, 255, 255, 0, 0, 0, 255}},
        {"grey 2-bit", 2, 0, {0, 0x70}, {}, {}, {85, 85, 85, 255, 255, 255, 255, 255}},
        {"grey 4-bit, keyed", 4, 0, {0, 0xF3}, {}, {0, 3}, {255, 255, 255, 255, 51, 51, 51, 0}},
        {"grey 8-bit", 8, 0, {0, 10, 200}, {}, {}, {10, 10, 10, 255, 200, 200, 200, 255}},
        {"grey 16-bit",
         16,
         0,
         {0, 0x12, 0x34, 0xAB, 0xCD},
         {},
         {},
         {0x12, 0x12, 0x12, 255, 0xAB, 0xAB, 0xAB, 255}},
        {"grey+alpha 8-bit", 8, 4, {0, 90, 128, 30, 0}, {}, {}, {90, 90, 90, 128, 30, 30, 30, 0}},
        {"rgb 8-bit, keyed",
         8,
         2,
         {0, 1, 2, 3, 4, 5, 6},
         {},
         {0, 4, 0, 5, 0, 6},
         {1, 2, 3, 255, 4, 5, 6, 0}},
        {"rgb 16-bit",
         16,
         2,
         {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0},
         {},
         {},
         {1, 2, 3, 255, 4, 5, 6, 255}},
        {"palette 1-bit", 1, 3, {0, 0x40}, {9, 8, 7, 6, 5, 4}, {}, {9, 8, 7, 255, 6, 5, 4, 255}},
        {"palette 4-bit with alpha",
         4,
         3,
         {0, 0x10},
         {9, 8, 7, 6, 5, 4},
         {77},
         {6, 5, 4, 255, 9, 8, 7, 77}},
        {"palette 8-bit", 8, 3, {0, 1, 0}, {9, 8, 7, 6, 5, 4}, {}, {6, 5, 4, 255, 9, 8, 7, 255}},
        {"rgba 16-bit",
         16,
         6,
         {0, 10, 0, 20, 0, 30, 0, 40, 0, 50, 0, 60, 0, 70, 0, 80, 0},
         {},
         {},
         {10, 20, 30, 40, 50, 60, 70, 80}},
    };
    // Worked cases: grey 2-bit 0x70 holds samples 1 and 3, scaled by 85 to 85 and 255. Grey 4-bit
    // 0xF3 gives 255 and 51, and the key 3 makes the second pixel transparent. Sixteen-bit samples
    // keep their high byte, so 0x1234 becomes 0x12.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = pngOf(2, 1, c.depth, c.colorType, c.row, c.plte, c.trns);
        auto img = render::DecodePng(file.data(), file.size());
        ASSERT_TRUE(img.ok()) << img.error();
        EXPECT_EQ(img->width, 2);
        EXPECT_EQ(img->alpha, Alpha::Straight);
        // Palette 1-bit 0x40 reads indices 0 then 1. In the 4-bit palette case, 0x10 reads indices
        // 1 then 0, and the single tRNS entry gives entry 0 alpha 77 while entry 1 stays opaque.
        EXPECT_EQ(img->rgba, c.expect);
    }
}

TEST(Png, UndoesEveryRowFilter) {
    // Our writer picks the cheapest filter per row, so varied content uses all five.
    Image img = hosttest::NoisePremultiplied(64, 48, 3);
    // Every third row becomes a ramp with the same value x*4 in all four channels, which keeps
    // colour equal to alpha and so valid when premultiplied.
    for (int y = 0; y < 48; y += 3)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = img.Pixel(x, y);
            p[0] = p[1] = p[2] = p[3] = uint8_t(x * 4); // smooth rows favour Sub/Up/Paeth
        }
    const auto file = render::EncodePng(img);
    auto back = render::DecodePng(file.data(), file.size());
    ASSERT_TRUE(back.ok()) << back.error();
    // The decoder returns straight alpha, so the bytes are premultiplied again before being
    // compared with the original.
    EXPECT_TRUE(host::ToPremultiplied(*back).rgba == img.rgba);
}

TEST(Png, RefusesDamagedFilesWithAMessage) {
    // A 2x1 RGBA row at 8 bits needs one filter byte and 8 sample bytes, 9 in all.
    const std::vector<uint8_t> row = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    const auto good = pngOf(2, 1, 8, 6, row);
    auto truncated = good;
    // Removing 20 bytes drops the 12-byte IEND chunk and the last 8 bytes of IDAT.
    truncated.resize(good.size() - 20);
    // Filter byte 9 lies outside the five filter types 0 to 4.
    auto badFilter = pngOf(2, 1, 8, 6, {9, 1, 2, 3, 4, 5, 6, 7, 8});
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "not a PNG file"},
        {"checksum", pngOf(2, 1, 8, 6, row, {}, {}, 0, true), "damaged PNG (checksum"},
        {"truncated", truncated, "truncated PNG"},
        {"interlaced", pngOf(2, 1, 8, 6, row, {}, {}, 1), "interlaced PNG is not supported"},
        {"unknown filter", badFilter, "unknown row filter"},
        {"short data", pngOf(2, 1, 8, 6, {0, 1, 2}), "damaged PNG image data"},
        {"palette missing", pngOf(2, 1, 8, 3, {0, 0, 0}), "palette missing"},
        {"bad depth", pngOf(2, 1, 4, 2, {0, 0, 0}), "unsupported PNG bit depth 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // "short data" gives 3 bytes where 9 are needed, "palette missing" is colour type 3 with
        // no PLTE, and "bad depth" is RGB at 4 bits, which PNG does not allow.
        auto img = render::DecodePng(c.bytes.data(), c.bytes.size());
        ASSERT_FALSE(img.ok());
        EXPECT_NE(img.error().find(c.message), std::string::npos) << img.error();
    }
}

TEST(Png, WritesWholeFilesOrNothing) {
    hosttest::ScratchDir dir("png");
    const Image img = hosttest::NoisePremultiplied(16, 8, 2);
    ASSERT_TRUE(render::WritePng(dir / "a.png", img).ok());
    // Writing the same name again must replace the file.
    ASSERT_TRUE(render::WritePng(dir / "a.png", img).ok()) << "replacing an existing file";
    // a.png is a file, so nothing can be created under it, and the write must fail.
    const host::Status s = render::WritePng(dir / "a.png/inside.png", img);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().find("cannot write"), std::string::npos) << s.error();
    // A file count of 1 shows that the failed write left no partial or temporary file behind.
    EXPECT_EQ(dir.FileCount(), 1u);
    // Reading a name that does not exist must fail with a "cannot read" message instead of
    // yielding an empty image.
    auto missing = render::ReadPng(dir / "none.png");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("cannot read"), std::string::npos);
}

TEST(FramePattern, NamesFramesLikePrintf) {
    const struct {
        const char* pattern;
        int number;
        const char* name; // nullptr: the pattern is refused
    } cases[] = {
        {"f_%04d.png", 7, "f_0007.png"}, {"%d.png", 12, "12.png"},  {"%%_%3d", 5, "%_  5"},
        {"x%02dy", 123, "x123y"},        {"f_%s.png", 0, nullptr},  {"%d_%d", 0, nullptr},
        {"plain.png", 0, nullptr},       {"f_%4x.png", 0, nullptr},
    };
    // "%02d" with 123 prints all three digits, and "%%" prints one percent sign. A pattern is
    // refused when it has no number, two numbers, or a conversion other than d.
    for (const auto& c : cases) {
        auto p = render::FramePattern::Parse(c.pattern);
        if (!c.name) {
            EXPECT_FALSE(p.ok()) << c.pattern;
            continue;
        }
        ASSERT_TRUE(p.ok()) << c.pattern << ": " << p.error();
        EXPECT_EQ(p->Name(c.number), c.name);
    }
}

} // namespace
