// The host's one entry point: decodes function codes and forwards them to the prototype
// instance (information without GL) or to a live instance. Every pointer may be null and
// every index out of range; such calls answer FF_FAIL and change nothing. No exception
// leaves this file.
#include "ffgl/FFGLPluginInfo.h"
#include "ffgl/Log.h"
#include "ffgl/ffglex/FFGLShader.h"
#include "ffgl/gl/GL.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace {

// Success and failure as the host reads them: an unsigned value carried in the FFMixed union.
FFMixed ok() {
    return FFMixedFromUInt(FF_SUCCESS);
}
FFMixed fail() {
    return FFMixedFromUInt(FF_FAIL);
}
FFMixed result(bool success) {
    return success ? ok() : fail();
}

// Instances handed to the host; calls naming anything else are refused.
std::mutex instancesMutex;
// A function-local static, so the set exists on first use whatever the order of static
// initialisation; it is read and changed only under instancesMutex.
std::set<CFFGLPlugin*>& liveInstances() {
    static std::set<CFFGLPlugin*> instances;
    return instances;
}

// Gives an instance only for a pointer that instantiate handed out and deinstantiate has not yet
// removed. An unknown or stale id gives null, and dispatch then answers FF_FAIL for every
// per-instance code.
CFFGLPlugin* findInstance(void* id) {
    if (!id) return nullptr;
    std::lock_guard<std::mutex> lock(instancesMutex);
    auto& live = liveInstances();
    auto it = live.find(static_cast<CFFGLPlugin*>(id));
    return it == live.end() ? nullptr : *it;
}

// Owns the prototype; prototype() fills it on demand and FF_DEINITIALISE empties it.
std::unique_ptr<CFFGLPlugin>& prototypeSlot() {
    static std::unique_ptr<CFFGLPlugin> prototype;
    return prototype;
}

// When Instantiate gives null the slot stays empty, so the next information call tries again.
CFFGLPlugin* prototype() {
    auto& slot = prototypeSlot();
    if (!slot) slot = FFGLRegistration().Instantiate();
    return slot.get();
}

// Null when the prototype could not be made or the index is beyond the list; each parameter case
// turns that into a failure.
const ffgl::ParamInfo* paramInfo(uint32_t index) {
    CFFGLPlugin* p = prototype();
    return p ? p->GetParamInfo(index) : nullptr;
}

// Text answers need storage that outlives the call; names live in the prototype.
FFMixed pointerTo(const std::string& text) {
    // The pointer is into the string's own buffer, so it holds only while that string lives
    // unchanged.
    return FFMixedFromPointer(text.c_str());
}

// Copies at most maxToWrite bytes, so longer text is cut. Example: a group named Colour (6 bytes)
// into a buffer of 4 gives Colo.
FFMixed copyString(const std::string& text, const GetStringStruct* request) {
    if (!request || !request->stringBuffer.address) return fail();
    const size_t n = std::min<size_t>(text.size(), request->stringBuffer.maxToWrite);
    std::memcpy(request->stringBuffer.address, text.data(), n);
    return ok();
}

// The browser's picture: asked with no buffer, the size is written; with one, the picture
// is drawn into the host's width x height RGBA bytes (resampled when the host asks another
// size).
FFMixed thumbnail(GetThumbnailStruct* request) {
    const CFFGLPluginInfo::Thumbnail& t = FFGLRegistration().thumbnail;
    // A registration without a picture, or with a zero side, fails even the size query.
    if (!request || !t.rgba || t.width == 0 || t.height == 0) return fail();
    if (!request->rgbaPixelBuffer) {
        request->width = t.width;
        request->height = t.height;
        return ok();
    }
    const uint32_t w = request->width, h = request->height;
    // A zero requested size fails before anything is written.
    if (w == 0 || h == 0) return fail();
    auto* out = static_cast<uint8_t*>(request->rgbaPixelBuffer);
    for (uint32_t y = 0; y < h; ++y) {
        // Nearest-neighbour resampling: output pixel (x, y) takes source pixel (x*tw/w, y*th/h),
        // computed in 64 bits so the product cannot overflow. Example: a 64-wide source drawn 128
        // wide maps x = 127 to 127*64/128 = 63, the last column; drawn 32 wide, x = 31 maps to 62.
        const uint32_t sy = uint32_t((uint64_t(y) * t.height) / h);
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t sx = uint32_t((uint64_t(x) * t.width) / w);
            std::memcpy(out + (size_t(y) * w + x) * 4, t.rgba + (size_t(sy) * t.width + sx) * 4, 4);
        }
    }
    return ok();
}

