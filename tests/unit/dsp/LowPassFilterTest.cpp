/*
 * Checks the coefficients, state and sample processing of a low-pass biquad against formulas
 * written out again here, largely by exact equality, so even a changed order of floating-point
 * operations can fail a test. Many tests start from a filter whose frequency was set after
 * construction, because a newly built one still has a0 = 0 and outputs silence. They then compare
 * copied coefficients, feed samples through processSample, or write the history fields directly
 * and watch the later outputs.
 */
#include "dsp/DSPModule_HighLowPassFilterBase.h"
#include "dsp/DSPModule_LowPassFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
// 2 pi as a float, widened: the factor between a normalised frequency and w0.
constexpr double twoPiAsFloat = static_cast<double> (6.2831853071795864769f);

struct Coefficients
{
    double a0, a1, a2, b0, b1, b2;
};

// Returns a copy, so a snapshot taken before a setter call can be compared with the filter
// afterwards. The order must match the struct, because brace lists in the tests fill it by
// position.
Coefficients coefficientsOf (const DSPModule_BiQuadFilterBase& f)
{
    return {f.a0, f.a1, f.a2, f.b0, f.b1, f.b2};
}

// The cookbook low-pass for a given w0 and q, written out independently of the filter classes.
Coefficients cookbookLowPass (double w0, double q)
{
    const double c = std::cos (w0);
    // Keep the expressions in this form: the results are compared exactly, and a rearranged one
    // could round differently. For w0 near pi/4 and q 0.5, alpha is 0.7071 / 1, so a0 is 1.7071,
    // a2 is 0.2929 and b0 is (1 - 0.7071) / 2 = 0.1464.
    const double alpha = std::sin (w0) / (2.0 * q);
    return {1.0 + alpha, -2.0 * c, 1.0 - alpha, (1.0 - c) * 0.5, 1.0 - c, (1.0 - c) * 0.5};
}

// Compares with ==, so 0.0 and -0.0 count as equal, while a NaN coefficient fails even against
// another NaN.
void expectSameBits (const Coefficients& actual, const Coefficients& expected)
{
    EXPECT_EQ (actual.a0, expected.a0);
    EXPECT_EQ (actual.a1, expected.a1);
    EXPECT_EQ (actual.a2, expected.a2);
    EXPECT_EQ (actual.b0, expected.b0);
    EXPECT_EQ (actual.b1, expected.b1);
    EXPECT_EQ (actual.b2, expected.b2);
}

// Leaves out the sample history, so two filters that have processed different input can still
// match here.
void expectSameState (const DSPModule_BiQuadFilterBase& a, const DSPModule_BiQuadFilterBase& b)
{
    expectSameBits (coefficientsOf (a), coefficientsOf (b));
    EXPECT_EQ (a.w0, b.w0);
    EXPECT_EQ (a.cosW0, b.cosW0);
    EXPECT_EQ (a.sinW0, b.sinW0);
    EXPECT_EQ (a.alpha, b.alpha);
    EXPECT_EQ (a.q, b.q);
    EXPECT_EQ (a.gainA, b.gainA);
}

DSPModule_LowPassFilter lowPassAt (float normalisedFrequency)
{
    DSPModule_LowPassFilter f;
    f.setNormalisedFrequency (normalisedFrequency);
    return f;
}
} // namespace

//==============================================================================
TEST (LowPassFilter, aNewFilterKeepsTheBaseCoefficientsUntilItsOwnFirstUpdate)
{
    // A virtual call made while a base class is being constructed cannot reach a derived override,
    // so the low-pass formulas have not run yet and a0 is still 0.
    const DSPModule_LowPassFilter fresh;

    expectSameBits (coefficientsOf (fresh), {0.0, 0.0, 0.0, 1.0, 0.0, 0.0});

    // The intermediate class's update did run while it was built: Nyquist, q 0.5, alpha.
    EXPECT_EQ (fresh.w0, 3.1415927410125732);
    EXPECT_EQ (fresh.cosW0, std::cos (3.1415927410125732));
    EXPECT_EQ (fresh.sinW0, std::sin (3.1415927410125732));
    EXPECT_EQ (fresh.alpha, std::sin (3.1415927410125732) / (2.0 * 0.5));
    EXPECT_EQ (fresh.q, 0.5);
    EXPECT_EQ (fresh.gainA, 1.0);

    for (const double h : {fresh.x0, fresh.x1, fresh.x2, fresh.y0, fresh.y1, fresh.y2})
        EXPECT_EQ (h, 0.0);
}

