#include "engine/MemoryPasses.h"

#include "engine/FXBase.h"

namespace fx {

bool MemoryPasses::CompileState() { return true; }
bool MemoryPasses::CompilePre() { return true; }
bool MemoryPasses::CompileHistory() { return true; }
void MemoryPasses::RunHistory(const MemoryFrame&, const ffglex::FFGLScreenQuad&) {}
void MemoryPasses::RunPre(const MemoryFrame&, const ffglex::FFGLScreenQuad&) {}
void MemoryPasses::RunState(const MemoryFrame&, const ffglex::FFGLScreenQuad&) {}
void MemoryPasses::BindForEffect(ffglex::FFGLShader&, PassTextures&, double) {}
void MemoryPasses::Release() {}

} // namespace fx
