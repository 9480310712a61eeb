// FXBase: the effect engine every effect of the family derives from.
//
// An effect's constructor declares its own parameters, then calls DefineEffect once with
// its GLSL body. The engine appends its common parameters, derives the definition flags,
// assembles the effect program, and from then on runs every frame: analysis fields,
// the effect pass, the optional scaled blit and debris, and the diagnostics.
#pragma once

#include "engine/EngineParams.h"
#include "engine/Pipeline.h"
#include "ffgl/ffglqs/Effect.h"

#include <memory>
#include <string>

namespace fx {

// Fixed after construction.
struct Definition {
    int autoMaterialRow = 0;
    bool engineMotion = false;
    bool genericInertia = false;
    bool brandEnabled = false;
    bool stateEnabled = false;
    bool preEnabled = false;
    int historyDepth = 0;
    bool make3D = false;
};

// Settings of the optional memory passes, with their values after construction.
struct MemorySettings {
    float historyScale = 0.5f;
    float historyInterval = 0.1f;
    float preScale = 0.5f;
    double prePixelBudget = 1036800.0;
    int preFixedWidth = 0, preFixedHeight = 0;
    float stateScale = 1.0f;
    int stateIterations = 1;
};

} // namespace fx

class FXBase : public ffglqs::Effect {
public:
    FXBase();
    ~FXBase() override;

    const fx::Definition& GetDefinition() const { return definition_; }
    const fx::MemorySettings& GetMemorySettings() const { return memory_; }
    const std::string& GetPreProgramText() const { return preText_; }
    const std::string& GetStateProgramText() const { return stateText_; }
    const fx::EngineParams& GetEngineParams() const { return engineParams_; }
    // The frame pipeline's state, for diagnostics and tests.
    const fx::Pipeline& GetPipeline() const { return *pipeline_; }

protected:
    // studio3D nonzero adds "Studio_3D"; autoMaterial is the debris row of "Auto";
    // scopePreset picks the defaults of "Scope" and "Mask_Source" (1: Person + Luma Key,
    // 2: Full Frame + Alpha, else Person + Alpha).
    void DefineEffect(const std::string& fragmentBody, int studio3D, int autoMaterial,
                      int scopePreset);

    // Call before DefineEffect.
    void EnableState(float scale = 1.0f, int iterations = 1);
    void EnablePre(float scale = 0.5f, double pixelBudget = 1036800.0, int fixedWidth = 0,
                   int fixedHeight = 0);
    void EnableHistory(int depth, float scale = 0.5f, float interval = 0.1f);

    // Per-frame hooks an effect may override.
    virtual void BeforeEffectDraw() {}
    virtual void AfterEffectDraw() {}
    virtual void AfterFields() {}
    virtual void BindBrandInputs(GLuint program) {}
    virtual void UnbindBrandInputs() {}

    FFResult Init() override;
    FFResult Render(const ProcessOpenGLStruct& frame) override;
    void Clean() override;

private:
    friend class fx::Pipeline;

    fx::Definition definition_;
    fx::MemorySettings memory_;
    fx::EngineParams engineParams_;
    std::string preText_, stateText_;
    std::unique_ptr<fx::Pipeline> pipeline_;
};
