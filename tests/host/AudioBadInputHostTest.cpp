// What a host may get wrong, or push to the edge, while the delay plays: the defined result
// (as the independent model computes it), no crash and no write outside a buffer (the
// sanitizer builds run these too).

#include "DelayUnderTest.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace testhost;

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float sentinel = 12345.0f;

/** Noise with a loud stretch, the same on every run. */
std::vector<float> noise (std::size_t frames, uint32_t seed)
{
    std::vector<float> samples (frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float level = (i / 1000) % 3 == 1 ? 1.6f : 0.4f;
        samples[i] = level * (float) ((double) (seed >> 8) / 16777216.0 * 2.0 - 1.0);
    }
    return samples;
}

/** Plays noise through the plug-in and the model in blocks of 512, 1 and 301 frames, replacing
    and accumulating in turn; checks every sample. */
testing::AssertionResult play (DelayUnderTest& delay, std::size_t frames)
{
    const std::vector<float> left = noise (frames, 1), right = noise (frames, 2);
    const int32_t sizes[] = {512, 1, 301};
    std::size_t done = 0;

    for (int block = 0; done < frames; ++block)
    {
        const auto count = (int32_t) std::min<std::size_t> ((std::size_t) sizes[block % 3], frames - done);
        const bool accumulate = block % 2 == 1;
        Channels in = {{left.begin() + (long) done, left.begin() + (long) (done + (std::size_t) count)},
                       {right.begin() + (long) done, right.begin() + (long) (done + (std::size_t) count)}};
        Channels out = makeChannels (2, (std::size_t) count, 0.5f), expected = out;

        delay.processBlock (in[0].data(), in[1].data(), out[0].data(), out[1].data(), count, accumulate, in[0].data(),
                            in[1].data(), expected[0].data(), expected[1].data());

        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t n = 0; n < (std::size_t) count; ++n)
                if (! sameSample (out[c][n], expected[c][n]))
                    return testing::AssertionFailure() << "channel " << c << ", sample " << done + n << ": "
                                                       << out[c][n] << ", expected " << expected[c][n];
        done += (std::size_t) count;
    }
    return testing::AssertionSuccess();
}

//==============================================================================
TEST (AudioBadInput, BlocksAHostGotWrongWriteNothing)
{
    struct BadBlock
    {
        const char* name;
        bool nullInputs, nullOutputs;
        int nullInputChannel, nullOutputChannel; // -1: none
        int32_t frames;
    };

    const BadBlock cases[] = {
        {"null input array", true, false, -1, -1, 64}, {"null output array", false, true, -1, -1, 64},
        {"null left input", false, false, 0, -1, 64},  {"null right input", false, false, 1, -1, 64},
        {"null left output", false, false, -1, 0, 64}, {"null right output", false, false, -1, 1, 64},
        {"-1 frames", false, false, -1, -1, -1},       {"INT_MIN frames", false, false, -1, -1, INT_MIN},
        {"0 frames", false, false, -1, -1, 0},
    };

    DelayUnderTest delay;
    delay.setParameter (reference::syncIndex, 1.0f); // every set-up asks the host for the time
    delay.resume (44100.0f);
    ASSERT_TRUE (play (delay, 3000));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Channels in = makeChannels (2, 64, 0.75f), out = makeChannels (2, 64, sentinel);
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        if (c.nullInputChannel >= 0)
            inputs[c.nullInputChannel] = nullptr;
        if (c.nullOutputChannel >= 0)
            outputs[c.nullOutputChannel] = nullptr;

        for (const bool accumulate : {false, true})
        {
            delay.effect.clearRecords();
            float** inArg = c.nullInputs ? nullptr : inputs;
            float** outArg = c.nullOutputs ? nullptr : outputs;
            if (accumulate)
                delay.effect.process (inArg, outArg, c.frames);
            else
                delay.effect.processReplacing (inArg, outArg, c.frames);

            // Only a block of 0 frames runs (its set-up, with its eight time requests).
            EXPECT_EQ (delay.effect.getTimeRequests(), c.frames == 0 ? 8u : 0u);
            for (const auto& channel : out)
                for (const float sample : channel)
                    ASSERT_EQ (sample, sentinel);
        }

        // Nothing else changed: the delay plays on as if those calls never came.
        EXPECT_TRUE (play (delay, 4000));
    }
}

TEST (AudioBadInput, ParameterValuesOutOfRangeInfiniteOrNaNGiveTheDefinedResult)
{
    struct Edit
    {
        const char* name;
        int index;
        bool sync;
    };

    const Edit parameters[] = {
        {"delay", reference::delayIndex + 1, false},       {"tempo", reference::tempoIndex + 2, true},
        {"tone", reference::toneIndex + 3, false},         {"pan", reference::panIndex, false},
        {"feedback", reference::feedbackIndex + 1, false}, {"wet mix", reference::wetMixIndex + 2, false},
        {"dry mix", reference::dryMixIndex, false},        {"sync", reference::syncIndex, false},
    };
    const float values[] = {-1.0f, 2.0f, 1.0e30f, -1.0e30f, infinity, -infinity, nan};

    // One instance per parameter takes every value in turn: whatever a bad value left behind
    // in the lines (a filter history of NaN, say), what follows is still the defined result.
    for (const auto& parameter : parameters)
    {
        DelayUnderTest delay;
        delay.setParameter (reference::syncIndex, parameter.sync ? 1.0f : 0.0f);
        delay.resume (44100.0f);
        ASSERT_TRUE (play (delay, 2000));

        for (const float value : values)
        {
            SCOPED_TRACE (std::string (parameter.name) + " at normalised " + std::to_string (value));
            delay.setParameter (parameter.index, value);
            EXPECT_TRUE (play (delay, 6000));
            delay.setParameter (parameter.index, 0.5f);
            EXPECT_TRUE (play (delay, 1500));
        }
    }
}

TEST (AudioBadInput, EverySampleRateGivesTheDefinedResult)
{
    // As the host's float: fractions, low and high rates, none, negative, not a number, huge.
    const float rates[] = {44100.5f, 8000.0f,   192000.0f, 0.0f,    0.5f,     1.5f,
                           100.0f,   -44100.0f, nan,       FLT_MAX, infinity, 1000000.0f};

    // Each program goes through every rate in turn, resumed twice at each.
    for (const int program : {0, 1})
    {
        DelayUnderTest delay;
        delay.effect.dispatch (vst2::effSetProgram, 0, program);
        delay.parameters = reference::factoryProgram (program);

        for (const float rate : rates)
        {
            SCOPED_TRACE ("program " + std::to_string (program) + " at " + std::to_string (rate) + " Hz");
            delay.resume (rate);
            EXPECT_TRUE (play (delay, 2500));
            delay.effect.suspend();
            delay.resume (rate);
            EXPECT_TRUE (play (delay, 1000));
            delay.effect.suspend();
        }
    }
}

} // namespace
