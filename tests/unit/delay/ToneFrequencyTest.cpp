// The normalised frequency the block processing hands the tone filters: the cut-off the tone
// asks for, held where the low-pass is stable.

#include "delay/VesDelay.h"
#include "dsp/DSPModule_LowPassFilter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
constexpr float lowest = VesDelay::lowestToneFrequency;
constexpr float highest = VesDelay::highestToneFrequency;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

float requested (float tone, float rate)
{
    return (float) (((double) tone * 10000.0 + 50.0) / (double) rate);
}

TEST (ToneFrequency, FromTwentyTwoKilohertzUpTonesZeroToOneGiveTheCutOffTheyAskFor)
{
    for (const float rate : {22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f,
                             384000.0f, 705600.0f, 768000.0f})
    {
        for (const float tone : {0.0f, 1.0e-6f, 0.001f, 0.15f, 0.25f, 0.5f, 0.6f, 0.999f, 1.0f})
        {
            SCOPED_TRACE (testing::Message() << "tone " << tone << " at " << rate << " Hz");
            EXPECT_EQ (std::bit_cast<uint32_t> (VesDelay::toneFrequency (tone, rate)),
                       std::bit_cast<uint32_t> (requested (tone, rate)));
        }
    }
}

TEST (ToneFrequency, OutsideThatTheCutOffIsHeldAboveZeroAndBelowNyquist)
{
    struct Case
    {
        float tone, rate, expected;
    };

    const Case cases[] = {
        {1.0f, 20100.0f, highest},                    // 0.5: Nyquist
        {1.0f, 16000.0f, highest},                    // 0.63
        {0.6f, 11025.0f, highest},                    // 0.55
        {0.5f, 8000.0f, highest},                     // 0.63
        {1.0f, 8000.0f, highest},                     // 1.26
        {0.3f, 8000.0f, requested (0.3f, 8000.0f)},   // 0.38: below the bound
        {2.0f, 44100.0f, requested (2.0f, 44100.0f)}, // 0.4546: below the bound too
        {2.0f, 22050.0f, highest},
        {1.0e30f, 44100.0f, highest},
        {infinity, 44100.0f, highest},
        {0.0f, 0.0f, highest},       // 50 / 0
        {-0.005f, 44100.0f, lowest}, // 0 Hz
        {-1.0f, 44100.0f, lowest},
        {-infinity, 44100.0f, lowest},
        {0.0f, 1.0e6f, lowest}, // 5e-5
        {0.0f, -44100.0f, lowest},
        {nan, 44100.0f, lowest},
        {0.5f, nan, lowest},
        {infinity, infinity, lowest}, // infinity over infinity
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "tone " << c.tone << " at " << c.rate << " Hz");
        EXPECT_EQ (std::bit_cast<uint32_t> (VesDelay::toneFrequency (c.tone, c.rate)),
                   std::bit_cast<uint32_t> (c.expected));
    }

    // Tone 0 at the highest rate the lines buffer at stays above the lower bound, and tone 1 at
    // 22050 Hz below the upper one.
    EXPECT_LT (lowest, requested (0.0f, (float) VesDelay::highestBufferedRate));
    EXPECT_GT (highest, requested (1.0f, 22050.0f));
}

TEST (ToneFrequency, AtBothBoundsTheLowPassIsStableWithItsGainOfOneAtZeroHertz)
{
    for (const float frequency : {lowest, highest})
    {
        SCOPED_TRACE (frequency);
        DSPModule_LowPassFilter filter;
        filter.setNormalisedFrequency (frequency);

        // A double pole well inside the unit circle.
        const double pole = filter.cosW0 / (1.0 + filter.sinW0);
        EXPECT_LT (std::abs (pole), frequency == lowest ? 0.9997 : 0.8);
        EXPECT_GT (filter.alpha, 0.0);

        // An impulse dies away; a constant settles to itself.
        double largest = 0.0;
        filter.processSample (1.0f);
        for (int n = 0; n < 200000; ++n)
            largest = std::max (largest, std::abs (filter.processSample (0.0f)));
        EXPECT_LT (std::abs (filter.y0), 1.0e-12);
        EXPECT_LT (largest, 1.0);

        double y = 0.0;
        for (int n = 0; n < 200000; ++n)
            y = filter.processSample (0.5f);
        EXPECT_NEAR (y, 0.5, 1.0e-8); // the rounding of 1 - cos w0 near 0 Hz
    }
}
} // namespace
