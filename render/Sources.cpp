// Input frame providers.
#include "render/Sources.h"

#include "render/Files.h"
#include "render/FramePattern.h"
#include "render/Png.h"
#include "render/Subject.h"
#include "render/Walkers.h"

namespace render {
namespace {

// A clip drawn on the CPU at each frame's time, endless.
class Drawn : public FrameSource {
public:
    using Draw = host::Image (*)(int, int, double);
    // Holds a plain drawing function and a size. Next ignores the frame number, calls the function
    // with the frame's time, and never reports an end.
    Drawn(Draw draw, int w, int h) : draw_(draw), w_(w), h_(h) {}
    host::Result<bool> Next(int, double time, host::Image* out) override {
        *out = draw_(w_, h_, time);
        return true;
    }
    int Count() const override { return -1; }
    void Size(int* w, int* h) const override {
        *w = w_;
        *h = h_;
    }

private:
    Draw draw_;
    int w_, h_;
};

// Each Next reads one frame of straight RGBA bytes from the stream. Reading zero bytes is a clean
// end (false), while a partial frame is an error that says how many bytes arrived.
class Raw : public FrameSource {
public:
    Raw(std::istream& in, int w, int h) : in_(in), w_(w), h_(h) {}
    host::Result<bool> Next(int frame, double, host::Image* out) override {
        host::Image img = host::Image::Blank(w_, h_, host::Alpha::Straight);
        in_.read(reinterpret_cast<char*>(img.rgba.data()), std::streamsize(img.rgba.size()));
        const auto got = size_t(in_.gcount());
        if (got == 0) return false;
        if (got != img.rgba.size())
            return host::Result<bool>::Error("standard input ended inside frame " +
                                             std::to_string(frame) + " (" + std::to_string(got) +
                                             " of " + std::to_string(img.rgba.size()) +
                                             " bytes); is --size right?");
        *out = std::move(img);
        return true;
    }
    int Count() const override { return -1; }
    void Size(int* w, int* h) const override {
        *w = w_;
        *h = h_;
    }

private:
    std::istream& in_;
    int w_, h_;
};

// Keeps the file list and the already decoded first image. With one file, every frame returns that
// image and the input never ends. With several, frame 0 reuses the first image, later frames are
// read from disk when asked for, and the input ends once frame passes the list.
class Pngs : public FrameSource {
public:
    Pngs(std::vector<std::string> files, host::Image first)
        : files_(std::move(files)), first_(std::move(first)) {}
    host::Result<bool> Next(int frame, double, host::Image* out) override {
        if (files_.size() == 1 || frame == 0) {
            *out = first_;
            return true;
        }
        if (size_t(frame) >= files_.size()) return false;
        auto img = ReadPng(files_[size_t(frame)]);
        if (!img) return img.status();
        *out = std::move(*img);
        return true;
    }
    // A single still counts as endless (-1), which matches the repeating behaviour of Next.
    int Count() const override { return files_.size() == 1 ? -1 : int(files_.size()); }
    void Size(int* w, int* h) const override {
        *w = first_.width;
        *h = first_.height;
    }

private:
    std::vector<std::string> files_;
    host::Image first_;
};

} // namespace

std::unique_ptr<FrameSource> SubjectSource(int width, int height) {
    return std::make_unique<Drawn>(RenderSubject, width, height);
}

namespace {
struct Builtin {
    const char* name;
    Drawn::Draw draw;
};
// BuiltinInputNames and BuiltinSource both read this table, so adding a clip takes only a new
// entry here.
const Builtin kBuiltins[] = {{"builtin:subject", RenderSubject},
                             {"builtin:walkers", RenderWalkers}};
} // namespace

const std::vector<std::string>& BuiltinInputNames() {
    // Built from kBuiltins on the first call, in table order, and reused afterwards.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const Builtin& b : kBuiltins) list.push_back(b.name);
        return list;
    }();
    return names;
}

// Names must match exactly; an unknown name yields null rather than an error.
std::unique_ptr<FrameSource> BuiltinSource(const std::string& name, int width, int height) {
    for (const Builtin& b : kBuiltins)
        if (name == b.name) return std::make_unique<Drawn>(b.draw, width, height);
    return nullptr;
}

std::unique_ptr<FrameSource> RawSource(std::istream& in, int width, int height) {
    return std::make_unique<Raw>(in, width, height);
}

// The first file is decoded here, so a bad first file fails at once and Size can report its
// dimensions.
host::Result<std::unique_ptr<FrameSource>> PngSource(std::vector<std::string> files) {
    if (files.empty()) return host::Status::Error("no input PNG files");
    auto first = ReadPng(files.front());
    if (!first) return first.status();
    return std::unique_ptr<FrameSource>(
        std::make_unique<Pngs>(std::move(files), std::move(*first)));
}

host::Result<std::vector<std::string>> ExpandPngInputs(const std::vector<std::string>& inputs) {
    std::vector<std::string> files;
    for (const auto& in : inputs) {
        // Patterns are tested before folders and plain files, so a name that looks like a pattern
        // is never taken as a literal file.
        if (FramePattern::LooksLikePattern(in)) {
            auto pattern = FramePattern::Parse(in);
            if (!pattern) return pattern.status();
            // Sequences usually start at 0 or 1; allow a few more before giving up.
            int start = -1;
            // The sequence starts at the first number from 0 to 9 whose file exists. Numbers are
            // then taken until the first missing one, so files 1, 2, 3 and 5 yield only 1 to 3.
            for (int n = 0; n < 10 && start < 0; ++n)
                if (FileExists(pattern->Name(n))) start = n;
            if (start < 0) return host::Status::Error("no files match " + in);
            for (int n = start; FileExists(pattern->Name(n)); ++n)
                files.push_back(pattern->Name(n));
        } else if (IsDirectory(in)) {
            const auto found = PngFilesIn(in);
            if (found.empty()) return host::Status::Error("no PNG files in folder " + in);
            files.insert(files.end(), found.begin(), found.end());
        } else if (FileExists(in)) {
            files.push_back(in);
        } else {
            return host::Status::Error("cannot read " + in + ": no such file");
        }
    }
    return files;
}

} // namespace render
