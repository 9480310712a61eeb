// The text work on an effect's GLSL body, done once when an effect is defined (the effect
// program puts the pieces together): its "void main()" becomes a function the engine's main
// wraps, and calls of risky built-ins are redirected to their guarded forms.
#pragma once

#include <string>

namespace fx {

// Replaces the first exact "void main()" by "void <name>()"; unchanged when there is none.
std::string RenameFirstMain(const std::string& body, const std::string& name);

// Replaces every occurrence of `from`, left to right, as plain text.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);

// Redirects call sites of smoothstep, normalize, sqrt, pow, atan, log2 and log to their
// guarded fx forms (inversesqrt is left alone).
std::string RewriteSafeMaths(const std::string& text);

} // namespace fx
