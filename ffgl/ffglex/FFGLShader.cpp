#include "ffgl/ffglex/FFGLShader.h"

#include "ffgl/Log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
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
    // Target formats the program has drawn into in its context (FFGLShader::MarkWarm).
    uint32_t warm = 0;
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
    // A started build: its shaders until it is checked; a failed one keeps its program name
    // until the last holder lets go, so the name is not handed out again meanwhile.
    GLuint shaders[2] = {0, 0};
    bool pending = false, failed = false;
};

std::atomic<long> buildCount{0};
std::atomic<bool> holdPending{false};

std::mutex cacheMutex;
std::vector<CacheEntry>& cache() {
    static std::vector<CacheEntry> entries;
    return entries;
}

// One per context with kept programs: an unlinked program with one shader of a source length
// drawn at random attached, which only the context that made it holds. A new context handed
// the key of a destroyed one fails the test, and the records of the old one are dropped.
struct Witness {
    void* context;
    GLuint program, shader;
    GLint length; // GL_SHADER_SOURCE_LENGTH, the terminator included
};
std::vector<Witness>& witnesses() {
    static std::vector<Witness> list;
    return list;
}

bool witnessHolds(const Witness& w) {
    if (!glIsProgram(w.program) || !glIsShader(w.shader)) return false;
    GLsizei count = 0;
    GLuint attached[2] = {0, 0};
    glGetAttachedShaders(w.program, 2, &count, attached);
    GLint length = 0, type = 0;
    glGetShaderiv(w.shader, GL_SHADER_SOURCE_LENGTH, &length);
    glGetShaderiv(w.shader, GL_SHADER_TYPE, &type);
    return count == 1 && attached[0] == w.shader && length == w.length &&
           type == GL_FRAGMENT_SHADER;
}

bool makeWitness(void* context, Witness* w) {
    static std::atomic<uint64_t> serial{0};
    uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(context)) ^
                 (uint64_t(reinterpret_cast<uintptr_t>(&serial)) << 7) ^ ++serial ^
                 uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    const std::string source = "//" + std::string(size_t(64 + x % 8000), 'w') + "\n";
    w->context = context;
    w->shader = glCreateShader(GL_FRAGMENT_SHADER);
    w->program = glCreateProgram();
    if (!w->shader || !w->program) {
        if (w->shader) glDeleteShader(w->shader);
        if (w->program) glDeleteProgram(w->program);
        return false;
    }
    const char* text = source.c_str();
    glShaderSource(w->shader, 1, &text, nullptr);
    glAttachShader(w->program, w->shader);
    w->length = GLint(source.size() + 1);
    return true;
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

GLuint startStage(GLenum stage, const std::string& source) {
    GLuint shader = glCreateShader(stage);
    if (!shader) return 0;
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

bool stageCompiled(GLenum stage, GLuint shader, std::string* error) {
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return true;
    const char* prefix =
        stage == GL_VERTEX_SHADER ? "Vertex Shader error: " : "Fragment Shader error: ";
    *error += prefix + infoLog(shader, false) + "\n";
    return false;
}

// Both stages compiling and the program linking, nothing asked of the driver yet; false
// (nothing left behind) when GL made no objects.
bool startBuild(const std::string& vs, const std::string& fs, GLuint* program, GLuint shaders[2]) {
    shaders[0] = startStage(GL_VERTEX_SHADER, vs);
    shaders[1] = startStage(GL_FRAGMENT_SHADER, fs);
    *program = glCreateProgram();
    if (!shaders[0] || !shaders[1] || !*program) {
        for (int i = 0; i < 2; ++i)
            if (shaders[i]) glDeleteShader(shaders[i]);
        if (*program) glDeleteProgram(*program);
        *program = 0;
        return false;
    }
    glAttachShader(*program, shaders[0]);
    glAttachShader(*program, shaders[1]);
    glLinkProgram(*program);
    return true;
}

// Checks a started build, waiting for the driver if it is still at it; the driver's log of
// every stage that failed goes to *error. Only the program survives: the shaders go either
// way.
bool finishBuild(GLuint program, GLuint shaders[2], std::string* error) {
    const size_t before = error->size();
    // Both stages asked, so the log names every stage that failed.
    const bool compiled = stageCompiled(GL_VERTEX_SHADER, shaders[0], error) &
                          stageCompiled(GL_FRAGMENT_SHADER, shaders[1], error);
    if (compiled) {
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) *error += "Fragment Shader error: " + infoLog(program, true) + "\n";
    }
    for (int i = 0; i < 2; ++i) {
        glDetachShader(program, shaders[i]);
        glDeleteShader(shaders[i]);
        shaders[i] = 0;
    }
    return error->size() == before;
}

