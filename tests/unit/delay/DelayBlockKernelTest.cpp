// The block kernel against the plain per-sample path built from DelayLine::processSample and
// SoftClipper::processSample: the same outputs and the same line states, bit for bit, also in
// states a host cannot reach through the plug-in (the lines of a tap apart in length, write
// position, delay and settings; buffers full of arbitrary samples; lines without a buffer).

#include "delay/DelayBlockKernel.h"

#include "delay/ChannelLanesKernel.h"
#include "parameters/ParameterValue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int numTaps = DelayBlockKernel::numTaps;
constexpr int numChannels = DelayBlockKernel::numChannels;
using Path = DelayBlockKernel::Path;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

bool sameBits (float a, float b)
{
    return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b) || (std::isnan (a) && std::isnan (b));
}

bool sameBits (double a, double b)
{
    return std::bit_cast<uint64_t> (a) == std::bit_cast<uint64_t> (b) || (std::isnan (a) && std::isnan (b));
}

struct Generator
{
    uint32_t state;

    float next (float amplitude)
    {
        state = state * 1664525u + 1013904223u;
        return amplitude * (float) ((double) (state >> 8) / 16777216.0 * 2.0 - 1.0);
    }
};

/** One line's state, set through DelayLine's own interface. */
struct LineSetup
{
    int length = 1000;
    int writeIndex = 0;
    float delay = 10.5f;
    float wet = 0.4f;
    float feedback = 0.6f;
    float tone = 0.05f;
};

/** Eight lines, a clipper and the mix values, as the block processing holds them. */
struct Bank
{
    DelayLine lines[numChannels][numTaps];
    SoftClipper clipper;
    float pan[numTaps] = {-0.78f, 0.75f, -0.23f, 0.3f};
    float dryMix = 0.1f;

    void setUp (const std::function<LineSetup (int channel, int tap)>& setup, uint32_t seed)
    {
        Generator random{seed};
        for (int c = 0; c < numChannels; ++c)
        {
            for (int t = 0; t < numTaps; ++t)
            {
                const LineSetup s = setup (c, t);
                auto& line = lines[c][t];
                line.setBufferLength (s.length);
                if (float* samples = line.getBuffer())
                    for (int i = 0; i < s.length; ++i)
                        samples[i] = random.next (0.5f);
                line.advanceWriteIndex (s.writeIndex);
                line.toneFilter.setNormalisedFrequency (s.tone);
                line.setGains (s.wet, 0.0f);
                line.setDelaySamples (s.delay);
                line.feedback = s.feedback;
            }
        }
        clipper.setThreshold (0.4f);
    }
};

testing::AssertionResult sameState (const Bank& a, const Bank& b)
{
    for (int c = 0; c < numChannels; ++c)
    {
        for (int t = 0; t < numTaps; ++t)
        {
            const auto& x = a.lines[c][t];
            const auto& y = b.lines[c][t];
            const std::string line = "line [" + std::to_string (c) + "][" + std::to_string (t) + "]";

            if (x.getWriteIndex() != y.getWriteIndex())
                return testing::AssertionFailure()
                       << line << ": write index " << x.getWriteIndex() << " against " << y.getWriteIndex();
            for (int i = 0; i < x.getBufferLength(); ++i)
                if (! sameBits (x.getBuffer()[i], y.getBuffer()[i]))
                    return testing::AssertionFailure() << line << ": sample " << i;

            const auto& f = x.toneFilter;
            const auto& g = y.toneFilter;
            const double fields[6][2] = {{f.x0, g.x0}, {f.x1, g.x1}, {f.x2, g.x2},
                                         {f.y0, g.y0}, {f.y1, g.y1}, {f.y2, g.y2}};
            for (int i = 0; i < 6; ++i)
                if (! sameBits (fields[i][0], fields[i][1]))
                    return testing::AssertionFailure() << line << ": filter history " << i;
        }
    }
    return testing::AssertionSuccess();
}

/** How a host lays out a block's arrays, besides the in-place blocks every case has. */
enum class Layout
{
    apart,                   // the outputs in arrays of their own
    outputsOneFrameOn,       // each output one sample on from its input, in one array
    rightOutputOneToThreeOn, // one array for both outputs, the right one 1 to 3 samples on
    oneOutputForBoth         // the same array for the left and the right output
};

/** A block's arrays: everything that is written lives in storage. */
struct BlockArrays
{
    std::vector<float> inputs[numChannels];
    std::vector<float> storage[numChannels];
    const float* in[numChannels] = {};
    float* out[numChannels] = {};

