// The material table and the "Material" option rule: plain data, no GL.
#include "debris/Materials.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

using namespace fx::debris;

namespace {

// Written value by value (rows of the table) so a shifted column in the code shows up.
struct ExpectedValue {
    // Must equal the name of the field at the same index in MaterialFields().
    const char* name;
    // One expected value per row, in the row order of kRowNames.
    float rows[kMaterialRowCount]; // Fragment .. Digital
};

// clang-format off
const ExpectedValue kExpected[kMaterialFieldCount] = {
    //              Fragment Solid  Leaf   Water  Visc.  Gas    Light  Sparks Sand   Digital
    {"mG",        {0.03f,  4.9f,  4.9f,  4.9f,  4.9f,  -0.9f, 0.f,   2.2f,  4.9f,  3.f}},
    {"mTau",      {0.3f,   2.5f,  0.09f, 1.5f,  0.9f,  0.45f, 0.35f, 0.7f,  0.22f, 0.6f}},
    {"mInherit",  {2.f,    1.2f,  1.4f,  1.3f,  0.9f,  0.8f,  0.7f,  1.6f,  1.1f,  1.f}},
    {"mPop",      {0.13f,  0.35f, 0.2f,  0.45f, 0.15f, 0.1f,  0.08f, 0.3f,  0.15f, 0.12f}},
    {"mSpin",     {3.5f,   6.f,   1.5f,  0.f,   0.f,   0.8f,  0.f,   0.f,   0.f,   0.f}},
    {"mFlutA",    {0.f,    0.f,   0.28f, 0.f,   0.f,   0.f,   0.f,   0.f,   0.f,   0.f}},
    {"mFlutW",    {0.f,    0.f,   5.f,   0.f,   0.f,   0.f,   0.f,   0.f,   0.f,   0.f}},
    {"mStretch",  {0.f,    0.f,   0.f,   0.12f, 0.25f, 0.f,   0.f,   0.35f, 0.05f, 0.f}},
    {"mExpand",   {0.f,    0.f,   0.f,   0.f,   0.f,   2.2f,  0.f,   0.f,   0.f,   0.f}},
    {"mTwinkle",  {0.f,    0.f,   0.f,   0.f,   0.f,   0.f,   1.f,   0.3f,  0.f,   0.f}},
    {"mAdditive", {0.f,    0.f,   0.f,   0.f,   0.f,   0.5f,  1.f,   1.f,   0.f,   0.f}},
    {"mLife",     {1.8f,   2.2f,  3.f,   1.4f,  1.6f,  2.f,   1.f,   0.9f,  1.6f,  1.2f}},
    {"mSizeMin",  {0.012f, 0.012f,0.016f,0.004f,0.008f,0.02f, 0.006f,0.004f,0.003f,0.008f}},
    {"mSizeMax",  {0.034f, 0.03f, 0.032f,0.012f,0.022f,0.045f,0.016f,0.01f, 0.007f,0.02f}},
    {"mSpawn",    {1.f,    1.f,   1.f,   2.2f,  1.f,   1.2f,  1.6f,  2.f,   3.f,   1.2f}},
    {"mDrip",     {0.f,    0.f,   0.f,   1.f,   1.f,   0.f,   0.f,   0.f,   0.f,   0.f}},
    {"mQuant",    {0.f,    0.f,   0.f,   0.f,   0.f,   0.f,   0.f,   0.f,   0.f,   1.f}},
    {"mTurb",     {0.f,    0.f,   0.f,   0.f,   0.f,   0.25f, 0.05f, 0.f,   0.02f, 0.f}},
    {"mShape",    {0.f,    1.f,   2.f,   3.f,   3.f,   4.f,   5.f,   6.f,   7.f,   8.f}},
    {"mSizeBy",   {0.3f,   1.f,   0.5f,  -1.f,  -0.5f, 1.f,   0.f,   -0.3f, 0.f,   0.5f}},
    {"mRest",     {0.25f,  0.45f, 0.1f,  0.05f, 0.f,   0.f,   0.f,   0.5f,  0.2f,  0.3f}},
    {"mFric",     {0.4f,   0.3f,  0.6f,  0.25f, 0.9f,  0.05f, 0.f,   0.2f,  0.5f,  0.3f}},
    {"mCollide",  {1.f,    1.f,   1.f,   1.f,   1.f,   1.f,   0.f,   1.f,   1.f,   1.f}},
};
// clang-format on

const char* const kRowNames[kMaterialRowCount] = {"Fragment",  "Solid",    "Leaf Paper", "Water",
                                                  "Viscous",   "Gas Fire", "Light",      "Sparks",
                                                  "Sand Dust", "Digital"};

} // namespace

// ASSERT on the name stops at the first field out of order, since every later comparison would
// then be misaligned. Values are compared exactly because both sides come from the same literals.
TEST(MaterialTable, EveryValueOfEveryRowMatchesTheTable) {
    const auto& fields = MaterialFields();
    for (std::size_t v = 0; v < kMaterialFieldCount; ++v) {
        ASSERT_STREQ(fields[v].name, kExpected[v].name) << "value #" << v + 1;
        for (int row = 0; row < kMaterialRowCount; ++row) {
            EXPECT_EQ(fields[v].Read(MaterialRowAt(row)), kExpected[v].rows[row])
                << kExpected[v].name << " of " << kRowNames[row];
        }
    }
}

