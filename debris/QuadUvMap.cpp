/*
 * Captures the full-screen quad's uv into an RG32F target for each pair of GL context and
 * viewport, shared through a process-wide list of reference-counted entries. Prepare keeps the
 * entry already held when it matches. Otherwise it lets that entry go, then joins a matching entry
 * or draws a new one with the program, so Compile must succeed first. letGo drops one reference
 * and frees the target and its list slot when none remain.
 */
#include "debris/QuadUvMap.h"

#include "DebrisGLSL.h"
#include "ffgl/ffglex/FFGLFBO.h"
#include "ffgl/ffglex/Scoped.h"
#include "gpu/Pass.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <vector>

namespace fx::debris {

struct UvMapEntry {
    void* context;
    int viewport[4];
    int references;
    ffglex::FFGLFBO target;
};

namespace {

std::vector<std::unique_ptr<UvMapEntry>>& held() {
    static std::vector<std::unique_ptr<UvMapEntry>> entries;
    return entries;
}

bool matches(const UvMapEntry& e, void* context, const int viewport[4]) {
    return e.context == context && std::equal(viewport, viewport + 4, e.viewport);
}

} // namespace

QuadUvMap::~QuadUvMap() {
    assert(!entry_ && "QuadUvMap destroyed while holding a map");
}

bool QuadUvMap::Compile() {
    return program_.IsReady() || CompilePass(program_, glsl::debris_uv_fs);
}

bool QuadUvMap::Prepare(const int viewport[4], const ffglex::FFGLScreenQuad& quad) {
    void* context = fxgl::CurrentContext();
    if (entry_ && matches(*entry_, context, viewport)) return true;
    letGo();
    // The target spans the origin too, because Texture() is read by window coordinates.
    const int w = viewport[0] + viewport[2], h = viewport[1] + viewport[3];
    if (!program_.IsReady() || viewport[0] < 0 || viewport[1] < 0 || viewport[2] < 1 ||
        viewport[3] < 1 || double(w) * double(h) > kMaxPixels)
        return false;
    for (auto& e : held()) {
        if (matches(*e, context, viewport)) {
            ++e->references;
            entry_ = e.get();
            return true;
        }
    }
    auto fresh = std::make_unique<UvMapEntry>();
    fresh->context = context;
    std::copy(viewport, viewport + 4, fresh->viewport);
    fresh->references = 1;
    // On failure, fresh is destroyed here and entry_ is already null, so nothing is held.
    if (!fresh->target.Initialise(w, h, GL_RG32F)) return false;
    {
        ffglex::ScopedFBOBinding bind(fresh->target.GetGLID());
        ffglex::ScopedShaderBinding program(program_.GetGLID());
        // Drawing through the same viewport puts the uv of window pixel (x, y) in texel (x, y).
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        quad.Draw();
    }
    entry_ = fresh.get();
    held().push_back(std::move(fresh));
    return true;
}

GLuint QuadUvMap::Texture() const {
    return entry_ ? entry_->target.GetTextureID() : 0;
}

void QuadUvMap::letGo() {
    if (!entry_) return;
    UvMapEntry* e = entry_;
    entry_ = nullptr;
    // Other instances still hold it; only the last reference frees the target.
    if (--e->references >= 1) return;
    e->target.Release();
    auto& entries = held();
    entries.erase(
        std::find_if(entries.begin(), entries.end(), [e](const auto& p) { return p.get() == e; }));
}

void QuadUvMap::Release() {
    letGo();
    // letGo comes first: it may free the shared target, which needs the context current.
    program_.FreeGLResources();
}

int QuadUvMapsHeld() {
    return int(held().size());
}

} // namespace fx::debris
