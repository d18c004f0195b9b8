// The built-in protocols' conversions of a write value into the number a frame carries: they
// saturate at the ends of the field, where the driver framework's stores wrap.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drivers/framework/support/convert.h"
#include "scanner/builtin/exchange.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Saturate, ToU16AndU32HoldTheEndsAndDropTheFraction) {
    struct Case {
        double value;
        uint16_t u16;
        uint32_t u32;
    } cases[] = {
        {kNaN, 0, 0},
        {-kInf, 0, 0},
        {-70000.0, 0, 0},
        {-0.5, 0, 0},
        {0.0, 0, 0},
        {0.999, 0, 0},
        {1234.9, 1234, 1234},
        {65534.99, 65534, 65534},
        {65535.0, 65535, 65535},
        {65535.5, 65535, 65535},
        {65536.0, 65535, 65536},
        {70000.0, 65535, 70000},
        {4294967294.9, 65535, 4294967294u},
        {4294967295.0, 65535, 4294967295u},
        {4294967296.0, 65535, 4294967295u},
        {1e300, 65535, 4294967295u},
        {kInf, 65535, 4294967295u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(builtin::SaturateToU16(c.value), c.u16) << c.value;
        EXPECT_EQ(builtin::SaturateToU32(c.value), c.u32) << c.value;
    }
    // The same value through the framework's store conversion keeps its low bits instead.
    EXPECT_EQ(drv::WrapToU16(70000.0), 4464);
}

TEST(Saturate, ToFloatHoldsTheLargestFloatOfTheSign) {
    constexpr float kMax = std::numeric_limits<float>::max();
    EXPECT_EQ(builtin::SaturateToFloat(1e39), kMax);
    EXPECT_EQ(builtin::SaturateToFloat(-1e39), -kMax);
    EXPECT_EQ(builtin::SaturateToFloat(static_cast<double>(kMax)), kMax);
    EXPECT_EQ(builtin::SaturateToFloat(2.5), 2.5f);
    EXPECT_EQ(builtin::SaturateToFloat(kInf), std::numeric_limits<float>::infinity());
    EXPECT_EQ(builtin::SaturateToFloat(-kInf), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(builtin::SaturateToFloat(kNaN)));
}

}  // namespace
