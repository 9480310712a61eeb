#include "ffgl/ffglex/FFGLShader.h"

#include "ffgl/Log.h"

#include <algorithm>
#include <cstring>
#include <cassert>
#include <mutex>
#include <utility>
#include <vector>

namespace ffglex {
namespace {

struct CacheEntry {
    void* context;
    std::string vertex, fragment;
    GLuint program;
    int references;
};

std::mutex cacheMutex;
std::vector<CacheEntry>& cache() {
    static std::vector<CacheEntry> entries;
    return entries;
}

std::string infoLog(GLuint object, bool isProgram) {
    GLint length = 0;
    if (isProgram)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string text(size_t(std::max(length, 1)), '\0');
    if (isProgram)
        glGetProgramInfoLog(object, length, nullptr, &text[0]);
    else
        glGetShaderInfoLog(object, length, nullptr, &text[0]);
    text.resize(std::strlen(text.c_str()));
    return text;
}

GLuint compileStage(GLenum stage, const std::string& source, std::string* error) {
    GLuint shader = glCreateShader(stage);
    if (!shader) return 0;
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        const char* prefix =
            stage == GL_VERTEX_SHADER ? "Vertex Shader error: " : "Fragment Shader error: ";
        *error += prefix + infoLog(shader, false) + "\n";
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

FFGLShader::~FFGLShader() {
    assert(program_ == 0 && "FFGLShader destroyed without FreeGLResources()");
}

FFGLShader::FFGLShader(FFGLShader&& other) noexcept {
    *this = std::move(other);
}

FFGLShader& FFGLShader::operator=(FFGLShader&& other) noexcept {
    std::swap(program_, other.program_);
    std::swap(locations_, other.locations_);
    return *this;
}

bool FFGLShader::Compile(const std::string& vertexSource, const std::string& fragmentSource) {
    FreeGLResources();
    if (vertexSource.empty()) return false;
    void* context = fxgl::CurrentContext();

    std::lock_guard<std::mutex> lock(cacheMutex);
    auto& entries = cache();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->context != context || it->vertex != vertexSource || it->fragment != fragmentSource)
            continue;
        if (glIsProgram(it->program)) {
            ++it->references;
            program_ = it->program;
            return true;
        }
        // The name died with its context or was deleted behind our back: forget it.
        entries.erase(it);
        break;
    }
    std::string error;
    GLuint program = CompileAndLink(vertexSource, fragmentSource, &error);
    if (!program) {
        ffgl::Log(error);
        return false;
    }
    entries.push_back({context, vertexSource, fragmentSource, program, 1});
    program_ = program;
    return true;
}

void FFGLShader::FreeGLResources() {
    locations_.clear();
    if (!program_) return;
    void* context = fxgl::CurrentContext();
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto& entries = cache();
    auto it = std::find_if(entries.begin(), entries.end(), [&](const CacheEntry& e) {
        return e.program == program_ && e.context == context;
    });
    if (it != entries.end() && --it->references < 1) {
        glDeleteProgram(it->program);
        entries.erase(it);
    }
    program_ = 0;
}

GLint FFGLShader::FindUniform(const char* name) {
    if (!program_) return -1;
    for (const auto& entry : locations_)
        if (std::strcmp(entry.first.c_str(), name) == 0) return entry.second;
    const GLint location = glGetUniformLocation(program_, name);
    locations_.emplace_back(name, location);
    return location;
}

void FFGLShader::Set(const char* name, int value) {
    const GLint l = FindUniform(name);
    if (l >= 0) glUniform1i(l, value);
}
void FFGLShader::Set(const char* name, float value) {
    const GLint l = FindUniform(name);
    if (l >= 0) glUniform1f(l, value);
}
void FFGLShader::Set(const char* name, float x, float y) {
    const GLint l = FindUniform(name);
    if (l >= 0) glUniform2f(l, x, y);
}
void FFGLShader::Set(const char* name, float x, float y, float z, float w) {
    const GLint l = FindUniform(name);
    if (l >= 0) glUniform4f(l, x, y, z, w);
}

GLuint CompileAndLink(const std::string& vs, const std::string& fs, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    GLuint v = compileStage(GL_VERTEX_SHADER, vs, error);
    if (!v) return 0;
    GLuint f = compileStage(GL_FRAGMENT_SHADER, fs, error);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, f);
    glLinkProgram(program);
    // Only the program survives a link.
    glDetachShader(program, v);
    glDetachShader(program, f);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        *error += "Fragment Shader error: " + infoLog(program, true) + "\n";
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

int ProgramCacheSize() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    return int(cache().size());
}

} // namespace ffglex
