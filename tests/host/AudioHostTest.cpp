// The four-tap delay as a host hears it: the built OrvanelDelay.so, driven through the binary
// interface, against figures worked out here and against an independent model of its
// arithmetic (ReferenceDelay), sample for sample and bit for bit.

#include "DelayUnderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace testhost;

namespace
{
constexpr int syncParameter = reference::syncIndex;
constexpr int dryMixParameter = reference::dryMixIndex;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

testing::AssertionResult sameSamples (const std::vector<float>& actual, const std::vector<float>& expected)
{
    if (actual.size() != expected.size())
        return testing::AssertionFailure() << actual.size() << " samples, expected " << expected.size();

    for (std::size_t i = 0; i < actual.size(); ++i)
        if (! sameSample (actual[i], expected[i]))
            return testing::AssertionFailure() << "sample " << i << " is " << actual[i] << " (0x" << std::hex
                                               << std::bit_cast<uint32_t> (actual[i]) << "), expected " << expected[i]
                                               << " (0x" << std::bit_cast<uint32_t> (expected[i]) << std::dec << ")";
    return testing::AssertionSuccess();
}

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (std::size_t frames = 0, float value = 0.0f) : left (frames, value), right (frames, value) {}

    std::size_t size() const { return left.size(); }
};

/** Noise with loud bursts (into the clipper's curve and beyond 1), silences and single spikes:
    every branch of the arithmetic. The same on every run. */
Stereo testSignal (std::size_t frames)
{
    Stereo signal (frames);
    uint32_t state = 0x2545f491u;
    const auto next = [&state]
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) ((double) state / 4294967296.0 * 2.0 - 1.0);
    };

    for (std::size_t i = 0; i < frames; ++i)
    {
        const std::size_t phase = (i / 3000) % 5;
        const float level = phase == 0 ? 0.3f : phase == 1 ? 1.5f : phase == 2 ? 0.0f : phase == 3 ? 0.05f : 0.7f;
        signal.left[i] = level * next();
        signal.right[i] = level * next();
    }

    signal.left[5] = 1.0f; // spikes
    signal.right[frames / 2] = -2.0f;
    return signal;
}

/** How a run is cut into blocks and which arrays the host passes. */
struct Drive
{
    std::vector<int32_t> blockSizes = {512}; // repeated in turn
    bool inPlace = false;
    bool accumulate = false;
};

/** Runs a signal through both in blocks; returns {plug-in, model} outputs. Before each block,
    beforeBlock (block number) may change parameters on both. */
template <typename BeforeBlock>
std::pair<Stereo, Stereo> runBoth (DelayUnderTest& delay, const Stereo& input, const Drive& drive,
                                   BeforeBlock beforeBlock)
{
    // Accumulating outputs start from a pattern of their own; in place, from the input.
    Stereo plugIn (input.size(), 0.125f), model (input.size(), 0.125f);
    Stereo plugInInput = input, modelInput = input;
    if (drive.inPlace)
        plugIn = input, model = input;

    std::size_t done = 0;
    for (std::size_t block = 0; done < input.size(); ++block)
    {
        beforeBlock (block);
        const auto frames = (int32_t) std::min<std::size_t> (
            (std::size_t) drive.blockSizes[block % drive.blockSizes.size()], input.size() - done);
        float* inL = drive.inPlace ? plugIn.left.data() + done : plugInInput.left.data() + done;
        float* inR = drive.inPlace ? plugIn.right.data() + done : plugInInput.right.data() + done;
        float* modelInL = drive.inPlace ? model.left.data() + done : modelInput.left.data() + done;
        float* modelInR = drive.inPlace ? model.right.data() + done : modelInput.right.data() + done;
        delay.processBlock (inL, inR, plugIn.left.data() + done, plugIn.right.data() + done, frames, drive.accumulate,
                            modelInL, modelInR, model.left.data() + done, model.right.data() + done);
        done += (std::size_t) frames;
    }

    return {plugIn, model};
}

std::pair<Stereo, Stereo> runBoth (DelayUnderTest& delay, const Stereo& input, const Drive& drive = {})
{
    return runBoth (delay, input, drive, [] (std::size_t) {});
}

