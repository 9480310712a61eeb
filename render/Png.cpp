// PNG chunk reader and writer: signature, IHDR/PLTE/tRNS/IDAT/IEND, CRC checks, the five
// row filters, and zlib for the image data.
#include "render/Png.h"

#include "render/Files.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace render {
namespace {

const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// Larger pictures are refused rather than allocated.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

// Reads a big-endian 32-bit value, the byte order of every PNG length, size and CRC field; bytes
// 00 00 01 00 give 256.
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Appends v most significant byte first, the mirror of be32, so the lengths, sizes and CRCs that
// EncodePng writes come out big-endian.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// The predictor computes p = a + b - c and returns whichever of left (a), above (b) or upper-left
// (c) lies closest to p, with ties going to a, then b. Example: a=10, b=20, c=15 gives p=15,
// distances 5, 5 and 0, so c wins.
uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Undoes one row's filter in place; `prev` is the unfiltered row above (zeros for the first).
bool unfilter(uint8_t type, uint8_t* row, const uint8_t* prev, size_t len, size_t bpp) {
    // Each filter adds its prediction back modulo 256. The loops run left to right because Sub,
    // Average and Paeth read row[i - bpp], which must already be unfiltered. Bytes of the first
    // pixel (i < bpp) use 0 as their left and upper-left neighbours. An unknown type returns
    // false, and DecodePng reports that as damage.
    switch (type) {
    case 0:
        return true;
    case 1:
        for (size_t i = bpp; i < len; ++i) row[i] = uint8_t(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (size_t i = 0; i < len; ++i) row[i] = uint8_t(row[i] + prev[i]);
        return true;
    case 3:
        // The average is taken in int before the cast, so it cannot wrap: left 200 and above 100
        // give 150.
        for (size_t i = 0; i < len; ++i)
            row[i] = uint8_t(row[i] + ((i >= bpp ? row[i - bpp] : 0) + prev[i]) / 2);
        return true;
    case 4:
        for (size_t i = 0; i < len; ++i)
            row[i] = uint8_t(
                row[i] + paeth(i >= bpp ? row[i - bpp] : 0, prev[i], i >= bpp ? prev[i - bpp] : 0));
        return true;
    default:
        return false;
    }
}

// Applies filter `type` to `row` into `out` (length len).
void filter(uint8_t type, const uint8_t* row, const uint8_t* prev, size_t len, size_t bpp,
            uint8_t* out) {
    // Unlike unfilter, this reads the unfiltered bytes of row for a and c, so every type can be
    // tried against the same input. The residue wraps when cast: a byte of 5 with a prediction of
    // 10 gives 251.
    for (size_t i = 0; i < len; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        int predicted = 0;
        switch (type) {
        case 1:
            predicted = a;
            break;
        case 2:
            predicted = b;
            break;
        case 3:
            predicted = (a + b) / 2;
            break;
        case 4:
            predicted = paeth(a, b, c);
            break;
        // Type 0 keeps a prediction of 0, so its output equals the input row.
        default:
            break;
        }
        out[i] = uint8_t(row[i] - predicted);
    }
}

// Wraps a message as a failed decode, so each check in DecodePng can return in one line.
host::Result<host::Image> fail(const std::string& why) {
    return host::Result<host::Image>::Error(why);
}

} // namespace

// Walks the chunks after the signature, collecting header fields, palette, transparency and the
// concatenated IDAT bytes. It then inflates the image data, unfilters the rows in place and
// expands each pixel into 8-bit straight-alpha RGBA. Any structural problem returns a message
// instead of a partial image.
host::Result<host::Image> DecodePng(const uint8_t* data, size_t size) {
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return fail("not a PNG file");
    uint32_t width = 0, height = 0;
    int depth = 0, colorType = -1, interlace = 0;
    std::vector<uint8_t> palette, paletteAlpha, idat;
    int keyGrey = -1, keyR = -1, keyG = -1, keyB = -1; // tRNS colour keys
    bool sawHeader = false, sawEnd = false;
    size_t pos = 8;
    // Every chunk has 12 bytes of framing: length, type, body, CRC. The loop stops when fewer than
    // 12 bytes remain, and a file that ends that way without IEND falls to the "no end chunk"
    // error.
    while (pos + 12 <= size) {
        const uint32_t len = be32(data + pos);
        // The bound is written as size - pos - 12 so that a huge length from a corrupt file cannot
        // overflow a sum. The loop condition keeps this subtraction from going below zero.
        if (len > size - pos - 12) return fail("truncated PNG chunk");
        const uint8_t* type = data + pos + 4;
        const uint8_t* body = data + pos + 8;
        const uint32_t crc = be32(body + len);
        // The CRC covers the type and the body (len + 4 bytes from type) but not the length field;
        // crc32(0, nullptr, 0) yields zlib's starting value.
        if (uint32_t(crc32(crc32(0, nullptr, 0), type, len + 4)) != crc)
            return fail("damaged PNG (checksum of chunk " +
                        std::string(reinterpret_cast<const char*>(type), 4) + ")");
        pos += 12 + size_t(len);
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (len != 13) return fail("bad PNG header");
            width = be32(body);
            height = be32(body + 4);
            depth = body[8];
            colorType = body[9];
            interlace = body[12];
            // Bytes 10 and 11 are the compression and filter methods; only method 0 is accepted
            // for each, the one that unfilter's five types belong to.
            if (body[10] != 0 || body[11] != 0)
                return fail("unknown PNG compression or filter method");
            sawHeader = true;
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            palette.assign(body, body + len);
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            // tRNS is read according to the colour type seen so far, so one placed before IHDR
            // sees -1 and is ignored. For palettes it lists one alpha per entry. For grey and RGB
            // it holds 16-bit key values, which are later compared with the raw samples before any
            // scaling.
            if (colorType == 3) paletteAlpha.assign(body, body + len);
            if (colorType == 0 && len >= 2) keyGrey = int(body[0]) << 8 | body[1];
            if (colorType == 2 && len >= 6) {
                keyR = int(body[0]) << 8 | body[1];
                keyG = int(body[2]) << 8 | body[3];
                keyB = int(body[4]) << 8 | body[5];
            }
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            idat.insert(idat.end(), body, body + len);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            sawEnd = true;
            break;
        } else if (!(type[0] & 0x20)) {
            return fail("PNG uses a critical chunk this reader does not know");
        }
    }
    if (!sawHeader) return fail("PNG without a header");
    if (!sawEnd) return fail("truncated PNG (no end chunk)");
    // The product is formed in 64 bits so it cannot wrap. kMaxPixels is 2^28: 16384 x 16384 still
    // fits, 16385 x 16384 is refused.
    if (width == 0 || height == 0 || uint64_t(width) * height > kMaxPixels)
        return fail("PNG size out of range");
    if (interlace != 0) return fail("interlaced PNG is not supported; save it without interlacing");

