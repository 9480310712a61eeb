// Parameter objects of the quickstart layer: a name, a host type and a current value.
//
// One name serves as the host's parameter name, the float uniform in the effect program
// and the key of lookups by name. The display name is what the host shows.
#pragma once

#include "ffgl/FFGLPluginManager.h"

#include <memory>
#include <string>
#include <vector>

namespace ffglqs {

class Param : public ffgl::ParamInfo {
public:
    const std::string& GetName() const override { return name_; }
    const std::string& GetDisplayName() const override { return displayName_; }
    void SetDisplayName(std::string displayName) { displayName_ = std::move(displayName); }
    const std::string& GetGroup() const override { return group_; }
    void SetGroup(std::string group) { group_ = std::move(group); }
    uint32_t GetType() const override { return type_; }
    float GetDefault() const override { return default_; }

    // Whether the host shows it now (per instance); a hidden parameter keeps taking values.
    bool IsVisible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }

    float GetValue() const { return value_; }
    // The value as the maths may use it: clamped to the declared range (options to their
    // index range). The stored value stays as the host sent it; inside the range this is
    // the stored value itself, bit for bit.
    float GetValueInRange() const;
    // Stores a value the host sent; false when refused (the value is then unchanged).
    virtual bool SetValue(float value);
    // A short text of the current value, as the host shows it.
    virtual std::string GetDisplayText() const;

    // Host range (options: 0 .. count - 1).
    float GetMin() const override { return 0.0f; }
    float GetMax() const override { return 1.0f; }

protected:
    Param(std::string name, uint32_t type, float defaultValue);

private:
    std::string name_, displayName_, group_;
    uint32_t type_;
    float default_;
    float value_;
    bool visible_ = true;
};

struct ParamRangeLimits {
    float min, max;
};

// A slider in the parameter's own units; stores what the host sends.
class ParamRange : public Param {
public:
    static std::shared_ptr<ParamRange> Create(std::string name, float defaultValue,
                                              ParamRangeLimits range);
    float GetMin() const override { return range_.min; }
    float GetMax() const override { return range_.max; }
    ParamRangeLimits GetRange() const { return range_; }

private:
    ParamRange(std::string name, float defaultValue, ParamRangeLimits range);
    ParamRangeLimits range_;
};

// A list of labelled options; option i has the value i and the current value is an index.
class ParamOption : public Param {
public:
    struct Option {
        std::string name;
        float value;
    };
    static std::shared_ptr<ParamOption>
    Create(std::string name, const std::vector<std::string>& labels, size_t defaultIndex);

    const std::vector<Option>& GetOptions() const { return options_; }
    bool SetValue(float value) override;
    std::string GetDisplayText() const override;
    float GetMax() const override { return float(options_.size()) - 1.0f; }
    size_t GetElementCount() const override { return options_.size(); }
    const std::string* GetElementName(size_t index) const override {
        return index < options_.size() ? &options_[index].name : nullptr;
    }
    float GetElementValue(size_t index) const override {
        return index < options_.size() ? options_[index].value : 0.0f;
    }

private:
    ParamOption(std::string name, std::vector<Option> options, size_t defaultIndex);
    std::vector<Option> options_;
};

} // namespace ffglqs
