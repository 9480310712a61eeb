// Load and registration: what a host reads before it ever makes an instance, and how the
// plugin answers questions about things that do not exist.
#include "check/Checks.h"

#include "host/Library.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace check {
namespace {

// Used for calls whose answer is a value rather than a pointer: only the FF_FAIL pattern in the
// integer view counts as failure.
bool failed(FFMixed m) {
    return m.UIntValue == FF_FAIL;
}
// Used for calls that answer with a pointer: a null pointer counts as failure along with FF_FAIL,
// since a host has nothing to read from it.
bool failedPointer(FFMixed m) {
    return m.UIntValue == FF_FAIL || m.PointerValue == nullptr;
}

// "a; b; c" with a count in front when there is more than one.
std::string listProblems(const std::vector<std::string>& problems) {
    // For {"a", "b"} this gives "2 problems: a; b". For {"a"} it gives just "a", and for an empty
    // list it gives "".
    std::string text = problems.size() > 1 ? std::to_string(problems.size()) + " problems: " : "";
    for (size_t i = 0; i < problems.size(); ++i) text += (i ? "; " : "") + problems[i];
    return text;
}

// Opens the library directly instead of going through ctx.Host(), so a missing entry point is
// named here even when the plugin cannot be hosted. A missing plugMain is a Fail; a missing
// SetLogCallback only changes the Pass text.
Outcome exports(Context& ctx) {
    ctx.Step("loading the library");
    auto lib = host::Library::Open(ctx.settings().plugin);
    if (!lib) return Fail(lib.error());
    if (!(*lib)->Symbol("plugMain")) return Fail("no plugMain export: hosts do not see a plugin");
    // Plugins built before the log callback existed are still plugins.
    if (!(*lib)->Symbol("SetLogCallback"))
        return Pass("plugMain exported; no SetLogCallback, so hosts show no log from it");
    return Pass("plugMain and SetLogCallback exported");
}

// Any error from ctx.Host() becomes this check's Fail. The other load checks turn the same error
// into a Skip, so it is reported once, here.
Outcome initialise(Context& ctx) {
    ctx.Step("FF_INITIALISE_V2 as the first call");
    auto h = ctx.Host();
    if (!h) return Fail(h.error());
    return Pass("FF_INITIALISE_V2 answered success as the first call, then the registration");
}

// Accepts only bytes 32 through 126. An empty string passes, so callers test the size or emptiness
// separately.
bool printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 32 || c > 126) return false;
    return true;
}

Outcome info(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    host::PluginHost& host = **h;
    ctx.Step("FF_GET_INFO");
    // Asked directly to see whether the plugin answers the call at all. The fields judged below
    // come from host.Info(), not from raw.
    const FFMixed raw = host.Call(FF_GET_INFO, FFMixedFromUInt(0), nullptr);
    if (failedPointer(raw)) return Fail("FF_GET_INFO failed");
    const auto& in = host.Info();
    const std::string about = Registration(in);
    std::vector<std::string> problems;
    // Only the major version is judged; the minor version appears in the message alone.
    if (in.apiMajor != 2)
        problems.push_back("API version " + std::to_string(in.apiMajor) + "." +
                           std::to_string(in.apiMinor) + ": FFGL 2 hosts want 2.x");
    // Both conditions apply: exactly 4 bytes, and every one of them printable.
    if (in.id.size() != 4 || !printable(in.id))
        problems.push_back("the ID is not 4 printable characters");
    if (in.name.empty() || !printable(in.name))
        problems.push_back("the name is empty or not printable ASCII");
    if (in.type != FF_EFFECT && in.type != FF_SOURCE && in.type != FF_MIXER)
        problems.push_back("unknown plugin type " + std::to_string(in.type));
    // Recorded before the problems are judged, so the registration text is kept even when the
    // check fails.
    ctx.About(about);
    if (!problems.empty()) return Fail(listProblems(problems));
    return Pass(about);
}

Outcome extendedInfo(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    const auto& in = (*h)->Info();
    // A plugin without extended info only warns, because hosts still load it.
    if (!in.hasExtendedInfo)
        return Warn("FF_GET_EXTENDED_INFO failed: hosts show no version or description");
    const std::string version =
        "version " + std::to_string(in.versionMajor) + "." + std::to_string(in.versionMinor);
    if (in.description.empty()) return Pass(version + ", no description");
    return Pass(version + ", description \"" + Cut(in.description, 60) + "\"");
}

