// The echoes stay alive, as a host hears them through the built OrvanelDelay.so: the tone
// filters are stable at every sample rate and tone, and a line that an infinity or NaN reached
// (from the input, from feedback that overflowed) starts again from silence by itself. Every
// sample is also held to the independent model, bit for bit.

#include "DelayUnderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace testhost;

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr int32_t blockSize = 512;

/** A 440 Hz tone of amplitude 0.4 on both inputs, with a 1 Hz swell of 0.2 when asked: the
    swell is what passes the tone's lowest cut-off, below 1 Hz at the lowest rates. */
struct Signal
{
    double rate;
    bool swell = false;

    float at (std::size_t frame) const
    {
        const double t = (double) frame / rate;
        const double tone = 0.4 * std::sin (2.0 * std::numbers::pi * 440.0 * t);
        return (float) (swell ? tone + 0.2 * std::sin (2.0 * std::numbers::pi * t) : tone);
    }
};

/** What a block's input may be changed to before it goes in: frame is the block's first. */
using Poison = std::function<void (std::size_t frame, std::vector<float>& left, std::vector<float>& right)>;

/** Plays the signal through the plug-in and the model in blocks, from where it left off, and
    keeps the plug-in's left output (the right one is held to the model too). */
class Playback
{
public:
    Playback (DelayUnderTest& d, Signal s) : delay (d), signal (s) { delay.effect.setRecording (false); }

    void play (std::size_t frames, const Poison& poison = {})
    {
        for (std::size_t end = played + frames; played < end;)
        {
            const auto count = (int32_t) std::min<std::size_t> (blockSize, end - played);
            std::vector<float> inL ((std::size_t) count), inR ((std::size_t) count);
            for (std::size_t n = 0; n < inL.size(); ++n)
                inL[n] = inR[n] = signal.at (played + n);
            if (poison)
                poison (played, inL, inR);

            std::vector<float> modelInL = inL, modelInR = inR;
            std::vector<float> outL (inL.size()), outR (inL.size()), modelL (inL.size()), modelR (inL.size());
            delay.processBlock (inL.data(), inR.data(), outL.data(), outR.data(), count, false, modelInL.data(),
                                modelInR.data(), modelL.data(), modelR.data());

            for (std::size_t n = 0; n < inL.size() && mismatch.empty(); ++n)
                if (! sameSample (outL[n], modelL[n]) || ! sameSample (outR[n], modelR[n]))
                    mismatch = "frame " + std::to_string (played + n) + ": " + std::to_string (outL[n]) + ", "
                               + std::to_string (outR[n]) + "; the model " + std::to_string (modelL[n]) + ", "
                               + std::to_string (modelR[n]);

            output.insert (output.end(), outL.begin(), outL.end());
            played += inL.size();
        }
    }

    void playSeconds (double seconds, const Poison& poison = {})
    {
        play ((std::size_t) (seconds * signal.rate), poison);
    }

    testing::AssertionResult matchesModel() const
    {
        if (mismatch.empty())
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << mismatch;
    }

    /** The output from the given number of seconds before the end to the end. */
    std::vector<float> last (double seconds) const
    {
        const auto frames = std::min (output.size(), (std::size_t) (seconds * signal.rate));
        return {output.end() - (long) frames, output.end()};
    }

    std::size_t frameAt (double seconds) const { return (std::size_t) (seconds * signal.rate); }

    DelayUnderTest& delay;
    Signal signal;
    std::size_t played = 0;
    std::vector<float> output;
    std::string mismatch;
};

double rms (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const float s : samples)
        sum += (double) s * s;
    return std::sqrt (sum / (double) samples.size());
}

double mean (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const float s : samples)
        sum += s;
    return sum / (double) samples.size();
}

bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
}

/** Only the echoes in the output: no dry part. */
void wetOnly (DelayUnderTest& delay)
{
    delay.setParameter (reference::dryMixIndex, 0.0f);
}

void setEveryTap (DelayUnderTest& delay, int firstIndex, float normalised)
{
    for (int tap = 0; tap < 4; ++tap)
        delay.setParameter (firstIndex + tap, normalised);
}

/** "Long" with its echoes alone, resumed at a rate in blocks of 512, ready to play. */
struct Echoes
{
    explicit Echoes (double rate, bool swell = false) : playback (delay, {rate, swell})
    {
        wetOnly (delay);
        delay.resume (rate, blockSize);
    }

