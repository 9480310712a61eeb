// Debris materials: the ten built-in rows of physical and visual constants and the rule that
// maps the "Material" option to a row. Plain data, no GL.
//
//   std::optional<int> row = SelectRow(materialOption, autoRow); // nullopt: debris off
//   const MaterialRow& m = MaterialRowAt(*row);
//   for (const MaterialField& f : MaterialFields()) ... // uniform f.name, value f.Read(m)
//
// Every value goes to the uniform of the same name. mCollide is the exception on the way out:
// the engine sends the "Collide" parameter times the row's value.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace fx {

// The ten rows of the material table, by name (an effect's automatic material, for one);
// the value is the row.
enum class Material {
    Fragment,
    Solid,
    LeafPaper,
    Water,
    Viscous,
    GasFire,
    Light,
    Sparks,
    SandDust,
    Digital
};

} // namespace fx

namespace fx::debris {

// One row of the table: a material's physical and visual constants.
struct MaterialRow {
    float mG;        // gravity scale, picture heights / s^2; [0, 0.5) floats, negative rises
    float mTau;      // drag time constant of a middle-sized piece, seconds
    float mInherit;  // share of the body's velocity taken along at birth
    float mPop;      // outward and depth kick off the outline
    float mSpin;     // spin and tumble strength
    float mFlutA;    // flutter amplitude
    float mFlutW;    // flutter angular frequency, radians per second of age
    float mStretch;  // lengthening along the motion
    float mExpand;   // growth over the life
    float mTwinkle;  // flicker depth
    float mAdditive; // glow share of the cloud shape
    float mLife;     // life span, seconds
    float mSizeMin;  // smallest typical half-size, picture heights
    float mSizeMax;  // largest typical half-size, picture heights
    float mSpawn;    // spawn rate factor
    float mDrip;     // drips from still, down-facing outline parts when > 0
    float mQuant;    // grid snapping when > 0.5
    float mTurb;     // random-walk turbulence
    int mShape;      // piece shape 0..8
    float mSizeBy;   // -1 small drops .. 1 big chunks for violent moves
    float mRest;     // restitution
    float mFric;     // friction
    float mCollide;  // collision strength, before the "Collide" parameter
};

inline constexpr int kMaterialRowCount = 10;
inline constexpr std::size_t kMaterialFieldCount = 23;

// Which debris programs read a value (bit mask).
enum MaterialUse : unsigned { kUsedBySim = 1u, kUsedByRender = 2u, kUsedByBounds = 4u };

// One value of a row, for enumeration by name: exactly one of the two members is set.
struct MaterialField {
    const char* name; // uniform name
    float MaterialRow::*real;
    int MaterialRow::*integer;
    unsigned usedBy; // MaterialUse bits

    bool IsInt() const { return integer != nullptr; }
    float Read(const MaterialRow& m) const { return integer ? float(m.*integer) : m.*real; }
};

// The 23 values in row order.
const std::array<MaterialField, kMaterialFieldCount>& MaterialFields();

// Row 0..9; out-of-range rows are clamped.
const MaterialRow& MaterialRowAt(int row);

// Display name of a row ("Fragment" .. "Digital"); out-of-range rows are clamped.
const char* MaterialRowName(int row);

// "Material" option value to row: rounded half away from zero; 0 is off (nullopt), 1 the
// effect's auto row, n >= 2 row n - 2; the result is clamped to 0..9. Non-finite is off.
std::optional<int> SelectRow(float materialOption, int autoRow);

} // namespace fx::debris
