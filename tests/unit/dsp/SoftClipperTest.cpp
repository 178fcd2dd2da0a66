/*
 * Checks a soft clipper's transfer curve sample by sample against shaped, a separate version of
 * the same formula, and against figures worked out by hand. clipperAt supplies a clipper with a
 * given threshold, and processing is const, so one clipper can serve many samples in any order.
 * The tests cover the curve's three regions, infinities, NaN, and thresholds below 0 and from 1
 * upwards.
 */
#include "dsp/SoftClipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();

SoftClipper clipperAt (float threshold)
{
    SoftClipper c;
    c.setThreshold (threshold);
    return c;
}

// The curve written out on its own: unchanged up to t, held at (t + 1) / 2 beyond 1, and
// t + e / (u^2 + 1) in between, with e = |x| - t and u = e / (1 - t).
float shaped (float x, float threshold)
{
    // The threshold is widened from float, so 0.4f keeps its float value here instead of becoming
    // the double 0.4; the exact comparisons rely on that.
    const double t = threshold;
    const double a = std::fabs (static_cast<double> (x));
    const double sign = std::signbit (x) ? -1.0 : 1.0;

    // NaN has to be caught first: both comparisons below are false for it, so it would run on into
    // the curve.
    if (std::isnan (a))
        return 0.0f;
    // This test comes before the one against 1. With t = 1.5 an input of 1.2 therefore passes
    // unchanged, and with t = 1 no input gets as far as the division by 1 - t.
    if (a <= t)
        return x;
    if (a > 1.0)
        return static_cast<float> (sign * (t + 1.0) * 0.5);

    // For x = 0.7 and t = 0.4, e is 0.3 and u is 0.5, so the result is 0.4 + 0.3 / 1.25 = 0.64.
    const double e = a - t;
    const double u = e / (1.0 - t);
    return static_cast<float> (sign * (t + e / (u * u + 1.0)));
}
} // namespace

//==============================================================================
TEST (SoftClipper, atThresholdPointFourTheCurveGivesTheseFigures)
{
    struct Case
    {
        float x;
        double figure; // to seven significant digits
    };

    const Case cases[] = {
        {0.3f, 0.3}, {0.4f, 0.4}, {0.5f, 0.4972973}, {0.7f, 0.64},  {0.9f, 0.6950819}, {1.0f, 0.7},
        {1.2f, 0.7}, {2.0f, 0.7}, {-0.7f, -0.64},    {-2.0f, -0.7}, {inf, 0.7},        {-inf, -0.7},
    };

    const auto clipper = clipperAt (0.4f);

    // Each sample is checked twice: the decimal figure guards against a mistake shared by the
    // clipper and shaped, the exact comparison against rounding differences.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        const float y = clipper.processSample (c.x);
        EXPECT_NEAR (y, c.figure, 5e-8);
        EXPECT_EQ (y, shaped (c.x, 0.4f));
    }

    // Up to the threshold samples pass bit for bit.
    EXPECT_EQ (clipper.processSample (0.3f), 0.3f);
    EXPECT_EQ (clipper.processSample (0.4f), 0.4f);
    EXPECT_EQ (clipper.processSample (-0.4f), -0.4f);
}

TEST (SoftClipper, notANumberGivesZero)
{
    for (const float t : {0.0f, 0.4f, 1.0f, 1.5f})
    {
        SCOPED_TRACE (t);
        EXPECT_EQ (clipperAt (t).processSample (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    }
}

TEST (SoftClipper, otherThresholds)
{
    struct Case
    {
        float threshold, x, expected;
    };

    const Case cases[] = {
        // t = 0: a / (1 + a^2) with the sign of x, reaching 0.5 at 1.
        {0.0f, 0.5f, 0.4f},
        {0.0f, -0.5f, -0.4f},
        {0.0f, 1.0f, 0.5f},
        {0.0f, 3.0f, 0.5f},
        {0.0f, -3.0f, -0.5f},
        // t = 1: a hard clip at 1.
        {1.0f, 0.999f, 0.999f},
        {1.0f, 1.0f, 1.0f},
        {1.0f, 1.0001f, 1.0f},
        {1.0f, -5.0f, -1.0f},
        // t = 1.5: up to 1.5 unchanged, beyond it 1.25.
        {1.5f, 1.2f, 1.2f},
        {1.5f, 1.5f, 1.5f},
        {1.5f, 2.0f, 1.25f},
        {1.5f, -2.0f, -1.25f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "t " << c.threshold << ", x " << c.x);
        EXPECT_EQ (clipperAt (c.threshold).processSample (c.x), c.expected);
    }
}

TEST (SoftClipper, aNegativeThresholdIsStoredAsZero)
{
    struct Case
    {
        float requested, stored;
    };

    // Only the lower end is limited: negative requests, even minus infinity, become 0, while 2.5
    // is kept although it is above 1.
    for (const auto& c : {Case{-0.3f, 0.0f}, Case{-inf, 0.0f}, Case{0.0f, 0.0f}, Case{1.0f, 1.0f}, Case{2.5f, 2.5f}})
    {
        SCOPED_TRACE (c.requested);
        EXPECT_EQ (clipperAt (c.requested).getThreshold(), c.stored);
    }
}

TEST (SoftClipper, aNewClipperRunsAtThresholdPointFour)
{
    const SoftClipper fresh;
    EXPECT_EQ (fresh.getThreshold(), 0.4f);
}

TEST (SoftClipper, acrossTheRangeTheCurveIsOddContinuousAndBounded)
{
    for (const float t : {0.0f, 0.25f, 0.4f, 0.9f})
    {
        SCOPED_TRACE (t);
        const auto clipper = clipperAt (t);
        // At x = 1, u is 1 and the curve gives t + (1 - t) / 2, which is this same (t + 1) / 2, so
        // it joins the flat part without a jump.
        const double ceiling = (static_cast<double> (t) + 1.0) * 0.5;
        double previous = 0.0;

        // Steps of 0.001 from 0 to 3 cross both borders, at t and at 1. The rise per step can be
        // 0.001 plus float rounding, which the limit of 0.0011 below leaves room for.
        for (int i = 0; i <= 3000; ++i)
        {
            const float x = static_cast<float> (i) / 1000.0f;
            const float y = clipper.processSample (x);

            ASSERT_EQ (y, shaped (x, t)) << "x " << x;
            ASSERT_EQ (clipper.processSample (-x), -y) << "x " << x;
            ASSERT_LE (y, static_cast<float> (ceiling)) << "x " << x;
            ASSERT_GE (y, previous) << "x " << x;          // never falls
            ASSERT_LE (y - previous, 0.0011) << "x " << x; // no jump: slope at most 1
            previous = y;
        }
    }
}