    BlockArrays (Layout layout, bool inPlace, const std::vector<float>& inL, const std::vector<float>& inR, int block)
        : inputs{inL, inR}
    {
        const std::size_t frames = inL.size();
        const float fill[numChannels] = {0.25f, -0.25f};

        if ((inPlace && layout == Layout::apart) || layout == Layout::outputsOneFrameOn)
        {
            const std::size_t shift = layout == Layout::outputsOneFrameOn ? 1 : 0;
            for (int c = 0; c < numChannels; ++c)
            {
                storage[c] = inputs[c];
                storage[c].resize (frames + shift, fill[c]);
                in[c] = storage[c].data();
                out[c] = storage[c].data() + shift;
            }
            return;
        }

        for (int c = 0; c < numChannels; ++c)
            in[c] = inputs[c].data();

        if (layout == Layout::rightOutputOneToThreeOn || layout == Layout::oneOutputForBoth)
        {
            const std::size_t offset = layout == Layout::oneOutputForBoth ? 0 : 1 + (std::size_t) block % 3;
            storage[0].assign (frames + offset, fill[0]);
            out[0] = storage[0].data();
            out[1] = storage[0].data() + offset;
            return;
        }

        for (int c = 0; c < numChannels; ++c)
        {
            storage[c].assign (frames, fill[c]);
            out[c] = storage[c].data();
        }
    }
};

struct KernelCase
{
    const char* name;
    std::function<LineSetup (int channel, int tap)> setup;
    Path fastest = Path::channelLanes;
    float inputLevel = 0.5f;
    bool nonFiniteInputs = false;
    Layout layout = Layout::apart;
    bool mixMovesBetweenBlocks = false;
    std::function<void (Bank&)> adjust = [] (Bank&) {};
};

void PrintTo (const KernelCase& c, std::ostream* out)
{
    *out << c.name;
}

class DelayBlockKernelMatchesThePlainPath : public testing::TestWithParam<KernelCase>
{
};

const char* nameOf (Path path)
{
    switch (path)
    {
        case Path::eachSample:
            return "each sample";
        case Path::tapLanes:
            return "tap lanes";
        case Path::channelLanes:
            return "channel lanes";
    }
    return "";
}

/** The fastest path this processor has for a case whose lines allow the given one. */
Path onThisProcessor (Path path)
{
    return path == Path::channelLanes && ! ChannelLanesKernel::isAvailable() ? Path::tapLanes : path;
}

/** Runs blocks of many sizes, in place and apart, replacing and adding, through the given
    path and through the plain one, and compares what each writes and leaves in the lines. */
void expectSameAsThePlainPath (const KernelCase& c, Path path)
{
    Bank kernel, plain;
    kernel.setUp (c.setup, 7);
    plain.setUp (c.setup, 7);
    c.adjust (kernel);
    c.adjust (plain);

    // The path a block of 64 frames takes in the lines' first state, on arrays laid out as the
    // case's are.
    const std::vector<float> silence (64);
    const BlockArrays probe (c.layout, false, silence, silence, 0);
    EXPECT_EQ (DelayBlockKernel::fastestPath (kernel.lines, probe.in[0], probe.in[1], probe.out[0], probe.out[1], 64),
               onThisProcessor (c.fastest));

    const int blockSizes[] = {1, 2, 3, 17, 64, 333, 1000, 5};
    Generator random{11};
    for (int block = 0; block < 24; ++block)
    {
        const int frames = blockSizes[block % 8];
        if (c.mixMovesBetweenBlocks)
        {
            for (int t = 0; t < numTaps; ++t)
                kernel.pan[t] = plain.pan[t] = random.next (1.2f);
            kernel.dryMix = plain.dryMix = 0.5f + random.next (0.5f);
        }
        const bool accumulate = block % 3 == 1;
        const bool inPlace = block % 4 == 2;

        std::vector<float> inL (frames), inR (frames);
        for (int n = 0; n < frames; ++n)
        {
            inL[(std::size_t) n] = random.next (c.inputLevel);
            inR[(std::size_t) n] = random.next (c.inputLevel);
        }
        if (c.nonFiniteInputs && frames > 2)
        {
            inL[1] = infinity;
            inR[(std::size_t) frames - 1] = nan;
            inL[(std::size_t) frames - 1] = -infinity;
        }

        BlockArrays kernelArrays (c.layout, inPlace, inL, inR, block), plainArrays (c.layout, inPlace, inL, inR, block);
        const bool kernelFinite = DelayBlockKernel::processOn (
            path, kernel.lines, kernel.clipper, kernel.pan, kernel.dryMix, kernelArrays.in[0], kernelArrays.in[1],
            kernelArrays.out[0], kernelArrays.out[1], frames, accumulate);
        const bool plainFinite = DelayBlockKernel::processEachSample (
            plain.lines, plain.clipper, plain.pan, plain.dryMix, plainArrays.in[0], plainArrays.in[1],
            plainArrays.out[0], plainArrays.out[1], frames, accumulate);

        // Every path tells whether the lines are still finite where DelayLine looks.
        bool linesFinite = true;
        for (const auto& channel : plain.lines)
            for (const auto& line : channel)
                linesFinite = linesFinite && ! line.hasNonFiniteState();
        ASSERT_EQ (plainFinite, linesFinite) << "block " << block;
        ASSERT_EQ (kernelFinite, linesFinite) << "block " << block;

        for (int c = 0; c < numChannels; ++c)
            for (std::size_t n = 0; n < kernelArrays.storage[c].size(); ++n)
                ASSERT_TRUE (sameBits (kernelArrays.storage[c][n], plainArrays.storage[c][n]))
                    << "block " << block << ", array " << c << ", sample " << n;
        ASSERT_TRUE (sameState (kernel, plain)) << "after block " << block;
    }
}

