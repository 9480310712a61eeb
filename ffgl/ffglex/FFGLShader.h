// A linked GL program from the process-wide program cache.
//
// Compile() takes a program from the cache when one for the current context and the same
// vertex and fragment texts is alive, else compiles and links it; each holder counts as a
// reference and the program is deleted when the last one calls FreeGLResources(). Compile
// and link failures go to the log as "Vertex Shader error: " / "Fragment Shader error: "
// followed by the driver's log.
#pragma once

#include "ffgl/gl/GL.h"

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

    bool IsReady() const { return program_ != 0; }
    GLuint GetGLID() const { return program_; }

    // Location of a uniform, looked up once per name and cached (the lookup after the
    // first allocates nothing); -1 when absent. The setters need the program bound.
    GLint FindUniform(const char* name);
    void Set(const char* name, int value);
    void Set(const char* name, float value);
    void Set(const char* name, float x, float y);
    void Set(const char* name, float x, float y, float z, float w);

private:
    GLuint program_ = 0;
    std::vector<std::pair<std::string, GLint>> locations_;
};

// Compiles and links a program outside the cache (the caller owns it); 0 on failure, with
// the driver's log behind "Vertex Shader error: " or "Fragment Shader error: " in *error.
GLuint CompileAndLink(const std::string& vertexSource, const std::string& fragmentSource,
                      std::string* error);

// Number of programs alive in the cache (for tests).
int ProgramCacheSize();

} // namespace ffglex