Outcome capabilities(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    const auto& in = (*h)->Info();
    const std::string text = "inputs " + std::to_string(in.minInputs) + " to " +
                             std::to_string(in.maxInputs) + ", host time " +
                             (in.supportsSetTime ? "yes" : "no") + ", top-left textures " +
                             (in.topLeftTextures ? "yes" : "no");
    // The first matching rule wins. A source with minimum 1 and maximum 0 is reported as "maximum
    // below minimum", not as "a source needs an input".
    if (in.maxInputs < in.minInputs) return Fail(text + ": the maximum is below the minimum");
    if (in.type == FF_EFFECT && in.maxInputs < 1) return Fail(text + ": an effect takes no input");
    if (in.type == FF_SOURCE && in.minInputs > 0) return Fail(text + ": a source needs an input");
    // A mixer limited to one input is only a Warn, unlike the two Fails above.
    if (in.type == FF_MIXER && in.maxInputs < 2) return Warn(text + ": a mixer with one input");
    return Pass(text);
}

Outcome parameters(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    host::PluginHost& host = **h;
    const auto& params = host.Info().params;
    std::vector<std::string> fails, warns;
    std::set<std::string> names, groups;
    int displayNames = 0;
    for (const auto& p : params) {
        ctx.Step("FF_GET_PARAMETER_NAME " + std::to_string(p.index));
        // The name call is repeated per index to test that the call itself answers. When it fails,
        // full is left empty, so who falls back to p.name.
        const FFMixed raw = host.Call(FF_GET_PARAMETER_NAME, FFMixedFromUInt(p.index), nullptr);
        // The name as the plugin spells it, before a host cuts it to 16 bytes.
        const std::string full = failedPointer(raw) ? "" : p.fullName;
        const std::string who =
            "#" + std::to_string(p.index) + " " + (full.empty() ? p.name : full);
        if (failedPointer(raw))
            fails.push_back(who + " has no name");
        else if (full.empty())
            fails.push_back(who + " has an empty name");
        else if (full.size() > 16)
            warns.push_back(who + " is " + std::to_string(full.size()) +
                            " bytes long (hosts read 16)");
        // Duplicates are judged on p.name, not on the full name, so two long names that agree in
        // the part p.name holds count as a clash.
        if (!names.insert(p.name).second) warns.push_back(who + ": the name is used twice");
        // Any type for which ParamKindName gives "unknown" fails.
        if (std::string(host::ParamKindName(p.type)) == "unknown")
            fails.push_back(who + " has type " + std::to_string(p.type) +
                            ", which hosts do not know");
        if (p.displayName != p.name) ++displayNames;
        if (!p.group.empty()) groups.insert(p.group);
        // Text and buffer parameters have no numeric range, so range and default checks stop here.
        // They have already been counted for names, display names and groups.
        if (p.IsText() || p.type == FF_TYPE_BUFFER) continue;
        // A non-finite or inverted range fails. The continue skips the default checks, which would
        // otherwise be measured against that broken range.
        if (!std::isfinite(p.min) || !std::isfinite(p.max) || p.min > p.max) {
            fails.push_back(who + " has the range " + Float(p.min) + " .. " + Float(p.max));
            continue;
        }
        if (!std::isfinite(p.defaultValue)) {
            fails.push_back(who + " has a default that is not finite");
        } else if (p.IsOption()) {
            if (p.options.empty()) {
                fails.push_back(who + " is an option with no options");
                // The continue skips the default search, which could never succeed with no options
                // and would only add a second failure.
                continue;
            }
            bool found = false;
            // Exact float equality: the default must be one of the option values, with no
            // tolerance.
            for (const auto& o : p.options) found = found || o.value == p.defaultValue;
            if (!found)
                fails.push_back(who + ": the default " + Float(p.defaultValue) +
                                " is none of its options");
            std::set<float> values;
            for (const auto& o : p.options) {
                if (o.label.empty()) fails.push_back(who + " has an option with no label");
                // A std::set<float> finds repeated values. Two options with the value 1.0 give one
                // warning per repeat after the first.
                if (!values.insert(o.value).second)
                    warns.push_back(who + ": two options share the value " + Float(o.value));
            }
        } else {
            // The slack is one millionth of the range, and never less than 1e-6. For a range of 0
            // to 1000 the slack is 0.001, so a default of 1000.0005 passes and 1000.002 fails.
            const float slack = 1e-6f * std::max(1.0f, p.max - p.min);
            if (p.defaultValue < p.min - slack || p.defaultValue > p.max + slack)
                fails.push_back(who + ": the default " + Float(p.defaultValue) + " is outside " +
                                Float(p.min) + " .. " + Float(p.max));
        }
    }
    // The summary is only reported on a Pass.
    std::string summary = Count(params.size(), "parameter", "parameters") + ", " +
                          std::to_string(displayNames) + " with a display name of their own, " +
                          Count(groups.size(), "group", "groups");
    // Warnings are appended after failures, so a Fail text lists every problem found, not only the
    // failing ones.
    if (!fails.empty()) {
        fails.insert(fails.end(), warns.begin(), warns.end());
        return Fail(listProblems(fails));
    }
    if (!warns.empty()) return Warn(listProblems(warns));
    return Pass(summary);
}

