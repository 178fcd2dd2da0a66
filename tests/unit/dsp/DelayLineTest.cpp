/*
 * Checks a delay line with a tone filter in front of its buffer by predicting, sample by sample,
 * what it puts out and what it stores. Inputs go through a wrapper that feeds a second, identical
 * filter, so the stored value can be worked out as filtered input plus feedback times an older
 * slot. The cases rest on one order within a call: read the delayed slots, then overwrite the slot
 * at the write index, then move that index on. Most comparisons are exact, so the expected values
 * repeat the same double arithmetic and round to float at the same places.
 */
#include "dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace
{
/** A reproducible test signal in [-1, 1). */
class Noise
{
public:
    float next()
    {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on platforms with a
        // 32-bit unsigned. Dropping the low 8 bits leaves 0 to 2^24 - 1; taking away 2^23 gives
        // -2^23 to 2^23 - 1, which float holds exactly, so the division rounds nothing and 1 is
        // never reached.
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (static_cast<int> (state >> 8) - (1 << 23)) / static_cast<float> (1 << 23);
    }

private:
    // Each new Noise starts from this same seed, so two tests that draw from their own object see
    // the same samples.
    unsigned state = 2024u;
};

constexpr float tone = 0.2f;

/** A line with a buffer and a known tone, plus a twin of its tone filter fed with the same
    input, so that a test can say what the line must have stored. */
struct LineUnderTest
{
    explicit LineUnderTest (int length)
    {
        // The buffer has to come first: setting its length puts the tone back to Nyquist, which
        // would undo the frequency set below and leave the line and its twin with different
        // coefficients.
        line.setBufferLength (length);
        line.toneFilter.setNormalisedFrequency (tone);
        twin.setNormalisedFrequency (tone);
    }

    // Both filters are recursive, so they agree only while they have seen the same inputs. A
    // sample sent straight to the line leaves the twin, and with it the filtered value, out of
    // step.
    float process (float x)
    {
        filtered = twin.processSample (x);
        return line.processSample (x);
    }

    // A copy, so it keeps the old contents when a later call overwrites a slot.
    std::vector<float> snapshot() const { return {line.getBuffer(), line.getBuffer() + line.getBufferLength()}; }

    DelayLine line;
    DSPModule_LowPassFilter twin;
    double filtered = 0.0; // the twin's output for the last input
};

// The expected output: both products and the sum are formed in double and rounded to float once.
// Rounding the products separately could change the last bit and fail the exact comparisons.
float mix (float wet, double delayed, float dry, float x)
{
    return static_cast<float> (static_cast<double> (wet) * delayed
                               + static_cast<double> (dry) * static_cast<double> (x));
}
} // namespace

//==============================================================================
TEST (DelayLine, aNewLineHasNoBufferAndItsStartingSettings)
{
    const DelayLine line;

    EXPECT_FALSE (line.hasBuffer());
    EXPECT_EQ (line.getBuffer(), nullptr);
    EXPECT_EQ (line.feedback, 0.5f);
    EXPECT_EQ (line.getWetGain(), 0.2f);
    EXPECT_EQ (line.getDryGain(), 0.8f);
    // Without a buffer the starting delay is not yet held to a length; the first buffer given is
    // what may lower it.
    EXPECT_EQ (line.getDelaySamples(), 50.0f);

    // The tone filter has not computed its own coefficients yet.
    EXPECT_EQ (line.toneFilter.a0, 0.0);
    EXPECT_EQ (line.toneFilter.b0, 1.0);
    EXPECT_EQ (line.toneFilter.q, 0.5);
}

