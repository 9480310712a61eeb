#include "debris/QuadUvMap.h"

#include "EmbeddedGLSL.h"
#include "ffgl/ffglex/Scoped.h"
#include "gpu/Pass.h"

#include <algorithm>

namespace fx::debris {

bool QuadUvMap::Compile() {
    return program_.IsReady() || CompilePass(program_, glsl::debris_uv_fs);
}

bool QuadUvMap::Prepare(const int viewport[4], const ffglex::FFGLScreenQuad& quad) {
    if (captured_ && std::equal(viewport, viewport + 4, viewport_)) return true;
    captured_ = false;
    const int w = viewport[0] + viewport[2], h = viewport[1] + viewport[3];
    if (!program_.IsReady() || viewport[0] < 0 || viewport[1] < 0 || viewport[2] < 1 ||
        viewport[3] < 1 || double(w) * double(h) > kMaxPixels) {
        target_.Release();
        return false;
    }
    if (!target_.Exists() || target_.GetWidth() != w || target_.GetHeight() != h) {
        target_.Release();
        if (!target_.Initialise(w, h, GL_RG32F)) return false;
    }
    {
        ffglex::ScopedFBOBinding bind(target_.GetGLID());
        ffglex::ScopedShaderBinding program(program_.GetGLID());
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        quad.Draw();
    }
    std::copy(viewport, viewport + 4, viewport_);
    captured_ = true;
    return true;
}

void QuadUvMap::Release() {
    program_.FreeGLResources();
    target_.Release();
    captured_ = false;
}

} // namespace fx::debris
