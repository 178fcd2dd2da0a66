#include "delay/DelayBlockKernel.h"

#include "delay/ChannelLanesKernel.h"
#include "delay/MixShares.h"

#include "parameters/ParameterValue.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

using ParameterValue::load;

namespace
{
constexpr int numTaps = DelayBlockKernel::numTaps;
constexpr int numChannels = DelayBlockKernel::numChannels;
using Lines = DelayLine[numChannels][numTaps];

//==============================================================================
// Lane 0 holds the left line's value, lane 1 the right line's.
inline __m128d lanes (double left, double right) noexcept
{
    return _mm_set_pd (right, left);
}

inline double lane (__m128d values, int channel) noexcept
{
    return _mm_cvtsd_f64 (channel == 0 ? values : _mm_unpackhi_pd (values, values));
}

inline float lane (__m128 values, int channel) noexcept
{
    return _mm_cvtss_f32 (channel == 0 ? values : _mm_shuffle_ps (values, values, _MM_SHUFFLE (1, 1, 1, 1)));
}

/** Two stored samples, widened exactly. */
inline __m128d loadLanes (const float* left, const float* right) noexcept
{
    return _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left), _mm_load_ss (right)));
}

inline void storeLanes (float* left, float* right, __m128 values) noexcept
{
    _mm_store_ss (left, values);
    _mm_store_ss (right, _mm_shuffle_ps (values, values, _MM_SHUFFLE (1, 1, 1, 1)));
}

/** A tap's gains into the left and the right sum. */
inline __m128d panGains (float pan) noexcept
{
    return lanes (MixShares::left (pan), MixShares::right (pan));
}

//==============================================================================
LineReadPosition readPositionOf (const DelayLine& line) noexcept
{
    const int length = line.getBufferLength();
    double position = (double) line.getWriteIndex() - (double) line.getDelaySamples();
    if (position < 0.0)
        position += (double) length;

    LineReadPosition result;
    const int whole = (int) position;
    result.lower = (unsigned) whole < (unsigned) length ? whole : 0;
    result.upper = result.lower + 1 < length ? result.lower + 1 : 0;
    result.frac = position - (double) whole;
    return result;
}

// Up to this length, a write index minus a delay of 0 or of at least one sample (plus the
// length when that is negative) is exact in double precision: from one sample to the next the
// read position then moves on by exactly one slot and keeps its fraction.
constexpr int longestSteppedBuffer = 1 << 23;

bool canStep (const DelayLine& line, const LineReadPosition& position) noexcept
{
    const float delay = line.getDelaySamples();
    return line.hasBuffer() && line.getBufferLength() <= longestSteppedBuffer
           && (delay == 0.0f || delay >= 1.0f)
           // A sample's upper neighbour is kept as the next sample's lower one; that holds
           // unless the line's own write lands on it in between, as with delays up to one sample.
           && position.upper != line.getWriteIndex();
}

bool sameBits (double a, double b) noexcept
{
    return std::bit_cast<uint64_t> (a) == std::bit_cast<uint64_t> (b);
}

/** All lines of a channel see the same input, so their filters hold the same input history;
    one copy of it then serves the channel's four taps. */
bool sameInputHistory (const DSPModule_BiQuadFilterBase& a, const DSPModule_BiQuadFilterBase& b) noexcept
{
    return sameBits (a.x0, b.x0) && sameBits (a.x1, b.x1) && sameBits (a.x2, b.x2);
}

//==============================================================================
/** One tap's left and right line, one in each lane: what stays fixed for the block. */
struct TapLanes
{
    __m128d b0, b1, b2, a1, a2, divisor; // the tone filter's coefficients
    __m128d wet, feedback, frac;
};

TapLanes loadTap (const DelayLine& left, const DelayLine& right, const LineReadPosition& leftPosition,
                  const LineReadPosition& rightPosition) noexcept
{
    const auto& l = left.toneFilter;
    const auto& r = right.toneFilter;

    // As in the filter itself: before its first coefficient update (a0 = 0) it outputs silence.
    const auto divisor = [] (double a0) { return a0 != 0.0 ? a0 : std::numeric_limits<double>::infinity(); };

    TapLanes tap;
    tap.b0 = lanes (l.b0, r.b0);
    tap.b1 = lanes (l.b1, r.b1);
    tap.b2 = lanes (l.b2, r.b2);
    tap.a1 = lanes (l.a1, r.a1);
    tap.a2 = lanes (l.a2, r.a2);
    tap.divisor = lanes (divisor (l.a0), divisor (r.a0));
    tap.wet = lanes (left.getWetGain(), right.getWetGain());
    tap.feedback = lanes (left.feedback, right.feedback);
    tap.frac = lanes (leftPosition.frac, rightPosition.frac);
    return tap;
}

