// What the Orv EchoTrail library registers with the host, and the factory behind its
// instances.
#include "effects/EchoTrail.h"
#include "ffgl/FFGLPluginInfo.h"
#include "plugin/thumbnails/EchoTrailThumbnail.h"

#include <new>

namespace {

std::unique_ptr<CFFGLPlugin> makeEchoTrail() {
    return std::unique_ptr<CFFGLPlugin>(new (std::nothrow) EchoTrail());
}

const CFFGLPluginInfo registration =
    CFFGLPluginInfo(makeEchoTrail, "K7E1", "Orv EchoTrail", 2, 1, 1, 0, FF_EFFECT, "", "")
        .WithThumbnail(thumbnails::kEchoTrailWidth, thumbnails::kEchoTrailHeight,
                       thumbnails::kEchoTrail);

} // namespace

const CFFGLPluginInfo& FFGLRegistration() {
    return registration;
}
