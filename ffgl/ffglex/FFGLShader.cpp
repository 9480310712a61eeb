#include "ffgl/ffglex/FFGLShader.h"

#include "ffgl/Log.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace ffglex {

// The last value sent to each location of one program, by location; a slot holds 1 to 4
// components as bits, count 0 when nothing was sent yet.
struct FFGLShader::UniformValues {
    struct Slot {
        int count = 0;
        uint32_t bits[4] = {};
    };
    std::vector<Slot> slots;
};

namespace {

// Locations beyond this are sent every time rather than recorded.
constexpr GLint kMaxRecordedLocation = 1024;

struct CacheEntry {
    void* context; // the context current when the program was made
    std::string vertex, fragment;
    GLuint program;
    int references;
    std::shared_ptr<FFGLShader::UniformValues> values;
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
    std::swap(context_, other.context_);
    std::swap(locations_, other.locations_);
    std::swap(values_, other.values_);
    return *this;
}

bool FFGLShader::Compile(const std::string& vertexSource, const std::string& fragmentSource) {
    FreeGLResources();
    if (vertexSource.empty()) return false;
    void* context = fxgl::CurrentContext();

    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto& entries = cache();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->context != context || it->vertex != vertexSource ||
                it->fragment != fragmentSource)
                continue;
            // Only refuses: a name deleted behind the cache's back is not handed out again.
            if (glIsProgram(it->program)) {
                ++it->references;
                program_ = it->program;
                context_ = context;
                values_ = it->values;
                return true;
            }
            entries.erase(it);
            break;
        }
    }
    // Built unlocked, so that contexts on other threads are not held up meanwhile: entries
    // of this context are only made on the thread it is current on.
    std::string error;
    GLuint program = CompileAndLink(vertexSource, fragmentSource, &error);
    if (!program) {
        ffgl::Log(error);
        return false;
    }
    values_ = std::make_shared<UniformValues>();
    std::lock_guard<std::mutex> lock(cacheMutex);
    cache().push_back({context, vertexSource, fragmentSource, program, 1, values_});
    program_ = program;
    context_ = context;
    return true;
}

void FFGLShader::FreeGLResources() {
    locations_.clear();
    if (program_) {
        const bool reachable = fxgl::CurrentContext() == context_;
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto& entries = cache();
        // The holder's own entry: the one whose value record it shares.
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const CacheEntry& e) { return e.values == values_; });
        if (it != entries.end() && --it->references < 1) {
            if (reachable) glDeleteProgram(it->program);
            entries.erase(it);
        }
    }
    values_.reset();
    program_ = 0;
    context_ = nullptr;
}

GLint FFGLShader::FindUniform(const char* name) {
    if (!program_) return -1;
    for (const auto& entry : locations_)
        if (std::strcmp(entry.first.c_str(), name) == 0) return entry.second;
    const GLint location = glGetUniformLocation(program_, name);
    locations_.emplace_back(name, location);
    // Room for its value now, so that setting it allocates nothing.
    if (values_ && location >= 0 && location < kMaxRecordedLocation &&
        size_t(location) >= values_->slots.size())
        values_->slots.resize(size_t(location) + 1);
    return location;
}

bool FFGLShader::holds(GLint location, int count, const void* components) {
    if (!values_ || location < 0 || size_t(location) >= values_->slots.size()) return false;
    UniformValues::Slot& slot = values_->slots[size_t(location)];
    const size_t bytes = size_t(count) * sizeof(uint32_t);
    if (slot.count == count && std::memcmp(slot.bits, components, bytes) == 0) return true;
    slot.count = count;
    std::memcpy(slot.bits, components, bytes);
    return false;
}

void FFGLShader::Uniform1i(GLint location, int x) {
    if (location >= 0 && !holds(location, 1, &x)) glUniform1i(location, x);
}
void FFGLShader::Uniform1f(GLint location, float x) {
    if (location >= 0 && !holds(location, 1, &x)) glUniform1f(location, x);
}
void FFGLShader::Uniform2f(GLint location, float x, float y) {
    const float v[2] = {x, y};
    if (location >= 0 && !holds(location, 2, v)) glUniform2f(location, x, y);
}
void FFGLShader::Uniform3f(GLint location, float x, float y, float z) {
    const float v[3] = {x, y, z};
    if (location >= 0 && !holds(location, 3, v)) glUniform3f(location, x, y, z);
}
void FFGLShader::Uniform4f(GLint location, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    if (location >= 0 && !holds(location, 4, v)) glUniform4f(location, x, y, z, w);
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
