// A linked GL program from the process-wide program cache.
//
// Compile() takes a program from the cache when the cache made one in the current context
// from the same vertex and fragment texts, else compiles and links it; each holder counts as
// a reference. The cache trusts only its own record of what it made, never a GL name it
// finds: a name from a context that is gone may be anything in a new context given the same
// handle. A built program is kept for its context's life: when the last holder calls
// FreeGLResources() the record stays (an effect removed and added again builds and warms
// nothing), unless the release runs for a context that is gone (fxgl::ContextGone) or the
// build failed. A context's records go when it is retired (ForgetContextPrograms), or when
// ForgetStaleContextPrograms, at instantiation, finds the context behind the key is not the
// one that made them: a later context with a reused handle starts clean.
// The cache is locked; a program's holders draw with its context current, on one thread at
// a time. Compile and link failures go to the log as "Vertex Shader error: " /
// "Fragment Shader error: " followed by the driver's log.
//
// StartCompile is Compile without waiting: it asks for the compile and link and returns; the
// build then counts as pending until Poll (never waits where the driver can say it is still
// building, GL_KHR_parallel_shader_compile) or Finish (waits) checks it, logging a failure as
// Compile does. A pending build is shared through the cache like a finished one, and a failed
// one leaves its holder empty.
//
// The Uniform* setters send a value only when the program does not hold it already. What a
// program holds is recorded with the cache entry, i.e. per program object, so every holder
// of a shared program reads and writes the same record. A value set with glUniform* directly
// is not recorded: set one program's uniforms all through these setters or all directly.
#pragma once

#include "ffgl/gl/GL.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ffglex {

class FFGLShader {
public:
    FFGLShader() = default;
    ~FFGLShader();
    FFGLShader(FFGLShader&& other) noexcept;
    FFGLShader& operator=(FFGLShader&& other) noexcept;
    FFGLShader(const FFGLShader&) = delete;
    FFGLShader& operator=(const FFGLShader&) = delete;

    bool Compile(const std::string& vertexSource, const std::string& fragmentSource);
    void FreeGLResources();
    // Takes the program from the cache if the cache holds it for the current context (built
    // or building); builds nothing. False leaves the holder empty.
    bool Adopt(const std::string& vertexSource, const std::string& fragmentSource);

    enum class Build { kNone, kPending, kReady, kFailed };
    // False only when nothing could be started (no vertex text, no GL objects).
    bool StartCompile(const std::string& vertexSource, const std::string& fragmentSource);
    Build Poll();
    bool Finish();
    Build State() const;

    bool IsReady() const { return ready_; }
    // The program's name, pending builds included (not for drawing before IsReady).
    GLuint GetGLID() const { return program_; }

    // Location of a uniform, looked up once per name and cached (the lookup after the
    // first allocates nothing); -1 when absent.
    GLint FindUniform(const char* name);

    // Setters by location (from FindUniform; -1 does nothing) for the bound program.
    void Uniform1i(GLint location, int x);
    void Uniform1f(GLint location, float x);
    void Uniform2f(GLint location, float x, float y);
    void Uniform3f(GLint location, float x, float y, float z);
    void Uniform4f(GLint location, float x, float y, float z, float w);

    // Warm marks, one bit per target format (any bits the caller picks), shared by every
    // holder in the context: a driver that finishes a program at its first draw into a
    // format has done so once the program is marked warm for it.
    bool IsWarm(uint32_t format) const;
    void MarkWarm(uint32_t format);

    struct UniformValues;

private:
    // True when `location` already holds these components; else records them.
    bool holds(GLint location, int count, const void* components);

    Build check(bool wait);

    GLuint program_ = 0;
    void* context_ = nullptr; // the context the program was made in
    bool ready_ = false, failed_ = false;
    std::vector<std::pair<std::string, GLint>> locations_;
    std::shared_ptr<UniformValues> values_; // shared with the cache entry
};

// Compiles and links a program outside the cache (the caller owns it); 0 on failure, with
// the driver's log behind "Vertex Shader error: " or "Fragment Shader error: " in *error.
GLuint CompileAndLink(const std::string& vertexSource, const std::string& fragmentSource,
                      std::string* error);

// Drops every record of programs made in a context that is gone, deleting nothing, so that
// a new context handed the same key builds its own.
void ForgetContextPrograms(void* context);

// At instantiation, with a context current: true when the cache held records under the
// current context's key that this context did not make (the one that did was destroyed and
// its key handed out again); those records are dropped, deleting nothing, and the caller
// retires the old context. Keeps a witness of the current context for the next call.
bool ForgetStaleContextPrograms();

// Number of programs alive in the cache (for tests).
int ProgramCacheSize();

// Gives back the programs the current context keeps with no holder, and its witness (the
// plugin is unloaded: FF_DEINITIALISE); what holders hold stays. They are deleted when the
// witness says the context is the one that made them, else only forgotten. The number of
// records given back.
int ReleaseKeptPrograms();

// Builds started since the process began: each compile and link the cache did not answer.
long ProgramBuildCount();

// True when the driver builds programs on its own threads and says when one is done
// (GL_KHR_parallel_shader_compile); asked once per process.
bool ParallelShaderCompile();

// Tests: true makes Poll report every build that is still unchecked as pending (Finish and
// Compile still complete it), as a driver that has not finished would.
void HoldBuildsPendingForTesting(bool hold);

} // namespace ffglex