/** What one tap carries from frame to frame: the stored samples at its read position's whole
    part (the last frame's upper ones) and its tone filters' last two outputs. */
struct TapState
{
    __m128d lower, y1, y2;
};

/** The values read at every sample, with what was last derived from them: a tap's pan or the
    dry level changes rarely, so its gains are worked out again only when its bits change. */
struct MixGains
{
    const float (&pan)[numTaps];
    const float& dryMix;

    uint32_t panBits[numTaps];
    __m128d pans[numTaps];
    uint32_t dryBits;
    __m128d dry, wet;

    MixGains (const float (&panValues)[numTaps], const float& dryValue) noexcept : pan (panValues), dryMix (dryValue)
    {
        for (int t = 0; t < numTaps; ++t)
            setPan (t, load (pan[t]));
        setDry (load (dryMix));
    }

    void setPan (int t, float value) noexcept
    {
        panBits[t] = std::bit_cast<uint32_t> (value);
        pans[t] = panGains (value);
    }

    void setDry (float value) noexcept
    {
        dryBits = std::bit_cast<uint32_t> (value);
        dry = _mm_set1_pd (value);
        wet = _mm_set1_pd (MixShares::wet (value));
    }

    /** Reads every tap's pan and the dry level. */
    void read() noexcept
    {
        const uint32_t bits0 = std::bit_cast<uint32_t> (load (pan[0]));
        const uint32_t bits1 = std::bit_cast<uint32_t> (load (pan[1]));
        const uint32_t bits2 = std::bit_cast<uint32_t> (load (pan[2]));
        const uint32_t bits3 = std::bit_cast<uint32_t> (load (pan[3]));
        const float dryValue = load (dryMix);

        if (((bits0 ^ panBits[0]) | (bits1 ^ panBits[1]) | (bits2 ^ panBits[2]) | (bits3 ^ panBits[3])) != 0)
            [[unlikely]]
        {
            setPan (0, std::bit_cast<float> (bits0));
            setPan (1, std::bit_cast<float> (bits1));
            setPan (2, std::bit_cast<float> (bits2));
            setPan (3, std::bit_cast<float> (bits3));
        }

        if (std::bit_cast<uint32_t> (dryValue) != dryBits) [[unlikely]]
            setDry (dryValue);
    }
};

//==============================================================================
using RunSlots = LineRuns::Slots;

/** One tap's step for one frame: both lines' delay-line step and their tone filters' step;
    returns the tap's panned share of the two sums.

    A line's output is wetGain x delayed + dryGain x x. The lanes run only with a dry gain of
    zero, where the second term is a zero for a finite x; it could change the sum only from -0
    to +0, and a tap's output reaches the mix only through sums that start from +0, where that
    sign is lost anyway. So it is left out, and the mix deals with an input that is not finite.
*/
[[gnu::always_inline]] inline __m128d stepTap (const TapLanes& tap, TapState& state, const float* upperLeft,
                                               const float* upperRight, float* writeLeft, float* writeRight, __m128d x,
                                               __m128d x1, __m128d x2, __m128d pan) noexcept
{
    // DelayLine::processSample, steps 1 to 5 and 7, for both lines.
    const __m128d upper = loadLanes (upperLeft, upperRight);
    const __m128d delayed = _mm_add_pd (state.lower, _mm_mul_pd (tap.frac, _mm_sub_pd (upper, state.lower)));
    const __m128d output = _mm_cvtps_pd (_mm_cvtpd_ps (_mm_mul_pd (tap.wet, delayed)));

    // The tone filter, in the order its own step adds up: b2 x2 + b0 x0, + b1 x1, - a1 y1, - a2 y2.
    const __m128d feedForward =
        _mm_add_pd (_mm_add_pd (_mm_mul_pd (tap.b2, x2), _mm_mul_pd (tap.b0, x)), _mm_mul_pd (tap.b1, x1));
    const __m128d filtered =
        _mm_div_pd (_mm_sub_pd (_mm_sub_pd (feedForward, _mm_mul_pd (tap.a1, state.y1)), _mm_mul_pd (tap.a2, state.y2)),
                    tap.divisor);

    storeLanes (writeLeft, writeRight, _mm_cvtpd_ps (_mm_add_pd (filtered, _mm_mul_pd (tap.feedback, state.lower))));
    state.lower = upper;
    state.y2 = state.y1;
    state.y1 = filtered;

    // The tap sums its two lines, yL + yR in both lanes, and pans the sum:
    // (0.5 (1 - pan), 0.5 (1 + pan)) (yL + yR).
    return _mm_mul_pd (pan, _mm_add_pd (output, _mm_shuffle_pd (output, output, 1)));
}

