/*
 * Plain string passes over GLSL text. RenameFirstMain and ReplaceAll act on exact substrings.
 * RewriteSafeMaths runs rewriteCalls once per table rule, each over the previous rule's output,
 * and a name only counts as a call when it stands alone before an opening parenthesis.
 */
#include "engine/ShaderAssembly.h"

#include <cctype>

namespace fx {

std::string RenameFirstMain(const std::string& body, const std::string& name) {
    static const std::string kMain = "void main()";
    std::string out = body;
    const size_t at = out.find(kMain);
    // Only this exact spelling matches: "void main(void)" or "void main ()" leaves the body as it
    // was.
    if (at != std::string::npos) out.replace(at, kMain.size(), "void " + name + "()");
    return out;
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
    // An empty `from` would match at every position and never advance, so the text comes back
    // unchanged.
    if (from.empty()) return text;
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    // Searching resumes after each match, so matches never overlap and text inserted from `to` is
    // never searched: ReplaceAll("aaa", "aa", "b") gives "ba".
    for (size_t at; (at = text.find(from, pos)) != std::string::npos; pos = at + from.size()) {
        out.append(text, pos, at - pos);
        out += to;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

namespace {

// One rule of the rewrite: a call of `name` counts when nothing identifier-like (or a
// member dot) stands before it and only blanks and tabs separate it from "(".
std::string rewriteCalls(const std::string& text, const std::string& name, const std::string& to) {
    std::string out = text;
    size_t pos = 0;
    while ((pos = out.find(name, pos)) != std::string::npos) {
        bool counts = true;
        if (pos > 0) {
            const unsigned char before = static_cast<unsigned char>(out[pos - 1]);
            // A letter, digit or underscore before the name means a longer identifier (mypow); a
            // dot means a member access (v.pow).
            if (std::isalnum(before) || before == '_' || before == '.') counts = false;
        }
        if (counts) {
            size_t after = pos + name.size();
            while (after < out.size() && (out[after] == ' ' || out[after] == '\t')) ++after;
            // Blanks and tabs may separate the name from "(", but a newline or the end of the text
            // does not count as a call.
            counts = after < out.size() && out[after] == '(';
        }
        if (counts) {
            out.replace(pos, name.size(), to);
            // Continuing after the inserted name keeps the scan from revisiting the replacement.
            pos += to.size();
        } else {
            pos += 1;
        }
    }
    return out;
}

} // namespace

std::string RewriteSafeMaths(const std::string& text) {
    static const struct {
        const char* name;
        const char* to;
    } kRules[] = {{"smoothstep", "fxSmoothstep"},
                  {"normalize", "fxNormalize"},
                  {"sqrt", "fxSqrt"},
                  {"pow", "fxPow"},
                  {"atan", "fxAtan"},
                  {"log2", "fxLog2"},
                  {"log", "fxLog"}};
    std::string out = text;
    // Names like inversesqrt and the already rewritten fxSqrt are passed over because a letter
    // stands before "sqrt".
    for (const auto& rule : kRules) out = rewriteCalls(out, rule.name, rule.to);
    return out;
}

} // namespace fx