FFMixed instantiate(const FFGLViewportStruct* viewport) {
    if (!viewport) return FFMixedFail();
    const CFFGLPluginInfo& registration = FFGLRegistration();
    std::unique_ptr<CFFGLPlugin> plugin = registration.Instantiate();
    if (!plugin) return FFMixedFail();
    // Each new instance starts at the defaults the host is told through FF_GET_PARAMETER_DEFAULT.
    for (uint32_t i = 0; i < plugin->GetNumParams(); ++i)
        plugin->SetFloatParameter(i, plugin->GetParamInfo(i)->GetDefault());
    // GL entry points are loaded per instantiation, before InitGL makes any GL call; on either
    // failure the unique_ptr deletes the instance, which is never registered.
    if (!fxgl::Load()) {
        ffgl::Log(std::string(registration.name) + ": OpenGL entry points could not be loaded\n");
        return FFMixedFail();
    }
    if (plugin->InitGL(*viewport) != FF_SUCCESS) {
        ffgl::Log(std::string(registration.name) + ": GL initialisation failed\n");
        return FFMixedFail();
    }
    // Registered only after a successful InitGL. release() hands ownership to the host, which
    // returns it through FF_DEINSTANTIATE_GL.
    std::lock_guard<std::mutex> lock(instancesMutex);
    liveInstances().insert(plugin.get());
    return FFMixedFromPointer(plugin.release());
}

FFMixed deinstantiate(CFFGLPlugin* plugin) {
    {
        // The id leaves the set before DeInitGL and delete, so any lookup made from this point
        // finds no instance and fails.
        std::lock_guard<std::mutex> lock(instancesMutex);
        liveInstances().erase(plugin);
    }
    plugin->DeInitGL();
    delete plugin;
    return ok();
}

