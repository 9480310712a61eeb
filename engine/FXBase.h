// FXBase: the effect engine every effect of the family derives from.
//
// An effect's constructor declares its own parameters, then calls DefineEffect once with
// its GLSL body and its options. The engine appends its common parameters, derives the
// definition flags, composes the effect program, and from then on runs every frame:
// analysis fields, the effect pass, the optional scaled blit and debris, and the diagnostics.
#pragma once

#include "engine/Definition.h"
#include "engine/EffectProgram.h"
#include "engine/EngineParams.h"
#include "engine/Pipeline.h"
#include "engine/Visibility.h"
#include "ffgl/ffglqs/Effect.h"

#include <memory>
#include <string>

class FXBase : public ffglqs::Effect {
public:
    FXBase();
    ~FXBase() override;

    const fx::Definition& GetDefinition() const { return definition_; }
    const fx::MemorySettings& GetMemorySettings() const { return memory_; }
    const fx::EffectProgram& GetEffectProgram() const { return program_; }
    const fx::EngineParamSet& GetEngineParams() const { return engineParams_; }
    // Every rule that hides controls: the engine's, then the effect's.
    const std::vector<fx::VisibilityRule>& GetVisibilityRules() const { return rules_; }
    // The frame pipeline's state, for diagnostics and tests.
    const fx::Pipeline& GetPipeline() const { return *pipeline_; }

protected:
    // False, with the reason logged and kept in the definition, when the effect cannot run:
    // one of its parameters has the name of one of the engine's, a parameter group would
    // split into two regions of the host's panel, or a visibility rule names no parameter.
    // Its instances then fail to initialise.
    bool DefineEffect(const std::string& fragmentBody, const fx::EffectOptions& options);

    // Hides the effect's `controls` from the panel while every condition holds: the body
    // reads them only where the conditions do not. Call before DefineEffect.
    void HideWhen(std::vector<std::string> controls, std::vector<fx::Condition> when,
                  std::string reason);

    // Memory passes: unused by the dissolve, kept for effects that echo, pre-pass or carry
    // state. Call before DefineEffect. `spacing` names the effect's parameter (seconds) that
    // spaces history captures in place of `interval`.
    void EnableState(float scale = 1.0f, int iterations = 1);
    void EnablePre(float scale = 0.5f, double pixelBudget = 1036800.0, int fixedWidth = 0,
                   int fixedHeight = 0);
    // A pre pass of per-cell data: `sizeFor` gives its target's size for the size the effect
    // pass draws at.
    void EnablePre(fx::Size (*sizeFor)(fx::Size drawn));
    // keepCurrent: the frame's input is also copied at the ring's size every frame (echoNow),
    // so a body compares its echoes with the present at one read.
    void EnableHistory(int depth, float scale = 0.5f, float interval = 0.1f,
                       const char* spacing = nullptr, bool keepCurrent = false);

    bool BuildPrograms() override;
    bool ProgramsReady() const override;
    void BeginFrame() override {}
    void UpdateVisibility() override;
    FFResult Init() override;
    FFResult Render(const ProcessOpenGLStruct& frame) override;
    void Clean() override;

private:
    fx::Definition definition_;
    fx::MemorySettings memory_;
    fx::EngineParamSet engineParams_;
    std::vector<fx::VisibilityRule> effectRules_, rules_;
    fx::VisibilityTable visibility_;
    std::vector<bool> hidden_; // UpdateVisibility's answer, kept to spare an allocation
    fx::EffectProgram program_;
    std::unique_ptr<fx::Pipeline> pipeline_;
    // FX_WAIT_FOR_BUILDS at instantiation: every look ready on the first frame (the offline
    // renderer), else builds spread over the first frames (fx::Pipeline::WaitForBuilds).
    bool waitForBuilds_ = true;
};