// A thumbnail is optional: FF_FAIL says there is none. Our notes of the protocol go no
// further than the structure, so a host here asks the size with no pixel buffer, then hands
// a buffer of width x height RGBA bytes; what a plugin does against that is a WARN at most.
Outcome thumbnail(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    host::PluginHost& host = **h;
    // Offers larger than this on either side are treated as not plausible thumbnails.
    constexpr uint32_t kMaxSide = 2048;
    ctx.Hardening(true);
    // If ctx.Attempt declines the size query, the check ends in a Warn without calling the plugin.
    if (!ctx.Attempt("FF_GET_THUMBNAIL asking the size, with no pixel buffer"))
        return Warn("no size, so no thumbnail was drawn");
    const host::ThumbnailOffer offer = host.AskThumbnail();
    // offered false means the plugin answered FF_FAIL, which is a valid way to say it has no
    // thumbnail.
    if (!offer.offered) return Pass("no thumbnail offered (FF_GET_THUMBNAIL answered FF_FAIL)");
    const std::string size = std::to_string(offer.width) + "x" + std::to_string(offer.height);
    // A zero side on a successful answer leaves hosts nothing to allocate.
    if (offer.width == 0 || offer.height == 0)
        return Warn("FF_GET_THUMBNAIL answered success with a size of " + size +
                    ": hosts that ask the size first get no thumbnail");
    if (offer.width > kMaxSide || offer.height > kMaxSide)
        return Warn("FF_GET_THUMBNAIL offers a " + size +
                    " thumbnail: too large for one (at most " + std::to_string(kMaxSide) +
                    " a side expected)");
    const std::string own =
        offer.ownBuffer ? " (it also set a pixel buffer of its own when asked the size)" : "";
    if (!ctx.Attempt("FF_GET_THUMBNAIL into a " + size + " RGBA buffer"))
        return Warn("a " + size + " thumbnail offered" + own);
    // Room for four times the bytes, so a plugin writing floats is measured, not let loose.
    const size_t bytes = size_t(offer.width) * offer.height * 4;
    constexpr uint8_t kGuard = 0xA5;
    std::vector<uint8_t> pixels(bytes * 4 + 4096, kGuard);
    GetThumbnailStruct fill{offer.width, offer.height, pixels.data()};
    if (failed(host.Call(FF_GET_THUMBNAIL, FFMixedFromPointer(&fill), nullptr)))
        return Warn("a " + size + " thumbnail offered" + own +
                    ", then FF_FAIL when given a buffer of that size");
    // over is the distance, counted from 1, of the farthest changed byte beyond the expected area.
    // A plugin writing 64x32 RGBA floats fills 32768 bytes, giving an over of 24576.
    size_t over = 0;
    for (size_t i = bytes; i < pixels.size(); ++i)
        if (pixels[i] != kGuard) over = i - bytes + 1;
    if (over > 0)
        return Warn("a " + size + " thumbnail offered" + own + ", then " +
                    Count(over, "byte", "bytes") + " written past a buffer of " + size +
                    " RGBA bytes");
    // If every byte in the expected area still holds the guard, the plugin reported success but
    // drew nothing.
    const bool untouched = std::all_of(pixels.begin(), pixels.begin() + long(bytes),
                                       [](uint8_t b) { return b == kGuard; });
    if (untouched)
        return Warn("a " + size + " thumbnail offered" + own +
                    ", but a buffer of that size was left as the host gave it");
    return Pass("a " + size + " thumbnail, drawn into the host's buffer" + own);
}

