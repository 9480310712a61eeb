// Where the renderer's input frames come from: a built-in clip (the keyed subject, the
// opaque street of walkers), PNG files (one still, a list, a folder or a numbered sequence)
// or raw RGBA frames on a stream.
#pragma once

#include "host/Image.h"
#include "host/Result.h"

#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace render {

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // false at the end of the input.
    virtual host::Result<bool> Next(int frame, double time, host::Image* out) = 0;
    // Frames available, or -1 when unknown (a stream) or endless (the subject, a still).
    virtual int Count() const = 0;
    // Size of the first frame, for the default output size; 0x0 when unknown.
    virtual void Size(int* width, int* height) const = 0;
};

std::unique_ptr<FrameSource> SubjectSource(int width, int height);
// The built-in clips by their --input names ("builtin:subject", "builtin:walkers"); null
// for any other name.
const std::vector<std::string>& BuiltinInputNames();
std::unique_ptr<FrameSource> BuiltinSource(const std::string& name, int width, int height);
// Straight-alpha RGBA, rows top to bottom, width * height * 4 bytes per frame.
std::unique_ptr<FrameSource> RawSource(std::istream& in, int width, int height);
// One file repeats for every frame; several play once in order.
host::Result<std::unique_ptr<FrameSource>> PngSource(std::vector<std::string> files);

// Expands --input arguments (files, folders, %d patterns) into a list of PNG files.
host::Result<std::vector<std::string>> ExpandPngInputs(const std::vector<std::string>& inputs);

} // namespace render