    int channels = 0;
    bool depthOk = false;
    // Sets channels per pixel and the legal depths for each colour type; palette type 3 has a
    // single channel holding an index.
    switch (colorType) {
    case 0:
        channels = 1;
        depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        break;
    case 2:
        channels = 3;
        depthOk = depth == 8 || depth == 16;
        break;
    case 3:
        channels = 1;
        depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8;
        break;
    case 4:
        channels = 2;
        depthOk = depth == 8 || depth == 16;
        break;
    case 6:
        channels = 4;
        depthOk = depth == 8 || depth == 16;
        break;
    default:
        return fail("unknown PNG colour type " + std::to_string(colorType));
    }
    if (!depthOk) return fail("unsupported PNG bit depth " + std::to_string(depth));
    // The palette must be a whole number of RGB triples.
    if (colorType == 3 && (palette.empty() || palette.size() % 3 != 0))
        return fail("PNG palette missing");

    const size_t bitsPerPixel = size_t(channels) * size_t(depth);
    // stride is the bytes of pixel data per row, rounded up for sub-byte depths: width 5 at 2-bit
    // grey is 10 bits, so 2 bytes.
    const size_t stride = (size_t(width) * bitsPerPixel + 7) / 8;
    // bpp is the filters' left-neighbour distance in bytes, at least 1: 16-bit RGBA gives 8, and
    // 4-bit grey gives 1.
    const size_t bpp = bitsPerPixel < 8 ? 1 : bitsPerPixel / 8;
    // Each inflated row is one filter-type byte followed by stride bytes. The buffer is sized
    // exactly, and decoding must both succeed and fill it completely.
    std::vector<uint8_t> raw((stride + 1) * height);
    uLongf rawSize = uLongf(raw.size());
    const int z = uncompress(raw.data(), &rawSize, idat.data(), uLong(idat.size()));
    if (z != Z_OK || rawSize != raw.size()) return fail("damaged PNG image data");