TEST_P (DelayBlockKernelMatchesThePlainPath, OutputsAndLineStatesBitForBit)
{
    const KernelCase& c = GetParam();
    // A path that the lines do not allow gives way to the fastest that they do.
    for (const Path path : {Path::tapLanes, Path::channelLanes})
    {
        SCOPED_TRACE (nameOf (path));
        expectSameAsThePlainPath (c, path);
    }
}

LineSetup spread (int channel, int tap)
{
    const float delays[numTaps] = {10.5f, 33.0f, 120.25f, 500.0f};
    return {.delay = delays[tap], .tone = 0.02f + 0.03f * (float) tap + 0.001f * (float) channel};
}

std::vector<KernelCase> kernelCases()
{
    return {
        {.name = "FractionalAndWholeDelays", .setup = spread},
        {.name = "LeftAndRightLinesApart",
         .setup =
             [] (int c, int t)
         {
             LineSetup s = spread (c, t);
             if (c == 1)
                 s = {.length = 777 + 11 * t,
                      .writeIndex = 700 + t,
                      .delay = s.delay + 0.75f,
                      .wet = 0.9f,
                      .feedback = -0.3f,
                      .tone = 0.4f};
             return s;
         }},
        // Read and write slots wrap inside most blocks.
        {.name = "ShortBuffersNearlyFull",
         .setup = [] (int c, int t)
         { return LineSetup{.length = 50 + t, .writeIndex = 45 + c, .delay = 49.5f - (float) t}; }},
        {.name = "DelaysOfNoneAndOfTheWholeBuffer",
         .setup =
             [] (int c, int t)
         {
             return LineSetup{.length = 64,
                              .writeIndex = 3 * t,
                              .delay = t % 2 == 0 ? 0.0f : 64.0f,
                              .feedback = c == 0 ? 0.9f : 0.2f};
         }},
        // A line that writes one to three slots ahead of where it reads.
        {.name = "DelaysJustOverOneSample",
         .setup = [] (int, int t) { return LineSetup{.delay = 1.0f + 0.25f * (float) (t + 1)}; },
         .fastest = Path::tapLanes},
        {.name = "DelaysOfTwoToFourSamples",
         .setup =
             [] (int, int t) {
                 return LineSetup{.delay = std::array{2.5f, 3.0f, 3.75f, 4.0f}[(std::size_t) t]};
             },
         .fastest = Path::tapLanes},
        {.name = "DelaysJustOverFourSamples",
         .setup =
             [] (int, int t) {
                 return LineSetup{.delay = std::array{4.25f, 4.5f, 5.0f, 6.0f}[(std::size_t) t]};
             }},
        {.name = "OutputsOneFrameOnFromTheInputs",
         .setup = spread,
         .fastest = Path::tapLanes,
         .layout = Layout::outputsOneFrameOn},
        {.name = "RightOutputOneToThreeSamplesOnFromTheLeft",
         .setup = spread,
         .fastest = Path::tapLanes,
         .layout = Layout::rightOutputOneToThreeOn},
        {.name = "OneOutputArrayForBothChannels", .setup = spread, .layout = Layout::oneOutputForBoth},
        {.name = "TheLoudestSumsTakeTheClippersCurve",
         .setup =
             [] (int c, int t) {
                 return LineSetup{
                     .delay = 3.0f + (float) t, .wet = 1.0f, .feedback = 0.95f, .tone = 0.3f + 0.01f * (float) c};
             },
         .fastest = Path::tapLanes,
         .inputLevel = 2.0f},
        {.name = "LoudSumsOnLongerDelays",
         .setup =
             [] (int c, int t) {
                 return LineSetup{
                     .delay = 5.0f + (float) t, .wet = 1.0f, .feedback = 0.95f, .tone = 0.3f + 0.01f * (float) c};
             },
         .inputLevel = 2.0f},
        {.name = "InputsThatAreNotFinite", .setup = spread, .nonFiniteInputs = true},
        {.name = "PansAndDryLevelMoveBetweenBlocks", .setup = spread, .mixMovesBetweenBlocks = true},
        // Settings the plug-in's parameters can reach when out of their range.
        {.name = "NegativeGainsAndTones",
         .setup = [] (int, int t)
         { return LineSetup{.delay = 7.5f + (float) t, .wet = -1.5f, .feedback = -1.2f, .tone = -0.01f}; }},
        // The plain path, for the whole block, where the lanes' shortcuts do not hold.
        {.name = "ADelayOfOneSample",
         .setup = [] (int c, int t) { return LineSetup{.delay = c == 1 && t == 2 ? 1.0f : 10.0f}; },
         .fastest = Path::eachSample},
        {.name = "ADelayBelowOneSample",
         .setup = [] (int c, int t) { return LineSetup{.delay = c == 0 && t == 3 ? 0.3f : 10.0f}; },
         .fastest = Path::eachSample},
        {.name = "ABufferOfOneSample",
         .setup = [] (int c, int t) { return LineSetup{.length = c == 0 && t == 0 ? 1 : 100, .delay = 0.0f}; },
         .fastest = Path::eachSample},
        {.name = "ALineWithoutABuffer",
         .setup = [] (int c, int t) { return LineSetup{.length = c == 1 && t == 1 ? 0 : 100, .delay = 5.0f}; },
         .fastest = Path::eachSample},
        {.name = "ADryGainOtherThanZero",
         .setup = spread,
         .fastest = Path::eachSample,
         .adjust = [] (Bank& bank) { bank.lines[0][2].setGains (0.4f, 0.25f); }},
        {.name = "InputHistoriesApart",
         .setup = spread,
         .fastest = Path::eachSample,
         .adjust = [] (Bank& bank) { bank.lines[1][3].toneFilter.processSample (0.5f); }},
    };
}

