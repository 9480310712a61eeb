// The instance life cycle: FF_INSTANTIATE_GL, FF_RESIZE, drawing at another size,
// FF_DEINSTANTIATE_GL and swapping instances.
#include "host/PluginHostParts.h"

#include <cstdlib>

namespace host {

// Each side must be 1 to 16384. The order is: context, make it current, then the output target,
// before the plugin is ever called. A failure before FF_INSTANTIATE_GL leaves no instance.
Status PluginHost::Instantiate(int width, int height) {
    if (instance_) return Status::Error("already instantiated");
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return Status::Error("bad output size " + std::to_string(width) + "x" +
                             std::to_string(height));
    if (Status s = ensureContext(); !s) return s;
    gl_->context->MakeCurrent();
    if (Status s = ensureTarget(width, height); !s) return s;
    FFGLViewportStruct viewport{0, 0, uint32_t(width), uint32_t(height)};
    // Read by the plugin at instantiation.
    const char* wait = options_.waitForBuilds ? "1" : "0";
#ifdef _WIN32
    _putenv_s("FX_WAIT_FOR_BUILDS", wait);
#else
    setenv("FX_WAIT_FOR_BUILDS", wait, 1);
#endif
    const FFMixed answer = Call(FF_INSTANTIATE_GL, FFMixedFromPointer(&viewport), nullptr);
    // This is copied now because Deinstantiate below calls the plugin again, which replaces
    // lastCheck_.
    const Status check = lastCheck_;
    if (failed(answer)) return Status::Error(withPluginLog("FF_INSTANTIATE_GL failed"));
    if (answer.PointerValue == nullptr)
        return Status::Error(withPluginLog("FF_INSTANTIATE_GL returned a null instance"));
    // The instance is stored before the state check is judged, so Deinstantiate has something to
    // release when that check failed.
    instance_ = answer.PointerValue;
    width_ = width;
    height_ = height;
    // announced_ holds the size the plugin was last told. Resize compares against it.
    announced_[0] = width;
    announced_[1] = height;
    if (!check) {
        (void)Deinstantiate();
        return check;
    }
    SetHostinfoStruct hostInfo{options_.hostName.c_str(), options_.hostVersion.c_str()};
    // Host info is sent only after a clean instantiation. Its answer is ignored, and only the
    // state check counts.
    Call(FF_SET_HOSTINFO, FFMixedFromPointer(&hostInfo), instance_);
    return lastCheck_;
}

// After instantiating at 640x480, Resize(640, 480) only runs DrawAt. Resize(800, 600) sends
// FF_RESIZE once DrawAt succeeds.
Status PluginHost::Resize(int width, int height) {
    if (!instance_) return Status::Error("FF_RESIZE: no instance");
    const bool known = width == announced_[0] && height == announced_[1];
    // The host's own side first: a size it cannot draw is never announced.
    if (Status s = DrawAt(width, height); !s || known) return s;
    announced_[0] = width;
    announced_[1] = height;
    FFGLViewportStruct viewport{0, 0, uint32_t(width), uint32_t(height)};
    return callStatus(FF_RESIZE, FFMixedFromPointer(&viewport));
}

// This changes only the host's framebuffer size. announced_ is left as it was, so a later Resize
// to this size still sends FF_RESIZE.
Status PluginHost::DrawAt(int width, int height) {
    if (!instance_) return Status::Error("no instance");
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return Status::Error("bad output size " + std::to_string(width) + "x" +
                             std::to_string(height));
    gl_->context->MakeCurrent();
    if (Status s = ensureTarget(width, height); !s) return s;
    width_ = width;
    height_ = height;
    return {};
}

Status PluginHost::Deinstantiate() {
    if (!instance_) return {};
    const FFMixed answer = Call(FF_DEINSTANTIATE_GL, FFMixedFromUInt(0), instance_);
    // The instance is dropped even when the call fails, so a second Deinstantiate returns success.
    // A state-check failure is reported ahead of the plugin's own failure.
    instance_ = nullptr;
    if (!lastCheck_) return lastCheck_;
    if (failed(answer)) return Status::Error(withPluginLog("FF_DEINSTANTIATE_GL failed"));
    return {};
}

// Only the pointer is exchanged. Sizes and announced_ stay as they were, and no plugin call is
// made.
void* PluginHost::SwapInstance(void* id) {
    void* previous = instance_;
    instance_ = id;
    return previous;
}

} // namespace host