TEST (LowPassFilter, theIntermediateClassAloneComputesAlphaButNoCoefficients)
{
    const DSPModule_HighLowPassFilterBase intermediate;
    const DSPModule_LowPassFilter lowPass;

    expectSameState (intermediate, lowPass);
}

TEST (LowPassFilter, theFirstUpdateOnTheFinishedObjectComputesLowPassCoefficients)
{
    DSPModule_LowPassFilter byQ;
    // Sets q to the value it already has; the call matters because it recomputes the coefficients,
    // at the frequency left from construction.
    byQ.setQ (0.5f);
    expectSameBits (coefficientsOf (byQ), cookbookLowPass (3.1415927410125732, 0.5));

    DSPModule_LowPassFilter byFrequency;
    byFrequency.setNormalisedFrequency (0.5f);
    expectSameState (byFrequency, byQ);
}

TEST (LowPassFilter, coefficientsAtAnEighthOfTheSampleRate)
{
    const auto f = lowPassAt (0.125f);

    EXPECT_EQ (f.w0, 0.7853981852531433);
    // The literals carry ten decimals, so 5e-11 is half a unit in the last place given.
    EXPECT_NEAR (f.alpha, 0.7071067966, 5e-11);
    EXPECT_EQ (f.alpha, f.sinW0); // q = 0.5
    EXPECT_NEAR (f.b0, 0.1464466171, 5e-11);
    EXPECT_NEAR (f.b1, 0.2928932343, 5e-11);
    EXPECT_EQ (f.b2, f.b0);
    EXPECT_NEAR (f.a0, 1.7071067966, 5e-11);
    EXPECT_NEAR (f.a1, -1.4142135315, 5e-11);
    EXPECT_NEAR (f.a2, 0.2928932034, 5e-11);

    expectSameBits (coefficientsOf (f), cookbookLowPass (0.125 * twoPiAsFloat, 0.5));
}

TEST (LowPassFilter, nyquistLiesJustAbovePiBecauseTheFactorIsTwoPiAsAFloat)
{
    const auto f = lowPassAt (0.5f);

    EXPECT_EQ (f.w0, 3.1415927410125732);
    EXPECT_GT (f.w0, 3.141592653589793);
    // w0 exceeds pi by d = 8.74e-8, so the cosine is -(1 - d * d / 2), about 3.8e-15 away from -1.
    // The tolerance is below the spacing of doubles there, 1.1e-16, so it admits just this value.
    EXPECT_NEAR (f.cosW0, -0.9999999999999962, 1e-16);
    EXPECT_NEAR (f.sinW0, -8.742278e-8, 5e-14);
}

TEST (LowPassFilter, onlyFrequenciesAboveTheSampleRateAreLimited)
{
    struct Case
    {
        float requested;
        double expectedW0;
    };

    // The float literal is widened before multiplying, because -0.1f as a double is not -0.1.
    // Negative requests pass through; from 1.0 upwards, infinity included, w0 stays at the factor
    // itself.
    const Case cases[] = {
        {-0.1f, static_cast<double> (-0.1f) * twoPiAsFloat},
        {0.0f, 0.0},
        {0.25f, 0.25 * twoPiAsFloat},
        {0.75f, 0.75 * twoPiAsFloat}, // above Nyquist, not limited to 0.5
        {1.0f, 6.2831854820251465},
        {1.5f, 6.2831854820251465},
        {1.0e9f, 6.2831854820251465},
        {std::numeric_limits<float>::infinity(), 6.2831854820251465},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        const auto f = lowPassAt (c.requested);
        EXPECT_EQ (f.w0, c.expectedW0);
        expectSameBits (coefficientsOf (f), cookbookLowPass (c.expectedW0, 0.5));
    }

    expectSameState (lowPassAt (1.5f), lowPassAt (1.0f));
}

TEST (LowPassFilter, theUncheckedSetterPassesEveryFrequency)
{
    DSPModule_LowPassFilter f;
    f.setNormalisedFrequencyUnchecked (1.5f);
    EXPECT_EQ (f.w0, 1.5 * twoPiAsFloat);
    expectSameBits (coefficientsOf (f), cookbookLowPass (1.5 * twoPiAsFloat, 0.5));
}

TEST (LowPassFilter, fromNyquistUpToTheSampleRateTheCoefficientsAreUnstable)
{
    for (const float frequency : {0.5f, 0.6f, 0.75f, 0.9f, 0.99f})
    {
        SCOPED_TRACE (frequency);
        const auto f = lowPassAt (frequency);
        EXPECT_LT (f.alpha, 0.0);
        // a2 / a0 is the product of the two poles, so a value above 1 puts at least one outside
        // the unit circle. At 0.5 alpha is about -8.7e-8 and the ratio barely passes 1; at 0.75
        // alpha is just above -1, so a0 is tiny but positive and the ratio is about 2e14.
        EXPECT_GT (f.a2 / f.a0, 1.0);
    }
}

