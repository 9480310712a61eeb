/*
 * Drives plugMain with one fuzz input as a session of host calls. Bytes reads the input as bytes,
 * words and floats, and reads zero once the input runs out. For each step, Run picks a function
 * code, an instance id and an argument shaped from the bytes. Each call goes through call(), which
 * binds the host framebuffer, records any pending GL errors and breaks of the state contract, and
 * then restores the contract. The host objects, the witness instance and the figures are shared by
 * every run in the process, and FinishFuzzing releases them after the last run while the context
 * is still current.
 */
#include "tests/fuzz/PlugMainFuzz.h"

#include "ffgl/FFGL.h"
#include "host/GLState.h"
#include "tests/support/GLTest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// The plugin's entry point, called directly and exactly as a host would call it.
FF_EXPORT FFMixed FF_CALL plugMain(uint32_t functionCode, FFMixed input, void* instanceID);

namespace fxfuzz {
namespace {

// The size of the host's input and output textures and of the viewport that the witness frame is
// drawn and read back at.
constexpr int kHostW = 32, kHostH = 8;
// FF_INSTANTIATE_GL steps are skipped while this many ids are live, so a run holds at most three
// instances besides the witness.
constexpr int kMaxInstances = 3;
// Further FF_PROCESS_OPENGL steps in the same input return before calling, which bounds the GL
// work done per input.
constexpr int kMaxFramesPerInput = 2;

// Running totals over every input in the process; they are never reset, even by FinishFuzzing.
FuzzFigures figures;

// Reads the input as a stream; past its end everything reads as zero.
class Bytes {
public:
    // Keeps the pointer rather than a copy, so the caller's buffer must outlive the reader.
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return pos_ >= size_; }
    uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t U32() {
        uint32_t v = 0;
        // Assembled little-endian from four U8 reads: the bytes 01 02 00 00 give 0x0201, which is
        // 513. Near the end of the input, the missing high bytes read as zero.
        for (int i = 0; i < 4; ++i) v |= uint32_t(U8()) << (8 * i);
        return v;
    }
    float F32() {
        // Mostly the values hosts get wrong, sometimes raw bits.
        const float inf = std::numeric_limits<float>::infinity();
        const float special[] = {
            0.0f,   -0.0f,  1.0f, 0.5f, -1.0f,
            1e30f,  -1e30f, inf,  -inf, std::numeric_limits<float>::quiet_NaN(),
            1e-40f, 11.0f,  3.0f, 2.0f, 12.0f,
            1e9f};
        const uint8_t k = U8();
        // A selector below 128 picks a special value by its low four bits, so 21 gives special[5],
        // which is 1e30. A selector of 128 or more takes the next four bytes as raw bits, so any
        // NaN or denormal can appear.
        if (k < 128) return special[k % 16];
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    void Fill(void* out, size_t n) {
        auto* p = static_cast<uint8_t*>(out);
        // Past the end of the input, the rest of the buffer is filled with zeros.
        for (size_t i = 0; i < n; ++i) p[i] = U8();
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

struct Host {
    GLuint fbo = 0, output = 0, input = 0;
    host::HostTarget target;

    // Returns at once once the framebuffer exists, so the objects are made once per process, and
    // again only after FinishFuzzing has reset host.
    bool Make() {
        if (fbo) return true;
        if (!fxtest::EnsureContext()) return false;
        glGenTextures(1, &output);
        glBindTexture(GL_TEXTURE_2D, output);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kHostW, kHostH, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        std::vector<uint8_t> px(kHostW * kHostH * 4);
        // Every alpha byte is 255, and every other byte is i * 7 truncated: byte 1 is 7, and byte
        // 40 is 280 mod 256, which is 24.
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i % 4 == 3) ? 255 : i * 7);
        glGenTextures(1, &input);
        glBindTexture(GL_TEXTURE_2D, input);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kHostW, kHostH, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     px.data());
        // The default minification filter uses mipmaps, which would leave this single-level
        // texture incomplete for sampling.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output, 0);
        // The state contract checks compare against this framebuffer and viewport size.
        target.fbo = fbo;
        target.viewport[2] = kHostW;
        target.viewport[3] = kHostH;
        Bind();
        return true;
    }
    // Called before every plugMain call and before the witness frame, so each call starts on the
    // host's framebuffer.
    void Bind() const {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, kHostW, kHostH);
    }
};

