// The GL state contract between an FFGL host and a plugin: the default state a host hands
// over, with its own framebuffer bound and its viewport set, which every plugin call must
// leave exactly as it found it.
//
// CheckStateContract() lists every departure in GL's own names; RestoreStateContract()
// puts the default state back so the next call is judged on its own. Both need a current
// context with the fxgl entry points loaded.
#pragma once

#include "ffgl/gl/GL.h"

#include <string>
#include <vector>

namespace host {

struct HostTarget {
    GLuint fbo = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    // The clear colour the host keeps set across a call. A host that sets one of its own
    // (kHostClearColour) sees a plugin that clears with a colour of its choosing and keeps it.
    float clearColour[4] = {0, 0, 0, 0};
};

// A clear colour no plugin leaves behind by chance.
constexpr float kHostClearColour[4] = {0.125f, 0.25f, 0.375f, 0.5f};

// One line per departure, e.g. "GL_TEXTURE_BINDING_2D on unit 3 is 7 (expected 0)".
std::vector<std::string> CheckStateContract(const HostTarget& target);
void RestoreStateContract(const HostTarget& target);

// The state a host that caches its own bindings leaves when it calls a plugin: a program, a
// vertex array with an element buffer, an array buffer, textures on units 0, 1 and 3, unit 3
// active, blending and the scissor test on (with factors and a box that change nothing),
// pack and unpack alignment 1. A plugin must hand exactly that back.
struct EntryState {
    GLuint program = 0, vertexArray = 0, arrayBuffer = 0, elementBuffer = 0;
    static constexpr int kUnits = 4;
    GLuint textures[kUnits] = {}; // per unit; 0 leaves the unit empty
    GLenum activeUnit = GL_TEXTURE3;
};
// Makes the host's objects; null names when the context cannot.
EntryState MakeEntryState();
void ReleaseEntryState(EntryState& state);
void ApplyEntryState(const EntryState& state, const HostTarget& target);
// One line per departure; one that reads 0 (or off) where the host had its own names the
// binding reset instead of restored.
std::vector<std::string> CheckEntryState(const EntryState& state, const HostTarget& target);

// "GL_INVALID_ENUM" and friends; the number for anything unknown.
std::string GLErrorName(GLenum error);

} // namespace host