// Indexes past the end and null pointers: every such query must answer FF_FAIL.
Outcome badQueries(Context& ctx) {
    auto h = ctx.Host();
    if (!h) return Skip("the plugin does not load");
    host::PluginHost& host = **h;
    // n is the parameter count, so it is also the first index past the end.
    const uint32_t n = uint32_t(host.Info().params.size());
    std::vector<std::string> answered;
    int asked = 0;
    ctx.Hardening(true);
    // asked counts only the calls ctx.Attempt allowed. pointerAnswer chooses which failure test
    // applies to the answer.
    auto ask = [&](uint32_t code, FFMixed input, const std::string& what, bool pointerAnswer) {
        const std::string call = std::string(host::FunctionName(code)) + " " + what;
        if (!ctx.Attempt(call)) return;
        ++asked;
        const FFMixed m = host.Call(code, input, nullptr);
        if (!(pointerAnswer ? failedPointer(m) : failed(m))) answered.push_back(call);
    };
    // These are the first index past the end, one far past it, and the largest 32-bit index.
    for (uint32_t index : {n, n + 1000, 0xFFFFFFFFu}) {
        const std::string which = "for parameter " + std::to_string(index);
        ask(FF_GET_PARAMETER_NAME, FFMixedFromUInt(index), which, true);
        ask(FF_GET_PARAMETER_DEFAULT, FFMixedFromUInt(index), which, false);
        ask(FF_GET_PARAMETER_TYPE, FFMixedFromUInt(index), which, false);
        // The range struct carries the bad index; the plugin must refuse it whatever range it
        // holds.
        GetRangeStruct range{index, {0, 1}};
        ask(FF_GET_RANGE, FFMixedFromPointer(&range), which, false);
        GetParameterElementNameStruct element{index, 0};
        ask(FF_GET_PARAMETER_ELEMENT_NAME, FFMixedFromPointer(&element), which, true);
        char buffer[64] = {};
        // The buffer is announced as one byte shorter than the array, so the last byte stays zero
        // whatever the plugin writes.
        GetStringStruct text{index, {buffer, sizeof buffer - 1}};
        ask(FF_GET_PARAM_DISPLAY_NAME, FFMixedFromPointer(&text), which, false);
        // The same string struct is reused for the group query, so it still carries the bad index.
        ask(FF_GET_PARAM_GROUP, FFMixedFromPointer(&text), which, false);
    }
    // Each of these takes a struct pointer, here null. Of them, only FF_GET_PARAMETER_ELEMENT_NAME
    // answers with a pointer.
    for (uint32_t code :
         {FF_GET_RANGE, FF_GET_PARAMETER_ELEMENT_NAME, FF_GET_PARAMETER_ELEMENT_VALUE,
          FF_GET_PARAM_DISPLAY_NAME, FF_GET_PARAM_GROUP, FF_GET_THUMBNAIL})
        ask(code, FFMixedFromPointer(nullptr), "with a null pointer",
            code == FF_GET_PARAMETER_ELEMENT_NAME);
    // This needs index 0 to exist. The answer is not judged: the call is counted in asked but
    // never added to answered.
    if (n > 0) {
        // A buffer the host offers with room for nothing at all.
        GetStringStruct empty{0, {nullptr, 16}};
        if (ctx.Attempt("FF_GET_PARAM_DISPLAY_NAME into a null buffer")) {
            ++asked;
            (void)host.Call(FF_GET_PARAM_DISPLAY_NAME, FFMixedFromPointer(&empty), nullptr);
        }
    }
    // Each code is sent with input 0 and judged as a value answer.
    for (uint32_t code : {1u, 3u, 11u, 12u, 14u, 9999u})
        ask(code, FFMixedFromUInt(0), "(code " + std::to_string(code) + ")", false);
    ctx.Findings(answered);
    // When every attempt is allowed and the plugin has parameters, asked is 21 + 6 + 1 + 6 = 34,
    // so a message might read "3 of 34 impossible queries…".
    if (!answered.empty())
        return Warn(std::to_string(answered.size()) + " of " + std::to_string(asked) +
                    " impossible queries answered as if valid, e.g. " + answered.front());
    return Pass(std::to_string(asked) + " impossible queries (bad index, null pointer, " +
                "unknown code) all answered FF_FAIL");
}

} // namespace

// The checks are registered in this order, each with the same false final field.
void AddLoadChecks(std::vector<CheckDef>& c) {
    c.push_back({"load.exports", "load", "the two entry points", exports, false});
    c.push_back({"load.initialise", "load", "FF_INITIALISE_V2 first", initialise, false});
    c.push_back({"load.info", "load", "API version, ID, name, type", info, false});
    c.push_back({"load.extended-info", "load", "version and description", extendedInfo, false});
    c.push_back({"load.capabilities", "load", "inputs and capabilities", capabilities, false});
    c.push_back({"load.parameters", "load", "the parameter table", parameters, false});
    c.push_back({"load.thumbnail", "load", "the thumbnail, when offered", thumbnail, false});
    c.push_back({"load.bad-queries", "load", "bad indexes and null pointers", badQueries, false});
}

} // namespace check