    DelayUnderTest delay;
    Playback playback;
};

int silencedLines (const DelayUnderTest& delay)
{
    int lines = 0;
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 4; ++t)
            lines += delay.model.getLine (c, t).silencings > 0 ? 1 : 0;
    return lines;
}

//==============================================================================
TEST (AudioStability, AtEveryRateAndToneTheEchoesStayAudibleFiniteAndFreeOfOffset)
{
    // Below 20100 Hz the high tones ask for cut-offs at or above Nyquist, and tones below 0
    // for negative ones; 2 asks for 20050 Hz.
    for (const double rate : {8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 192000.0})
    {
        for (const float tone : {-1.0f, 0.0f, 0.5f, 0.6f, 1.0f, 2.0f})
        {
            SCOPED_TRACE (testing::Message() << "tone " << tone << " at " << rate << " Hz");
            Echoes echoes (rate, true);
            auto& playback = echoes.playback;
            setEveryTap (echoes.delay, reference::toneIndex, tone); // tone's range is 0 to 1: normalised is raw
            playback.playSeconds (6.0);

            // The echoes have settled into their steady state by now: whole periods of both
            // the tone and the swell.
            const auto settled = playback.last (2.0);
            EXPECT_TRUE (allFinite (playback.output));
            EXPECT_GT (rms (settled), 0.01);
            EXPECT_LT (std::abs (mean (settled)), 0.002);
            EXPECT_TRUE (playback.matchesModel());
        }
    }
}

//==============================================================================
/** A fresh instance's output for the same signal and settings, over the same stretch. */
std::vector<float> freshOutput (const std::function<void (DelayUnderTest&)>& setUp, double rate, double seconds,
                                double lastSeconds)
{
    Echoes fresh (rate);
    setUp (fresh.delay);
    fresh.playback.playSeconds (seconds);
    return fresh.playback.last (lastSeconds);
}

/** From the given second on, every tenth of a second carries echoes, and the last second sounds
    as that of an instance that was never poisoned. */
void expectEchoesBackFrom (const Playback& playback, double from, const std::vector<float>& freshLastSecond)
{
    const double expected = rms (freshLastSecond);
    ASSERT_GT (expected, 0.05);

    const std::size_t tenth = playback.frameAt (0.1);
    for (std::size_t start = playback.frameAt (from); start + tenth <= playback.output.size(); start += tenth)
    {
        const std::vector<float> window (playback.output.begin() + (long) start,
                                         playback.output.begin() + (long) (start + tenth));
        ASSERT_TRUE (allFinite (window)) << "from frame " << start;
        ASSERT_GT (rms (window), 0.25 * expected) << "from frame " << start;
    }
    EXPECT_NEAR (rms (playback.last (1.0)), expected, 0.03 * expected);
}

TEST (AudioStability, TheEchoesComeBackAfterInputThatIsNotFinite)
{
    struct Case
    {
        const char* name;
        float value;
        bool left, right;
        std::size_t offset; // into the block
        double seconds;     // how long the input stays so
    };

    // "Long" at 44100 Hz: one sample in a block, a block's last sample, and a whole second.
    const Case cases[] = {
        {"one NaN on the left", nan, true, false, 100, 0.0},
        {"one infinity on the left", infinity, true, false, 100, 0.0},
        {"one -infinity on the right, a block's last sample", -infinity, false, true, blockSize - 1, 0.0},
        {"NaN on both for a second", nan, true, true, 0, 1.0},
        {"infinity on the left for a second", infinity, true, false, 0, 1.0},
    };

    constexpr double rate = 44100.0, before = 2.0, after = 8.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Echoes echoes (rate);
        auto& [delay, playback] = echoes;
        playback.playSeconds (before);

        // A single bad sample goes in the first block, the rest of the second in every block.
        const std::size_t start = playback.played;
        playback.play (c.seconds > 0.0 ? playback.frameAt (c.seconds) : (std::size_t) blockSize,
                       [&] (std::size_t frame, std::vector<float>& left, std::vector<float>& right)
                       {
                           for (std::size_t n = 0; n < left.size(); ++n)
                           {
                               if (c.seconds == 0.0 && frame + n != start + c.offset)
                                   continue;
                               left[n] = c.left ? c.value : left[n];
                               right[n] = c.right ? c.value : right[n];
                           }
                       });
        EXPECT_GT (silencedLines (delay), 0) << "the lines were poisoned";

        playback.playSeconds (after);

        // Within a block plus the longest delay (1100 ms) the echoes are back.
        const double poisonEnd = (double) (playback.played - playback.frameAt (after)) / rate;
        expectEchoesBackFrom (playback, poisonEnd + 1.15,
                              freshOutput (wetOnly, rate, (double) playback.played / rate, 1.0));
        EXPECT_TRUE (playback.matchesModel());
    }
}

