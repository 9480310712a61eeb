// The FFGL host: library loading, the registration and parameter table, the instance life
// cycle, frames with uploaded inputs and read-back output, and the checks after each call.
#include "host/PluginHost.h"

#include "ffgl/gl/GL.h"
#include "host/GLContext.h"
#include "host/GLState.h"
#include "host/Library.h"

#include <algorithm>
#include <iterator>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace host {

// Holds the GL objects of one host: the context, the framebuffer and texture it draws into, and
// one texture per input slot. release() needs the context current, and the destructor makes it
// current first.
struct PluginHost::GLResources {
    std::shared_ptr<GLContext> context; // shared with other hosts when HostOptions say so
    HostTarget target;
    GLuint outputTexture = 0;
    int outputWidth = 0, outputHeight = 0;
    // width and height are the uploaded picture. allocW and allocH can be larger under
    // power-of-two allocation; for example, a 300x200 picture sits in 512x256 storage.
    struct Input {
        GLuint texture = 0;
        int width = 0, height = 0;  // visible picture
        int allocW = 0, allocH = 0; // texture storage
        uint64_t checksum = 0;      // of the storage as uploaded, to catch writes into it
        bool watched = false;
    };
    // Indexed by input slot; uploadInput grows the vector when a frame brings more inputs than
    // before.
    std::vector<Input> inputs;

    // Deletes the input textures, the framebuffer and the output texture, and zeroes the ids so
    // that ensureTarget would create them anew. The context is shared_ptr-owned and is not touched
    // here.
    void release() {
        for (auto& in : inputs)
            if (in.texture) glDeleteTextures(1, &in.texture);
        inputs.clear();
        if (target.fbo) glDeleteFramebuffers(1, &target.fbo);
        if (outputTexture) glDeleteTextures(1, &outputTexture);
        target.fbo = 0;
        outputTexture = 0;
    }
};