/** Everything before a block's first frame, or after its last: what the lines' filters hold. */
struct History
{
    __m128d x1, x2, x3;  // inputs, newest first
    __m128d y3[numTaps]; // each tap's filter output before its last two
};

/** Frames of one run: the taps, the sums, the clipper, the cross-fade and the output. */
template <bool accumulate>
void runFrames (const TapLanes (&taps)[numTaps], TapState (&states)[numTaps], History& history, const RunSlots& slots,
                int count, MixGains& mix, const SoftClipper& clipper, const float* inL, const float* inR, float* outL,
                float* outR) noexcept
{
    const __m128d threshold = _mm_set1_pd ((double) clipper.getThreshold());
    const __m128d magnitude = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
    const auto& u = slots.upper;
    const auto& w = slots.write;

    TapState s0 = states[0], s1 = states[1], s2 = states[2], s3 = states[3];
    __m128d x1 = history.x1, x2 = history.x2;

    const auto frame = [&](int k) __attribute__ ((always_inline))
    {
        // Both inputs are read before anything is written: the arrays may be the same.
        const float left = inL[k], right = inR[k];
        const __m128d x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right)));
        mix.read();

        // acc += each tap's share, tap by tap, both sums starting from +0 and rounded to a float
        // after every addition.
        const __m128d share0 =
            stepTap (taps[0], s0, u[0][0] + k, u[1][0] + k, w[0][0] + k, w[1][0] + k, x, x1, x2, mix.pans[0]);
        __m128 sum = _mm_cvtpd_ps (_mm_add_pd (_mm_setzero_pd(), share0));
        const __m128d share1 =
            stepTap (taps[1], s1, u[0][1] + k, u[1][1] + k, w[0][1] + k, w[1][1] + k, x, x1, x2, mix.pans[1]);
        sum = _mm_cvtpd_ps (_mm_add_pd (_mm_cvtps_pd (sum), share1));
        const __m128d share2 =
            stepTap (taps[2], s2, u[0][2] + k, u[1][2] + k, w[0][2] + k, w[1][2] + k, x, x1, x2, mix.pans[2]);
        sum = _mm_cvtpd_ps (_mm_add_pd (_mm_cvtps_pd (sum), share2));
        const __m128d share3 =
            stepTap (taps[3], s3, u[0][3] + k, u[1][3] + k, w[0][3] + k, w[1][3] + k, x, x1, x2, mix.pans[3]);
        sum = _mm_cvtpd_ps (_mm_add_pd (_mm_cvtps_pd (sum), share3));
        x2 = x1;
        x1 = x;

        // The clipper passes anything up to its threshold unchanged; only larger sums take its
        // curve. An input that is not finite makes every line's output on its side NaN (the
        // dry term, zero times it), so both sums, each mixed from both sides, are NaN, which
        // the clipper turns into 0.
        const __m128d summed = _mm_cvtps_pd (sum);
        __m128d clipped = summed;
        if (MixShares::isNonFinite (left) || MixShares::isNonFinite (right)) [[unlikely]]
            clipped = _mm_setzero_pd();
        else if (_mm_movemask_pd (_mm_cmple_pd (_mm_and_pd (summed, magnitude), threshold)) != 3) [[unlikely]]
            clipped = lanes (clipper.processSample (lane (sum, 0)), clipper.processSample (lane (sum, 1)));

        const __m128 mixed = _mm_cvtpd_ps (_mm_add_pd (_mm_mul_pd (mix.dry, x), _mm_mul_pd (mix.wet, clipped)));

        // Left before right, each its own read and write, in case the host gave one array for both.
        if constexpr (accumulate)
        {
            outL[k] += lane (mixed, 0);
            outR[k] += lane (mixed, 1);
        }
        else
        {
            outL[k] = lane (mixed, 0);
            outR[k] = lane (mixed, 1);
        }
    };

    for (int k = 0; k < count - 1; ++k)
        frame (k);

    // What the filters held before the last frame leaves the registers with it.
    history.x3 = x2;
    history.y3[0] = s0.y2, history.y3[1] = s1.y2, history.y3[2] = s2.y2, history.y3[3] = s3.y2;
    frame (count - 1);

    states[0] = s0, states[1] = s1, states[2] = s2, states[3] = s3;
    history.x1 = x1;
    history.x2 = x2;
}

