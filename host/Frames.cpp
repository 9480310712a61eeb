// Frames: inputs uploaded as premultiplied textures, time and beat, FF_PROCESS_OPENGL into
// the host's framebuffer, and the picture read back as bytes or floats.
#include "host/PluginHostParts.h"

namespace host {

namespace {

// Smallest power of two not below v: 300 gives 512, 256 stays 256, and any v of 1 or less gives 1.
int nextPowerOfTwo(int v) {
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

} // namespace

// Keeps one texture per slot across frames. It is reallocated only when the picture or allocation
// size changes; otherwise only its pixels are replaced.
Status PluginHost::uploadInput(size_t slot, const Image& picture) {
    auto& g = *gl_;
    // Slots are made on first use, so input 2 arriving first also creates empty slots 0 and 1.
    if (g.inputs.size() <= slot) g.inputs.resize(slot + 1);
    auto& in = g.inputs[slot];
    const Image pm = ToPremultiplied(picture);
    // With power-of-two allocation a 300×200 picture lives in a 512×256 texture; width and height
    // stay 300×200 and are passed to the plugin alongside the allocated size.
    const bool pot = options_.allocation == InputAllocation::PowerOfTwo;
    const int allocW = pot ? nextPowerOfTwo(pm.width) : pm.width;
    const int allocH = pot ? nextPowerOfTwo(pm.height) : pm.height;
    if (!in.texture || in.allocW != allocW || in.allocH != allocH || in.width != pm.width ||
        in.height != pm.height) {
        if (!in.texture) glGenTextures(1, &in.texture);
        glBindTexture(GL_TEXTURE_2D, in.texture);
        // Every texel of the allocation starts as opaque magenta (255, 0, 255, 255). The upload
        // below overwrites only the picture's corner, so any padding keeps that colour.
        std::vector<uint8_t> padding(size_t(allocW) * size_t(allocH) * 4);
        for (size_t i = 0; i < padding.size(); i += 4) {
            padding[i] = 255;
            padding[i + 1] = 0;
            padding[i + 2] = 255;
            padding[i + 3] = 255;
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, allocW, allocH, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     padding.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        in.allocW = allocW;
        in.allocH = allocH;
        in.width = pm.width;
        in.height = pm.height;
    } else {
        glBindTexture(GL_TEXTURE_2D, in.texture);
    }
    // GL rows run bottom to top.
    const size_t stride = size_t(pm.width) * 4;
    // The Image keeps its top row first; this copy puts it last, so row 0 of the texture is the
    // picture's bottom row.
    std::vector<uint8_t> flipped(pm.rgba.size());
    for (int y = 0; y < pm.height; ++y)
        std::memcpy(flipped.data() + size_t(pm.height - 1 - y) * stride,
                    pm.rgba.data() + size_t(y) * stride, stride);
    // An RGBA8 row is always a multiple of 4 bytes, so alignment 4 adds no row padding, and the
    // contract's value is kept.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pm.width, pm.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    flipped.data());
    // Leaves the 2D binding at 0, as the state contract checked after plugin calls expects.
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR)
        return Status::Error("cannot upload input " + std::to_string(slot));
    // The checksum taken here is what inputWrites compares after each call; watched arms that
    // comparison once per upload.
    if (options_.checks != Checks::Off) {
        in.checksum = textureChecksum(in.texture, in.allocW, in.allocH);
        in.watched = true;
    }
    return {};
}

// Uploads every input, clears the host framebuffer, sends time and beat, then calls
// FF_PROCESS_OPENGL. The first failing step ends the frame with its status, so a refused
// FF_SET_TIME means the plugin never draws.
Status PluginHost::process(const Frame& frame) {
    if (!instance_) return Status::Error("FF_PROCESS_OPENGL: no instance");
    if (frame.enforceMinInputs && frame.inputs.size() < info_.minInputs)
        return Status::Error("the plugin needs at least " + std::to_string(info_.minInputs) +
                             " input(s)");
    auto& g = *gl_;
    g.context->MakeCurrent();
    // Sized once before any push_back, so the addresses stored in pointers stay valid until the
    // call.
    std::vector<FFGLTextureStruct> textures(frame.inputs.size());
    std::vector<FFGLTextureStruct*> pointers;
    for (size_t i = 0; i < frame.inputs.size(); ++i) {
        const Image* picture = frame.inputs[i];
        // A picture whose byte count is not width×height×4 is refused here, before anything
        // reaches GL.
        if (!picture || picture->empty() ||
            picture->rgba.size() != size_t(picture->width) * size_t(picture->height) * 4)
            return Status::Error("input " + std::to_string(i) + " is empty or malformed");
        if (Status s = uploadInput(i, *picture); !s) return s;
        const auto& in = g.inputs[i];
        textures[i] = {uint32_t(in.width), uint32_t(in.height), uint32_t(in.allocW),
                       uint32_t(in.allocH), in.texture};
        pointers.push_back(&textures[i]);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, g.target.fbo);
    glViewport(0, 0, width_, height_);
    glClearColor(frame.clear[0], frame.clear[1], frame.clear[2], frame.clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    // The clear colour goes back to the host target's, which CheckStateContract expects in
    // GL_COLOR_CLEAR_VALUE after each call.
    glClearColor(g.target.clearColour[0], g.target.clearColour[1], g.target.clearColour[2],
                 g.target.clearColour[3]);

    if (info_.supportsSetTime) {
        double time = frame.time;
        if (Status s = callStatus(FF_SET_TIME, FFMixedFromPointer(&time)); !s) return s;
    }
    SetBeatinfoStruct beat{frame.bpm, frame.barPhase};
    if (Status s = callStatus(FF_SET_BEATINFO, FFMixedFromPointer(&beat)); !s) return s;
    // With no inputs, as for a source, the plugin gets a null array and a count of 0.
    ProcessOpenGLStruct process{uint32_t(pointers.size()),
                                pointers.empty() ? nullptr : pointers.data(), g.target.fbo};
    return callStatus(FF_PROCESS_OPENGL, FFMixedFromPointer(&process));
}

// Reads back width_×height_ RGBA8 pixels from the host framebuffer and reverses the row order, so
// row 0 of the result is the picture's top row.
Result<Image> PluginHost::Render(const Frame& frame) {
    if (Status s = process(frame); !s) return s;
    auto& g = *gl_;
    Image out = Image::Blank(width_, height_, Alpha::Premultiplied);
    std::vector<uint8_t> rows(out.rgba.size());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.target.fbo);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    if (const GLenum e = glGetError(); e != GL_NO_ERROR)
        return Result<Image>::Error("reading the output back raised " + GLErrorName(e));
    const size_t stride = size_t(width_) * 4;
    for (int y = 0; y < height_; ++y)
        std::memcpy(out.rgba.data() + size_t(y) * stride,
                    rows.data() + size_t(height_ - 1 - y) * stride, stride);
    return out;
}

// Same as Render, but reads GL_FLOAT, so values are not quantised to bytes. Each row copy moves
// stride×sizeof(float) bytes.
Result<FloatImage> PluginHost::RenderFloat(const Frame& frame) {
    if (Status s = process(frame); !s) return s;
    auto& g = *gl_;
    FloatImage out;
    out.width = width_;
    out.height = height_;
    out.rgba.resize(size_t(width_) * size_t(height_) * 4);
    std::vector<float> rows(out.rgba.size());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.target.fbo);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_FLOAT, rows.data());
    if (const GLenum e = glGetError(); e != GL_NO_ERROR)
        return Result<FloatImage>::Error("reading the output back raised " + GLErrorName(e));
    const size_t stride = size_t(width_) * 4;
    for (int y = 0; y < height_; ++y)
        std::memcpy(out.rgba.data() + size_t(y) * stride,
                    rows.data() + size_t(height_ - 1 - y) * stride, stride * sizeof(float));
    return out;
}

} // namespace host