namespace {

// The log callback carries no context, so lines go to the most recently opened live host.
std::vector<PluginHost*>& liveHosts() {
    // Open pushes each host once plugMain is found, and the destructor erases it, so back() is the
    // newest host still alive.
    static std::vector<PluginHost*> hosts;
    return hosts;
}

// FF_FAIL is the failure answer for calls that return a number. failedPointer also counts a null
// pointer as failure, for calls that return one.
bool failed(FFMixed m) {
    return m.UIntValue == FF_FAIL;
}
bool failedPointer(FFMixed m) {
    return m.UIntValue == FF_FAIL || m.PointerValue == nullptr;
}

// Bytes behind every string buffer handed to a plugin.
constexpr size_t kStringSlack = 1024;

// Reads at most `limit` bytes, so a plugin string without a terminator in that range is cut there.
// Null gives an empty string.
std::string boundedString(const char* text, size_t limit) {
    return text ? std::string(text, strnlen(text, limit)) : std::string();
}

// A parameter name: 16 bytes with no terminator is a whole name, and the bytes after it may
// be the plugin's next field. Past 16 only while the text runs on printable to a terminator
// (a longer C string that hosts showing the whole string show).
std::string parameterName(const char* text) {
    if (!text) return {};
    const std::string name(text, strnlen(text, 16));
    if (name.size() < 16) return name;
    // For example, 20 printable characters and then '\0' keep all 20. A non-printable byte other
    // than '\0' at position 16 or later keeps only the first 16. So do 240 printable bytes beyond
    // 16 with no terminator.
    size_t end = 16;
    while (end < 256 && text[end] >= 32 && text[end] < 127) ++end;
    return end < 256 && text[end] == '\0' ? std::string(text, end) : name;
}

// Maps underscores to spaces and lowercases the rest, so "Blur_Amount" and "blur amount" compare
// equal in FindParameter's last pass. The unsigned char cast keeps tolower defined for bytes above
// 127.
std::string loose(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '_' ? ' ' : char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Returns the smallest power of two not below v. For example, 300 gives 512, 256 gives 256, and
// any v of 1 or less gives 1.
int nextPowerOfTwo(int v) {
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

} // namespace

// Reached from the plugin through logTrampoline. With no live host, the line goes to stderr.
// Otherwise it is kept in the newest host's pluginLog_ and logged there. Call clears pluginLog_
// before each plugin call, so withPluginLog attaches only lines from the call that just failed.
void pluginLogLine(const char* message) {
    const std::string line = message ? message : "";
    if (liveHosts().empty()) {
        std::fprintf(stderr, "plugin: %s\n", line.c_str());
        return;
    }
    PluginHost* host = liveHosts().back();
    host->pluginLog_.push_back(line);
    host->log("plugin: " + line);
}

namespace {
// A plain function with the FF_CALL convention the plugin's SetLogCallback expects, so it can be
// handed across the library boundary.
void FF_CALL logTrampoline(const char* message) {
    pluginLogLine(message);
}
} // namespace

// Gives names for plugMain codes in messages. Any code not listed answers "FF_UNKNOWN_CODE" rather
// than null, so callers can always append the result.
const char* FunctionName(uint32_t code) {
    switch (code) {
    case FF_GET_INFO:
        return "FF_GET_INFO";
    case FF_DEINITIALISE:
        return "FF_DEINITIALISE";
    case FF_GET_NUM_PARAMETERS:
        return "FF_GET_NUM_PARAMETERS";
    case FF_GET_PARAMETER_NAME:
        return "FF_GET_PARAMETER_NAME";
    case FF_GET_PARAMETER_DEFAULT:
        return "FF_GET_PARAMETER_DEFAULT";
    case FF_GET_PARAMETER_DISPLAY:
        return "FF_GET_PARAMETER_DISPLAY";
    case FF_SET_PARAMETER:
        return "FF_SET_PARAMETER";
    case FF_GET_PARAMETER:
        return "FF_GET_PARAMETER";
    case FF_GET_PLUGIN_CAPS:
        return "FF_GET_PLUGIN_CAPS";
    case FF_GET_EXTENDED_INFO:
        return "FF_GET_EXTENDED_INFO";
    case FF_GET_PARAMETER_TYPE:
        return "FF_GET_PARAMETER_TYPE";
    case FF_GET_INPUT_STATUS:
        return "FF_GET_INPUT_STATUS";
    case FF_PROCESS_OPENGL:
        return "FF_PROCESS_OPENGL";
    case FF_INSTANTIATE_GL:
        return "FF_INSTANTIATE_GL";
    case FF_DEINSTANTIATE_GL:
        return "FF_DEINSTANTIATE_GL";
    case FF_SET_TIME:
        return "FF_SET_TIME";
    case FF_CONNECT:
        return "FF_CONNECT";
    case FF_DISCONNECT:
        return "FF_DISCONNECT";
    case FF_RESIZE:
        return "FF_RESIZE";
    case FF_GET_NUM_PARAMETER_ELEMENTS:
        return "FF_GET_NUM_PARAMETER_ELEMENTS";
    case FF_GET_PARAMETER_USAGE:
        return "FF_GET_PARAMETER_USAGE";
    case FF_GET_PLUGIN_SHORT_NAME:
        return "FF_GET_PLUGIN_SHORT_NAME";
    case FF_INITIALISE_V2:
        return "FF_INITIALISE_V2";
    case FF_GET_PARAMETER_ELEMENT_NAME:
        return "FF_GET_PARAMETER_ELEMENT_NAME";
    case FF_GET_PARAMETER_ELEMENT_VALUE:
        return "FF_GET_PARAMETER_ELEMENT_VALUE";
    case FF_SET_PARAMETER_ELEMENT_VALUE:
        return "FF_SET_PARAMETER_ELEMENT_VALUE";
    case FF_SET_BEATINFO:
        return "FF_SET_BEATINFO";
    case FF_SET_HOSTINFO:
        return "FF_SET_HOSTINFO";
    case FF_SET_SAMPLERATE:
        return "FF_SET_SAMPLERATE";
    case FF_GET_RANGE:
        return "FF_GET_RANGE";
    case FF_GET_THUMBNAIL:
        return "FF_GET_THUMBNAIL";
    case FF_GET_PARAMETER_VISIBILITY:
        return "FF_GET_PARAMETER_VISIBILITY";
    case FF_GET_PARAMETER_EVENTS:
        return "FF_GET_PARAMETER_EVENTS";
    case FF_ENABLE_PLUGIN_CAP:
        return "FF_ENABLE_PLUGIN_CAP";
    case FF_GET_PARAM_GROUP:
        return "FF_GET_PARAM_GROUP";
    case FF_GET_PARAM_DISPLAY_NAME:
        return "FF_GET_PARAM_DISPLAY_NAME";
    default:
        return "FF_UNKNOWN_CODE";
    }
}

// Short labels for parameter types; a type outside this list reads "unknown".
const char* ParamKindName(uint32_t type) {
    switch (type) {
    case FF_TYPE_BOOLEAN:
        return "switch";
    case FF_TYPE_EVENT:
        return "event";
    case FF_TYPE_RED:
        return "red";
    case FF_TYPE_GREEN:
        return "green";
    case FF_TYPE_BLUE:
        return "blue";
    case FF_TYPE_XPOS:
        return "x";
    case FF_TYPE_YPOS:
        return "y";
    case FF_TYPE_STANDARD:
        return "slider";
    case FF_TYPE_OPTION:
        return "option";
    case FF_TYPE_BUFFER:
        return "buffer";
    case FF_TYPE_INTEGER:
        return "integer";
    case FF_TYPE_FILE:
        return "file";
    case FF_TYPE_TEXT:
        return "text";
    case FF_TYPE_HUE:
        return "hue";
    case FF_TYPE_SATURATION:
        return "saturation";
    case FF_TYPE_BRIGHTNESS:
        return "brightness";
    case FF_TYPE_ALPHA:
        return "alpha";
    default:
        return "unknown";
    }
}

const char* PluginTypeName(uint32_t type) {
    switch (type) {
    case FF_EFFECT:
        return "effect";
    case FF_SOURCE:
        return "source";
    case FF_MIXER:
        return "mixer";
    default:
        return "unknown";
    }
}

// Checks that the file opens for reading, so a missing file reports "no plugin at" rather than the
// loader's text. The host joins liveHosts before SetLogCallback and FF_INITIALISE_V2, so lines
// logged during initialisation reach it. initialised_ is set only after initialisation succeeds,
// and the destructor sends FF_DEINITIALISE only then. Every error return destroys the half-built
// host, whose destructor takes it back out of liveHosts.
Result<std::unique_ptr<PluginHost>> PluginHost::Open(const std::string& path, HostOptions options) {
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        return Result<std::unique_ptr<PluginHost>>::Error("no plugin at " + path);
    }
    std::unique_ptr<PluginHost> host(new PluginHost());
    host->options_ = std::move(options);
    host->info_.path = path;
    auto library = Library::Open(path);
    if (!library) return library.status();
    host->library_ = std::move(*library);
    // plugMain is the single entry point; every later plugin call goes through this pointer.
    host->plugMain_ = reinterpret_cast<FFPlugMainFn>(host->library_->Symbol("plugMain"));
    if (!host->plugMain_)
        return Result<std::unique_ptr<PluginHost>>::Error(
            path + " exports no plugMain: not an FFGL plugin");
    liveHosts().push_back(host.get());
    if (auto setLog =
            reinterpret_cast<FFSetLogCallbackFn>(host->library_->Symbol("SetLogCallback")))
        setLog(&logTrampoline);

    // A real host rejects a plugin whose FF_INITIALISE_V2 fails, before asking anything else.
    if (Status s = host->callStatus(FF_INITIALISE_V2, FFMixedFromUInt(0)); !s)
        return Result<std::unique_ptr<PluginHost>>::Error(s.error() +
                                                          ": the plugin refused to initialise");
    host->initialised_ = true;
    if (Status s = host->readInfo(); !s) return s;
    return host;
}

// Deinstantiates while the context still exists, then deletes GL objects with the context current.
// FF_DEINITIALISE goes straight to plugMain_, bracketed by onCall but without Call's checks. The
// host leaves liveHosts before the library is closed. gl_ is reset last, dropping this host's
// share of the context.
PluginHost::~PluginHost() {
    if (instance_) (void)Deinstantiate();
    if (gl_ && gl_->context) {
        gl_->context->MakeCurrent();
        gl_->release();
    }
    if (initialised_ && plugMain_) {
        if (options_.onCall) options_.onCall(FF_DEINITIALISE, false);
        plugMain_(FF_DEINITIALISE, FFMixedFromUInt(0), nullptr);
        if (options_.onCall) options_.onCall(FF_DEINITIALISE, true);
    }
    auto& hosts = liveHosts();
    hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
    library_.reset();
    gl_.reset();
}

// Null until ensureContext has run, which first happens in Instantiate.
std::shared_ptr<GLContext> PluginHost::Context() const {
    return gl_ ? gl_->context : nullptr;
}

// Uses options_.log when one is set, otherwise stderr.
void PluginHost::log(const std::string& line) const {
    if (options_.log)
        options_.log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

// Every plugin call passes through here. The context is made current and any set entry state is
// reapplied. Pending GL errors are drained, pluginLog_ is cleared, and the call is bracketed by
// onCall. checkAfter's verdict lands in lastCheck_, which callers read right after. Before the
// first Instantiate there is no context, so only the log, the guard and onCall apply.
FFMixed PluginHost::Call(uint32_t code, FFMixed input, void* instance) {
    const bool live = gl_ && gl_->context;
    if (live) {
        gl_->context->MakeCurrent();
        if (entry_) ApplyEntryState(*entry_, gl_->target);
        // The host's own errors must not be blamed on the plugin.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    pluginLog_.clear();
    if (options_.onCall) options_.onCall(code, false);
    const FFMixed answer = guardedCall(code, input, instance);
    if (options_.onCall) options_.onCall(code, true);
    lastCheck_ = checkAfter(code);
    return answer;
}

// No exception may cross the host boundary; one that does is the plugin's fault, named with
// the call it escaped from, and the call answers FF_FAIL as a host's guard would make it.
FFMixed PluginHost::guardedCall(uint32_t code, FFMixed input, void* instance) {
    // The return inside try passes the plugin's answer straight through. Only the catch paths
    // reach the record in thrown_, the log line and the FF_FAIL answer.
    std::string what;
    try {
        return plugMain_(code, input, instance);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "an exception that is no std::exception";
    }
    const std::string text = "plugMain threw " + what + " on " + FunctionName(code);
    thrown_.push_back(text);
    log("exception: " + text);
    return FFMixedFromUInt(FF_FAIL);
}

// Keeps the pointer, not a copy, so the state must outlive its use by later calls. Findings are
// cleared so they belong to one state. Passing null puts the target back into the state contract.
void PluginHost::SetEntryState(const EntryState* state) {
    entry_ = state;
    entryFindings_.clear();
    if (!state && gl_ && gl_->context) {
        gl_->context->MakeCurrent();
        RestoreStateContract(gl_->target);
    }
}

// reported_ keeps each warning to one log line; clearing it lets the same problems be logged
// again.
void PluginHost::ForgetReported() {
    reported_.clear();
}

// Returns OK when there is no context or checks are Off. When an entry state is set, its
// departures go only into entryFindings_, deduplicated, and the state contract check is skipped.
// Any problem restores the contract before the input textures are read. Each problem is kept in
// violations_, logged once under Warn, and joined into the returned error only under Strict.
Status PluginHost::checkAfter(uint32_t code) {
    if (!gl_ || !gl_->context || options_.checks == Checks::Off) return {};
    std::vector<std::string> problems;
    std::vector<std::string> errors;
    // Caps the drain at 8 errors, so a context that keeps reporting errors cannot hold the loop.
    for (GLenum e = glGetError(), n = 0; e != GL_NO_ERROR && n < 8; e = glGetError(), ++n)
        errors.push_back(GLErrorName(e));
    if (!errors.empty()) {
        std::string text = std::string(FunctionName(code)) + " raised ";
        for (size_t i = 0; i < errors.size(); ++i) text += (i ? ", " : "") + errors[i];
        problems.push_back(text);
    }
    // departures stays empty whenever an entry state is set, so entry-state findings alone never
    // fail a call.
    const auto departures = entry_ ? std::vector<std::string>() : CheckStateContract(gl_->target);
    if (entry_) {
        for (const auto& d : CheckEntryState(*entry_, gl_->target)) {
            const std::string text = std::string(FunctionName(code)) + ": " + d;
            if (std::find(entryFindings_.begin(), entryFindings_.end(), text) ==
                entryFindings_.end())
                entryFindings_.push_back(text);
        }
    }
    if (!departures.empty()) {
        std::string text = std::string(FunctionName(code)) + " broke the GL state contract: ";
        for (size_t i = 0; i < departures.size(); ++i) text += (i ? "; " : "") + departures[i];
        problems.push_back(text);
    }
    // Restores the contract so the next call and the checksum reads below start from the host's
    // state.
    if (!problems.empty()) RestoreStateContract(gl_->target);
    // With the state the host expects back: the inputs are read as the host owns them.
    for (const std::string& written : inputWrites(code)) problems.push_back(written);
    if (problems.empty()) return {};
    std::string all;
    for (const auto& p : problems) {
        // A plugin that leaks every frame must not grow a long run without bound.
        if (violations_.size() < 1000) violations_.push_back(p);
        all += (all.empty() ? "" : "\n") + p;
        if (options_.checks == Checks::Warn &&
            std::find(reported_.begin(), reported_.end(), p) == reported_.end()) {
            reported_.push_back(p);
            log("warning: " + p);
        }
    }
    // Warn and Off both answer OK, leaving the problems only in violations_ and the log.
    return options_.checks == Checks::Strict ? Status::Error(all) : Status();
}

namespace {
// Reads the whole storage, padding included, as RGBA8 and hashes every byte. For example, 512x256
// storage reads 524,288 bytes. The caller's 2D texture binding is put back afterwards.
uint64_t textureChecksum(GLuint texture, int width, int height) {
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}
} // namespace

// The host's input textures are the host's: a call that changes one (a copy of the host
// framebuffer into it, a render into it) spoils the host's clip for everything after it.
std::vector<std::string> PluginHost::inputWrites(uint32_t code) {
    // Skips inputs already reported since their upload, and names that are no longer textures.
    std::vector<std::string> found;
    for (size_t i = 0; i < gl_->inputs.size(); ++i) {
        auto& in = gl_->inputs[i];
        if (!in.watched || !glIsTexture(in.texture)) continue;
        if (textureChecksum(in.texture, in.allocW, in.allocH) == in.checksum) continue;
        in.watched = false; // once per upload
        found.push_back(std::string(FunctionName(code)) + " wrote into the host's input texture " +
                        std::to_string(i) + " (its pixels changed during the call)");
    }
    // Errors raised by these reads are the host's own and are dropped here.
    while (glGetError() != GL_NO_ERROR) {
    }
    return found;
}

// A failed check outranks the answer. Otherwise FF_FAIL becomes "<name> failed" with this call's
// plugin log lines attached.
Status PluginHost::callStatus(uint32_t code, FFMixed input) {
    const FFMixed answer = Call(code, input, instance_);
    if (!lastCheck_) return lastCheck_;
    if (failed(answer))
        return Status::Error(withPluginLog(std::string(FunctionName(code)) + " failed"));
    return {};
}

// For example, lines "a" and "b" after FF_RESIZE fails give "FF_RESIZE failed (the plugin logged:
// a | b)".
std::string PluginHost::withPluginLog(std::string message) const {
    if (pluginLog_.empty()) return message;
    message += " (the plugin logged: ";
    for (size_t i = 0; i < pluginLog_.size(); ++i) message += (i ? " | " : "") + pluginLog_[i];
    return message + ")";
}

// Runs global calls, with no instance, in a fixed order. Only FF_GET_INFO must succeed. Every
// later call has a fallback, so a plugin that refuses a query still loads. The id and name are
// fixed-width fields, read at 4 and 16 bytes because they need not be terminated.
Status PluginHost::readInfo() {
    const FFMixed infoAnswer = Call(FF_GET_INFO, FFMixedFromUInt(0), nullptr);
    if (failedPointer(infoAnswer)) return Status::Error("FF_GET_INFO failed");
    const auto* reg = static_cast<const PluginInfoStruct*>(infoAnswer.PointerValue);
    info_.apiMajor = reg->APIMajorVersion;
    info_.apiMinor = reg->APIMinorVersion;
    info_.id = boundedString(reg->PluginUniqueID, 4);
    info_.name = boundedString(reg->PluginName, 16);
    info_.type = reg->PluginType;

    const FFMixed ext = Call(FF_GET_EXTENDED_INFO, FFMixedFromUInt(0), nullptr);
    if (!failedPointer(ext)) {
        const auto* e = static_cast<const PluginExtendedInfoStruct*>(ext.PointerValue);
        info_.hasExtendedInfo = true;
        info_.versionMajor = e->PluginMajorVersion;
        info_.versionMinor = e->PluginMinorVersion;
        info_.description = e->Description ? e->Description : "";
        info_.about = e->About ? e->About : "";
    }

    // A failed capability query counts as 0, so input counts read 0 and flags read false.
    auto cap = [&](uint32_t code) {
        const FFMixed m = Call(FF_GET_PLUGIN_CAPS, FFMixedFromUInt(code), nullptr);
        return failed(m) ? 0u : m.UIntValue;
    };
    info_.supportsSetTime = cap(FF_CAP_SET_TIME) == FF_TRUE;
    info_.minInputs = cap(FF_CAP_MINIMUM_INPUT_FRAMES);
    info_.maxInputs = cap(FF_CAP_MAXIMUM_INPUT_FRAMES);
    info_.topLeftTextures = cap(FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION) == FF_TRUE;

    const FFMixed count = Call(FF_GET_NUM_PARAMETERS, FFMixedFromUInt(0), nullptr);
    const uint32_t n = failed(count) ? 0 : count.UIntValue;
    // A count above 4096 fails the whole load rather than being read.
    if (n > 4096) return Status::Error("FF_GET_NUM_PARAMETERS answered " + std::to_string(n));
    for (uint32_t i = 0; i < n; ++i) {
        ParamInfo p;
        p.index = i;
        const FFMixed name = Call(FF_GET_PARAMETER_NAME, FFMixedFromUInt(i), nullptr);
        p.fullName = failedPointer(name)
                         ? "#" + std::to_string(i)
                         : parameterName(static_cast<const char*>(name.PointerValue));
        // The short name is the first 16 bytes; a 20-character full name keeps only 16 here.
        p.name = p.fullName.substr(0, 16);
        const FFMixed type = Call(FF_GET_PARAMETER_TYPE, FFMixedFromUInt(i), nullptr);
        // A failed type query treats the parameter as a standard slider.
        p.type = failed(type) ? FF_TYPE_STANDARD : type.UIntValue;
        const FFMixed def = Call(FF_GET_PARAMETER_DEFAULT, FFMixedFromUInt(i), nullptr);
        // A text parameter's default is a string pointer; other types carry a float. A failed
        // float default leaves defaultValue untouched.
        if (p.IsText())
            p.defaultText = failedPointer(def) ? "" : static_cast<const char*>(def.PointerValue);
        else if (!failed(def))
            p.defaultValue = FFMixedToFloat(def);

        // Preset to 0..1 for the plugin to overwrite. hasRange is set only when the call does not
        // fail.
        GetRangeStruct range{i, {0, 1}};
        if (!failed(Call(FF_GET_RANGE, FFMixedFromPointer(&range), nullptr))) {
            p.hasRange = true;
            p.min = range.range.min;
            p.max = range.range.max;
        }

        const FFMixed elements = Call(FF_GET_NUM_PARAMETER_ELEMENTS, FFMixedFromUInt(i), nullptr);
        // Element count capped at 1024; the loop runs only for option parameters. When the element
        // calls fail, element 2 gets label "2" and value 2.0.
        const uint32_t ne = failed(elements) ? 0 : std::min<uint32_t>(elements.UIntValue, 1024);
        for (uint32_t e = 0; e < ne && p.IsOption(); ++e) {
            GetParameterElementNameStruct which{i, e};
            const FFMixed label =
                Call(FF_GET_PARAMETER_ELEMENT_NAME, FFMixedFromPointer(&which), nullptr);
            const FFMixed value =
                Call(FF_GET_PARAMETER_ELEMENT_VALUE, FFMixedFromPointer(&which), nullptr);
            ParamOption o;
            o.label = failedPointer(label)
                          ? std::to_string(e)
                          : boundedString(static_cast<const char*>(label.PointerValue), 256);
            o.value = failed(value) ? float(e) : FFMixedToFloat(value);
            p.options.push_back(o);
        }

        // Slack past the room offered, so a plugin that writes beyond it lands in our own
        // bytes; the check's display-name test is what reports it.
        char buffer[256 + kStringSlack] = {};
        // Offers 255 bytes of a zeroed 1280-byte buffer. A failed call, or an empty first byte,
        // keeps p.name as the display name.
        GetStringStruct display{i, {buffer, 255}};
        const bool hasDisplay =
            !failed(Call(FF_GET_PARAM_DISPLAY_NAME, FFMixedFromPointer(&display), nullptr));
        p.displayName = hasDisplay && buffer[0] ? boundedString(buffer, 255) : p.name;
        char group[256 + kStringSlack] = {};
        GetStringStruct groupQuery{i, {group, 255}};
        if (!failed(Call(FF_GET_PARAM_GROUP, FFMixedFromPointer(&groupQuery), nullptr)))
            p.group = boundedString(group, 255);
        const FFMixed visible = Call(FF_GET_PARAMETER_VISIBILITY, FFMixedFromUInt(i), nullptr);
        // Hidden only when the call succeeds and answers 0; a failure counts as visible.
        p.visible = failed(visible) || visible.UIntValue != 0;
        info_.params.push_back(std::move(p));
    }
    return {};
}

// Runs three passes, each needing exactly one match. The first is exact on short names, the second
// exact on any of the three names, the third loose on any. With parameters "Speed" and "speed",
// asking "speed" finds the second in the first pass. Asking "SPEED" matches both loosely and gives
// null.
const ParamInfo* PluginHost::FindParameter(const std::string& name) const {
    // The one parameter `same` picks out by the names it is asked about; null when none or
    // several.
    auto only = [&](bool allNames, auto same) -> const ParamInfo* {
        const ParamInfo* found = nullptr;
        for (const auto& p : info_.params) {
            // A parameter counts once however many of its names match, since the test is one
            // boolean per parameter.
            if (!same(p.name) && !(allNames && (same(p.fullName) || same(p.displayName)))) continue;
            if (found) return nullptr;
            found = &p;
        }
        return found;
    };
    auto exact = [&](const std::string& s) { return s == name; };
    if (const ParamInfo* p = only(false, exact)) return p;
    if (const ParamInfo* p = only(true, exact)) return p;
    const std::string wanted = loose(name);
    return only(true, [&](const std::string& s) { return loose(s) == wanted; });
}

// Reuses an existing context, shares one supplied in options, or creates a 4.1 context. Entry
// points are loaded once a context exists. On failure gl_ is dropped, so the next attempt starts
// over.
Status PluginHost::ensureContext() {
    if (gl_ && gl_->context) return {};
    gl_ = std::make_unique<GLResources>();
    std::string why;
    if (options_.context) {
        gl_->context = options_.context;
        gl_->context->MakeCurrent();
    } else {
        gl_->context = GLContext::Create(4, 1, &why);
    }
    if (!gl_->context) {
        gl_.reset();
        return Status::Error("no OpenGL 4.1 core context: " + why);
    }
    if (!fxgl::Load()) {
        gl_.reset();
        return Status::Error("OpenGL entry points failed to load");
    }
    return {};
}

// Does nothing when the framebuffer already exists at this size. Otherwise it reallocates the
// output storage, RGBA32F with floatOutput and RGBA8 without, attaches it and checks completeness.
// Size, viewport and clear colour go into target only on success, and the state checks compare
// against them.
Status PluginHost::ensureTarget(int width, int height) {
    auto& g = *gl_;
    if (g.target.fbo && g.outputWidth == width && g.outputHeight == height) return {};
    if (!g.outputTexture) glGenTextures(1, &g.outputTexture);
    glBindTexture(GL_TEXTURE_2D, g.outputTexture);
    if (options_.floatOutput)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!g.target.fbo) glGenFramebuffers(1, &g.target.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, g.target.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g.outputTexture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // This glGetError also catches errors from the storage allocation above, such as a size the
    // driver rejects.
    const GLenum error = glGetError();
    if (status != GL_FRAMEBUFFER_COMPLETE || error != GL_NO_ERROR)
        return Status::Error("cannot make a " + std::to_string(width) + "x" +
                             std::to_string(height) + " output framebuffer");
    g.outputWidth = width;
    g.outputHeight = height;
    g.target.viewport[0] = 0;
    g.target.viewport[1] = 0;
    g.target.viewport[2] = width;
    g.target.viewport[3] = height;
    glViewport(0, 0, width, height);
    // A clear colour of the host's own stays set across every call, so that a plugin that
    // leaves another one behind shows.
    std::copy(std::begin(kHostClearColour), std::end(kHostClearColour), g.target.clearColour);
    glClearColor(kHostClearColour[0], kHostClearColour[1], kHostClearColour[2],
                 kHostClearColour[3]);
    return {};
}

// Accepts sizes of 1 to 16384 per side, then sets up context and target, sets the environment
// variable, and calls FF_INSTANTIATE_GL without an instance. announced_ records the size the
// plugin was told. The returned instance is kept even when the checks failed, so Deinstantiate can
// release it. FF_SET_HOSTINFO's answer is ignored; only its check is returned.
Status PluginHost::Instantiate(int width, int height) {
    if (instance_) return Status::Error("already instantiated");
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return Status::Error("bad output size " + std::to_string(width) + "x" +
                             std::to_string(height));
    if (Status s = ensureContext(); !s) return s;
    gl_->context->MakeCurrent();
    if (Status s = ensureTarget(width, height); !s) return s;
    FFGLViewportStruct viewport{0, 0, uint32_t(width), uint32_t(height)};
    // Read by the plugin at instantiation.
    const char* wait = options_.waitForBuilds ? "1" : "0";
#ifdef _WIN32
    _putenv_s("FX_WAIT_FOR_BUILDS", wait);
#else
    setenv("FX_WAIT_FOR_BUILDS", wait, 1);
#endif
    const FFMixed answer = Call(FF_INSTANTIATE_GL, FFMixedFromPointer(&viewport), nullptr);
    // Saved because Deinstantiate's own Call would replace lastCheck_.
    const Status check = lastCheck_;
    if (failed(answer)) return Status::Error(withPluginLog("FF_INSTANTIATE_GL failed"));
    if (answer.PointerValue == nullptr)
        return Status::Error(withPluginLog("FF_INSTANTIATE_GL returned a null instance"));
    instance_ = answer.PointerValue;
    width_ = width;
    height_ = height;
    announced_[0] = width;
    announced_[1] = height;
    if (!check) {
        (void)Deinstantiate();
        return check;
    }
    SetHostinfoStruct hostInfo{options_.hostName.c_str(), options_.hostVersion.c_str()};
    Call(FF_SET_HOSTINFO, FFMixedFromPointer(&hostInfo), instance_);
    return lastCheck_;
}

// DrawAt runs first; if it fails, or the size equals the last announced one, no FF_RESIZE is sent.
// After instantiating at 640x480, Resize(800,600) sends FF_RESIZE, and a second Resize(800,600)
// only redraws at that size.
Status PluginHost::Resize(int width, int height) {
    if (!instance_) return Status::Error("FF_RESIZE: no instance");
    const bool known = width == announced_[0] && height == announced_[1];
    // The host's own side first: a size it cannot draw is never announced.
    if (Status s = DrawAt(width, height); !s || known) return s;
    announced_[0] = width;
    announced_[1] = height;
    FFGLViewportStruct viewport{0, 0, uint32_t(width), uint32_t(height)};
    return callStatus(FF_RESIZE, FFMixedFromPointer(&viewport));
}

// Changes the size the host draws and reads back without telling the plugin. An instance implies
// ensureContext has run, so gl_ exists.
Status PluginHost::DrawAt(int width, int height) {
    if (!instance_) return Status::Error("no instance");
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return Status::Error("bad output size " + std::to_string(width) + "x" +
                             std::to_string(height));
    gl_->context->MakeCurrent();
    if (Status s = ensureTarget(width, height); !s) return s;
    width_ = width;
    height_ = height;
    return {};
}

// instance_ is cleared before the checks are read, so even a failing call leaves the host without
// an instance.
Status PluginHost::Deinstantiate() {
    if (!instance_) return {};
    const FFMixed answer = Call(FF_DEINSTANTIATE_GL, FFMixedFromUInt(0), instance_);
    instance_ = nullptr;
    if (!lastCheck_) return lastCheck_;
    if (failed(answer)) return Status::Error(withPluginLog("FF_DEINSTANTIATE_GL failed"));
    return {};
}

Status PluginHost::SetParameter(uint32_t index, float value) {
    if (!instance_) return Status::Error("FF_SET_PARAMETER: no instance");
    if (index >= info_.params.size())
        return Status::Error("no parameter #" + std::to_string(index));
    // Mirrors the parameter setters: the plugin receives the struct's address, which stays valid
    // only for the call.
    SetParameterStruct set{index, FFMixedFromFloat(value)};
    return callStatus(FF_SET_PARAMETER, FFMixedFromPointer(&set));
}

Status PluginHost::SetParameterText(uint32_t index, const std::string& text) {
    if (!instance_) return Status::Error("FF_SET_PARAMETER: no instance");
    if (index >= info_.params.size())
        return Status::Error("no parameter #" + std::to_string(index));
    // The string's characters are read by the plugin during the call only; `text` outlives it.
    SetParameterStruct set{index, FFMixedFromPointer(text.c_str())};
    return callStatus(FF_SET_PARAMETER, FFMixedFromPointer(&set));
}

Result<float> PluginHost::GetParameter(uint32_t index) {
    if (!instance_) return Result<float>::Error("FF_GET_PARAMETER: no instance");
    const FFMixed answer = Call(FF_GET_PARAMETER, FFMixedFromUInt(index), instance_);
    if (!lastCheck_) return lastCheck_;
    if (failed(answer)) return Result<float>::Error(withPluginLog("FF_GET_PARAMETER failed"));
    return FFMixedToFloat(answer);
}

Result<std::string> PluginHost::ParameterDisplay(uint32_t index) {
    if (!instance_) return Result<std::string>::Error("FF_GET_PARAMETER_DISPLAY: no instance");
    const FFMixed answer = Call(FF_GET_PARAMETER_DISPLAY, FFMixedFromUInt(index), instance_);
    if (!lastCheck_) return lastCheck_;
    if (failedPointer(answer))
        return Result<std::string>::Error(withPluginLog("FF_GET_PARAMETER_DISPLAY failed"));
    // Cut at 256 bytes when the plugin's text has no terminator before that.
    return boundedString(static_cast<const char*>(answer.PointerValue), 256);
}

// A global call with a zeroed query that the plugin may fill. Only whether it answered, the size,
// and whether it set its own buffer pointer are kept. No pixels are read.
ThumbnailOffer PluginHost::AskThumbnail() {
    GetThumbnailStruct query{0, 0, nullptr};
    ThumbnailOffer offer;
    offer.offered = !failed(Call(FF_GET_THUMBNAIL, FFMixedFromPointer(&query), nullptr));
    if (!offer.offered) return offer;
    offer.width = query.width;
    offer.height = query.height;
    offer.ownBuffer = query.rgbaPixelBuffer != nullptr;
    return offer;
}

// Converts to premultiplied alpha and sizes storage by the allocation mode. Storage is reallocated
// only when any dimension changed. A 300x200 picture under PowerOfTwo fills the 300x200 corner at
// texel (0,0) of 512x256 storage. With checks on, the checksum taken after upload lets inputWrites
// notice later changes.
Status PluginHost::uploadInput(size_t slot, const Image& picture) {
    auto& g = *gl_;
    if (g.inputs.size() <= slot) g.inputs.resize(slot + 1);
    auto& in = g.inputs[slot];
    const Image pm = ToPremultiplied(picture);
    const bool pot = options_.allocation == InputAllocation::PowerOfTwo;
    const int allocW = pot ? nextPowerOfTwo(pm.width) : pm.width;
    const int allocH = pot ? nextPowerOfTwo(pm.height) : pm.height;
    if (!in.texture || in.allocW != allocW || in.allocH != allocH || in.width != pm.width ||
        in.height != pm.height) {
        if (!in.texture) glGenTextures(1, &in.texture);
        glBindTexture(GL_TEXTURE_2D, in.texture);
        // Every texel gets one opaque fill, so texels outside the picture have a known value;
        // glTexSubImage2D overwrites only the picture's corner.
        std::vector<uint8_t> padding(size_t(allocW) * size_t(allocH) * 4);
        for (size_t i = 0; i < padding.size(); i += 4) {
            padding[i] = 255;
            padding[i + 1] = 0;
            padding[i + 2] = 255;
            padding[i + 3] = 255;
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, allocW, allocH, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     padding.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        in.allocW = allocW;
        in.allocH = allocH;
        in.width = pm.width;
        in.height = pm.height;
    } else {
        glBindTexture(GL_TEXTURE_2D, in.texture);
    }
    // GL rows run bottom to top.
    const size_t stride = size_t(pm.width) * 4;
    std::vector<uint8_t> flipped(pm.rgba.size());
    for (int y = 0; y < pm.height; ++y)
        std::memcpy(flipped.data() + size_t(pm.height - 1 - y) * stride,
                    pm.rgba.data() + size_t(y) * stride, stride);
    // Rows are whole 4-byte pixels, so alignment 4 never adds row padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pm.width, pm.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    flipped.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR)
        return Status::Error("cannot upload input " + std::to_string(slot));
    if (options_.checks != Checks::Off) {
        in.checksum = textureChecksum(in.texture, in.allocW, in.allocH);
        in.watched = true;
    }
    return {};
}

// Replaces the instance pointer used by later calls and returns the old one, without any plugin
// call.
void* PluginHost::SwapInstance(void* id) {
    void* previous = instance_;
    instance_ = id;
    return previous;
}

// One missing, empty or wrongly sized input fails the frame before any plugin call, though earlier
// slots may already be uploaded. `textures` is sized up front, so pointers into it stay put until
// FF_PROCESS_OPENGL returns. FF_SET_TIME goes only to plugins that report the capability. The
// first failing call ends the frame.
Status PluginHost::process(const Frame& frame) {
    if (!instance_) return Status::Error("FF_PROCESS_OPENGL: no instance");
    // With enforceMinInputs off, a frame may carry fewer inputs than the plugin announced.
    if (frame.enforceMinInputs && frame.inputs.size() < info_.minInputs)
        return Status::Error("the plugin needs at least " + std::to_string(info_.minInputs) +
                             " input(s)");
    auto& g = *gl_;
    g.context->MakeCurrent();
    std::vector<FFGLTextureStruct> textures(frame.inputs.size());
    std::vector<FFGLTextureStruct*> pointers;
    for (size_t i = 0; i < frame.inputs.size(); ++i) {
        const Image* picture = frame.inputs[i];
        if (!picture || picture->empty() ||
            picture->rgba.size() != size_t(picture->width) * size_t(picture->height) * 4)
            return Status::Error("input " + std::to_string(i) + " is empty or malformed");
        if (Status s = uploadInput(i, *picture); !s) return s;
        const auto& in = g.inputs[i];
        // Passes the visible size, the storage size and the texture name, so the plugin can scale
        // coordinates into padded storage.
        textures[i] = {uint32_t(in.width), uint32_t(in.height), uint32_t(in.allocW),
                       uint32_t(in.allocH), in.texture};
        pointers.push_back(&textures[i]);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, g.target.fbo);
    glViewport(0, 0, width_, height_);
    glClearColor(frame.clear[0], frame.clear[1], frame.clear[2], frame.clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    // Puts back the host's clear colour after clearing with the frame's, so the contract check
    // sees the value ensureTarget recorded.
    glClearColor(g.target.clearColour[0], g.target.clearColour[1], g.target.clearColour[2],
                 g.target.clearColour[3]);

    if (info_.supportsSetTime) {
        double time = frame.time;
        if (Status s = callStatus(FF_SET_TIME, FFMixedFromPointer(&time)); !s) return s;
    }
    SetBeatinfoStruct beat{frame.bpm, frame.barPhase};
    if (Status s = callStatus(FF_SET_BEATINFO, FFMixedFromPointer(&beat)); !s) return s;
    ProcessOpenGLStruct process{uint32_t(pointers.size()),
                                pointers.empty() ? nullptr : pointers.data(), g.target.fbo};
    return callStatus(FF_PROCESS_OPENGL, FFMixedFromPointer(&process));
}

// Reads the framebuffer back as RGBA8 and flips GL's bottom-up rows. With height 480, GL row 0
// becomes output row 479.
Result<Image> PluginHost::Render(const Frame& frame) {
    if (Status s = process(frame); !s) return s;
    auto& g = *gl_;
    Image out = Image::Blank(width_, height_, Alpha::Premultiplied);
    std::vector<uint8_t> rows(out.rgba.size());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.target.fbo);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    if (const GLenum e = glGetError(); e != GL_NO_ERROR)
        return Result<Image>::Error("reading the output back raised " + GLErrorName(e));
    const size_t stride = size_t(width_) * 4;
    for (int y = 0; y < height_; ++y)
        std::memcpy(out.rgba.data() + size_t(y) * stride,
                    rows.data() + size_t(height_ - 1 - y) * stride, stride);
    return out;
}

// Reads the framebuffer as floats. With RGBA8 storage, GL turns each byte into a value in 0..1 in
// steps of 1/255.
Result<FloatImage> PluginHost::RenderFloat(const Frame& frame) {
    if (Status s = process(frame); !s) return s;
    auto& g = *gl_;
    FloatImage out;
    out.width = width_;
    out.height = height_;
    out.rgba.resize(size_t(width_) * size_t(height_) * 4);
    std::vector<float> rows(out.rgba.size());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.target.fbo);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_FLOAT, rows.data());
    if (const GLenum e = glGetError(); e != GL_NO_ERROR)
        return Result<FloatImage>::Error("reading the output back raised " + GLErrorName(e));
    const size_t stride = size_t(width_) * 4;
    for (int y = 0; y < height_; ++y)
        std::memcpy(out.rgba.data() + size_t(y) * stride,
                    rows.data() + size_t(height_ - 1 - y) * stride, stride * sizeof(float));
    return out;
}

} // namespace host