TEST (LowPassFilter, gainIsOneAtZeroFrequency)
{
    for (const float frequency : {0.001f, 0.01f, 0.125f, 0.25f, 0.4f, 0.499f})
    {
        SCOPED_TRACE (frequency);
        const auto f = lowPassAt (frequency);
        // Both sums equal 2 - 2 * cos (w0). At 0 Hz this would be 0 / 0, so the list starts above
        // it.
        EXPECT_NEAR ((f.b0 + f.b1 + f.b2) / (f.a0 + f.a1 + f.a2), 1.0, 1e-12);
    }
}

TEST (LowPassFilter, aConstantInputSettlesToOne)
{
    for (const float frequency : {0.001f, 0.01f, 0.125f, 0.25f, 0.4f, 0.499f})
    {
        SCOPED_TRACE (frequency);
        auto f = lowPassAt (frequency);
        double y = 0.0;
        // At q 0.5 both poles coincide at cos (w0) / (1 + sin (w0)). At 0.001 and 0.499 their
        // magnitude is about 0.9937, the slowest decay in the list, and 50000 steps leave nothing
        // measurable of the transient.
        for (int n = 0; n < 50000; ++n)
            y = f.processSample (1.0f);
        EXPECT_NEAR (y, 1.0, 1e-9);
    }
}

TEST (LowPassFilter, theFirstOutputFromSilenceIsB0TimesTheInputOverA0)
{
    auto f = lowPassAt (0.125f);
    const float x = 0.3f;
    const double expected = f.b0 * static_cast<double> (x) / f.a0;

    EXPECT_EQ (f.processSample (x), expected);
    EXPECT_EQ (f.y0, expected);
}

TEST (LowPassFilter, eachOutputIsTheDirectFormOneSumInItsFixedOrderOverA0)
{
    auto f = lowPassAt (0.0625f);
    const auto c = coefficientsOf (f);

    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    unsigned noise = 12345u;

    for (int n = 0; n < 2000; ++n)
    {
        noise = noise * 1664525u + 1013904223u;
        // Takes the top 24 bits, 0 to 16777215, and shifts and scales them to -1 up to just below
        // 1. A float holds such integers exactly, so the conversion adds no rounding.
        const float x = static_cast<float> (static_cast<int> (noise >> 8) - (1 << 23)) / static_cast<float> (1 << 23);

        const double x0 = x;
        // Floating-point addition is not associative: the sum starts with b2 * x2, and another
        // order could differ in the last bit and fail the exact comparison.
        double sum = c.b2 * x2 + c.b0 * x0;
        sum = sum + c.b1 * x1;
        sum = sum - c.a1 * y1;
        sum = sum - c.a2 * y2;
        const double y0 = sum / c.a0;

        // Stops at the first mismatch, because a wrong output feeds back into the ones after it.
        ASSERT_EQ (f.processSample (x), y0) << "sample " << n;

        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
    }

    // The filter shifts its history at the start of a step, so its x0 is still the latest input,
    // which the loop above has already moved to x1.
    EXPECT_EQ (f.x0, x1);
    EXPECT_EQ (f.x1, x2);
    EXPECT_EQ (f.y0, y1);
    EXPECT_EQ (f.y1, y2);
}

TEST (LowPassFilter, aFrequencyChangeKeepsTheHistory)
{
    auto f = lowPassAt (0.1f);
    for (const float x : {0.5f, -0.25f, 1.0f})
        f.processSample (x);

    const double history[] = {f.x0, f.x1, f.x2, f.y0, f.y1, f.y2};
    f.setNormalisedFrequency (0.3f);
    const double after[] = {f.x0, f.x1, f.x2, f.y0, f.y1, f.y2};

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (after[i], history[i]);

    expectSameBits (coefficientsOf (f), cookbookLowPass (static_cast<double> (0.3f) * twoPiAsFloat, 0.5));
}