void expectSameOutput (const std::pair<Stereo, Stereo>& outputs)
{
    EXPECT_TRUE (sameSamples (outputs.first.left, outputs.second.left)) << "left";
    EXPECT_TRUE (sameSamples (outputs.first.right, outputs.second.right)) << "right";
}

//==============================================================================
// The first echo of each tap of "Long" at 44100 Hz, worked out by hand from the arithmetic:
// a left impulse of 1 enters tap t's left line through its tone filter, whose first two
// outputs are h0 = b0 / a0 and h1 = (b1 - a1 h0) / a0; the line plays them back d samples
// later, interpolated, at the tap's wet level, panned, and mixed at 1 - dry. The other taps
// are muted so each echo stands alone.
TEST (AudioHost, AnImpulseThroughLongEchoesAtEachTapsDelayAndLevel)
{
    const float delaysMs[4] = {110.0f, 310.0f, 850.0f, 1100.0f};
    const float tones[4] = {0.25f, 0.25f, 0.15f, 0.15f};
    const float feedbacks[4] = {0.65f, 0.65f, 0.45f, 0.35f};
    const float wet = 0.4f, dry = 0.1f;

    for (int tap = 0; tap < 4; ++tap)
    {
        SCOPED_TRACE ("tap " + std::to_string (tap));
        HostedEffect effect (orvanelLibrary());
        for (int other = 0; other < 4; ++other)
            if (other != tap)
                effect.setParameter (reference::wetMixIndex + other, 0.0f);
        effect.resume (44100.0, 4096);

        const float pan = reference::factoryProgram (0)[(std::size_t) (reference::panIndex + tap)];
        const float delay = (float) ((double) delaysMs[tap] * 44100.0 * (double) 0.001f);
        const int onset = (int) std::floor (delay);
        const double fraction = (double) delay - onset;

        // The tone filter's first three outputs for the impulse, in its order of terms.
        const double w0 = (double) (float) ((tones[tap] * 10000.0 + 50.0) / 44100.0) * 6.2831854820251465;
        const double b0 = (1.0 - std::cos (w0)) * 0.5, b1 = 1.0 - std::cos (w0), a0 = 1.0 + std::sin (w0),
                     a1 = -2.0 * std::cos (w0), a2 = 1.0 - std::sin (w0);
        const double h0 = b0 / a0, h1 = (b1 - a1 * h0) / a0, h2 = (b0 - a1 * h1 - a2 * h0) / a0;
        const double stored[3] = {(float) h0, (float) h1, (float) h2}; // the buffer holds floats

        // At the whole part of the delay the read position is, with a fraction, just below the
        // end of the buffer, interpolating from its last (silent) slot towards the first; without
        // one, exactly the first slot.
        const auto delayedAt = [&] (int n)
        {
            const double frac = fraction > 0.0 ? 1.0 - fraction : 0.0;
            const double lower = fraction > 0.0 ? (n == 0 ? 0.0 : stored[n - 1]) : stored[n];
            const double upper = fraction > 0.0 ? stored[n] : stored[n + 1];
            return lower + frac * (upper - lower);
        };

        const auto expectedOutputs = [&] (double delayed)
        {
            const double y = (float) ((double) wet * delayed);
            const float sumL = (float) (0.0 + 0.5 * (1.0 - pan) * y);
            const float sumR = (float) (0.0 + 0.5 * (1.0 + pan) * y);
            const double wetShare = (float) (1.0 - (double) dry);
            return std::pair{(float) (wetShare * sumL), (float) (wetShare * sumR)};
        };

        const auto first = expectedOutputs (delayedAt (0));
        const auto second = expectedOutputs (delayedAt (1));

        Channels inputs = makeChannels (2, (std::size_t) (2 * onset + 4096));
        inputs[0][0] = 1.0f;
        Channels outputs = makeChannels (2, inputs[0].size(), nan);
        effect.processReplacing (inputs, outputs);

        EXPECT_EQ (outputs[0][0], dry) << "the impulse itself, at the dry level";
        EXPECT_EQ (outputs[1][0], 0.0f);
        for (int n = 1; n < onset; ++n)
        {
            ASSERT_EQ (outputs[0][(std::size_t) n], 0.0f) << n;
            ASSERT_EQ (outputs[1][(std::size_t) n], 0.0f) << n;
        }

        EXPECT_EQ (outputs[0][(std::size_t) onset], first.first);
        EXPECT_EQ (outputs[1][(std::size_t) onset], first.second);
        EXPECT_EQ (outputs[0][(std::size_t) onset + 1], second.first);
        EXPECT_EQ (outputs[1][(std::size_t) onset + 1], second.second);
        EXPECT_GT (std::abs (outputs[0][(std::size_t) onset]), 0.0f);

        // The feedback loop recirculates the stored sample at the whole part, so the echo
        // repeats after the delay rounded up, scaled by the feedback; pan splits every echo.
        const auto peak = [&] (int channel, int from)
        {
            float largest = 0.0f;
            for (int n = from; n < from + 400; ++n)
                largest = std::max (largest, std::abs (outputs[(std::size_t) channel][(std::size_t) n]));
            return largest;
        };
        const float firstPeak = peak (0, onset);
        const float repeatPeak = peak (0, onset + onset + 1);
        EXPECT_NEAR (repeatPeak / firstPeak, feedbacks[tap], 1.0e-3);
        EXPECT_NEAR (peak (1, onset) / firstPeak, (1.0 + pan) / (1.0 - pan), 1.0e-3);
    }
}