// Row names must match the option order, from Fragment at row 0 to Digital at row 9.
TEST(MaterialTable, RowsAreNamedInOptionOrder) {
    for (int row = 0; row < kMaterialRowCount; ++row) {
        EXPECT_STREQ(MaterialRowName(row), kRowNames[row]);
    }
}

TEST(MaterialTable, FieldsAreUniqueUniformsWithOneIntegerShape) {
    std::set<std::string> names;
    int integers = 0;
    for (const MaterialField& f : MaterialFields()) {
        EXPECT_TRUE(names.insert(f.name).second) << f.name;
        // Comparing the two null checks passes only when exactly one of real and integer is set.
        EXPECT_NE(f.real == nullptr, f.integer == nullptr) << f.name;
        // Every field must be sent to at least one program.
        EXPECT_NE(f.usedBy, 0u) << f.name;
        // mShape must be the only field read through the integer accessor.
        if (f.IsInt()) {
            ++integers;
            EXPECT_STREQ(f.name, "mShape");
        }
    }
    EXPECT_EQ(integers, 1);
}

// usedBy is a bitmask, so one field can go to both programs; mLife is the only field in both sets.
TEST(MaterialTable, EachProgramGetsItsValues) {
    std::set<std::string> sim, render;
    for (const MaterialField& f : MaterialFields()) {
        if (f.usedBy & kUsedBySim) sim.insert(f.name);
        if (f.usedBy & kUsedByRender) render.insert(f.name);
    }
    EXPECT_EQ(sim, (std::set<std::string>{"mG", "mTau", "mInherit", "mPop", "mSpin", "mLife",
                                          "mSizeMin", "mSizeMax", "mSpawn", "mDrip", "mTurb",
                                          "mSizeBy", "mRest", "mFric", "mCollide"}));
    EXPECT_EQ(render, (std::set<std::string>{"mLife", "mStretch", "mExpand", "mTwinkle",
                                             "mAdditive", "mQuant", "mFlutA", "mFlutW", "mShape"}));
}

TEST(MaterialTable, OutOfRangeRowsClamp) {
    // Rows below 0 clamp to the first row and rows above 9 to the last. Addresses are compared, so
    // the same row object must be returned.
    EXPECT_EQ(&MaterialRowAt(-4), &MaterialRowAt(0));
    EXPECT_EQ(&MaterialRowAt(10), &MaterialRowAt(9));
}

TEST(MaterialSelection, AutoOnThisEffectIsDigital) {
    // Option 1 is "Auto", and with auto row 9 it must resolve to the same row as option 11,
    // "Digital", and read identically in every field.
    const std::optional<int> autoRow = SelectRow(1.0f, 9);
    const std::optional<int> digital = SelectRow(11.0f, 9);
    ASSERT_TRUE(autoRow && digital);
    EXPECT_EQ(*autoRow, *digital);
    for (const MaterialField& f : MaterialFields()) {
        EXPECT_EQ(f.Read(MaterialRowAt(*autoRow)), f.Read(MaterialRowAt(*digital))) << f.name;
    }
}

// The option is rounded half away from zero to an integer k. k = 0 is "None", k = 1 is the auto
// row clamped to 0..9, and any other k maps to row k - 2 clamped to 0..9. For example, 5.0 gives k
// = 5 and row 3, and 1.5 gives k = 2 and row 0.
TEST(MaterialSelection, OptionValueRoundsToARow) {
    struct Case {
        float option;
        int autoRow;
        std::optional<int> row;
    };
    const Case cases[] = {
        {0.0f, 9, std::nullopt},  // "None"
        {0.49f, 9, std::nullopt}, // still "None"
        {-0.49f, 9, std::nullopt},
        {0.5f, 9, 9}, // half away from zero: "Auto"
        {1.0f, 9, 9},
        {1.0f, 3, 3},
        {1.0f, 42, 9}, // auto row clamped
        {1.0f, -2, 0},
        {1.49f, 9, 9},
        {1.5f, 9, 0}, // "Fragment"
        {2.0f, 9, 0},
        {5.0f, 9, 3}, // "Water"
        {10.6f, 9, 9},
        {11.0f, 9, 9}, // "Digital"
        {12.0f, 9, 9}, // beyond the list: clamped
        {1e9f, 9, 9},
        {-0.5f, 9, 0}, // rounds to -1: not "None", clamped to the first row
        {-7.0f, 9, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelectRow(c.option, c.autoRow), c.row)
            << "option " << c.option << ", auto row " << c.autoRow;
    }
}

TEST(MaterialSelection, NonFiniteOptionIsOff) {
    // NaN and infinity turn the effect off, while a huge finite value such as 1e9 still clamps to
    // the last row.
    EXPECT_EQ(SelectRow(std::numeric_limits<float>::quiet_NaN(), 9), std::nullopt);
    EXPECT_EQ(SelectRow(std::numeric_limits<float>::infinity(), 9), std::nullopt);
}