TEST (DelayLine, aNewBufferIsSilentWritesFromTheFirstSlotAndSetsTheToneToNyquist)
{
    DelayLine line;
    line.setBufferLength (64);

    ASSERT_TRUE (line.hasBuffer());
    EXPECT_EQ (line.getBufferLength(), 64);
    EXPECT_EQ (line.getWriteIndex(), 0);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (line.getBuffer()[i], 0.0f);

    // A separate filter set to 0.5 supplies the expected coefficients, so the test does not depend
    // on how they are computed.
    DSPModule_LowPassFilter atNyquist;
    atNyquist.setNormalisedFrequency (0.5f);
    EXPECT_EQ (line.toneFilter.a0, atNyquist.a0);
    EXPECT_EQ (line.toneFilter.a2, atNyquist.a2);
    EXPECT_EQ (line.toneFilter.b1, atNyquist.b1);

    // Until the line has been written d times, its delayed part is silence.
    line.setGains (1.0f, 0.0f);
    // Calls 0 to 9 read slots 54 to 63, which nothing has written yet. Call 10 would be the first
    // to read slot 0 and hear the input.
    line.setDelaySamples (10.0f);
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ (line.processSample (1.0f), 0.0f);
}

TEST (DelayLine, aNewBufferLowersOnlyADelayThatNoLongerFits)
{
    struct Case
    {
        int length;
        float delayBefore, delayAfter;
    };

    // A delay equal to the length still fits, so 50 stays in 50 slots, while 16 slots bring it
    // down to 16.
    for (const auto& c : {Case{16, 50.0f, 16.0f}, Case{64, 50.0f, 50.0f}, Case{50, 50.0f, 50.0f}})
    {
        SCOPED_TRACE (c.length);
        DelayLine line; // starts with a delay of 50
        line.setBufferLength (c.length);
        EXPECT_EQ (line.getDelaySamples(), c.delayAfter);
    }

    // Growing the buffer leaves a delay that was set on purpose alone, its fraction included.
    DelayLine line;
    line.setBufferLength (100);
    line.setDelaySamples (30.5f);
    line.setBufferLength (200);
    EXPECT_EQ (line.getDelaySamples(), 30.5f);
}

