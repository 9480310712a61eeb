// What every plugin object answers about itself without GL: capabilities and the
// parameter table the host lists. The prototype instance answers these for the host.
#pragma once

#include "ffgl/FFGL.h"

namespace ffglqs {
class Param;
}

class CFFGLPluginManager {
public:
    virtual ~CFFGLPluginManager() = default;

    uint32_t GetMinInputs() const { return minInputs_; }
    uint32_t GetMaxInputs() const { return maxInputs_; }
    bool GetTimeSupported() const { return timeSupported_; }

    virtual uint32_t GetNumParams() const = 0;
    // Null for an index beyond the list.
    virtual const ffglqs::Param* GetParamInfo(uint32_t index) const = 0;

protected:
    void SetMinInputs(uint32_t n) { minInputs_ = n; }
    void SetMaxInputs(uint32_t n) { maxInputs_ = n; }
    void SetTimeSupported(bool supported) { timeSupported_ = supported; }

private:
    uint32_t minInputs_ = 0, maxInputs_ = 0;
    bool timeSupported_ = false;
};
