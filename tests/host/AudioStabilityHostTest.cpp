// The echoes stay alive, as a host hears them through the built OrvanelDelay.so: the tone
// filters are stable at every sample rate and tone. Every sample is also held to the
// independent model, bit for bit.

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
            DelayUnderTest delay;
            wetOnly (delay);
            setEveryTap (delay, reference::toneIndex, tone); // tone's range is 0 to 1: normalised is raw
            delay.resume (rate, blockSize);

            Playback playback (delay, {rate, true});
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

} // namespace