// Two stages. The first switch answers codes that need no instance: information through the
// prototype, plus instantiation. Every other code reaches the second switch, which requires
// instanceId to name a live instance. index is the input read as an unsigned value and means
// something only for codes that pass a number.
FFMixed dispatch(uint32_t code, FFMixed input, void* instanceId) {
    const CFFGLPluginInfo& registration = FFGLRegistration();
    CFFGLPlugin* instance = findInstance(instanceId);
    const uint32_t index = input.UIntValue;

    switch (code) {
    case FF_GET_INFO:
        return FFMixedFromPointer(&registration.info);
    case FF_INITIALISE_V2:
        return result(prototype() != nullptr);
    case FF_DEINITIALISE:
        // Resetting the slot makes the next information call build a fresh prototype.
        prototypeSlot().reset();
        // The library may be unloaded next: the programs kept for the current context go.
        ffglex::ReleaseKeptPrograms();
        return ok();
    case FF_GET_EXTENDED_INFO:
        return FFMixedFromPointer(&registration.extendedInfo);
    case FF_GET_PLUGIN_CAPS: {
        CFFGLPlugin* p = prototype();
        if (!p) return fail();
        switch (index) {
        case FF_CAP_SET_TIME:
            return FFMixedFromUInt(p->GetTimeSupported() ? FF_TRUE : FF_FALSE);
        case FF_CAP_MINIMUM_INPUT_FRAMES:
            return FFMixedFromUInt(p->GetMinInputs());
        case FF_CAP_MAXIMUM_INPUT_FRAMES:
            return FFMixedFromUInt(p->GetMaxInputs());
        // An unknown capability answers FF_FALSE, meaning unsupported, rather than FF_FAIL.
        default:
            return FFMixedFromUInt(FF_FALSE);
        }
    }
    case FF_GET_NUM_PARAMETERS: {
        CFFGLPlugin* p = prototype();
        return p ? FFMixedFromUInt(p->GetNumParams()) : fail();
    }
    case FF_GET_PARAMETER_NAME: {
        const ffgl::ParamInfo* p = paramInfo(index);
        // The name points into the prototype's parameter object and stays valid until
        // FF_DEINITIALISE destroys it.
        return p ? pointerTo(p->GetName()) : FFMixedFail();
    }
    case FF_GET_PARAMETER_DEFAULT: {
        const ffgl::ParamInfo* p = paramInfo(index);
        return p ? FFMixedFromFloat(p->GetDefault()) : fail();
    }
    case FF_GET_PARAMETER_TYPE: {
        const ffgl::ParamInfo* p = paramInfo(index);
        return p ? FFMixedFromUInt(p->GetType()) : fail();
    }
    case FF_GET_NUM_PARAMETER_ELEMENTS: {
        const ffgl::ParamInfo* p = paramInfo(index);
        if (!p) return fail();
        // Zero for a parameter that is not an option list, through ParamInfo's default.
        return FFMixedFromUInt(uint32_t(p->GetElementCount()));
    }
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
        // Both codes read the same request. An element without a name fails both, so a value is
        // given only for a named element.
        auto request = static_cast<const GetParameterElementNameStruct*>(input.PointerValue);
        if (!request) return code == FF_GET_PARAMETER_ELEMENT_NAME ? FFMixedFail() : fail();
        const ffgl::ParamInfo* p = paramInfo(request->ParameterNumber);
        const std::string* name = p ? p->GetElementName(request->ElementNumber) : nullptr;
        if (!name) return code == FF_GET_PARAMETER_ELEMENT_NAME ? FFMixedFail() : fail();
        return code == FF_GET_PARAMETER_ELEMENT_NAME
                   ? pointerTo(*name)
                   : FFMixedFromFloat(p->GetElementValue(request->ElementNumber));
    }
    case FF_GET_RANGE: {
        auto request = static_cast<GetRangeStruct*>(input.PointerValue);
        const ffgl::ParamInfo* p = request ? paramInfo(request->parameterNumber) : nullptr;
        if (!p) return fail();
        // The host's struct is filled in place; the return value reports only success.
        request->range.min = p->GetMin();
        request->range.max = p->GetMax();
        return ok();
    }
    case FF_GET_PARAMETER_USAGE:
        // Usage is 0 for every valid parameter; only an index beyond the list fails.
        return paramInfo(index) ? FFMixedFromUInt(0) : fail();
    case FF_GET_PARAMETER_VISIBILITY: {
        // The instance's own settings decide; without one, the prototype's defaults.
        CFFGLPlugin* p = instance ? instance : prototype();
        if (!p || index >= p->GetNumParams()) return fail();
        return FFMixedFromUInt(p->IsParamVisible(index) ? FF_TRUE : FF_FALSE);
    }
    case FF_GET_THUMBNAIL:
        return thumbnail(static_cast<GetThumbnailStruct*>(input.PointerValue));
    case FF_GET_PARAM_GROUP: {
        auto request = static_cast<const GetStringStruct*>(input.PointerValue);
        const ffgl::ParamInfo* p = request ? paramInfo(request->parameterNumber) : nullptr;
        return p ? copyString(p->GetGroup(), request) : fail();
    }
    case FF_GET_PARAM_DISPLAY_NAME: {
        auto request = static_cast<const GetStringStruct*>(input.PointerValue);
        const ffgl::ParamInfo* p = request ? paramInfo(request->parameterNumber) : nullptr;
        return p ? copyString(p->GetDisplayName(), request) : fail();
    }
    case FF_GET_PLUGIN_SHORT_NAME:
        // Answers with a null pointer, not a failure.
        return FFMixedFromPointer(nullptr);
    case FF_INSTANTIATE_GL:
        return instantiate(static_cast<const FFGLViewportStruct*>(input.PointerValue));
    default:
        break;
    }

    // Everything below names a live instance.
    if (!instance) return fail();
    switch (code) {
    case FF_DEINSTANTIATE_GL:
        return deinstantiate(instance);
    case FF_PROCESS_OPENGL: {
        auto frame = static_cast<const ProcessOpenGLStruct*>(input.PointerValue);
        if (!frame) return fail();
        return FFMixedFromUInt(instance->ProcessOpenGL(*frame));
    }
    case FF_GET_PARAMETER_DISPLAY: {
        // The thread_local string is shared by every instance on the calling thread, so the
        // returned pointer holds until the next display call on that thread.
        if (index >= instance->GetNumParams()) return FFMixedFail();
        // Per-instance storage: the text lives until the next display call.
        static thread_local std::string text;
        text = instance->GetParameterDisplay(index);
        return pointerTo(text);
    }
    case FF_SET_PARAMETER: {
        auto request = static_cast<const SetParameterStruct*>(input.PointerValue);
        if (!request) return fail();
        // The parameter number is not checked here; SetFloatParameter's own return decides
        // success.
        return result(instance->SetFloatParameter(request->ParameterNumber,
                                                  FFMixedToFloat(request->NewParameterValue)));
    }
    case FF_GET_PARAMETER:
        if (index >= instance->GetNumParams()) return fail();
        return FFMixedFromFloat(instance->GetFloatParameter(index));
    case FF_GET_INPUT_STATUS:
        // Every input below the maximum is reported as in use (1); an index at or above it fails.
        if (index >= instance->GetMaxInputs()) return fail();
        return FFMixedFromUInt(1);
    case FF_SET_TIME: {
        auto seconds = static_cast<const double*>(input.PointerValue);
        // NaN and infinite times are refused before they reach the instance.
        if (!seconds || !std::isfinite(*seconds)) return fail();
        instance->SetTime(*seconds);
        return ok();
    }
    case FF_CONNECT:
    case FF_DISCONNECT:
        // One case for both codes: connected is true only for FF_CONNECT.
        instance->SetConnected(code == FF_CONNECT);
        return ok();
    case FF_RESIZE: {
        auto viewport = static_cast<const FFGLViewportStruct*>(input.PointerValue);
        if (!viewport) return fail();
        instance->Resize(*viewport);
        return ok();
    }
    case FF_SET_BEATINFO: {
        auto beat = static_cast<const SetBeatinfoStruct*>(input.PointerValue);
        if (!beat || !std::isfinite(beat->bpm) || !std::isfinite(beat->barPhase)) return fail();
        instance->SetBeatInfo(beat->bpm, beat->barPhase);
        return ok();
    }
    case FF_SET_HOSTINFO: {
        auto host = static_cast<const SetHostinfoStruct*>(input.PointerValue);
        if (!host) return fail();
        // Null name or version strings reach the instance as empty strings.
        instance->SetHostInfo(host->name ? host->name : "", host->version ? host->version : "");
        return ok();
    }
    case FF_SET_SAMPLERATE:
        // Accepted and ignored.
        return ok();
    case FF_GET_PARAMETER_EVENTS: {
        auto request = static_cast<GetParamEventsStruct*>(input.PointerValue);
        if (!request) return fail();
        // Two steps: without an events buffer, numEvents becomes the pending count; with a buffer
        // of numEvents entries, numEvents becomes what TakeParamEvents returns.
        request->numEvents = request->events
                                 ? instance->TakeParamEvents(request->events, request->numEvents)
                                 : instance->PendingParamEvents();
        return ok();
    }
    default:
        // Retired FreeFrame 1 codes, file extensions, separators,
        // element values and switchable capabilities: none apply to this plugin.
        return fail();
    }
}

} // namespace

FF_EXPORT FFMixed FF_CALL plugMain(uint32_t functionCode, FFMixed input, void* instanceID) {
    try {
        return dispatch(functionCode, input, instanceID);
    } catch (...) {
        // The log line names the failing function code in decimal; the host gets FF_FAIL.
        ffgl::Log(std::string(FFGLRegistration().name) + ": call " + std::to_string(functionCode) +
                  " failed\n");
        return FFMixedFail();
    }
}

FF_EXPORT void FF_CALL SetLogCallback(FFLogFn log) {
    // The callback is stored atomically, so it may be set while other threads log.
    ffgl::SetHostLogCallback(log);
}