Host host;
// The instance kept across runs: it is null until ensureWitness succeeds, and null again after
// FinishFuzzing.
void* witness = nullptr;

// Storage a call's pointers point into; large enough for every structure of the ABI.
struct Scratch {
    // Reinterpreted as whichever ABI structure the chosen code takes; the 16-byte alignment lets
    // any of them sit at its start.
    alignas(16) uint8_t raw[256];
    char text[64];
    char name[32], version[32];
    double seconds;
    FFGLTextureStruct textures[2];
    FFGLTextureStruct* list[2];
};

// Lives for one input. live_ and dead_ hold the ids made and released in this run, and problem_
// keeps the first fault found.
class Run {
public:
    explicit Run(Bytes& in) : in_(in) {}

    // The witness comes first, then steps run until the input is spent or a fault is found. Every
    // live instance is released afterwards, and only a clean run goes on to the witness frame; an
    // empty string means everything passed.
    std::string Go() {
        ensureWitness();
        while (!in_.Empty() && problem_.empty()) step();
        cleanUp();
        if (problem_.empty()) normalFrame();
        return problem_;
    }

private:
    FFMixed call(uint32_t code, FFMixed input, void* instance) {
        ++figures.calls;
        host.Bind();
        const FFMixed answer = plugMain(code, input, instance);
        std::string found;
        // Collects at most four pending GL errors.
        for (GLenum e = glGetError(), n = 0; e != GL_NO_ERROR && n < 4; e = glGetError(), ++n)
            found += " " + host::GLErrorName(e);
        for (const std::string& d : host::CheckStateContract(host.target)) found += "; " + d;
        // Only the first fault is kept, but the contract is restored after every call, so later
        // calls start from a known state.
        if (!found.empty() && problem_.empty())
            problem_ = "call " + std::to_string(code) + " left GL:" + found;
        host::RestoreStateContract(host.target);
        return answer;
    }

    void* pickInstance() {
        const uint8_t k = in_.U8();
        // With k % 6: 0 gives null, 1 gives a released id, 2 gives a made-up id shifted left by
        // four, and 3 to 5 give a live id. For example, k = 9 gives live_[9 % size].
        switch (k % 6) {
        case 0:
            return nullptr;
        case 1:
            return dead_.empty() ? nullptr : dead_[k % dead_.size()];
        case 2:
            return reinterpret_cast<void*>(uintptr_t(in_.U32()) << 4);
        default:
            return live_.empty() ? nullptr : live_[k % live_.size()];
        }
    }

    // Viewports: mostly small, now and then zero or far beyond any texture.
    FFGLViewportStruct viewport() {
        FFGLViewportStruct v{};
        const uint8_t k = in_.U8();
        v.x = k & 1 ? in_.U8() : 0;
        v.y = k & 2 ? in_.U8() : 0;
        // Selectors below 200 give a width of 0 to 96 and a height of at most width + 1: the bytes
        // 50 and 200 give 50 by min(4, 51), which is 4. Selectors from 200 up make each side
        // either zero or just over a million, chosen by bits 4 and 8.
        if (k < 200) {
            v.width = in_.U8() % 97;
            v.height = std::min<uint32_t>(in_.U8() % 49, v.width + 1);
        } else {
            v.width = k & 4 ? 0 : 1000000u + in_.U8();
            v.height = k & 8 ? 0 : 1000000u + in_.U8();
        }
        return v;
    }

