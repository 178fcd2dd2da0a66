/*
 * Checks how an oscillator shape turns a sample rate into a table holding one cycle plus a guard
 * point. Setting a rate determines the length and fills the table by calling valueAt with a
 * running single-precision phase, which accumulatedPhases repeats here. PhaseShape makes those
 * phases visible in the table, while the sine shape tests the real values. Other tests cover the
 * edges: an unchanged rate, rates too low for any cycle points, and rates of zero or below.
 */
#include "dsp/OscillatorShape_Base.h"
#include "dsp/OscillatorShape_PureSine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace
{
/** A shape whose value is its phase plus a quarter: its table shows the phase of every point,
    and its guard point is not 0. */
class PhaseShape final : public OscillatorShape_Base
{
public:
    double valueAt (float phase) override { return phase + 0.25; }
};

std::vector<float> tableOf (const OscillatorShape_Base& shape)
{
    // Copies length + 1 points so that the guard point is included. The shape must have a table,
    // because the pointer is used without a null check.
    return {shape.getTable(), shape.getTable() + shape.getTableLength() + 1};
}

// The phases of a table's points: a running single-precision sum of 1 / length.
std::vector<float> accumulatedPhases (int length)
{
    std::vector<float> phases;
    // The step is rounded to float once and then added again and again. Computing i / length for
    // each point would give different phases and break the exact comparisons.
    const float step = static_cast<float> (1.0 / length);
    float phase = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        phases.push_back (phase);
        phase = phase + step;
    }
    return phases;
}
} // namespace

//==============================================================================
TEST (OscillatorShape, aNewSineHoldsItsTableFor192kHz)
{
    const OscillatorShape_PureSine sine;

    EXPECT_EQ (sine.getSampleRate(), 192000);
    ASSERT_EQ (sine.getTableLength(), 3839);
    const auto table = tableOf (sine);
    ASSERT_EQ (table.size(), 3840u);

    EXPECT_EQ (table[0], 0.0f);
    EXPECT_EQ (table[3839], 0.0f); // the guard point repeats the start of the cycle

    // A quarter of 3839 is 959.75 and three quarters are 2879.25, so the peaks lie at the nearest
    // points, 960 and 2879.
    const auto largest = std::max_element (table.begin(), table.end()) - table.begin();
    const auto smallest = std::min_element (table.begin(), table.end()) - table.begin();
    EXPECT_EQ (largest, 960);
    EXPECT_EQ (smallest, 2879);
    EXPECT_NEAR (table[960], 1.0, 1e-6);
    EXPECT_NEAR (table[2879], -1.0, 1e-6);
    // This figure belongs to the accumulated phase 0.9997063. The exact fraction 3838 / 3839 would
    // give about -0.0016367.
    EXPECT_NEAR (table[3838], -0.0018456, 5e-8);
}

TEST (OscillatorShape, everySinePointIsTheSineAtTheAccumulatedPhase)
{
    const OscillatorShape_PureSine sine;
    const auto table = tableOf (sine);
    const auto phases = accumulatedPhases (3839);

    for (int i = 0; i < 3839; ++i)
    {
        // The sine is taken in double precision from the float phase and rounded to float only
        // when stored.
        const double expected = std::sin (static_cast<double> (phases[static_cast<size_t> (i)]) * 6.28318530717958);
        ASSERT_EQ (table[static_cast<size_t> (i)], static_cast<float> (expected)) << "point " << i;
    }
}

TEST (OscillatorShape, thePhaseOfAPointIsARunningFloatSumNotItsExactFraction)
{
    PhaseShape shape;
    shape.setSampleRate (192000);
    const auto table = tableOf (shape);
    const auto phases = accumulatedPhases (3839);

    for (int i = 0; i < 3839; ++i)
        ASSERT_EQ (table[static_cast<size_t> (i)], static_cast<float> (phases[static_cast<size_t> (i)] + 0.25))
            << "point " << i;

    // By the last point the rounding of step and sums has put the phase about 3.3e-5 behind the
    // exact fraction on the next line.
    EXPECT_NEAR (phases[3838], 0.9997063, 5e-8);
    EXPECT_NEAR (3838.0 / 3839.0, 0.9997395, 5e-8);
    EXPECT_EQ (table[3839], 0.25f); // the guard point is valueAt (0)
}