//==============================================================================
struct AudioCase
{
    const char* name;
    double rate = 44100.0;
    int program = 0;
    std::vector<std::pair<int, float>> edits; // normalised values, applied before the first block
    Drive drive;
    std::size_t frames = 60000;
    std::optional<vst2::VstTimeInfo> timeInfo = makeTimeInfo (120.0);
    bool automate = false; // change pan, dry, tone, delay and feedback every few blocks
};

void PrintTo (const AudioCase& c, std::ostream* out)
{
    *out << c.name;
}

class AudioMatchesModel : public testing::TestWithParam<AudioCase>
{
};

TEST_P (AudioMatchesModel, WholeBlocksBitForBit)
{
    const AudioCase& c = GetParam();
    HostSettings settings;
    settings.timeInfo = c.timeInfo;
    DelayUnderTest delay (settings);
    delay.selectProgram (c.program);
    for (const auto& [index, value] : c.edits)
        delay.setParameter (index, value);
    delay.resume (c.rate);

    const auto automation = [&] (std::size_t block)
    {
        if (! c.automate || block % 3 != 0)
            return;
        const float phase = (float) (block % 17) / 16.0f;
        delay.setParameter (reference::panIndex + (int) (block % 4), phase);
        delay.setParameter (dryMixParameter, 1.0f - phase);
        delay.setParameter (reference::toneIndex + (int) (block % 4), phase);
        delay.setParameter (reference::delayIndex + (int) ((block + 1) % 4), phase * 0.2f);
        delay.setParameter (reference::tempoIndex + (int) ((block + 2) % 4), phase * 0.3f);
        delay.setParameter (reference::feedbackIndex + (int) ((block + 3) % 4), phase);
    };

    expectSameOutput (runBoth (delay, testSignal (c.frames), c.drive, automation));
}