    // Reads, in order, a code selector, an instance selector, a shape byte and an index, then
    // whatever the code's argument needs.
    void step() {
        // Mostly the calls that reach an instance and GL, so that short inputs get there.
        static const uint8_t kLikely[] = {
            FF_INSTANTIATE_GL, FF_PROCESS_OPENGL,        FF_PROCESS_OPENGL,
            FF_SET_PARAMETER,  FF_SET_PARAMETER,         FF_RESIZE,
            FF_SET_TIME,       FF_SET_BEATINFO,          FF_DEINSTANTIATE_GL,
            FF_GET_PARAMETER,  FF_GET_PARAMETER_DISPLAY, FF_INSTANTIATE_GL};
        const uint8_t pick = in_.U8();
        // Below 128, the selector picks from kLikely by pick % 12, so 13 gives FF_PROCESS_OPENGL.
        // Above that, 200 gives code 79.
        const uint32_t code = pick < 128 ? kLikely[pick % sizeof kLikely] : pick % 121;
        void* instance = pickInstance();
        const uint8_t shape = in_.U8();
        Scratch s;
        std::memset(s.raw, 0, sizeof s.raw);
        FFMixed input{};
        // The low three bits of shape choose a null pointer (0) or a four-byte index (1); bits
        // 0x10 to 0x80 mean something different for each code.
        const bool null = shape % 8 == 0;
        uint32_t index = in_.U8();
        if (shape % 8 == 1) index = in_.U32(); // out of range, usually
        input.UIntValue = index;

        switch (code) {
        case FF_SET_PARAMETER: {
            auto* p = reinterpret_cast<SetParameterStruct*>(s.raw);
            p->ParameterNumber = index;
            if (shape & 0x10) // text parameters take a string pointer
                p->NewParameterValue = FFMixedFromPointer(s.text);
            else
                p->NewParameterValue = FFMixedFromFloat(in_.F32());
            input = FFMixedFromPointer(p);
            break;
        }
        case FF_PROCESS_OPENGL: {
            // Over the cap, the step ends without a call, but the bytes it has read stay consumed.
            if (frames_ >= kMaxFramesPerInput) return;
            ++frames_;
            ++figures.frames;
            for (auto& t : s.textures) {
                // Both textures start as the host input at full size. Bit 0x20 swaps in a name
                // from 0 to 63, and bit 0x40 gives sizes that may be zero or smaller in hardware
                // than logically.
                t = {kHostW, kHostH, kHostW, kHostH, host.input};
                if (shape & 0x20) t.Handle = in_.U32() % 64; // names that may be anything
                if (shape & 0x40) {
                    t.Width = in_.U8() % 40;
                    t.Height = in_.U8() % 12;
                    t.HardwareWidth = in_.U8() % 64;
                    t.HardwareHeight = in_.U8() % 16;
                }
            }
            s.list[0] = &s.textures[0];
            // With numInputTextures at 2, this hands the plugin a null texture pointer.
            s.list[1] = (shape & 0x80) ? nullptr : &s.textures[1];
            auto* p = reinterpret_cast<ProcessOpenGLStruct*>(s.raw);
            p->numInputTextures = in_.U8() % 3;
            // Bit 0x10 nulls the whole texture list instead.
            p->inputTextures = (shape & 0x10) ? nullptr : s.list;
            p->HostFBO = host.fbo;
            input = FFMixedFromPointer(p);
            break;
        }
        case FF_INSTANTIATE_GL:
        case FF_RESIZE: {
            if (code == FF_INSTANTIATE_GL && live_.size() >= size_t(kMaxInstances)) return;
            auto* v = reinterpret_cast<FFGLViewportStruct*>(s.raw);
            *v = viewport();
            input = FFMixedFromPointer(v);
            break;
        }
        case FF_SET_TIME: {
            const double times[] = {0.0,
                                    -5.0,
                                    1e300,
                                    std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    3600.0 * 48};
            // Bit 0x10 picks one of the six extreme times; otherwise an F32 value is widened to
            // double.
            s.seconds = (shape & 0x10) ? times[in_.U8() % 6] : double(in_.F32());
            input = FFMixedFromPointer(&s.seconds);
            break;
        }
        case FF_SET_BEATINFO: {
            auto* b = reinterpret_cast<SetBeatinfoStruct*>(s.raw);
            b->bpm = in_.F32();
            b->barPhase = in_.F32();
            input = FFMixedFromPointer(b);
            break;
        }
        case FF_SET_HOSTINFO: {
            in_.Fill(s.name, sizeof s.name);
            in_.Fill(s.version, sizeof s.version);
            // The last byte is forced to zero so each string ends inside its buffer, keeping at
            // most 31 characters; an earlier zero byte can cut it shorter.
            s.name[sizeof s.name - 1] = s.version[sizeof s.version - 1] = 0;
            auto* h = reinterpret_cast<SetHostinfoStruct*>(s.raw);
            h->name = (shape & 0x10) ? nullptr : s.name;
            h->version = (shape & 0x20) ? nullptr : s.version;
            input = FFMixedFromPointer(h);
            break;
        }
        case FF_GET_RANGE: {
            auto* r = reinterpret_cast<GetRangeStruct*>(s.raw);
            r->parameterNumber = index;
            input = FFMixedFromPointer(r);
            break;
        }
        case FF_GET_PARAMETER_ELEMENT_NAME:
        case FF_GET_PARAMETER_ELEMENT_VALUE: {
            auto* e = reinterpret_cast<GetParameterElementNameStruct*>(s.raw);
            e->ParameterNumber = index;
            // Bit 0x10 gives a full 32-bit element number, while other shapes stay within 0 to 13.
            e->ElementNumber = (shape & 0x10) ? in_.U32() : in_.U8() % 14;
            input = FFMixedFromPointer(e);
            break;
        }
        case FF_SET_PARAMETER_ELEMENT_VALUE: {
            auto* e = reinterpret_cast<SetParameterElementValueStruct*>(s.raw);
            e->ParameterNumber = index;
            e->ElementNumber = in_.U8() % 14;
            e->NewParameterValue = FFMixedFromFloat(in_.F32());
            input = FFMixedFromPointer(e);
            break;
        }
        case FF_GET_THUMBNAIL: {
            auto* t = reinterpret_cast<GetThumbnailStruct*>(s.raw);
            t->width = t->height = 0;
            t->rgbaPixelBuffer = nullptr;
            input = FFMixedFromPointer(t);
            break;
        }
        case FF_GET_PARAMETER_EVENTS: {
            // Asked for the count, or read into room for up to eight entries.
            struct Ask {
                GetParamEventsStruct head;
                ParamEventStruct events[8];
            };
            static_assert(sizeof(Ask) <= sizeof s.raw, "room for the events");
            auto* a = reinterpret_cast<Ask*>(s.raw);
            a->head.numEvents = in_.U8() % 9;
            a->head.events = (shape & 0x20) ? nullptr : a->events;
            input = FFMixedFromPointer(&a->head);
            break;
        }
        case FF_GET_PARAM_GROUP:
        case FF_GET_PARAM_DISPLAY_NAME: {
            auto* g = reinterpret_cast<GetStringStruct*>(s.raw);
            g->parameterNumber = index;
            g->stringBuffer.address = (shape & 0x10) ? nullptr : s.text;
            // Ranges from 0 to 64, never beyond text's size: a byte of 70 gives 5.
            g->stringBuffer.maxToWrite = in_.U8() % (sizeof s.text + 1);
            input = FFMixedFromPointer(g);
            break;
        }
        default:
            // Codes that take an index, or a pointer this plugin should not follow: a
            // zeroed buffer of ample size stands in for the latter.
            if (shape & 0x10) {
                std::memset(s.raw, 0, sizeof s.raw);
                input = FFMixedFromPointer(s.raw);
            }
            break;
        }
        // FFMixed is a union, so for codes that take an index this also zeroes the index.
        if (null && code != FF_GET_INFO) input.PointerValue = nullptr;
        // Instantiation always goes to the prototype, with no instance id.
        if (code == FF_INSTANTIATE_GL) instance = nullptr;

        const FFMixed answer = call(code, input, instance);
        // Only an answer that is neither failure nor a null pointer is recorded as a live
        // instance.
        if (code == FF_INSTANTIATE_GL && answer.UIntValue != FF_FAIL && answer.PointerValue) {
            live_.push_back(answer.PointerValue);
            ++figures.instances;
        }
        // Only the release of a live id is judged; dead or made-up ids may fail freely. Released
        // ids move to dead_, so later steps reuse stale ids.
        if (code == FF_DEINSTANTIATE_GL && instance) {
            auto it = std::find(live_.begin(), live_.end(), instance);
            if (it != live_.end()) {
                if (answer.UIntValue != FF_SUCCESS) problem_ = "FF_DEINSTANTIATE_GL failed";
                dead_.push_back(*it);
                live_.erase(it);
            }
        }
        if (code == FF_DEINITIALISE) {
            // The next run starts with the prototype made again on first need.
        }
    }