bool isZero (__m128d values) noexcept
{
    return _mm_movemask_pd (_mm_cmpeq_pd (values, _mm_setzero_pd())) == 3;
}

template <bool accumulate>
bool processInLanes (Lines& lines, const SoftClipper& clipper, MixGains& mix, const float* inL, const float* inR,
                     float* outL, float* outR, int numSamples,
                     const LineReadPosition (&positions)[numChannels][numTaps])
{
    TapLanes taps[numTaps];
    TapState states[numTaps];

    const auto filterLanes = [&lines] (double DSPModule_BiQuadFilterBase::*field, int t)
    { return lanes (lines[0][t].toneFilter.*field, lines[1][t].toneFilter.*field); };

    // Each channel's four filters hold the same inputs: tap 0's serve all.
    History history;
    history.x1 = filterLanes (&DSPModule_BiQuadFilterBase::x0, 0);
    history.x2 = filterLanes (&DSPModule_BiQuadFilterBase::x1, 0);
    history.x3 = filterLanes (&DSPModule_BiQuadFilterBase::x2, 0);

    for (int t = 0; t < numTaps; ++t)
    {
        taps[t] = loadTap (lines[0][t], lines[1][t], positions[0][t], positions[1][t]);
        states[t].lower =
            lanes (lines[0][t].getBuffer()[positions[0][t].lower], lines[1][t].getBuffer()[positions[1][t].lower]);
        states[t].y1 = filterLanes (&DSPModule_BiQuadFilterBase::y0, t);
        states[t].y2 = filterLanes (&DSPModule_BiQuadFilterBase::y1, t);
        history.y3[t] = filterLanes (&DSPModule_BiQuadFilterBase::y2, t);
    }

    LineRuns runs (lines, positions);
    RunSlots slots;
    int run = 0;
    for (int done = 0; done < numSamples; done += run)
    {
        run = runs.next (numSamples - done, slots);
        runFrames<accumulate> (taps, states, history, slots, run, mix, clipper, inL + done, inR + done, outL + done,
                               outR + done);
        runs.advance (run);
    }

    // Where DelayLine::hasNonFiniteState looks, from what the block left in the registers: the
    // filters' last outputs, the samples the feedback takes next (the last frame's upper
    // neighbours, which no write has reached since) and the samples written last. Times 0, a
    // finite value gives 0 and any other NaN.
    const __m128d zero = _mm_setzero_pd();
    __m128d probe = zero;
    for (int t = 0; t < numTaps; ++t)
    {
        const __m128d written = loadLanes (slots.write[0][t] + run - 1, slots.write[1][t] + run - 1);
        probe = _mm_add_pd (
            probe, _mm_add_pd (_mm_add_pd (_mm_mul_pd (states[t].y1, zero), _mm_mul_pd (states[t].lower, zero)),
                               _mm_mul_pd (written, zero)));
    }
    const bool finite = isZero (probe);

    for (int t = 0; t < numTaps; ++t)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            auto& filter = lines[c][t].toneFilter;
            filter.x0 = lane (history.x1, c);
            filter.x1 = lane (history.x2, c);
            filter.x2 = lane (history.x3, c);
            filter.y0 = lane (states[t].y1, c);
            filter.y1 = lane (states[t].y2, c);
            filter.y2 = lane (history.y3[t], c);
            lines[c][t].advanceWriteIndex (numSamples);
        }
    }
    return finite;
}

} // namespace

//==============================================================================
namespace
{
bool anyNonFinite (const Lines& lines) noexcept
{
    bool found = false;
    for (const auto& channel : lines)
        for (const auto& line : channel)
            found = found | line.hasNonFiniteState();
    return found;
}

/** Whether the lanes can take these lines, and where each line reads next if so. */
bool findLanes (const Lines& lines, LineReadPosition (&positions)[numChannels][numTaps]) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        for (int t = 0; t < numTaps; ++t)
        {
            const auto& line = lines[c][t];
            if (! line.hasBuffer())
                return false;

            positions[c][t] = readPositionOf (line);
            if (! canStep (line, positions[c][t]) || ! sameInputHistory (line.toneFilter, lines[c][0].toneFilter)
                || ! sameBits (line.getDryGain(), lines[c][0].getDryGain()))
                return false;
        }
    }

    // The dry term is left out of the lanes' arithmetic (see stepTap), which needs a dry gain of 0.
    return isZero (lanes (lines[0][0].getDryGain(), lines[1][0].getDryGain()));
}