std::vector<AudioCase> audioCases()
{
    using P = std::pair<int, float>;
    const auto noTime = std::optional<vst2::VstTimeInfo>{};
    return {
        {.name = "LongReplacing"},
        {.name = "LongAccumulatingInBlocksOf1_7_64_333_4096",
         .drive = {.blockSizes = {1, 7, 64, 333, 4096}, .accumulate = true}},
        {.name = "LongInPlaceInBlocksOf1", .drive = {.blockSizes = {1}, .inPlace = true}, .frames = 12000},
        {.name = "MediumSyncAt120InPlace", .program = 1, .drive = {.blockSizes = {333}, .inPlace = true}},
        {.name = "MediumSyncAt97_3AccumulatingInPlace",
         .program = 1,
         .drive = {.blockSizes = {16, 1, 511}, .inPlace = true, .accumulate = true},
         .timeInfo = makeTimeInfo (97.3)},
        {.name = "MediumSyncWithoutTimeInfo", .program = 1, .timeInfo = noTime},
        {.name = "ShortAt48000", .rate = 48000.0, .program = 2, .drive = {.blockSizes = {4096, 1, 100}}},
        {.name = "ShortAt192000", .rate = 192000.0, .program = 2, .drive = {.blockSizes = {64}}},
        {.name = "ExtremeSettings",
         .edits = {P{12, 0.0f}, P{13, 1.0f}, P{8, 0.0f}, P{9, 1.0f}, P{16, 0.99f}, P{17, 1.0f}, P{20, 1.0f},
                   P{dryMixParameter, 0.0f}},
         .drive = {.blockSizes = {64}}},
        {.name = "AutomatedEveryFewBlocks", .drive = {.blockSizes = {64, 5, 200}}, .automate = true},
        {.name = "AutomatedWithSync", .program = 1, .drive = {.blockSizes = {100}}, .automate = true},
        // Delays below one sample, of exactly one and two samples, of the whole buffer and of none.
        {.name = "DelaysAroundOneSampleAt1000Hz",
         .rate = 1000.0,
         .edits = {P{0, -0.0004f}, P{1, 0.0f}, P{2, 0.0005f}},
         .drive = {.blockSizes = {7}},
         .frames = 3000},
        {.name = "WholeBufferAndZeroDelays",
         .rate = 1000.0,
         .edits = {P{syncParameter, 1.0f}, P{4, 1.0f}, P{5, 0.0f}},
         .drive = {.blockSizes = {300}},
         .frames = 25000,
         .timeInfo = makeTimeInfo (2.0)},
        {.name = "SyncedDelaysBelowOneSample",
         .edits = {P{syncParameter, 1.0f}, P{4, 0.00001f}, P{5, 0.000002f}},
         .drive = {.blockSizes = {64}},
         .frames = 5000},
    };
}

INSTANTIATE_TEST_SUITE_P (Settings, AudioMatchesModel, testing::ValuesIn (audioCases()),
                          [] (const testing::TestParamInfo<AudioCase>& info) { return std::string (info.param.name); });

//==============================================================================
TEST (AudioHost, SyncAt120BpmDelaysAnEighthNoteBy11025Samples)
{
    struct TempoCase
    {
        const char* name;
        std::optional<vst2::VstTimeInfo> timeInfo;
        int expectedDelay;
    };

    auto invalidTempo = makeTimeInfo (60.0);
    invalidTempo.flags &= ~vst2::kVstTempoValid;

    // A tempo the host does not give (no record, invalid, 0, not a number, negative,
    // infinite) plays at 120 bpm.
    const TempoCase cases[] = {
        {"120 bpm", makeTimeInfo (120.0), 11025},
        {"60 bpm", makeTimeInfo (60.0), 22050},
        {"no time information", std::nullopt, 11025},
        {"tempo marked invalid", invalidTempo, 11025},
        {"tempo 0", makeTimeInfo (0.0), 11025},
        {"tempo NaN", makeTimeInfo (std::numeric_limits<double>::quiet_NaN()), 11025},
        {"tempo -120", makeTimeInfo (-120.0), 11025},
        {"tempo infinite", makeTimeInfo (std::numeric_limits<double>::infinity()), 11025},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostSettings settings;
        settings.timeInfo = c.timeInfo;
        HostedEffect effect (orvanelLibrary(), settings);
        effect.setParameter (syncParameter, 1.0f);
        effect.setParameter (reference::tempoIndex, 0.125f); // an eighth note on tap 0
        for (int tap = 1; tap < 4; ++tap)
            effect.setParameter (reference::wetMixIndex + tap, 0.0f);
        effect.setParameter (reference::feedbackIndex, 0.0f);
        effect.resume (44100.0, 512);

        Channels inputs = makeChannels (2, 23000);
        inputs[0][0] = 1.0f;
        Channels outputs = makeChannels (2, inputs[0].size());
        effect.processReplacing (inputs, outputs);

        // A whole-number delay plays the filtered impulse back exactly: silence up to the delay.
        const auto firstEcho =
            std::find_if (outputs[0].begin() + 1, outputs[0].end(), [] (float s) { return s != 0.0f; });
        EXPECT_EQ (firstEcho - outputs[0].begin(), c.expectedDelay);
    }
}

