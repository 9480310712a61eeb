/*
 * Implements parameter storage and the two concrete parameter kinds. Param keeps whatever finite
 * value the host sends, and GetValueInRange clamps it only when it is read. ParamRange adds its
 * own limits. ParamOption numbers its labels 0, 1, 2… and maps bad indices to the first option.
 * Both kinds are built only through their Create factories, which hand out shared pointers.
 */
#include "ffgl/ffglqs/Param.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ffglqs {

// displayName_(name_) reads the moved-in name because name_ is declared before displayName_.
Param::Param(std::string name, uint32_t type, float defaultValue)
    : name_(std::move(name)), displayName_(name_), type_(type), default_(defaultValue),
      value_(defaultValue) {}

bool Param::SetValue(float value) {
    // Values outside the range are kept as sent, but nothing non-finite reaches a shader.
    if (!std::isfinite(value)) return false;
    value_ = value;
    return true;
}

// The limits may come in either order: a range of 5 to 1 still clamps to [1, 5], and std::clamp
// needs lo <= hi.
float Param::GetValueInRange() const {
    const float lo = std::min(GetMin(), GetMax()), hi = std::max(GetMin(), GetMax());
    return std::clamp(value_, lo, hi);
}

std::string Param::GetDisplayText() const {
    char text[32];
    // Two decimals, so 3.14159 shows as "3.14"; snprintf truncates anything longer than the
    // buffer.
    std::snprintf(text, sizeof text, "%.2f", double(value_));
    return text;
}

std::shared_ptr<ParamRange> ParamRange::Create(std::string name, float defaultValue,
                                               ParamRangeLimits range) {
    // The constructor is private, so std::make_shared cannot reach it; the factory calls new
    // itself.
    return std::shared_ptr<ParamRange>(new ParamRange(std::move(name), defaultValue, range));
}

ParamRange::ParamRange(std::string name, float defaultValue, ParamRangeLimits range)
    : Param(std::move(name), FF_TYPE_STANDARD, defaultValue), range_(range) {}

std::shared_ptr<ParamOption>
ParamOption::Create(std::string name, const std::vector<std::string>& labels, size_t defaultIndex) {
    std::vector<Option> options;
    // With labels {"a","b","c"}, the option values are 0, 1 and 2.
    for (size_t i = 0; i < labels.size(); ++i) options.push_back({labels[i], float(i)});
    return std::shared_ptr<ParamOption>(
        new ParamOption(std::move(name), std::move(options), defaultIndex));
}

ParamOption::ParamOption(std::string name, std::vector<Option> options, size_t defaultIndex)
    : Param(std::move(name), FF_TYPE_OPTION, float(defaultIndex)), options_(std::move(options)) {}

bool ParamOption::SetValue(float value) {
    // The whole part must name an option; anything else selects the first one.
    const bool valid =
        std::isfinite(value) && value >= 0.0f && std::floor(value) < float(options_.size());
    return Param::SetValue(valid ? value : 0.0f);
}

std::string ParamOption::GetDisplayText() const {
    const float v = GetValue();
    // Truncates: 2.7 shows option 2. An index past the end (for example, no options at all) shows
    // an empty text.
    const size_t index = v >= 0.0f ? size_t(v) : 0;
    return index < options_.size() ? options_[index].name : std::string();
}

} // namespace ffglqs