/** The fastest path for these lines and arrays, with where each line reads next when it is a
    lane path. */
DelayBlockKernel::Path fastestPathFor (const Lines& lines, LineReadPosition (&positions)[numChannels][numTaps],
                                       const float* inL, const float* inR, const float* outL, const float* outR,
                                       int numSamples) noexcept
{
    if (! findLanes (lines, positions))
        return DelayBlockKernel::Path::eachSample;

    return ChannelLanesKernel::canRun (lines, positions, inL, inR, outL, outR, numSamples)
               ? DelayBlockKernel::Path::channelLanes
               : DelayBlockKernel::Path::tapLanes;
}
} // namespace

DelayBlockKernel::Path DelayBlockKernel::fastestPath (const DelayLine (&lines)[numChannels][numTaps], const float* inL,
                                                      const float* inR, const float* outL, const float* outR,
                                                      int numSamples) noexcept
{
    LineReadPosition positions[numChannels][numTaps];
    return fastestPathFor (lines, positions, inL, inR, outL, outR, numSamples);
}

bool DelayBlockKernel::process (DelayLine (&lines)[numChannels][numTaps], const SoftClipper& clipper,
                                const float (&pan)[numTaps], const float& dryMix, const float* inL, const float* inR,
                                float* outL, float* outR, int numSamples, bool accumulate) noexcept
{
    return processOn (Path::channelLanes, lines, clipper, pan, dryMix, inL, inR, outL, outR, numSamples, accumulate);
}

bool DelayBlockKernel::processOn (Path path, DelayLine (&lines)[numChannels][numTaps], const SoftClipper& clipper,
                                  const float (&pan)[numTaps], const float& dryMix, const float* inL, const float* inR,
                                  float* outL, float* outR, int numSamples, bool accumulate) noexcept
{
    if (numSamples <= 0)
        return ! anyNonFinite (lines);

    LineReadPosition positions[numChannels][numTaps];
    switch (std::min (path, fastestPathFor (lines, positions, inL, inR, outL, outR, numSamples)))
    {
        case Path::eachSample:
            return processEachSample (lines, clipper, pan, dryMix, inL, inR, outL, outR, numSamples, accumulate);

        case Path::channelLanes:
            return ChannelLanesKernel::process (lines, clipper, pan, dryMix, inL, inR, outL, outR, numSamples,
                                                accumulate, positions);

        case Path::tapLanes:
            break;
    }

    MixGains mix (pan, dryMix);

    if (accumulate)
        return processInLanes<true> (lines, clipper, mix, inL, inR, outL, outR, numSamples, positions);
    return processInLanes<false> (lines, clipper, mix, inL, inR, outL, outR, numSamples, positions);
}

bool DelayBlockKernel::processEachSample (DelayLine (&lines)[numChannels][numTaps], const SoftClipper& clipper,
                                          const float (&pan)[numTaps], const float& dryMix, const float* inL,
                                          const float* inR, float* outL, float* outR, int numSamples,
                                          bool accumulate) noexcept
{
    for (int n = 0; n < numSamples; ++n)
    {
        // Read before writing: the host may pass the same arrays for input and output.
        const float xL = inL[n];
        const float xR = inR[n];
        float accL = 0.0f;
        float accR = 0.0f;

        for (int t = 0; t < numTaps; ++t)
        {
            const float yL = lines[0][t].processSample (xL);
            const float yR = lines[1][t].processSample (xR);
            const double s = (double) yL + (double) yR;
            const double p = (double) load (pan[t]);
            accL = (float) ((double) accL + 0.5 * (1.0 - p) * s);
            accR = (float) ((double) accR + 0.5 * (1.0 + p) * s);
        }

        const float cL = clipper.processSample (accL);
        const float cR = clipper.processSample (accR);

        const float dry = load (dryMix);
        const float wet = (float) (1.0 - (double) dry);
        const float mixedL = (float) ((double) dry * (double) xL + (double) wet * (double) cL);
        const float mixedR = (float) ((double) dry * (double) xR + (double) wet * (double) cR);

        if (accumulate)
        {
            outL[n] += mixedL;
            outR[n] += mixedR;
        }
        else
        {
            outL[n] = mixedL;
            outR[n] = mixedR;
        }
    }

    return ! anyNonFinite (lines);
}