void deleteEntryObjects(CacheEntry& e) {
    for (GLuint shader : e.shaders)
        if (shader) {
            glDetachShader(e.program, shader);
            glDeleteShader(shader);
        }
    glDeleteProgram(e.program);
}

} // namespace

FFGLShader::~FFGLShader() {
    assert(program_ == 0 && "FFGLShader destroyed without FreeGLResources()");
}

FFGLShader::FFGLShader(FFGLShader&& other) noexcept {
    *this = std::move(other);
}

bool FFGLShader::IsWarm(uint32_t format) const {
    return values_ && (values_->warm & format) == format;
}

void FFGLShader::MarkWarm(uint32_t format) {
    if (values_) values_->warm |= format;
}

FFGLShader& FFGLShader::operator=(FFGLShader&& other) noexcept {
    std::swap(program_, other.program_);
    std::swap(context_, other.context_);
    std::swap(ready_, other.ready_);
    std::swap(failed_, other.failed_);
    std::swap(locations_, other.locations_);
    std::swap(values_, other.values_);
    return *this;
}

bool FFGLShader::Compile(const std::string& vertexSource, const std::string& fragmentSource) {
    return StartCompile(vertexSource, fragmentSource) && Finish();
}

bool FFGLShader::Adopt(const std::string& vertexSource, const std::string& fragmentSource) {
    FreeGLResources();
    if (vertexSource.empty()) return false;
    void* context = fxgl::CurrentContext();
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto& entries = cache();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->context != context || it->vertex != vertexSource || it->fragment != fragmentSource)
            continue;
        // Only refuses: a name deleted behind the cache's back is not handed out again.
        if (glIsProgram(it->program)) {
            ++it->references;
            program_ = it->program;
            context_ = context;
            values_ = it->values;
            ready_ = !it->pending && !it->failed;
            return true;
        }
        entries.erase(it);
        break;
    }
    return false;
}

bool FFGLShader::StartCompile(const std::string& vertexSource, const std::string& fragmentSource) {
    if (Adopt(vertexSource, fragmentSource)) return true;
    failed_ = true;
    if (vertexSource.empty()) return false;
    void* context = fxgl::CurrentContext();
    // Started unlocked, so that contexts on other threads are not held up meanwhile: entries
    // of this context are only made on the thread it is current on.
    GLuint program = 0;
    CacheEntry entry{context, vertexSource, fragmentSource, 0, 1, nullptr};
    if (!startBuild(vertexSource, fragmentSource, &program, entry.shaders)) return false;
    ++buildCount;
    entry.program = program;
    entry.pending = true;
    values_ = entry.values = std::make_shared<UniformValues>();
    std::lock_guard<std::mutex> lock(cacheMutex);
    cache().push_back(std::move(entry));
    program_ = program;
    context_ = context;
    failed_ = false;
    return true;
}

FFGLShader::Build FFGLShader::check(bool wait) {
    if (ready_) return Build::kReady;
    if (!program_) return failed_ ? Build::kFailed : Build::kNone;
    // The holder's own entry: the one whose value record it shares. The driver is asked with
    // the lock let go: its answer may wait for the build, and other contexts' threads go on.
    // Only this context's thread checks its entries, so the entry stays as read meanwhile.
    auto own = [&](std::vector<CacheEntry>& entries) {
        return std::find_if(entries.begin(), entries.end(),
                            [&](const CacheEntry& e) { return e.values == values_; });
    };
    bool found = false, pending = false, failed = false;
    GLuint shaders[2] = {0, 0};
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto it = own(cache());
        found = it != cache().end();
        if (found) {
            pending = it->pending;
            failed = it->failed;
            shaders[0] = it->shaders[0];
            shaders[1] = it->shaders[1];
        }
    }
    if (found && pending) {
        if (!wait) {
            if (holdPending) return Build::kPending;
            if (ParallelShaderCompile()) {
                GLint done = GL_TRUE;
                glGetProgramiv(program_, GL_COMPLETION_STATUS_KHR, &done);
                if (done != GL_TRUE) return Build::kPending;
            }
        }
        std::string error;
        failed = !finishBuild(program_, shaders, &error);
        if (failed) ffgl::Log(error);
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto it = own(cache());
        if (it != cache().end()) {
            it->pending = false;
            it->failed = failed;
            it->shaders[0] = it->shaders[1] = 0;
        }
    }
    ready_ = found && !failed;
    if (ready_) return Build::kReady;
    FreeGLResources();
    failed_ = true;
    return Build::kFailed;
}

