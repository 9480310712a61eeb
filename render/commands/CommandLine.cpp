/*
 * Shared helpers for the command-line tools. Strict text-to-number parsers refuse any trailing
 * characters, and a WxH size parser is built on them. parseSetting turns a NAME=VALUE argument
 * into a Setting: it looks the name up on an opened PluginHost and checks the value against the
 * parameter's kind and range. When the name matches nothing, a private edit-distance ranking
 * writes the error with the nearest names. setDemoClock must run before the plugin's first frame,
 * and hostOptions builds the options each plugin-loading command passes to PluginHost::Open,
 * sending the host's log lines to the error stream.
 */
#include "render/commands/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace render::cli {

// %g keeps at most six significant digits and drops trailing zeros, so 0.5 prints as 0.5 and
// 10000000 as 1e+07; 64 bytes is ample for any double in this format.
std::string trimFloat(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

bool parseDouble(const std::string& text, double* out) {
    // Without this check an empty string would pass, because strtod leaves end at the start, which
    // is also the end of the text.
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The whole string must be consumed, so "0.5x" stops strtod at 'x' and is refused; leading
    // whitespace is skipped by strtod, so " 2" is accepted; NaN and infinities parse but isfinite
    // refuses them.
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool parseInt(const std::string& text, long* out) {
    // As in parseDouble, an empty string would otherwise pass the end check.
    if (text.empty()) return false;
    char* end = nullptr;
    // Base 10 only: "0x10" stops at 'x' and fails the end check below.
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size()) return false;
    *out = v;
    return true;
}

bool parseSize(const std::string& text, int* w, int* h) {
    // The first x or X splits the text: "640x360" gives 640 and 360, while "640x360x2" fails
    // because "360x2" is not a whole number.
    const auto x = text.find_first_of("xX");
    long a = 0, b = 0;
    if (x == std::string::npos || !parseInt(text.substr(0, x), &a) ||
        !parseInt(text.substr(x + 1), &b))
        return false;
    // Each side is held to 1..16384, so the int casts below cannot overflow.
    if (a < 1 || b < 1 || a > 16384 || b > 16384) return false;
    *w = int(a);
    *h = int(b);
    return true;
}

std::string lower(std::string s) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string optionLabels(const host::ParamInfo& p) {
    std::string s;
    // Labels are joined with ", " in option order, with no separator before the first.
    for (size_t i = 0; i < p.options.size(); ++i) s += (i ? ", " : "") + p.options[i].label;
    return s;
}

namespace {

// Edits (insert, delete, replace a character) from a to b.
size_t editDistance(const std::string& a, const std::string& b) {
    // Keeps one row of the edit table: row[j] is the cost from the first i characters of a to the
    // first j of b, starting at j edits for an empty prefix of a.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // diagonal holds the previous row's value at j-1 before it is overwritten: the cost of
        // reaching this cell by a match or a replacement.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t replaced = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            diagonal = row[j];
            // The cheapest of a deletion (cell above plus one), an insertion (cell to the left
            // plus one) or a match or replacement; "mix" to "max" costs 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, replaced});
        }
    }
    return row[b.size()];
}

// Spelt as people type it: case, spaces and underscores alike.
std::string loose(const std::string& s) {
    std::string out = lower(s);
    // After lowering and this swap, "Dry_Wet" and "dry wet" are at distance 0.
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

// Why `name` picks no parameter: the ones it could mean, or the three nearest names.
std::string unknownParameter(const host::PluginHost& host, const std::string& name) {
    const auto& params = host.Info().params;
    const std::string wanted = loose(name);
    std::vector<std::pair<size_t, const host::ParamInfo*>> near;
    for (const auto& p : params) {
        // Each parameter scores by the closest of its three names, so an exact loose match on any
        // one of them gives 0.
        size_t d = std::string::npos;
        for (const std::string* s : {&p.name, &p.fullName, &p.displayName})
            d = std::min(d, editDistance(wanted, loose(*s)));
        near.push_back({d, &p});
    }
    // stable_sort keeps parameters of equal distance in their declared order, so ties list in
    // table order.
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Two or more parameters at distance 0 make the name ambiguous rather than unknown.
    const bool ambiguous = near.size() > 1 && near[1].first == 0;
    std::string list;
    for (size_t i = 0; i < near.size() && i < 3; ++i) {
        // When ambiguous, only the exact matches are listed, still at most three.
        if (ambiguous && near[i].first > 0) break;
        list += (i ? ", " : "") + near[i].second->fullName;
    }
    if (ambiguous) return "parameter '" + name + "' is ambiguous: it names " + list;
    return "unknown parameter '" + name + "'" + (list.empty() ? "" : " (nearest: " + list + ")") +
           "; fxrender info lists the parameters of " + host.Info().name;
}

} // namespace