TEST (AudioHost, EightTimeRequestsPerBlockWithSyncOnNoneWithItOff)
{
    for (const bool sync : {false, true})
    {
        HostedEffect effect (orvanelLibrary());
        effect.setParameter (syncParameter, sync ? 1.0f : 0.0f);
        effect.resume (44100.0, 64);

        // A block of 0 frames runs the whole set-up too.
        Channels inputs = makeChannels (2, 64, 0.5f);
        Channels outputs = makeChannels (2, 64);
        float* in[2] = {inputs[0].data(), inputs[1].data()};
        float* out[2] = {outputs[0].data(), outputs[1].data()};

        for (const int32_t frames : {64, 0, 1, 17})
        {
            effect.clearRecords();
            effect.processReplacing (in, out, frames);
            EXPECT_EQ (effect.getTimeRequests(), sync ? 8u : 0u) << frames << " frames, sync " << sync;
            effect.clearRecords();
            effect.process (in, out, frames);
            EXPECT_EQ (effect.getTimeRequests(), sync ? 8u : 0u) << frames << " frames, sync " << sync;
        }
    }
}

TEST (AudioHost, AccumulatingAddsToTheOutputReplacingOverwritesIt)
{
    const Stereo input = testSignal (20000);
    HostedEffect adding (orvanelLibrary()), replacing (orvanelLibrary());
    adding.resume (44100.0, 500);
    replacing.resume (44100.0, 500);

    for (std::size_t start = 0; start < input.size(); start += 500)
    {
        Channels in = {{input.left.begin() + (long) start, input.left.begin() + (long) start + 500},
                       {input.right.begin() + (long) start, input.right.begin() + (long) start + 500}};
        Channels added = makeChannels (2, 500, -0.375f), replaced = makeChannels (2, 500, 123.0f);
        adding.process (in, added);
        replacing.processReplacing (in, replaced);

        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t n = 0; n < 500; ++n)
                ASSERT_EQ (added[c][n], -0.375f + replaced[c][n]) << c << ", " << start + n;
    }
}

TEST (AudioHost, APanOfMinusOneOrPlusOneSoundsOnOneSideOnly)
{
    for (const float panNormalised : {0.0f, 1.0f})
    {
        SCOPED_TRACE (panNormalised == 0.0f ? "pan -1" : "pan +1");
        HostedEffect effect (orvanelLibrary());
        for (int tap = 0; tap < 4; ++tap)
            effect.setParameter (reference::panIndex + tap, panNormalised);
        effect.resume (44100.0, 1024);

        const Stereo input = testSignal (40000);
        Channels in = {input.left, input.right};
        Channels out = makeChannels (2, input.size());
        effect.processReplacing (in, out);

        // The silent side keeps only its dry part; the other carries every echo.
        const std::size_t silent = panNormalised == 0.0f ? 1 : 0;
        const float dry = reference::factoryProgram (0)[dryMixParameter];
        bool echoes = false;
        for (std::size_t n = 0; n < input.size(); ++n)
        {
            ASSERT_EQ (out[silent][n], (float) ((double) dry * in[silent][n])) << n;
            echoes = echoes || out[1 - silent][n] != (float) ((double) dry * in[1 - silent][n]);
        }
        EXPECT_TRUE (echoes);
    }
}

