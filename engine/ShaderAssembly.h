// Turns an effect's GLSL body into the texts the engine compiles.
//
// The body's "void main()" becomes a function, wrapped by the engine's generic main
// (inertia ride, studio 3D, motion reveal); feature defines, engine declarations and the
// guarded maths library go in front; calls of risky built-ins are redirected to guarded
// forms. All of it is plain text work, done once when an effect is defined.
#pragma once

#include <string>

namespace fx {

struct AssemblyFeatures {
    bool genericInertia = false;
    bool make3D = false;
    bool motionReveal = false;
};

// Replaces the first exact "void main()" by "void <name>()"; unchanged when there is none.
std::string RenameFirstMain(const std::string& body, const std::string& name);

// Replaces every occurrence of `from`, left to right, as plain text.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);

// Redirects call sites of smoothstep, normalize, sqrt, pow, atan, log2 and log to their
// guarded fx forms (inversesqrt is left alone).
std::string RewriteSafeMaths(const std::string& text);

// The guarded maths library (fxPow, fxSqrt, ...), which never goes through the rewrite.
const std::string& SafeMathsLibrary();

// The common shader library: coordinates, hashes, noise, fields, output guards, lighting.
const std::string& CommonLibrary();

// The effect fragment code handed to the SDK: prefix + safe maths + rewritten
// (common library, converted body, generic main wrapper).
std::string AssembleEffectCode(const std::string& body, const AssemblyFeatures& features);

// The pre or state program text of effects that enable those passes.
enum class MemoryPass { Pre, State };
std::string AssembleMemoryPassCode(const std::string& body, MemoryPass pass);

} // namespace fx
