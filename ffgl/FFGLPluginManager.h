// What every plugin object answers about itself without GL: capabilities and the
// parameter table the host lists. The prototype instance answers these for the host.
#pragma once

#include "ffgl/FFGL.h"

#include <cstddef>
#include <string>

namespace ffgl {

// What the host may ask about one parameter; the quickstart's parameter classes implement it.
class ParamInfo {
public:
    virtual ~ParamInfo() = default;
    virtual const std::string& GetName() const = 0;
    virtual const std::string& GetDisplayName() const = 0;
    // The section of the host's panel the parameter sits in; empty for none.
    virtual const std::string& GetGroup() const = 0;
    virtual uint32_t GetType() const = 0;
    virtual float GetDefault() const = 0;
    virtual float GetMin() const = 0;
    virtual float GetMax() const = 0;
    // Labelled elements of an option parameter (none for others); null beyond the list.
    virtual size_t GetElementCount() const { return 0; }
    virtual const std::string* GetElementName(size_t index) const { return nullptr; }
    virtual float GetElementValue(size_t index) const { return 0.0f; }
};

} // namespace ffgl

class CFFGLPluginManager {
public:
    virtual ~CFFGLPluginManager() = default;

    uint32_t GetMinInputs() const { return minInputs_; }
    uint32_t GetMaxInputs() const { return maxInputs_; }
    bool GetTimeSupported() const { return timeSupported_; }

    virtual uint32_t GetNumParams() const = 0;
    // Null for an index beyond the list.
    virtual const ffgl::ParamInfo* GetParamInfo(uint32_t index) const = 0;

protected:
    void SetMinInputs(uint32_t n) { minInputs_ = n; }
    void SetMaxInputs(uint32_t n) { maxInputs_ = n; }
    void SetTimeSupported(bool supported) { timeSupported_ = supported; }

private:
    uint32_t minInputs_ = 0, maxInputs_ = 0;
    bool timeSupported_ = false;
};