TEST (OscillatorShape, theSineUsesTwoPiToFifteenDigits)
{
    OscillatorShape_PureSine sine;

    EXPECT_EQ (sine.valueAt (0.25f), std::sin (0.25 * 6.28318530717958));
    // Half a cycle lands a little short of pi: the sine there is 3.2e-15, not 1.2e-16.
    EXPECT_EQ (sine.valueAt (0.5f), std::sin (3.14159265358979));
    EXPECT_NEAR (sine.valueAt (0.5f), 3.2e-15, 1e-16);
}

TEST (OscillatorShape, theTableHoldsOnePointPerSampleOver20msLessOneAtMultiplesOf50)
{
    struct Case
    {
        int rate, length;
    };

    // The length is the largest whole number below rate / 50, but not less than 0: 48000 / 50 =
    // 960 gives 959, 51 / 50 = 1.02 gives 1, and both 50 and 49 give 0.
    const Case cases[] = {
        {192000, 3839}, {96000, 1919}, {48000, 959}, {44100, 881}, {22050, 440},
        {100, 1},       {51, 1},       {50, 0},      {49, 0},      {1, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        OscillatorShape_PureSine sine;
        sine.setSampleRate (c.rate);
        EXPECT_EQ (sine.getSampleRate(), c.rate);
        EXPECT_EQ (sine.getTableLength(), c.length);
        ASSERT_NE (sine.getTable(), nullptr);
        // Index c.length is the guard point, so this read is valid even for a length of 0.
        EXPECT_EQ (sine.getTable()[c.length], 0.0f);
    }
}

TEST (OscillatorShape, theSameRateKeepsTheTableAndAnotherReplacesIt)
{
    OscillatorShape_PureSine sine;
    // Comparing pointers shows that an unchanged rate allocates no new table. The contents are
    // copied as well, since the same memory could have been refilled.
    const float* const original = sine.getTable();
    const auto contents = tableOf (sine);

    sine.setSampleRate (192000);
    EXPECT_EQ (sine.getTable(), original);
    EXPECT_EQ (tableOf (sine), contents);

    sine.setSampleRate (44100);
    EXPECT_EQ (sine.getTableLength(), 881);
    const auto table = tableOf (sine);
    ASSERT_EQ (table.size(), 882u);
    const auto phases = accumulatedPhases (881);
    for (int i = 0; i < 881; ++i)
        ASSERT_EQ (
            table[static_cast<size_t> (i)],
            static_cast<float> (std::sin (static_cast<double> (phases[static_cast<size_t> (i)]) * 6.28318530717958)))
            << "point " << i;
    EXPECT_EQ (table[881], 0.0f);
}

TEST (OscillatorShape, belowFiftyHertzTheTableIsTheGuardPointAlone)
{
    PhaseShape shape;
    shape.setSampleRate (49);
    EXPECT_EQ (shape.getTableLength(), 0);
    EXPECT_EQ (tableOf (shape), std::vector<float>{0.25f});
}

TEST (OscillatorShape, theBaseShapeIsSilent)
{
    // Nothing is built until a rate is set: the base shape starts with rate 0 and a null table,
    // unlike the sine, which starts at 192000.
    OscillatorShape_Base shape;
    EXPECT_EQ (shape.getSampleRate(), 0);
    EXPECT_EQ (shape.getTable(), nullptr);

    shape.setSampleRate (48000);
    for (const float point : tableOf (shape))
        ASSERT_EQ (point, 0.0f);
}

TEST (OscillatorShape, aRateOfZeroOrBelowLeavesNoTableAndNoRate)
{
    // The sine already has its 192 kHz table at this point, so these rates must also discard an
    // existing one. In integer division -49 / 50 is 0, just as for 49, so the length alone cannot
    // tell a negative rate from a low positive one.
    for (const int rate : {0, -1, -49, -51, -192000, INT_MIN})
    {
        SCOPED_TRACE (rate);
        OscillatorShape_PureSine sine;
        sine.setSampleRate (rate);
        EXPECT_EQ (sine.getTable(), nullptr);
        EXPECT_EQ (sine.getSampleRate(), 0);
        EXPECT_EQ (sine.getTableLength(), 0);

        sine.fillTable(); // nothing to fill

        // A later positive rate builds a table afresh.
        sine.setSampleRate (48000);
        EXPECT_EQ (sine.getTableLength(), 959);
        ASSERT_NE (sine.getTable(), nullptr);
        // Point 240 is the one nearest to a quarter of 959, where the sine peaks.
        EXPECT_NEAR (sine.getTable()[240], 1.0, 1e-4);
    }
}