    // Releases whatever the steps left live, recording a failure only if no earlier fault was
    // found.
    void cleanUp() {
        for (void* id : live_) {
            if (call(FF_DEINSTANTIATE_GL, FFMixedFromUInt(0), id).UIntValue != FF_SUCCESS &&
                problem_.empty())
                problem_ = "FF_DEINSTANTIATE_GL failed at the end";
        }
        live_.clear();
    }

    // An instance that lived through the run untouched (it also keeps the shared programs
    // compiled between runs), at its defaults: one frame of the host's picture, drawn and
    // valid.
    void ensureWitness() {
        // Runs only until a witness exists; a failed attempt is retried on the next input, and
        // normalFrame reports it meanwhile.
        if (witness) return;
        FFGLViewportStruct vp{0, 0, kHostW, kHostH};
        call(FF_INITIALISE_V2, FFMixedFromUInt(0), nullptr);
        const FFMixed id = call(FF_INSTANTIATE_GL, FFMixedFromPointer(&vp), nullptr);
        if (id.UIntValue != FF_FAIL) witness = id.PointerValue;
    }

    void normalFrame() {
        if (!witness) {
            if (problem_.empty()) problem_ = "a normal instance failed";
            return;
        }
        const FFMixed id = FFMixedFromPointer(witness);
        FFGLTextureStruct tex{kHostW, kHostH, kHostW, kHostH, host.input};
        FFGLTextureStruct* list[] = {&tex};
        ProcessOpenGLStruct frame{1, list, host.fbo};
        host.Bind();
        glClearColor(0, 0, 0, 0);
        // Clears to transparent black first, so leftovers from earlier calls cannot stand in for
        // the frame.
        glClear(GL_COLOR_BUFFER_BIT);
        if (call(FF_PROCESS_OPENGL, FFMixedFromPointer(&frame), id.PointerValue).UIntValue !=
                FF_SUCCESS &&
            problem_.empty())
            problem_ = "a normal frame failed afterwards";
        std::vector<uint8_t> px(kHostW * kHostH * 4);
        glReadPixels(0, 0, kHostW, kHostH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        // Requires premultiplied bytes, with each of red, green and blue at most alpha, and stops
        // at the first pixel that breaks this.
        for (size_t i = 0; i < px.size() && problem_.empty(); i += 4)
            if (px[i] > px[i + 3] || px[i + 1] > px[i + 3] || px[i + 2] > px[i + 3])
                problem_ = "a normal frame afterwards has rgb above alpha";
    }

    // A reference: a Run must not outlive the Bytes it reads.
    Bytes& in_;
    std::vector<void*> live_, dead_;
    int frames_ = 0;
    std::string problem_;
};

} // namespace

std::string FuzzPlugMain(const uint8_t* data, size_t size) {
    // Without a context it returns before counting the input.
    if (!host.Make()) return "no GL context";
    ++figures.inputs;
    Bytes in(data, size);
    // Each input gets a fresh Run, while the host objects and the witness carry over.
    return Run(in).Go();
}

void FinishFuzzing() {
    // Does nothing if the host was never made. Afterwards host is reset, so a later FuzzPlugMain
    // would make its objects again; the figures are kept.
    if (!host.fbo) return;
    host.Bind();
    if (witness) plugMain(FF_DEINSTANTIATE_GL, FFMixedFromUInt(0), witness);
    witness = nullptr;
    plugMain(FF_DEINITIALISE, FFMixedFromUInt(0), nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &host.fbo);
    glDeleteTextures(1, &host.output);
    glDeleteTextures(1, &host.input);
    host = Host();
}

// Returns the live totals rather than a snapshot.
const FuzzFigures& Figures() {
    return figures;
}

} // namespace fxfuzz