    std::vector<uint8_t> zero(stride, 0);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = raw.data() + size_t(y) * (stride + 1);
        // prev skips the previous row's filter byte. It points at bytes that are already
        // unfiltered, because rows are processed top to bottom in place; the first row uses zeros.
        const uint8_t* prev = y ? raw.data() + size_t(y - 1) * (stride + 1) + 1 : zero.data();
        if (!unfilter(row[0], row + 1, prev, stride, bpp))
            return fail("damaged PNG (unknown row filter)");
    }

    host::Image img = host::Image::Blank(int(width), int(height), host::Alpha::Straight);
    // For depths below 16 this is the largest sample value: 1, 3, 15 or 255.
    const int maxSample = (1 << depth) - 1;
    // Returns the index-th sample in its native range. Sub-byte samples are packed most
    // significant bit first: at depth 2, index 5 is bit 10, so it is byte 1, shifted right by
    // 8-2-2=4 and masked with 3.
    auto sample = [&](const uint8_t* row, size_t index) -> int {
        if (depth == 8) return row[index];
        if (depth == 16) return int(row[index * 2]) << 8 | row[index * 2 + 1];
        const size_t bit = index * size_t(depth);
        return (row[bit / 8] >> (8 - depth - bit % 8)) & maxSample;
    };
    // 16-bit samples keep their high byte, and smaller depths stretch linearly: a 4-bit 10 becomes
    // 10*255/15 = 170.
    auto to8 = [&](int v) -> uint8_t {
        return depth == 16 ? uint8_t(v >> 8) : uint8_t(v * 255 / maxSample);
    };
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = raw.data() + size_t(y) * (stride + 1) + 1;
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* px = img.Pixel(int(x), int(y));
            const size_t s = size_t(x) * size_t(channels);
            switch (colorType) {
            case 0: {
                const int g = sample(row, s);
                px[0] = px[1] = px[2] = to8(g);
                // The key is compared with the unscaled sample, so a 16-bit key must match all 16
                // bits; without tRNS the key stays -1 and matches nothing.
                px[3] = g == keyGrey ? 0 : 255;
                break;
            }
            case 2: {
                const int r = sample(row, s), g = sample(row, s + 1), b = sample(row, s + 2);
                px[0] = to8(r);
                px[1] = to8(g);
                px[2] = to8(b);
                px[3] = r == keyR && g == keyG && b == keyB ? 0 : 255;
                break;
            }
            case 3: {
                const size_t i = size_t(sample(row, s));
                // The index must name an existing RGB triple; entries beyond the tRNS list are
                // opaque.
                if (i * 3 + 2 >= palette.size()) return fail("PNG pixel outside its palette");
                px[0] = palette[i * 3];
                px[1] = palette[i * 3 + 1];
                px[2] = palette[i * 3 + 2];
                px[3] = i < paletteAlpha.size() ? paletteAlpha[i] : 255;
                break;
            }
            case 4:
                px[0] = px[1] = px[2] = to8(sample(row, s));
                px[3] = to8(sample(row, s + 1));
                break;
            default:
                // After the earlier colour-type switch, type 6 (RGBA) is the only one left to
                // reach this branch.
                for (int c = 0; c < 4; ++c) px[c] = to8(sample(row, s + size_t(c)));
                break;
            }
        }
    }
    return img;
}

// Converts the picture to straight alpha, picks a filter for each row, deflates the filtered rows
// at level 6, and writes the signature followed by IHDR, a single IDAT and IEND.
std::vector<uint8_t> EncodePng(const host::Image& image) {
    const host::Image straight = host::ToStraight(image);
    const size_t w = size_t(straight.width), h = size_t(straight.height), stride = w * 4;

    // Per row, the filter with the smallest sum of absolute residues: the usual heuristic.
    std::vector<uint8_t> filtered((stride + 1) * h);
    std::vector<uint8_t> zero(stride, 0), candidate(stride);
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* row = straight.rgba.data() + y * stride;
        const uint8_t* prev = y ? row - stride : zero.data();
        uint8_t* out = filtered.data() + y * (stride + 1);
        uint64_t best = UINT64_MAX;
        for (uint8_t type = 0; type < 5; ++type) {
            filter(type, row, prev, stride, 4, candidate.data());
            uint64_t cost = 0;
            // Residues count as signed bytes, so 255 costs 1 rather than 255; residues 3 and 254
            // cost 3 + 2 = 5.
            for (uint8_t v : candidate) cost += uint64_t(v < 128 ? v : 256 - v);
            // The strict comparison keeps the lowest type number on a tie, so a row of zeros stays
            // type 0.
            if (cost < best) {
                best = cost;
                out[0] = type;
                std::memcpy(out + 1, candidate.data(), stride);
            }
        }
    }
    // compressBound is zlib's worst-case output size, so compress2 has room for any input; the
    // resize then trims the buffer to the real length.
    uLongf packedSize = compressBound(uLong(filtered.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, filtered.data(), uLong(filtered.size()), 6);
    packed.resize(packedSize);

    std::vector<uint8_t> out(kSignature, kSignature + 8);
    // The CRC covers the type and body just appended, starting at start, which matches what
    // DecodePng checks.
    auto chunk = [&](const char* type, const uint8_t* body, size_t len) {
        put32(out, uint32_t(len));
        const size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        if (len) out.insert(out.end(), body, body + len);
        put32(out, uint32_t(crc32(crc32(0, nullptr, 0), out.data() + start, uInt(len + 4))));
    };
    std::vector<uint8_t> header;
    put32(header, uint32_t(w));
    put32(header, uint32_t(h));
    header.insert(header.end(),
                  {8, 6, 0, 0, 0}); // 8-bit RGBA, deflate, adaptive filters, progressive
    chunk("IHDR", header.data(), header.size());
    chunk("IDAT", packed.data(), packed.size());
    chunk("IEND", nullptr, 0);
    return out;
}

// Decode errors get the path as a prefix; a ReadFile failure is passed back unchanged.
host::Result<host::Image> ReadPng(const std::string& path) {
    auto bytes = ReadFile(path);
    if (!bytes) return bytes.status();
    auto img = DecodePng(bytes->data(), bytes->size());
    if (!img) return host::Result<host::Image>::Error(path + ": " + img.error());
    return img;
}

host::Status WritePng(const std::string& path, const host::Image& image) {
    return WriteFileAtomic(path, EncodePng(image));
}

} // namespace render