TEST (AudioStability, TheEchoesComeBackAfterFeedbackOverflowedTheLines)
{
    // Short delays (11 to 17 ms) overflow within a few seconds at a feedback of 1.5.
    const auto setUp = [] (DelayUnderTest& delay)
    {
        for (int tap = 0; tap < 4; ++tap)
            delay.setParameter (reference::delayIndex + tap, 0.005f + 0.001f * (float) tap);
    };

    constexpr double rate = 44100.0;
    Echoes echoes (rate);
    auto& [delay, playback] = echoes;
    setUp (delay);
    playback.playSeconds (1.0);

    // A host sends a feedback above 1 until every line has overflowed at least once.
    setEveryTap (delay, reference::feedbackIndex, 1.5f);
    for (int second = 0; second < 20 && silencedLines (delay) < 8; ++second)
        playback.playSeconds (1.0);
    ASSERT_EQ (silencedLines (delay), 8);

    // Back at 0.5 the lines still overflow, once, or die away from huge values, within a
    // second or two; from then on the echoes sound as they would have without it.
    setEveryTap (delay, reference::feedbackIndex, 0.5f);
    playback.playSeconds (4.0);
    const auto settingsAfter = [&] (DelayUnderTest& fresh)
    {
        setUp (fresh);
        setEveryTap (fresh, reference::feedbackIndex, 0.5f);
    };
    expectEchoesBackFrom (playback, (double) playback.played / rate - 1.5,
                          freshOutput (settingsAfter, rate, (double) playback.played / rate, 1.0));
    EXPECT_TRUE (playback.matchesModel());
}

TEST (AudioStability, TheEchoesComeBackAfterANegativeToneOrAResumeAtARateThatIsNotANumber)
{
    struct Case
    {
        const char* name;
        std::function<void (DelayUnderTest&)> poison, cure;
    };

    constexpr double rate = 44100.0;
    const auto resumeAt = [] (double r)
    {
        return [r] (DelayUnderTest& delay)
        {
            delay.effect.suspend();
            delay.resume (r, blockSize);
        };
    };
    const auto tones = [] (float normalised)
    { return [normalised] (DelayUnderTest& delay) { setEveryTap (delay, reference::toneIndex, normalised); }; };
    const auto longTones = [] (DelayUnderTest& delay)
    {
        const auto values = reference::factoryProgram (0);
        for (int index = reference::toneIndex; index < reference::toneIndex + 4; ++index)
            delay.setParameter (index, reference::normalisedFromRaw (index, values[(std::size_t) index]));
    };

    const Case cases[] = {
        {"tone -1, then back", tones (-1.0f), longTones},
        {"tone -1e30, then back", tones (-1.0e30f), longTones},
        {"a resume at a rate that is not a number, then at 44100 Hz", resumeAt (nan), resumeAt (rate)},
        {"a resume at 0 Hz, then at 44100 Hz", resumeAt (0.0), resumeAt (rate)},
        {"a resume at -44100 Hz, then at 44100 Hz", resumeAt (-44100.0), resumeAt (rate)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Echoes echoes (rate);
        auto& [delay, playback] = echoes;
        playback.playSeconds (1.0);
        c.poison (delay);
        playback.playSeconds (1.0);
        EXPECT_TRUE (allFinite (playback.output));
        c.cure (delay);
        playback.playSeconds (10.0);

        expectEchoesBackFrom (playback, 2.0 + 1.15, freshOutput (wetOnly, rate, (double) playback.played / rate, 1.0));
        EXPECT_TRUE (playback.matchesModel());
    }
}

} // namespace
