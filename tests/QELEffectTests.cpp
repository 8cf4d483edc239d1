#include "dsp/QELEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
struct SoftClipCase
{
    double x;
    double expected;
};

class SoftClipTest : public ::testing::TestWithParam<SoftClipCase> {};

TEST_P (SoftClipTest, MatchesCurveInBothPrecisions)
{
    const auto c = GetParam();
    EXPECT_EQ (QELDesign::softClip (c.x), c.expected);
    EXPECT_EQ (QELDesign::softClip ((float) c.x), (float) c.expected);
}

INSTANTIATE_TEST_SUITE_P (Values, SoftClipTest,
                          ::testing::Values (SoftClipCase { 0.0, 0.0 },
                                             SoftClipCase { 3.0, 1.0 },
                                             SoftClipCase { -3.0, -1.0 },
                                             SoftClipCase { 10.0, 1.0 },
                                             SoftClipCase { 1000.0, 1.0 },
                                             SoftClipCase { -10.0, -1.0 },
                                             SoftClipCase { 1.0, 28.0 / 36.0 }));

TEST (SoftClip, NaNStaysNaN)
{
    EXPECT_TRUE (std::isnan (QELDesign::softClip (std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (QELDesign::softClip (std::numeric_limits<float>::quiet_NaN())));
}

TEST (Decibels, ConversionFormsTheProductInDouble)
{
    EXPECT_EQ (QELDesign::decibelsToGain (-12.0), std::pow (10.0, -0.6000000000000001));
    EXPECT_EQ (QELDesign::decibelsToGain (28.0), 25.11886431509581);
    EXPECT_EQ (QELDesign::decibelsToGain (-100.0), 0.0);
    EXPECT_EQ (QELDesign::decibelsToGain (-150.0), 0.0);
}
}
