// What a plugin says it is: the registration, capabilities and parameter table read in a
// real host's order, the parameter lookup by name, and the thumbnail offer.
#include "host/PluginHostParts.h"

#include <algorithm>
#include <cctype>

namespace host {

namespace {

// A parameter name: 16 bytes with no terminator is a whole name, and the bytes after it may
// be the plugin's next field. Past 16 only while the text runs on printable to a terminator
// (a longer C string that hosts showing the whole string show).
std::string parameterName(const char* text) {
    // Worked case: a 20-character C string gives 16 bytes here, then the scan below walks
    // printable bytes 16..19, meets the terminator at 20 and returns all 20. A 16-byte name
    // followed by a binary field stops at a non-printable byte and keeps only the 16.
    if (!text) return {};
    const std::string name(text, strnlen(text, 16));
    if (name.size() < 16) return name;
    size_t end = 16;
    while (end < 256 && text[end] >= 32 && text[end] < 127) ++end;
    return end < 256 && text[end] == '\0' ? std::string(text, end) : name;
}

// Lowercases each byte and turns '_' into a space; spaces are kept. So "Glow_Amount" and "glow
// amount" compare equal, but "GlowAmount" and "Glow Amount" do not.
std::string loose(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '_' ? ' ' : char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// Every query goes out with a null instance, in this order: registration, extended info,
// capabilities, then each parameter in turn. Only a failed FF_GET_INFO or a count over 4096 fails
// the read; any other failed answer leaves a default in place.
Status PluginHost::readInfo() {
    const FFMixed infoAnswer = Call(FF_GET_INFO, FFMixedFromUInt(0), nullptr);
    if (failedPointer(infoAnswer)) return Status::Error("FF_GET_INFO failed");
    const auto* reg = static_cast<const PluginInfoStruct*>(infoAnswer.PointerValue);
    info_.apiMajor = reg->APIMajorVersion;
    info_.apiMinor = reg->APIMinorVersion;
    // The registration's ID and name fields need no terminator, so they are read to at most 4 and
    // 16 bytes.
    info_.id = boundedString(reg->PluginUniqueID, 4);
    info_.name = boundedString(reg->PluginName, 16);
    info_.type = reg->PluginType;

    const FFMixed ext = Call(FF_GET_EXTENDED_INFO, FFMixedFromUInt(0), nullptr);
    if (!failedPointer(ext)) {
        const auto* e = static_cast<const PluginExtendedInfoStruct*>(ext.PointerValue);
        info_.hasExtendedInfo = true;
        info_.versionMajor = e->PluginMajorVersion;
        info_.versionMinor = e->PluginMinorVersion;
        info_.description = e->Description ? e->Description : "";
        info_.about = e->About ? e->About : "";
    }

    // A failed capability query reads as 0, so an unanswered capability is false and its input
    // count is 0.
    auto cap = [&](uint32_t code) {
        const FFMixed m = Call(FF_GET_PLUGIN_CAPS, FFMixedFromUInt(code), nullptr);
        return failed(m) ? 0u : m.UIntValue;
    };
    info_.supportsSetTime = cap(FF_CAP_SET_TIME) == FF_TRUE;
    info_.minInputs = cap(FF_CAP_MINIMUM_INPUT_FRAMES);
    info_.maxInputs = cap(FF_CAP_MAXIMUM_INPUT_FRAMES);
    info_.topLeftTextures = cap(FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION) == FF_TRUE;

    const FFMixed count = Call(FF_GET_NUM_PARAMETERS, FFMixedFromUInt(0), nullptr);
    const uint32_t n = failed(count) ? 0 : count.UIntValue;
    // This bound keeps a nonsense count from driving thousands of per-parameter queries.
    if (n > 4096) return Status::Error("FF_GET_NUM_PARAMETERS answered " + std::to_string(n));
    for (uint32_t i = 0; i < n; ++i) {
        ParamInfo p;
        p.index = i;
        const FFMixed name = Call(FF_GET_PARAMETER_NAME, FFMixedFromUInt(i), nullptr);
        // A parameter whose name query fails is called by its index, e.g. "#3".
        p.fullName = failedPointer(name)
                         ? "#" + std::to_string(i)
                         : parameterName(static_cast<const char*>(name.PointerValue));
        p.name = p.fullName.substr(0, 16);
        const FFMixed type = Call(FF_GET_PARAMETER_TYPE, FFMixedFromUInt(i), nullptr);
        p.type = failed(type) ? FF_TYPE_STANDARD : type.UIntValue;
        const FFMixed def = Call(FF_GET_PARAMETER_DEFAULT, FFMixedFromUInt(i), nullptr);
        // Text and file defaults come back as a pointer and other kinds as a float; a failed
        // answer keeps "" or 0.
        if (p.IsText())
            p.defaultText = failedPointer(def) ? "" : static_cast<const char*>(def.PointerValue);
        else if (!failed(def))
            p.defaultValue = FFMixedToFloat(def);

        // The struct starts at 0..1 and the plugin overwrites it; min and max are taken only from
        // an answer that did not fail.
        GetRangeStruct range{i, {0, 1}};
        if (!failed(Call(FF_GET_RANGE, FFMixedFromPointer(&range), nullptr))) {
            p.hasRange = true;
            p.min = range.range.min;
            p.max = range.range.max;
        }

        const FFMixed elements = Call(FF_GET_NUM_PARAMETER_ELEMENTS, FFMixedFromUInt(i), nullptr);
        // The element count is asked for every parameter but read only for option parameters, and
        // at most 1024 options are kept.
        const uint32_t ne = failed(elements) ? 0 : std::min<uint32_t>(elements.UIntValue, 1024);
        for (uint32_t e = 0; e < ne && p.IsOption(); ++e) {
            GetParameterElementNameStruct which{i, e};
            const FFMixed label =
                Call(FF_GET_PARAMETER_ELEMENT_NAME, FFMixedFromPointer(&which), nullptr);
            const FFMixed value =
                Call(FF_GET_PARAMETER_ELEMENT_VALUE, FFMixedFromPointer(&which), nullptr);
            ParamOption o;
            o.label = failedPointer(label)
                          ? std::to_string(e)
                          : boundedString(static_cast<const char*>(label.PointerValue), 256);
            // An option whose value query fails takes its position as value, so element 2 becomes
            // 2.0.
            o.value = failed(value) ? float(e) : FFMixedToFloat(value);
            p.options.push_back(o);
        }

        // Slack past the room offered, so a plugin that writes beyond it lands in our own
        // bytes; the check's display-name test is what reports it.
        char buffer[256 + kStringSlack] = {};
        // Only 255 bytes are offered while the buffer is zeroed and longer, so byte 255 stays a
        // terminator for a plugin that keeps to the room.
        GetStringStruct display{i, {buffer, 255}};
        const bool hasDisplay =
            !failed(Call(FF_GET_PARAM_DISPLAY_NAME, FFMixedFromPointer(&display), nullptr));
        // A display name that is answered but empty counts as none, and the 16-byte name is used.
        p.displayName = hasDisplay && buffer[0] ? boundedString(buffer, 255) : p.name;
        char group[256 + kStringSlack] = {};
        GetStringStruct groupQuery{i, {group, 255}};
        if (!failed(Call(FF_GET_PARAM_GROUP, FFMixedFromPointer(&groupQuery), nullptr)))
            p.group = boundedString(group, 255);
        const FFMixed visible = Call(FF_GET_PARAMETER_VISIBILITY, FFMixedFromUInt(i), nullptr);
        // Only an answer of exactly 0 hides a parameter; a failed query leaves it visible.
        p.visible = failed(visible) || visible.UIntValue != 0;
        info_.params.push_back(std::move(p));
    }
    return {};
}

// Each of the three steps returns only a unique match; a step with no match or several falls
// through to the next. E.g. "speed" misses "Speed" in both exact steps and is found by the loose
// one.
const ParamInfo* PluginHost::FindParameter(const std::string& name) const {
    // The one parameter `same` picks out by the names it is asked about; null when none or
    // several.
    auto only = [&](bool allNames, auto same) -> const ParamInfo* {
        const ParamInfo* found = nullptr;
        for (const auto& p : info_.params) {
            // The test runs once per parameter, so one parameter matching by several of its names
            // is still one match.
            if (!same(p.name) && !(allNames && (same(p.fullName) || same(p.displayName)))) continue;
            if (found) return nullptr;
            found = &p;
        }
        return found;
    };
    auto exact = [&](const std::string& s) { return s == name; };
    if (const ParamInfo* p = only(false, exact)) return p;
    if (const ParamInfo* p = only(true, exact)) return p;
    const std::string wanted = loose(name);
    return only(true, [&](const std::string& s) { return loose(s) == wanted; });
}

// Both sizes start at 0 and the buffer at null. Width, height and a buffer the plugin set are read
// back only when the call did not fail.
ThumbnailOffer PluginHost::AskThumbnail() {
    GetThumbnailStruct query{0, 0, nullptr};
    ThumbnailOffer offer;
    offer.offered = !failed(Call(FF_GET_THUMBNAIL, FFMixedFromPointer(&query), nullptr));
    if (!offer.offered) return offer;
    offer.width = query.width;
    offer.height = query.height;
    offer.ownBuffer = query.rgbaPixelBuffer != nullptr;
    return offer;
}

} // namespace host