FFGLShader::Build FFGLShader::Poll() {
    return check(false);
}

bool FFGLShader::Finish() {
    return check(true) == Build::kReady;
}

FFGLShader::Build FFGLShader::State() const {
    if (ready_) return Build::kReady;
    if (program_) return Build::kPending;
    return failed_ ? Build::kFailed : Build::kNone;
}

void FFGLShader::FreeGLResources() {
    locations_.clear();
    ready_ = failed_ = false;
    if (program_) {
        // Names of another context are left to it: deleting them here would hit this
        // context's objects of the same names.
        const bool reachable = !fxgl::ContextGone() && fxgl::CurrentContext() == context_;
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto& entries = cache();
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const CacheEntry& e) { return e.values == values_; });
        // A built program stays for its context's life, so an instance made again there
        // builds and warms nothing; one whose context is gone, or that failed, goes.
        if (it != entries.end() && --it->references < 1 && (fxgl::ContextGone() || it->failed)) {
            if (reachable) deleteEntryObjects(*it);
            entries.erase(it);
        }
    }
    values_.reset();
    program_ = 0;
    context_ = nullptr;
}

GLint FFGLShader::FindUniform(const char* name) {
    if (!ready_) return -1;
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
    GLuint program = 0, shaders[2] = {0, 0};
    if (!startBuild(vs, fs, &program, shaders)) {
        *error += "no GL objects for the program\n";
        return 0;
    }
    if (finishBuild(program, shaders, error)) return program;
    glDeleteProgram(program);
    return 0;
}

void ForgetContextPrograms(void* context) {
    // No GL call: the programs went with their context. Holders keep their value records.
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto& entries = cache();
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const CacheEntry& e) { return e.context == context; }),
                  entries.end());
    auto& list = witnesses();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Witness& w) { return w.context == context; }),
               list.end());
}

bool ForgetStaleContextPrograms() {
    void* context = fxgl::CurrentContext();
    if (!context) return false;
    Witness w{};
    bool known = false, kept = false;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        for (const Witness& x : witnesses())
            if (x.context == context) {
                w = x;
                known = true;
            }
        for (const CacheEntry& e : cache()) kept = kept || e.context == context;
    }
    // GL asked with the lock let go; only this context's thread makes its records.
    if (known && witnessHolds(w)) return false;
    const bool stale = known || kept;
    if (stale) ForgetContextPrograms(context);
    Witness made{};
    if (makeWitness(context, &made)) {
        std::lock_guard<std::mutex> lock(cacheMutex);
        witnesses().push_back(made);
    }
    return stale;
}

int ReleaseKeptPrograms() {
    void* context = fxgl::CurrentContext();
    if (!context) return 0;
    Witness w{};
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        for (const Witness& x : witnesses())
            if (x.context == context) {
                w = x;
                known = true;
            }
    }
    // Without a witness (no instance was made here) the records are trusted, as Compile does.
    const bool own = !known || witnessHolds(w);
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto& entries = cache();
    int released = 0;
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->context != context || it->references > 0) {
            ++it;
            continue;
        }
        if (own) deleteEntryObjects(*it);
        it = entries.erase(it);
        ++released;
    }
    auto& list = witnesses();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Witness& x) { return x.context == context; }),
               list.end());
    if (own) {
        glDeleteShader(w.shader);
        glDeleteProgram(w.program);
    }
    return released;
}

int ProgramCacheSize() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    return int(cache().size());
}

long ProgramBuildCount() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    return buildCount;
}

bool ParallelShaderCompile() {
    // One driver per process: the answer of the first context asked holds for all.
    static const bool present = [] {
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            const GLubyte* name = glGetStringi(GL_EXTENSIONS, GLuint(i));
            if (name && std::strcmp(reinterpret_cast<const char*>(name),
                                    "GL_KHR_parallel_shader_compile") == 0)
                return true;
        }
        return false;
    }();
    return present;
}

void HoldBuildsPendingForTesting(bool hold) {
    std::lock_guard<std::mutex> lock(cacheMutex);
    holdPending = hold;
}

} // namespace ffglex
