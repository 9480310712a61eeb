// Test harness for the debris programs: piece state as plain structs, small pattern textures,
// a simulation driven by its own ping-pong stage targets, and one-shot atlas and render passes.
// Needs the fxtest::GLTest context.
#pragma once

#include "debris/Materials.h"
#include "tests/support/GLTest.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace debristest {

inline constexpr int kPieces = 96;

// One piece, in stage order: four floats per stage.
struct Piece {
    float x = 0, y = 0, vx = 0, vy = 0;               // stage 0
    float life = 0, grav = 0, angle = 0, spin = 0;    // stage 1
    float size = 0, seed = 0, spawned = 0, lifeS = 0; // stage 2
    float z = 0, vz = 0, tilt = 0, tiltSpeed = 0;     // stage 3
};
using State = std::array<Piece, kPieces>;

struct RGBA {
    float r = 0, g = 0, b = 0, a = 0;
};
// A picture as a function of uv (sampled at texel centres).
using Pattern = std::function<RGBA(float u, float v)>;

inline Pattern Uniform(RGBA c) {
    return [c](float, float) { return c; };
}

// Float texture of w x h filled from a pattern; the caller deletes it.
GLuint PatternTexture(int w, int h, const Pattern& p, GLenum filter = GL_LINEAR);

// What the simulation sees of the world.
struct SimScene {
    Pattern fx = Uniform({0, 0, 0, 1});     // effect output
    Pattern phys = Uniform({0, 0, 0, 0});   // rg body velocity, uv/s
    Pattern field = Uniform({0, 0, 0, 0});  // r mask, g small blur, b large blur
    Pattern motion = Uniform({1, 0, 0, 0}); // r motion history
};

struct SimUniforms {
    float dt = 1.0f / 60.0f;
    float amount = 0.35f;
    float inertia = 1.0f;
    float seed = 1.61803f;
    float aspect = 16.0f / 9.0f;
    float useMotion = 1.0f;
    float collide = 1.0f; // the "Collide" parameter
    float ground = 1.0f;  // the "Ground" parameter
};

// The simulation with its own 4 x 2 stage targets, starting all free.
class Sim {
public:
    Sim(int materialRow, const SimScene& scene);
    ~Sim();
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    SimUniforms u;
    void Set(const State& s);
    State Get() const;
    void Step(); // the four stage passes, then the flip

private:
    void Upload(int buffer, const State& s);

    fx::debris::MaterialRow material_;
    std::unique_ptr<fxtest::Target> stages_[2][4];
    GLuint fx_ = 0, phys_ = 0, field_ = 0, motion_ = 0;
    int current_ = 0;
};

// Atlas capture into a 384 x 256 float target; returns its texels.
std::vector<float> Capture(const State& justWritten, const Pattern& fx, int fxW, int fxH,
                           const Pattern& prevAtlas, float aspect);

struct RenderScene {
    int width = 48, height = 27;
    int originX = 0, originY = 0; // where the viewport starts in the target it draws into
    Pattern fx = Uniform({0, 0, 0, 0});
    Pattern atlas = Uniform({1, 1, 1, 1});
    float ptime = 1.0f;
    float lastDt = 1.0f / 60.0f;
};

// The render pass drawn over the whole viewport `scene.width` x `scene.height`, after the
// live list and tile lists as the engine makes them; returns RGBA rows bottom to top.
std::vector<float> Render(int materialRow, const State& s, const RenderScene& scene);
// The same with tiles of `tilePixels`.
std::vector<float> RenderTiled(int materialRow, const State& s, const RenderScene& scene,
                               int tilePixels);
// The same drawn as the plugin draws it: the picture alone everywhere, then the render over
// the listed tiles only.
std::vector<float> RenderListedTiles(int materialRow, const State& s, const RenderScene& scene,
                                     int tilePixels);
// The reference: the earlier render that tests all 96 pieces at every pixel.
std::vector<float> RenderFullLoop(int materialRow, const State& s, const RenderScene& scene);

int Row(const char* materialName); // row of a named material

} // namespace debristest