INSTANTIATE_TEST_SUITE_P (States, DelayBlockKernelMatchesThePlainPath, testing::ValuesIn (kernelCases()),
                          [] (const testing::TestParamInfo<KernelCase>& info)
                          { return std::string (info.param.name); });

//==============================================================================
// A host thread may write the pans and the dry level while a block runs: every frame must then
// be what the plain path gives for one of the values that frame could have read.
TEST (DelayBlockKernelConcurrent, EveryFrameUsesValuesWrittenBeforeOrDuringTheBlock)
{
    constexpr int frames = 4096;
    const float dryValues[2] = {0.1f, 0.7f};
    const float panValues[2] = {-0.23f, 0.9f};
    const auto combination = [&] (Bank& bank, int which)
    {
        bank.dryMix = dryValues[which & 1];
        bank.pan[2] = panValues[which >> 1];
    };

    std::vector<float> inL (frames), inR (frames);
    Generator random{5};
    for (int n = 0; n < frames; ++n)
        inL[(std::size_t) n] = random.next (0.5f), inR[(std::size_t) n] = random.next (0.5f);

    // The mix does not feed back into the lines, so each combination's output is one fixed block.
    std::vector<float> expected[4][numChannels];
    for (int which = 0; which < 4; ++which)
    {
        Bank bank;
        bank.setUp (spread, 7);
        combination (bank, which);
        for (auto& channel : expected[which])
            channel.resize (frames);
        DelayBlockKernel::processEachSample (bank.lines, bank.clipper, bank.pan, bank.dryMix, inL.data(), inR.data(),
                                             expected[which][0].data(), expected[which][1].data(), frames, false);
    }

    for (int run = 0; run < 20; ++run)
    {
        Bank bank;
        bank.setUp (spread, 7);
        combination (bank, 0);

        std::atomic<bool> writing{false}, done{false};
        std::thread writer (
            [&]
            {
                for (uint32_t state = 1; ! done.load (std::memory_order_relaxed);)
                {
                    state = state * 1664525u + 1013904223u;
                    ParameterValue::store (bank.dryMix, dryValues[(state >> 20) & 1]);
                    ParameterValue::store (bank.pan[2], panValues[(state >> 21) & 1]);
                    writing.store (true, std::memory_order_relaxed);
                }
            });
        while (! writing.load (std::memory_order_relaxed))
            std::this_thread::yield();

        std::vector<float> outL (frames), outR (frames);
        DelayBlockKernel::process (bank.lines, bank.clipper, bank.pan, bank.dryMix, inL.data(), inR.data(), outL.data(),
                                   outR.data(), frames, false);
        done = true;
        writer.join();

        for (std::size_t n = 0; n < (std::size_t) frames; ++n)
        {
            bool matched = false;
            for (int which = 0; which < 4 && ! matched; ++which)
                matched = sameBits (outL[n], expected[which][0][n]) && sameBits (outR[n], expected[which][1][n]);
            ASSERT_TRUE (matched) << "run " << run << ", frame " << n;
        }
    }
}

} // namespace