TEST (LowPassFilter, aFilterWhoseOwnUpdateNeverRanOutputsSilenceAndStaysClean)
{
    // Plain division by a0 = 0 would give infinity for 1.0f and 0 / 0 = NaN for the 0.0f after it,
    // and either would feed back into the later outputs.
    DSPModule_LowPassFilter fresh;
    for (const float x : {1.0f, 0.0f, -0.5f})
    {
        EXPECT_EQ (fresh.processSample (x), 0.0);
        EXPECT_EQ (fresh.y0, 0.0);
    }

    // Once it has coefficients it filters normally: no infinity was left in its history.
    fresh.setNormalisedFrequency (0.125f);
    for (int n = 0; n < 100; ++n)
        EXPECT_TRUE (std::isfinite (fresh.processSample (0.25f)));
}

TEST (LowPassFilter, gainInDecibelsBecomesALinearFactorAndChangesNoCoefficient)
{
    struct Case
    {
        float dB;
        double gainA;
    };

    // The factor is 10 to the power dB / 40, so 40 dB gives 10 and not the amplitude ratio 100.
    for (const auto& c : {Case{0.0f, 1.0}, Case{40.0f, 10.0}, Case{-40.0f, 0.1}})
    {
        SCOPED_TRACE (c.dB);
        auto f = lowPassAt (0.125f);
        const auto before = coefficientsOf (f);
        f.setGainDecibels (c.dB);
        EXPECT_DOUBLE_EQ (f.gainA, c.gainA);
        expectSameBits (coefficientsOf (f), before);
    }
}

TEST (LowPassFilter, clearingTheHistoryStartsItAgainAsANewFilterWithTheSameCoefficients)
{
    auto f = lowPassAt (0.1f);
    for (const float x : {0.5f, std::numeric_limits<float>::quiet_NaN(), -0.25f, 1.0f})
        f.processSample (x);

    const auto coefficients = coefficientsOf (f);
    f.clearHistory();

    for (const double value : {f.x0, f.x1, f.x2, f.y0, f.y1, f.y2})
        EXPECT_EQ (value, 0.0);
    expectSameBits (coefficientsOf (f), coefficients);

    auto fresh = lowPassAt (0.1f);
    for (const float x : {0.3f, -0.7f, 0.0f, 0.125f, 1.0f})
        EXPECT_EQ (f.processSample (x), fresh.processSample (x));
}

TEST (LowPassFilter, anInfinityOrNaNInTheHistoryMakesEveryLaterOutputOneWhateverTheCoefficients)
{
    constexpr double largest = std::numeric_limits<double>::max();
    const double bad[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};

    // The values the next step reads: the last two inputs and outputs.
    double DSPModule_BiQuadFilterBase::*const fields[] = {
        &DSPModule_BiQuadFilterBase::x0, &DSPModule_BiQuadFilterBase::x1, &DSPModule_BiQuadFilterBase::y0,
        &DSPModule_BiQuadFilterBase::y1};

    // A low-pass, one with zero feed-forward coefficients (at 0 Hz) and one whose own update
    // never ran (a0 = 0).
    struct Filter
    {
        const char* name;
        // Builds a new filter for each injected value, so a spoiled history does not reach the
        // next case.
        std::function<DSPModule_LowPassFilter()> make;
    };
    const Filter filters[] = {{"at 0.1", [] { return lowPassAt (0.1f); }},
                              {"at 0", [] { return lowPassAt (0.0f); }},
                              {"never updated", [] { return DSPModule_LowPassFilter(); }}};

    for (const auto& filter : filters)
    {
        SCOPED_TRACE (filter.name);
        for (int i = 0; i < 4; ++i)
        {
            for (const double value : bad)
            {
                SCOPED_TRACE (testing::Message() << "field " << i << " = " << value);
                auto f = filter.make();
                f.processSample (0.5f);
                EXPECT_TRUE (f.hasFiniteOutput());
                // x2 and y2 are not tried, since the next step overwrites them. With zero
                // coefficients the bad value still spreads, as 0 * infinity is NaN.
                f.*fields[i] = value;
                for (int n = 0; n < 1000; ++n)
                {
                    f.processSample (0.25f);
                    ASSERT_FALSE (f.hasFiniteOutput()) << "sample " << n;
                }
            }
        }

        // An input does the same, from its own output on.
        for (const float input : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        {
            auto f = filter.make();
            f.processSample (input);
            EXPECT_FALSE (f.hasFiniteOutput());
            for (int n = 0; n < 1000; ++n)
                f.processSample (0.25f);
            EXPECT_FALSE (f.hasFiniteOutput());
        }
    }

    // The test is of finiteness, not of size.
    auto f = lowPassAt (0.1f);
    for (const double value : {largest, -largest, std::numeric_limits<double>::denorm_min(), -0.0})
    {
        f.y0 = value;
        EXPECT_TRUE (f.hasFiniteOutput()) << value;
    }
}
