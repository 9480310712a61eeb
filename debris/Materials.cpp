// The built-in debris material rows and the "Material" option rule.
#include "debris/Materials.h"

#include <algorithm>
#include <cmath>

namespace fx::debris {

namespace {

// clang-format off
// Columns: mG mTau mInherit mPop mSpin | mFlutA mFlutW mStretch mExpand mTwinkle mAdditive |
//          mLife mSizeMin mSizeMax mSpawn mDrip mQuant mTurb | mShape |
//          mSizeBy mRest mFric mCollide
constexpr MaterialRow kRows[kMaterialRowCount] = {
    /* Fragment   */ {0.03f, 0.3f, 2.0f, 0.13f, 3.5f,  0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                      1.8f, 0.012f, 0.034f, 1.0f, 0.0f, 0.0f, 0.0f,   0,  0.3f, 0.25f, 0.4f, 1.0f},
    /* Solid      */ {4.9f, 2.5f, 1.2f, 0.35f, 6.0f,   0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                      2.2f, 0.012f, 0.03f, 1.0f, 0.0f, 0.0f, 0.0f,    1,  1.0f, 0.45f, 0.3f, 1.0f},
    /* Leaf Paper */ {4.9f, 0.09f, 1.4f, 0.2f, 1.5f,   0.28f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                      3.0f, 0.016f, 0.032f, 1.0f, 0.0f, 0.0f, 0.0f,   2,  0.5f, 0.1f, 0.6f, 1.0f},
    /* Water      */ {4.9f, 1.5f, 1.3f, 0.45f, 0.0f,   0.0f, 0.0f, 0.12f, 0.0f, 0.0f, 0.0f,
                      1.4f, 0.004f, 0.012f, 2.2f, 1.0f, 0.0f, 0.0f,   3, -1.0f, 0.05f, 0.25f, 1.0f},
    /* Viscous    */ {4.9f, 0.9f, 0.9f, 0.15f, 0.0f,   0.0f, 0.0f, 0.25f, 0.0f, 0.0f, 0.0f,
                      1.6f, 0.008f, 0.022f, 1.0f, 1.0f, 0.0f, 0.0f,   3, -0.5f, 0.0f, 0.9f, 1.0f},
    /* Gas Fire   */ {-0.9f, 0.45f, 0.8f, 0.1f, 0.8f,  0.0f, 0.0f, 0.0f, 2.2f, 0.0f, 0.5f,
                      2.0f, 0.02f, 0.045f, 1.2f, 0.0f, 0.0f, 0.25f,   4,  1.0f, 0.0f, 0.05f, 1.0f},
    /* Light      */ {0.0f, 0.35f, 0.7f, 0.08f, 0.0f,  0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f,
                      1.0f, 0.006f, 0.016f, 1.6f, 0.0f, 0.0f, 0.05f,  5,  0.0f, 0.0f, 0.0f, 0.0f},
    /* Sparks     */ {2.2f, 0.7f, 1.6f, 0.3f, 0.0f,    0.0f, 0.0f, 0.35f, 0.0f, 0.3f, 1.0f,
                      0.9f, 0.004f, 0.01f, 2.0f, 0.0f, 0.0f, 0.0f,    6, -0.3f, 0.5f, 0.2f, 1.0f},
    /* Sand Dust  */ {4.9f, 0.22f, 1.1f, 0.15f, 0.0f,  0.0f, 0.0f, 0.05f, 0.0f, 0.0f, 0.0f,
                      1.6f, 0.003f, 0.007f, 3.0f, 0.0f, 0.0f, 0.02f,  7,  0.0f, 0.2f, 0.5f, 1.0f},
    /* Digital    */ {3.0f, 0.6f, 1.0f, 0.12f, 0.0f,   0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                      1.2f, 0.008f, 0.02f, 1.2f, 0.0f, 1.0f, 0.0f,    8,  0.5f, 0.3f, 0.3f, 1.0f},
};
// clang-format on

constexpr const char* kRowNames[kMaterialRowCount] = {
    "Fragment", "Solid", "Leaf Paper", "Water",     "Viscous",
    "Gas Fire", "Light", "Sparks",     "Sand Dust", "Digital"};

// Short names for the MaterialUse bits, so each kFields entry stays on one line.
constexpr unsigned kSim = kUsedBySim, kRender = kUsedByRender, kBounds = kUsedByBounds;

// Builds a float field with the integer member null, so IsInt() is false and Read takes the float;
// mShape, the only int, is written out in full below.
constexpr MaterialField F(const char* name, float MaterialRow::*member, unsigned usedBy) {
    return {name, member, nullptr, usedBy};
}

// Entries follow MaterialRow's member order. MaterialUniforms makes its uniforms by index of this
// array. The array type fixes 23 entries: an extra one fails to compile, but a missing one is
// zero-filled with a null name, so keep the entries and kMaterialFieldCount in step.
const std::array<MaterialField, kMaterialFieldCount> kFields = {{
    F("mG", &MaterialRow::mG, kSim),
    F("mTau", &MaterialRow::mTau, kSim),
    F("mInherit", &MaterialRow::mInherit, kSim),
    F("mPop", &MaterialRow::mPop, kSim),
    F("mSpin", &MaterialRow::mSpin, kSim),
    F("mFlutA", &MaterialRow::mFlutA, kRender | kBounds),
    F("mFlutW", &MaterialRow::mFlutW, kRender),
    F("mStretch", &MaterialRow::mStretch, kRender | kBounds),
    F("mExpand", &MaterialRow::mExpand, kRender | kBounds),
    F("mTwinkle", &MaterialRow::mTwinkle, kRender),
    F("mAdditive", &MaterialRow::mAdditive, kRender),
    F("mLife", &MaterialRow::mLife, kSim | kRender),
    F("mSizeMin", &MaterialRow::mSizeMin, kSim),
    F("mSizeMax", &MaterialRow::mSizeMax, kSim),
    F("mSpawn", &MaterialRow::mSpawn, kSim),
    F("mDrip", &MaterialRow::mDrip, kSim),
    F("mQuant", &MaterialRow::mQuant, kRender | kBounds),
    F("mTurb", &MaterialRow::mTurb, kSim),
    {"mShape", nullptr, &MaterialRow::mShape, kRender | kBounds},
    F("mSizeBy", &MaterialRow::mSizeBy, kSim),
    F("mRest", &MaterialRow::mRest, kSim),
    F("mFric", &MaterialRow::mFric, kSim),
    F("mCollide", &MaterialRow::mCollide, kSim),
}};

// Keeps any int, negative or large, inside kRows and kRowNames: -3 gives 0, 12 gives 9.
int ClampRow(int row) {
    return std::clamp(row, 0, kMaterialRowCount - 1);
}

} // namespace

// The table is a namespace-scope constant, so the reference and the field names stay valid for the
// life of the program.
const std::array<MaterialField, kMaterialFieldCount>& MaterialFields() {
    return kFields;
}

// For example, MaterialRowAt(9) and MaterialRowAt(20) both return the Digital row.
const MaterialRow& MaterialRowAt(int row) {
    return kRows[ClampRow(row)];
}

const char* MaterialRowName(int row) {
    return kRowNames[ClampRow(row)];
}

// Traces: 1.5 rounds to 2, which is row 0; 0.49 rounds to 0, which is off; 11.4 rounds to 11,
// which is row 9; -2.6 rounds to -3, giving -5, which clamps to row 0, so negative options select
// a row rather than turning debris off.
std::optional<int> SelectRow(float materialOption, int autoRow) {
    // NaN and infinities are turned away before std::clamp, whose comparisons would let NaN
    // through.
    if (!std::isfinite(materialOption)) return std::nullopt;
    // Clamp before rounding so the conversion to long is always defined.
    const long index = std::lround(std::clamp(materialOption, -1000.0f, 1000.0f));
    // lround rounds half away from zero, so only values in (-0.5, 0.5) reach here; 0.5 already
    // gives 1.
    if (index == 0) return std::nullopt;
    // autoRow passes through the same clamp below, so an out-of-range automatic row still gives
    // 0..9.
    const long row = index == 1 ? autoRow : index - 2;
    // index lies in -1000..1000, so row fits an int before the clamp.
    return ClampRow(int(row));
}

} // namespace fx::debris
