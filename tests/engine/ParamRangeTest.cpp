// The value the maths uses: the stored value clamped to the declared range (options to
// their index range), the stored value itself bit for bit whenever it lies inside.
#include "ffgl/ffglqs/Param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ParamRange, InsideTheRangeTheValueInUseIsTheStoredValueBitForBit) {
    auto p = ffglqs::ParamRange::Create("Inertia", 1.0f, {0.0f, 2.0f});
    for (float v : {0.0f, -0.0f, 1e-40f, 0.3f, 1.0f, std::nextafter(2.0f, 0.0f), 2.0f}) {
        ASSERT_TRUE(p->SetValue(v));
        EXPECT_TRUE(sameBits(p->GetValueInRange(), v)) << v;
    }
}

TEST(ParamRange, OutsideTheRangeTheValueInUseIsTheNearestEndAndTheStoredValueStays) {
    auto p = ffglqs::ParamRange::Create("Edge_Smooth", 0.8f, {0.0f, 1.0f});
    const float max = std::numeric_limits<float>::max();
    const struct {
        float sent, used;
    } cases[] = {{-0.5f, 0.0f},  {-1e-40f, 0.0f}, {1.5f, 1.0f}, {1e30f, 1.0f},
                 {-1e30f, 0.0f}, {max, 1.0f},     {-max, 0.0f}};
    for (const auto& c : cases) {
        ASSERT_TRUE(p->SetValue(c.sent));
        EXPECT_EQ(p->GetValue(), c.sent);
        EXPECT_EQ(p->GetValueInRange(), c.used) << c.sent;
    }
    // Non-finite values stay refused, the last value kept.
    EXPECT_FALSE(p->SetValue(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(p->SetValue(std::numeric_limits<float>::infinity()));
    EXPECT_EQ(p->GetValue(), -max);
}

TEST(ParamRange, OptionsClampToTheirIndexRange) {
    auto p = ffglqs::ParamOption::Create("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0);
    const struct {
        float sent, stored, used;
    } cases[] = {{3.9f, 3.9f, 3.0f},
                 {2.5f, 2.5f, 2.5f},
                 {-0.5f, 0.0f, 0.0f},
                 {4.0f, 0.0f, 0.0f},
                 {1e9f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        p->SetValue(c.sent);
        EXPECT_EQ(p->GetValue(), c.stored) << c.sent;
        EXPECT_EQ(p->GetValueInRange(), c.used) << c.sent;
    }
}

} // namespace