TEST (DelayLine, aSecondBufferIsSilentAgainAndKeepsGainsFeedbackAndFilterHistory)
{
    LineUnderTest t (32);
    t.line.setGains (0.7f, 0.1f);
    t.line.feedback = 0.3f;
    Noise noise;
    // 45 writes into 32 slots fill every slot and leave the write index at 13, so both the
    // clearing and the return to index 0 can be seen.
    for (int n = 0; n < 45; ++n)
        t.process (noise.next());

    // The reference follows the line's filter through the resize, while the array below copies the
    // values from before it.
    const auto& f = t.line.toneFilter;
    const double history[] = {f.x0, f.x1, f.x2, f.y0, f.y1, f.y2};

    t.line.setBufferLength (24);

    EXPECT_EQ (t.line.getWriteIndex(), 0);
    EXPECT_EQ (t.line.getBufferLength(), 24);
    for (const float s : t.snapshot())
        EXPECT_EQ (s, 0.0f);

    EXPECT_EQ (t.line.getWetGain(), 0.7f);
    EXPECT_EQ (t.line.getDryGain(), 0.1f);
    EXPECT_EQ (t.line.feedback, 0.3f);

    // Half the sample rate is an angle of pi, here with the precision of a float. It shows that
    // the tone went back to Nyquist although the filter's history stayed.
    EXPECT_EQ (f.w0, 3.1415927410125732);
    const double after[] = {f.x0, f.x1, f.x2, f.y0, f.y1, f.y2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (after[i], history[i]);
}

TEST (DelayLine, theDelayIsKeptBetweenZeroAndTheBufferLength)
{
    struct Case
    {
        float requested, stored;
    };

    const float inf = std::numeric_limits<float>::infinity();
    // The upper bound is the length itself, not the last index: 100 is kept and 110 becomes 100. A
    // NaN, which compares false with both bounds, has to end at 0 so that it never reaches the
    // index calculation.
    const Case cases[] = {
        {50.0f, 50.0f},   {2.5f, 2.5f},     {0.0f, 0.0f},
        {100.0f, 100.0f}, {110.0f, 100.0f}, {inf, 100.0f},
        {-3.0f, 0.0f},    {-inf, 0.0f},     {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };

    DelayLine line;
    line.setBufferLength (100);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        line.setDelaySamples (c.requested);
        EXPECT_EQ (line.getDelaySamples(), c.stored);
    }
}

TEST (DelayLine, theWetLevelSetsTheDryGainToItsComplementWithoutBounds)
{
    struct Case
    {
        float level, wet, dry;
    };

    // The dry gain is 1 - level even outside 0 to 1: a level of 1.25 gives -0.25, and -0.5 gives
    // 1.5.
    for (const auto& c : {Case{0.2f, 0.2f, 0.8f}, Case{1.25f, 1.25f, -0.25f}, Case{0.0f, 0.0f, 1.0f},
                          Case{1.0f, 1.0f, 0.0f}, Case{-0.5f, -0.5f, 1.5f}})
    {
        SCOPED_TRACE (c.level);
        DelayLine line;
        line.setWetLevel (c.level);
        EXPECT_EQ (line.getWetGain(), c.wet);
        EXPECT_EQ (line.getDryGain(), c.dry);
    }

    DelayLine line;
    // Here the two gains are stored as given; neither is derived from the other or limited.
    line.setGains (3.0f, -2.0f);
    EXPECT_EQ (line.getWetGain(), 3.0f);
    EXPECT_EQ (line.getDryGain(), -2.0f);
}

TEST (DelayLine, theReadPositionSplitsIntoTwoNeighbouringSlotsAndAFraction)
{
    constexpr int length = 16;

    struct Case
    {
        const char* what;
        int writesBefore; // sets writeIndex (writesBefore % length) and fills the slots
        float delay;
        int i0, i1;
        double frac;
    };

    // The position is writeIndex - delay, plus the length when negative. 10 - 2.5 = 7.5 gives
    // slots 7 and 8 with fraction 0.5. 21 writes leave the index at 5, and 5 - 0.25 = 4.75 gives
    // slots 4 and 5 with 0.75, where slot 5 still holds the oldest sample. In the last case 0 -
    // 1e-20 + 16 rounds to exactly 16, one past the end, and must become slot 0.
    const Case cases[] = {
        {"2.5 at writeIndex 10", 10, 2.5f, 7, 8, 0.5},
        {"2.5 at writeIndex 0 wraps to the end", length, 2.5f, length - 3, length - 2, 0.5},
        {"the last slot's neighbour is slot 0", length, 0.5f, length - 1, 0, 0.5},
        {"writing at the last slot", length - 1, 1.0f, length - 2, length - 1, 0.0},
        {"between 0 and 1: previous sample and the oldest", 21, 0.25f, 4, 5, 0.75},
        {"0 reads the slot about to be overwritten", 23, 0.0f, 7, 8, 0.0},
        {"the whole buffer reads the same slot", 23, 16.0f, 7, 8, 0.0},
        {"a position rounded up to the length is slot 0", length, 1.0e-20f, 0, 1, 0.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LineUnderTest t (length);
        Noise noise;
        for (int n = 0; n < c.writesBefore; ++n)
            t.process (noise.next());

        const int writeIndex = c.writesBefore % length;
        ASSERT_EQ (t.line.getWriteIndex(), writeIndex);

        t.line.setGains (0.6f, 0.3f);
        // 0.75 is exact in both float and double, so the check below can use a double literal. 0.6
        // is not, which is why the gains are passed on as floats.
        t.line.feedback = 0.75f;
        t.line.setDelaySamples (c.delay);
        // Taken before the call because the line reads before it writes. With a delay of 0 the
        // slot read is the very one the call overwrites.
        const auto before = t.snapshot();

        const float x = 0.4f;
        const float output = t.process (x);

        const double b0 = before[c.i0], b1 = before[c.i1];
        EXPECT_EQ (output, mix (0.6f, b0 + c.frac * (b1 - b0), 0.3f, x));

        // The feedback term takes the stored sample at i0, not the interpolated value.
        const auto after = t.snapshot();
        EXPECT_EQ (after[writeIndex], static_cast<float> (t.filtered + 0.75 * b0));
        // One call may change one slot only.
        for (int i = 0; i < length; ++i)
        {
            if (i != writeIndex)
            {
                EXPECT_EQ (after[i], before[i]) << "slot " << i;
            }
        }

        EXPECT_EQ (t.line.getWriteIndex(), (writeIndex + 1) % length);
    }
}

// With a delay of 0 the slot at the write index is read just before it is overwritten, so it holds
// the sample from 20 calls ago, the same one a delay of 20 reaches. Five buffer lengths let the
// default feedback carry that sample round several times.
TEST (DelayLine, aDelayOfZeroPlaysAsTheWholeBuffer)
{
    constexpr int length = 20;
    LineUnderTest zero (length), whole (length);
    zero.line.setDelaySamples (0.0f);
    whole.line.setDelaySamples (static_cast<float> (length));

    Noise noise;
    for (int n = 0; n < 5 * length; ++n)
    {
        const float x = noise.next();
        ASSERT_EQ (zero.process (x), whole.process (x)) << "sample " << n;
    }
}

TEST (DelayLine, anImpulseThroughAWholeNumberDelayComesOutDSamplesLaterScaledByTheWetGain)
{
    constexpr int length = 64;
    constexpr float wet = 0.7f;

    for (const int d : {1, 2, 7, 37, length - 1})
    {
        SCOPED_TRACE (d);
        LineUnderTest t (length);
        t.line.setGains (wet, 0.0f);
        t.line.feedback = 0.0f;
        t.line.setDelaySamples (static_cast<float> (d));

        std::vector<float> stored; // what the line stores: the filtered input, rounded to float
        // Running on for three buffer lengths also shows that the impulse is heard once and does
        // not come back when its slot is used again.
        for (int n = 0; n < 3 * length; ++n)
        {
            const float output = t.process (n == 0 ? 1.0f : 0.0f);
            stored.push_back (static_cast<float> (t.filtered));

            // With d = 7, outputs 0 to 6 are silent and output 7 is the wet gain times stored[0].
            const float expected = n < d ? 0.0f : static_cast<float> (wet * static_cast<double> (stored[n - d]));
            ASSERT_EQ (output, expected) << "sample " << n;
        }

        // Guards against an empty pass: if the filter let nothing through, the expected values
        // would be zero throughout and the loop would prove nothing.
        EXPECT_NE (stored[0], 0.0f);
    }
}

TEST (DelayLine, withoutFeedbackTheBufferHoldsOnlyTheFilteredInputWhateverTheGains)
{
    constexpr int length = 32;
    LineUnderTest t (length);
    // Zero gains silence the output but must not affect what is stored, since the gains apply only
    // to the mix.
    t.line.setGains (0.0f, 0.0f);
    t.line.feedback = 0.0f;
    t.line.setDelaySamples (5.5f);

    Noise noise;
    for (int n = 0; n < 2 * length + 3; ++n)
    {
        // Read before processing, because the call moves the write index on. The 67 samples wrap
        // the buffer twice and stop partway through a third round.
        const int slot = t.line.getWriteIndex();
        EXPECT_EQ (t.process (noise.next()), 0.0f);
        ASSERT_EQ (t.line.getBuffer()[slot], static_cast<float> (t.filtered)) << "sample " << n;
    }
}

TEST (DelayLine, feedbackGivesAGeometricTrainOfEchoes)
{
    constexpr int length = 64, d = 10, samples = 400;
    constexpr double g = 0.5;

    LineUnderTest t (length);
    t.line.setGains (1.0f, 0.0f);
    t.line.feedback = static_cast<float> (g);
    t.line.setDelaySamples (static_cast<float> (d));

    std::vector<double> h; // the tone filter's impulse response
    std::vector<float> out;
    for (int n = 0; n < samples; ++n)
    {
        out.push_back (t.process (n == 0 ? 1.0f : 0.0f));
        h.push_back (t.filtered);
    }

    // Echo k (k = 1, 2, ...) is the filtered impulse, k delays later, scaled by g^(k-1).
    for (int n = 0; n < samples; ++n)
    {
        // For n = 25 and d = 10 the sum is h[15] + 0.5 * h[5]: the first echo unscaled, the second
        // having gone through the feedback once.
        double expected = 0.0;
        for (int k = 1; k * d <= n; ++k)
            expected += std::pow (g, k - 1) * h[static_cast<size_t> (n - k * d)];
        // A tolerance is needed here: the line rounds to float at each store and the echoes carry
        // that on, while the sum above stays in double.
        ASSERT_NEAR (out[static_cast<size_t> (n)], expected, 1e-6) << "sample " << n;
    }
}

TEST (DelayLine, aFractionalDelayRecirculatesAfterTheDelayRoundedUp)
{
    constexpr int length = 64, samples = 300;
    constexpr float g = 0.6f;

    LineUnderTest t (length);
    t.line.setGains (0.9f, 0.0f);
    t.line.feedback = g;
    t.line.setDelaySamples (2.5f);

    Noise noise;
    // Indexed by sample number, not by slot, so it keeps values that the 64-slot buffer has long
    // since overwritten.
    std::vector<float> stored;
    // Samples before the first call count as 0, which is what the new buffer holds.
    const auto at = [&] (int n) { return n < 0 ? 0.0 : static_cast<double> (stored[static_cast<size_t> (n)]); };

    for (int n = 0; n < samples; ++n)
    {
        const float output = t.process (noise.next());

        // Read between the samples written 3 and 2 calls earlier; recirculate the one 3 back.
        ASSERT_EQ (output, mix (0.9f, at (n - 3) + 0.5 * (at (n - 2) - at (n - 3)), 0.0f, 0.0f)) << "sample " << n;
        // Appended only after the output check, so that check sees samples up to n - 1, as the
        // line does when it reads before writing.
        stored.push_back (static_cast<float> (t.filtered + static_cast<double> (g) * at (n - 3)));
        ASSERT_EQ (t.line.getBuffer()[n % length], stored.back()) << "sample " << n;
    }
}

TEST (DelayLine, aKnownSignalGivesTheSameBitsOnEveryBuild)
{
    // Recorded from the unfused double-precision arithmetic: a build that fuses multiply-adds
    // or reorders the filter's sum changes these bits.
    struct Expected
    {
        float output;
        double filtered;
    };

    const float input[] = {1.0f, -0.5f, 0.25f, 0.8f, -0.3f, 0.1f, 0.0f, 0.0f, 0.6f, -0.9f, 0.0f, 0.0f};
    // Hexadecimal literals state the bits without decimal rounding. The first two outputs are the
    // dry part alone, 0.3 and -0.15. At the third, 2 - 2.5 wraps to 15.5, halfway between the
    // silent slot 15 and slot 0, so half the first stored sample joins in: 0.7 * 0.5 * 0.0858 +
    // 0.3 * 0.25 is about 0.105.
    const Expected expected[] = {
        {0x1.333334p-2f, 0x1.5f619a8274299p-4},  {-0x1.333334p-3f, 0x1.9915343f2fdffp-3},
        {0x1.ae2ef6p-4f, 0x1.60ac9947c128fp-3},  {0x1.5c186ap-2f, 0x1.6a87a59d4d4e9p-3},
        {0x1.492e06p-5f, 0x1.0012034c90218p-2},  {0x1.5ca80ep-3f, 0x1.9ec7352ad1633p-3},
        {0x1.acefe8p-3f, 0x1.dc5992ba8ba33p-4},  {0x1.e463fep-3f, 0x1.1f6e104cfae0dp-4},
        {0x1.80c072p-2f, 0x1.6f36fd0f77bb6p-4},  {-0x1.43df5ap-4f, 0x1.684f56be899a5p-4},
        {0x1.95327cp-3f, -0x1.745798b2fdbdcp-5}, {0x1.6fd5bcp-3f, -0x1.0a2556a9b49f9p-3},
    };

    DelayLine line;
    line.setBufferLength (16);
    line.toneFilter.setNormalisedFrequency (0.125f);
    line.setGains (0.7f, 0.3f);
    line.feedback = 0.6f;
    line.setDelaySamples (2.5f);

    for (size_t n = 0; n < std::size (input); ++n)
    {
        SCOPED_TRACE (n);
        EXPECT_EQ (line.processSample (input[n]), expected[n].output);
        EXPECT_EQ (line.toneFilter.y0, expected[n].filtered);
    }
}

TEST (DelayLine, withoutABufferTheLinePassesTheDryPartAndStoresNothing)
{
    struct Case
    {
        const char* what;
        bool hadABuffer;
        int count; // the count it was given last, when it had a buffer
    };

    // A count of 0 and a negative count must both end in the same state as a line that never had a
    // buffer.
    for (const auto& c : {Case{"never given a buffer", false, 0}, Case{"given a count of 0", true, 0},
                          Case{"given a negative count", true, -5}})
    {
        SCOPED_TRACE (c.what);
        DelayLine line;
        if (c.hadABuffer)
        {
            // A real buffer with one sample in it comes first, so that giving it up has something
            // to discard and a write index to bring back to 0.
            line.setBufferLength (8);
            line.processSample (1.0f);
            line.setBufferLength (c.count);
            // The delay is held to a length of 0. A line that was never given a length keeps its
            // starting 50, so this is checked only here.
            EXPECT_EQ (line.getDelaySamples(), 0.0f);
        }
        line.toneFilter.setNormalisedFrequency (0.1f);
        line.setGains (0.5f, 0.3f);

        Noise noise;
        for (int n = 0; n < 50; ++n)
        {
            const float x = noise.next();
            ASSERT_EQ (line.processSample (x), mix (0.5f, 0.0, 0.3f, x)) << "sample " << n;
            EXPECT_EQ (line.toneFilter.x0, static_cast<double> (x)); // the filter still sees every input
        }

        EXPECT_FALSE (line.hasBuffer());
        EXPECT_EQ (line.getBufferLength(), 0);
        // Fifty calls have not moved the index: with no slot to write there is nothing to advance.
        EXPECT_EQ (line.getWriteIndex(), 0);
    }
}

//==============================================================================
namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

/** Moves the write position of a line with a silent buffer on to slot start, keeping it silent. */
void writeSilenceUpTo (LineUnderTest& t, int start)
{
    // Each call writes one slot, and zero input plus feedback from zero slots stores zero, so only
    // the write index changes. This holds only for a line whose buffer and filter history are
    // still silent.
    for (int n = 0; n < start; ++n)
        t.process (0.0f);
}
} // namespace

TEST (DelayLine, returningToSilenceClearsBufferAndFilterHistoryAndKeepsEverythingElse)
{
    LineUnderTest t (64);
    t.line.setGains (0.7f, 0.1f);
    t.line.setDelaySamples (10.5f);
    t.line.feedback = 0.9f;
    Noise noise;
    // The NaN enters the recursive filter and stays in its history, so every sample stored from
    // call 50 on is NaN too. Clearing must therefore assign zeros; scaling the old values down
    // would leave them NaN.
    for (int n = 0; n < 100; ++n)
        t.process (n == 50 ? notANumber : noise.next());

    const auto& f = t.line.toneFilter;
    const double coefficients[] = {f.a0, f.a1, f.a2, f.b0, f.b1, f.b2, f.w0};
    t.line.returnToSilence (t.line.getBufferLength());

    for (const float s : t.snapshot())
        ASSERT_EQ (s, 0.0f);
    for (const double value : {f.x0, f.x1, f.x2, f.y0, f.y1, f.y2})
        EXPECT_EQ (value, 0.0);
    const double after[] = {f.a0, f.a1, f.a2, f.b0, f.b1, f.b2, f.w0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (after[i], coefficients[i]);
    // The write index stays where 100 writes in 64 slots left it, at 36.
    EXPECT_EQ (t.line.getWriteIndex(), 100 - 64);
    EXPECT_EQ (t.line.getDelaySamples(), 10.5f);
    EXPECT_EQ (t.line.getWetGain(), 0.7f);
    EXPECT_EQ (t.line.getDryGain(), 0.1f);
    EXPECT_EQ (t.line.feedback, 0.9f);

    // From there it plays as a line that has only ever seen silence.
    LineUnderTest fresh (64);
    // Brings the new line to the same write index, so that both read and write the same slots from
    // here on.
    writeSilenceUpTo (fresh, 100 - 64);
    fresh.line.setGains (0.7f, 0.1f);
    fresh.line.setDelaySamples (10.5f);
    fresh.line.feedback = 0.9f;
    for (int n = 0; n < 300; ++n)
    {
        const float x = noise.next();
        // Both lines are called directly: the twin in t still carries the NaN, and its prediction
        // is not needed for comparing two lines.
        ASSERT_EQ (t.line.processSample (x), fresh.line.processSample (x)) << "sample " << n;
    }
}

TEST (DelayLine, returningToSilenceClearsTheRecentSlotsItIsToldOf)
{
    struct Case
    {
        const char* what;
        int start;   // where writing starts on a silent buffer of 32
        int written; // samples written from there
        int recent;  // the count handed over
    };

    // The count runs back from the write index. Ten samples from slot 28 occupy 28 to 31 and 0 to
    // 5, so the clearing has to wrap. 45 samples leave only 32 slots to clear, and a count of 1000
    // must be cut to the length. A count of 0 clears no slot but still resets the filter.
    const Case cases[] = {
        {"a few in the middle", 10, 5, 5},
        {"reaching past the end", 28, 10, 10},
        {"ending on the last slot", 20, 12, 12},
        {"the whole buffer from slot 0", 0, 32, 32},
        {"more than the whole buffer", 7, 45, 45},
        {"a count beyond the length", 3, 45, 1000},
        {"none", 9, 0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LineUnderTest t (32);
        writeSilenceUpTo (t, c.start);
        t.line.feedback = 1.0f;
        for (int n = 0; n < c.written; ++n)
            t.process (n % 7 == 3 ? notANumber : 1.0f);

        // A slot that the count leaves out is not touched.
        const int untouched = c.written < 32 ? (c.start + c.written) % 32 : -1;
        // The marker goes into the slot at the write index, just past the newest sample, after the
        // writing is done so that no call can read or overwrite it. It is lost if the clearing
        // goes one slot too far forward or simply empties the whole buffer.
        if (untouched >= 0)
            t.line.getBuffer()[untouched] = 0.25f;

        t.line.returnToSilence (c.recent);
        const auto samples = t.snapshot();
        // Besides the marker, all slots must read zero: those written because they were cleared,
        // the rest because they were silent from the start.
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ (samples[(size_t) i], i == untouched ? 0.25f : 0.0f) << "slot " << i;
        const auto& f = t.line.toneFilter;
        for (const double value : {f.x0, f.x1, f.x2, f.y0, f.y1, f.y2})
            EXPECT_EQ (value, 0.0);
        EXPECT_EQ (t.line.getWriteIndex(), (c.start + c.written) % 32);
    }
}

TEST (DelayLine, theNonFiniteTestLooksAtTheFilterHistoryTheSlotWrittenLastAndTheSlotTheFeedbackReadsNext)
{
    struct Case
    {
        const char* what;
        int writeIndex;  // where the next write goes, on a silent buffer of 40
        int badSlot;     // -1: none
        bool badHistory; // an infinity in the filter's last output
        bool found;
    };

    // With a delay of 10.5 the next read's whole part is writeIndex - 11.
    const Case cases[] = {
        {"all finite", 20, -1, false, false},
        {"the filter's history", 20, -1, true, true},
        {"the slot written last", 20, 19, false, true},
        {"the slot written last, at the end of the buffer", 0, 39, false, true},
        {"the slot the feedback reads next", 20, 9, false, true},
        {"the slot the feedback reads next, wrapped", 5, 34, false, true},
        {"the slot the next output also reads, not the feedback", 20, 10, false, false},
        {"anywhere else", 20, 30, false, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LineUnderTest t (40);
        writeSilenceUpTo (t, c.writeIndex);
        t.line.setDelaySamples (10.5f);
        // Placed directly in the buffer after the silent writes, so the bad value sits in one slot
        // and has not spread through the filter or the feedback.
        if (c.badSlot >= 0)
            t.line.getBuffer()[c.badSlot] = notANumber;
        if (c.badHistory)
            t.line.toneFilter.y0 = std::numeric_limits<double>::infinity();
        EXPECT_EQ (t.line.hasNonFiniteState(), c.found);
    }

    // Without a buffer only the filter counts.
    DelayLine line;
    line.toneFilter.setNormalisedFrequency (0.1f);
    line.processSample (1.0f);
    EXPECT_FALSE (line.hasNonFiniteState());
    // With no slot to store it, the NaN survives only in the filter's history, and that alone must
    // be enough to report it.
    line.processSample (notANumber);
    EXPECT_TRUE (line.hasNonFiniteState());
    // A count of 0 on a line without a buffer must still clear the filter.
    line.returnToSilence (0);
    EXPECT_FALSE (line.hasNonFiniteState());
}
