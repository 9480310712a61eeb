// PNG files for the renderer, on zlib alone.
//
// Reading takes the 8-bit-and-under colour types a camera, editor or ffmpeg writes (grey,
// grey with alpha, RGB, RGBA, palette with or without transparency; 16-bit samples keep
// their high byte) and answers straight-alpha RGBA. Interlaced files are refused with a
// message. Writing always produces 8-bit RGBA with straight alpha, converting a
// premultiplied picture first.
#pragma once

#include "host/Image.h"
#include "host/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace render {

host::Result<host::Image> DecodePng(const uint8_t* data, size_t size);
std::vector<uint8_t> EncodePng(const host::Image& image);

host::Result<host::Image> ReadPng(const std::string& path);
host::Status WritePng(const std::string& path, const host::Image& image);

} // namespace render
