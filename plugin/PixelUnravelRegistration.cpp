// What the library registers with the host, and the factory behind its instances.
#include "effects/PixelUnravel.h"
#include "ffgl/FFGLPluginInfo.h"
#include "plugin/thumbnails/PixelUnravelThumbnail.h"

#include <new>

namespace {

std::unique_ptr<CFFGLPlugin> makePixelUnravel() {
    return std::unique_ptr<CFFGLPlugin>(new (std::nothrow) VELA_PixelUnravel());
}

const CFFGLPluginInfo registration =
    CFFGLPluginInfo(makePixelUnravel, "K7Q2", "Orv PixelUnravel", 2, 1, 1, 0, FF_EFFECT, "", "")
        .WithThumbnail(thumbnails::kPixelUnravelWidth, thumbnails::kPixelUnravelHeight,
                       thumbnails::kPixelUnravel);

} // namespace

const CFFGLPluginInfo& FFGLRegistration() {
    return registration;
}
