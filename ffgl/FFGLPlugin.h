// One plugin instance as the host protocol sees it: the host state it stores (viewport,
// time, beat, host info) and the GL life cycle the dispatcher drives.
#pragma once

#include "ffgl/FFGLPluginManager.h"

#include <string>
#include <vector>

class CFFGLPlugin : public CFFGLPluginManager {
public:
    CFFGLPlugin() = default;
    ~CFFGLPlugin() override = default;
    CFFGLPlugin(const CFFGLPlugin&) = delete;
    CFFGLPlugin& operator=(const CFFGLPlugin&) = delete;

    // GL life cycle, with the instance's context current. InitGL stores the viewport only
    // once everything succeeded; on failure it has already released what it made.
    virtual FFResult InitGL(const FFGLViewportStruct& viewport) = 0;
    virtual FFResult ProcessOpenGL(const ProcessOpenGLStruct& frame) = 0;
    virtual FFResult DeInitGL() = 0;

    // Parameter values; false for an index beyond the list or a refused value.
    virtual bool SetFloatParameter(uint32_t index, float value) = 0;
    virtual float GetFloatParameter(uint32_t index) const = 0;
    virtual std::string GetParameterDisplay(uint32_t index) const = 0;
    // Whether the host should show the parameter now; a hidden one still takes, keeps and
    // reports its value.
    virtual bool IsParamVisible(uint32_t index) const { return index < GetNumParams(); }

    // Parameter events the host has not read: how many parameters have some pending, and
    // the consuming read, which writes at most `room` entries in index order and clears
    // those (the rest stay pending).
    uint32_t PendingParamEvents() const;
    uint32_t TakeParamEvents(ParamEventStruct* events, uint32_t room);

    // Calls that only store values.
    void SetTime(double seconds) { hostTime_ = seconds; }
    void SetBeatInfo(float bpm, float barPhase) {
        bpm_ = bpm;
        barPhase_ = barPhase;
    }
    void SetHostInfo(std::string name, std::string version) {
        hostName_ = std::move(name);
        hostVersion_ = std::move(version);
    }
    void Resize(const FFGLViewportStruct& viewport) { viewport_ = viewport; }
    // The registered product name, set by whoever makes the instance from the registration.
    void SetProductName(std::string name) { productName_ = std::move(name); }
    const std::string& GetProductName() const { return productName_; }
    void SetConnected(bool connected) { connected_ = connected; }

    const FFGLViewportStruct& GetViewport() const { return viewport_; }
    double GetHostTime() const { return hostTime_; }
    float GetBpm() const { return bpm_; }
    float GetBarPhase() const { return barPhase_; }

protected:
    void StoreViewport(const FFGLViewportStruct& viewport) { viewport_ = viewport; }
    // Tells the host, at its next ask, that something of the parameter changed.
    void RaiseParamEvent(uint32_t index, uint64_t flags);
    void ClearParamEvents() { pendingEvents_.clear(); }

private:
    FFGLViewportStruct viewport_{0, 0, 0, 0};
    double hostTime_ = 0.0;
    float bpm_ = 120.0f, barPhase_ = 0.0f;
    std::string hostName_, hostVersion_, productName_;
    bool connected_ = false;
    std::vector<uint64_t> pendingEvents_; // per parameter, grown on the first event
};