Result<Setting> parseSetting(const host::PluginHost& host, const std::string& arg) {
    // The name is everything before the first '=', so the value may itself hold '='; "=5", with an
    // empty name, is refused.
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0)
        return Result<Setting>::Error("--set " + arg + ": expected NAME=VALUE, e.g. --set Mix=0.5");
    const std::string name = arg.substr(0, eq), text = arg.substr(eq + 1);
    // FindParameter decides which names match; only when it finds none does unknownParameter rank
    // names loosely for the message.
    const host::ParamInfo* p = host.FindParameter(name);
    if (!p) return Result<Setting>::Error(unknownParameter(host, name));
    Setting s;
    s.index = p->index;
    // Messages quote the parameter's full name with the value as typed, whichever of its names was
    // used.
    const std::string shown = p->fullName + "=" + text;
    // Text parameters take the value verbatim, even when it is empty, with no other checks.
    if (p->IsText()) {
        s.isText = true;
        s.text = text;
        return s;
    }
    if (p->type == FF_TYPE_BUFFER)
        return Result<Setting>::Error(shown + ": buffer parameters cannot be set here");
    if (p->IsOption()) {
        for (const auto& o : p->options)
            if (lower(o.label) == lower(text)) {
                s.value = o.value;
                return s;
            }
        double v = 0;
        // Failing a label, a number within 1e-4 of an option's value picks that option, so "2" and
        // "2.0" both pick the option whose value is 2.
        if (parseDouble(text, &v))
            for (const auto& o : p->options)
                if (std::fabs(double(o.value) - v) < 1e-4) {
                    s.value = o.value;
                    return s;
                }
        return Result<Setting>::Error(shown + ": not an option of " + p->fullName + " (" +
                                      optionLabels(*p) + ")");
    }
    if (p->IsSwitch()) {
        // Switches take 1/0, on/off, true/false or yes/no in any case; anything else, "2"
        // included, is refused.
        const std::string t = lower(text);
        if (t == "1" || t == "on" || t == "true" || t == "yes") {
            s.value = 1;
        } else if (t == "0" || t == "off" || t == "false" || t == "no") {
            s.value = 0;
        } else {
            return Result<Setting>::Error(shown + ": expected on or off");
        }
        return s;
    }
    double v = 0;
    if (!parseDouble(text, &v)) return Result<Setting>::Error(shown + ": not a number");
    // The slack is one millionth of the span, with 1e-6 at the least, so a typed bound passes even
    // when the stored float rounds it slightly; for a 0..10 range it is 1e-5.
    const double slack = 1e-6 * std::max(1.0, double(p->max) - double(p->min));
    if (v < double(p->min) - slack || v > double(p->max) + slack)
        return Result<Setting>::Error(shown + ": outside " + p->fullName + "'s range " +
                                      trimFloat(p->min) + " to " + trimFloat(p->max));
    // Integer parameters accept values within 1e-6 of a whole number, so "3.0" passes and "3.5"
    // fails.
    if (p->type == FF_TYPE_INTEGER && std::fabs(v - std::round(v)) > 1e-6)
        return Result<Setting>::Error(shown + ": " + p->fullName + " takes whole numbers");
    // Narrowed to float only after the range and whole-number checks have been made in double.
    s.value = float(v);
    return s;
}

// Must precede PluginHost::Open and any frame, because of how the plugin reads the variable.
void setDemoClock() {
    // The plugin reads this once per process, so it must be set before the first frame.
    if (std::getenv("FX_DEMO_CLOCK")) return;
#ifdef _WIN32
    // Windows has no setenv, so the C runtime's _putenv_s sets the variable there.
    _putenv_s("FX_DEMO_CLOCK", "1");
#else
    // An overwrite flag of 0 keeps any value already set, matching the getenv check above.
    setenv("FX_DEMO_CLOCK", "1", 0);
#endif
}

host::HostOptions hostOptions(CliIo& io, host::Checks checks, bool pot) {
    host::HostOptions o;
    o.checks = checks;
    o.allocation = pot ? host::InputAllocation::PowerOfTwo : host::InputAllocation::Exact;
    // The lambda keeps a pointer to io.err, so that stream must outlive the returned options and
    // any host that logs through them.
    std::ostream* err = &io.err;
    // Each line is flushed at once, so host messages appear in order with the command's own
    // output.
    o.log = [err](const std::string& line) { *err << line << "\n" << std::flush; };
    return o;
}

} // namespace render::cli
