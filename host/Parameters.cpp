// Parameter values through an instance: FF_SET_PARAMETER (values and text),
// FF_GET_PARAMETER and FF_GET_PARAMETER_DISPLAY.
#include "host/PluginHostParts.h"

namespace host {

// Refuses a call without an instance, or with an index past the table readInfo built, before the
// plugin is asked. The float travels inside an FFMixed in a SetParameterStruct, and the struct's
// address is the call's input.
Status PluginHost::SetParameter(uint32_t index, float value) {
    if (!instance_) return Status::Error("FF_SET_PARAMETER: no instance");
    if (index >= info_.params.size())
        return Status::Error("no parameter #" + std::to_string(index));
    SetParameterStruct set{index, FFMixedFromFloat(value)};
    return callStatus(FF_SET_PARAMETER, FFMixedFromPointer(&set));
}

// Follows the same path as SetParameter, but the FFMixed carries a pointer to the string's
// characters. These stay valid only while `text` lives, which covers the call.
Status PluginHost::SetParameterText(uint32_t index, const std::string& text) {
    if (!instance_) return Status::Error("FF_SET_PARAMETER: no instance");
    if (index >= info_.params.size())
        return Status::Error("no parameter #" + std::to_string(index));
    SetParameterStruct set{index, FFMixedFromPointer(text.c_str())};
    return callStatus(FF_SET_PARAMETER, FFMixedFromPointer(&set));
}

Result<float> PluginHost::GetParameter(uint32_t index) {
    if (!instance_) return Result<float>::Error("FF_GET_PARAMETER: no instance");
    const FFMixed answer = Call(FF_GET_PARAMETER, FFMixedFromUInt(index), instance_);
    // A failed check after the call, under strict checking, outranks whatever the plugin answered.
    if (!lastCheck_) return lastCheck_;
    if (failed(answer)) return Result<float>::Error(withPluginLog("FF_GET_PARAMETER failed"));
    return FFMixedToFloat(answer);
}

Result<std::string> PluginHost::ParameterDisplay(uint32_t index) {
    if (!instance_) return Result<std::string>::Error("FF_GET_PARAMETER_DISPLAY: no instance");
    const FFMixed answer = Call(FF_GET_PARAMETER_DISPLAY, FFMixedFromUInt(index), instance_);
    if (!lastCheck_) return lastCheck_;
    if (failedPointer(answer))
        return Result<std::string>::Error(withPluginLog("FF_GET_PARAMETER_DISPLAY failed"));
    // Reads at most 256 bytes, so a display text without a terminator is cut there.
    return boundedString(static_cast<const char*>(answer.PointerValue), 256);
}

} // namespace host