TEST (AudioHost, ADryLevelOfOnePassesTheInput)
{
    HostedEffect effect (orvanelLibrary());
    effect.setParameter (dryMixParameter, 1.0f);
    effect.resume (44100.0, 777);

    const Stereo input = testSignal (30000);
    Channels in = {input.left, input.right};
    Channels replaced = makeChannels (2, input.size()), added = makeChannels (2, input.size(), 0.25f);
    effect.processReplacing (in, replaced);
    effect.process (in, added);

    // Equal in value: an input of -0 comes out as +0, the sum of -0 and the wet part's +0.
    for (std::size_t n = 0; n < input.size(); ++n)
    {
        ASSERT_EQ (replaced[0][n], input.left[n]) << n;
        ASSERT_EQ (replaced[1][n], input.right[n]) << n;
        ASSERT_EQ (added[0][n], 0.25f + input.left[n]) << n;
    }
}

//==============================================================================
/** An impulse, a stop and a resume before its echo, then silence: the echo, or none. */
TEST (AudioHost, AResumeKeepsTheEchoesAtTheSameRateAndClearsThemAtAnother)
{
    struct ResumeCase
    {
        const char* name;
        double firstRate, secondRate;
        bool keepsEchoes;
    };

    const ResumeCase cases[] = {
        {"44100 then 44100", 44100.0, 44100.0, true},      {"48000 then 48000", 48000.0, 48000.0, true},
        {"44100 then 48000", 44100.0, 48000.0, false},     {"48000 then 44100", 48000.0, 44100.0, false},
        {"44100.5 then 44100.5", 44100.5, 44100.5, false}, // a rate with a fraction never compares equal
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DelayUnderTest delay;
        delay.resume (c.firstRate, 1000);

        Stereo before (1000), after (20000);
        before.left[0] = 1.0f;
        before.right[3] = -1.0f;
        const auto [beforePlugIn, beforeModel] = runBoth (delay, before, {.blockSizes = {1000}});
        expectSameOutput ({beforePlugIn, beforeModel});

        delay.effect.suspend();
        delay.resume (c.secondRate, 1000);
        const auto outputs = runBoth (delay, after, {.blockSizes = {1000}});
        expectSameOutput (outputs);

        const bool heard =
            std::any_of (outputs.first.left.begin(), outputs.first.left.end(), [] (float s) { return s != 0.0f; });
        EXPECT_EQ (heard, c.keepsEchoes);
    }
}

TEST (AudioHost, ARateWithAFractionGetsTheBufferOfItsWholePart)
{
    // A delay far beyond ten seconds is shortened to the whole buffer: 441000 samples at
    // 44100.5 Hz, so the impulse comes back after exactly that many.
    HostSettings settings;
    settings.timeInfo = makeTimeInfo (1.0);
    HostedEffect effect (orvanelLibrary(), settings);
    effect.setParameter (syncParameter, 1.0f);
    effect.setParameter (reference::tempoIndex, 1.0f);
    for (int tap = 1; tap < 4; ++tap)
        effect.setParameter (reference::wetMixIndex + tap, 0.0f);
    effect.resume (44100.5, 4096);

    Channels inputs = makeChannels (2, 441000 + 10);
    inputs[0][0] = 1.0f;
    Channels outputs = makeChannels (2, inputs[0].size());
    effect.processReplacing (inputs, outputs);

    const auto firstEcho = std::find_if (outputs[0].begin() + 1, outputs[0].end(), [] (float s) { return s != 0.0f; });
    EXPECT_EQ (firstEcho - outputs[0].begin(), 441000);
}

TEST (AudioHost, TheFirstBlockWithoutAResumeIsPreparedAtTheHostsRate)
{
    for (const std::optional<double> rate : {std::optional<double>{}, std::optional<double>{48000.0}})
    {
        SCOPED_TRACE (rate ? "after effSetSampleRate 48000" : "without any rate");
        DelayUnderTest delay;
        if (rate)
            delay.effect.dispatch (vst2::effSetSampleRate, 0, 0, nullptr, (float) *rate);
        delay.model.prepare (rate.value_or (44100.0)); // the wrapper's rate until told otherwise

        expectSameOutput (runBoth (delay, testSignal (30000), {.blockSizes = {256}}));
        EXPECT_EQ (delay.effect.countCalls (vst2::audioMasterWantMidi), 1u) << "no resume was made";
    }
}

} // namespace
