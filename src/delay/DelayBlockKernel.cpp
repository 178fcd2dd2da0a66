#include "delay/DelayBlockKernel.h"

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
    const double p = pan;
    return lanes (0.5 * (1.0 - p), 0.5 * (1.0 + p));
}

//==============================================================================
/** Where a line reads for its next sample, by the steps of DelayLine::processSample. */
struct ReadPosition
{
    int lower = 0; // the whole part
    int upper = 0; // the slot after it, wrapped
    double frac = 0.0;
};

ReadPosition readPositionOf (const DelayLine& line) noexcept
{
    const int length = line.getBufferLength();
    double position = (double) line.getWriteIndex() - (double) line.getDelaySamples();
    if (position < 0.0)
        position += (double) length;

    ReadPosition result;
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

bool canStep (const DelayLine& line, const ReadPosition& position) noexcept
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
/** One tap's left and right line, one in each lane. */
struct TapLanes
{
    __m128d b0, b1, b2, a1, a2, divisor; // the tone filter's coefficients
    __m128d wet, feedback, frac;
    __m128d lower;      // the stored samples at the read position's whole part
    __m128d y0, y1, y2; // the tone filter's latest outputs, newest first
};

TapLanes loadTap (const DelayLine& left, const DelayLine& right, const ReadPosition& leftPosition,
                  const ReadPosition& rightPosition) noexcept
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
    tap.lower = lanes (left.getBuffer()[leftPosition.lower], right.getBuffer()[rightPosition.lower]);
    tap.y0 = lanes (l.y0, r.y0);
    tap.y1 = lanes (l.y1, r.y1);
    tap.y2 = lanes (l.y2, r.y2);
    return tap;
}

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
        // The wet share is rounded to a float before it is used.
        wet = _mm_set1_pd ((double) (float) (1.0 - (double) value));
    }

    __m128d panAt (int t) noexcept
    {
        const float value = load (pan[t]);
        if (std::bit_cast<uint32_t> (value) != panBits[t])
            setPan (t, value);
        return pans[t];
    }

    void readDry() noexcept
    {
        const float value = load (dryMix);
        if (std::bit_cast<uint32_t> (value) != dryBits)
            setDry (value);
    }
};

//==============================================================================
/** One tap's step for one sample: both lines' delay-line step, then the tap's share of the sums. */
[[gnu::always_inline]] inline void stepTap (TapLanes& tap, const float* upperLeft, const float* upperRight,
                                            float* writeLeft, float* writeRight, __m128d x, __m128d x1, __m128d x2,
                                            __m128d dryPart, __m128d pan, __m128& sum) noexcept
{
    // DelayLine::processSample, steps 4 to 8, for both lines.
    const __m128d upper = loadLanes (upperLeft, upperRight);
    const __m128d delayed = _mm_add_pd (tap.lower, _mm_mul_pd (tap.frac, _mm_sub_pd (upper, tap.lower)));
    const __m128 output = _mm_cvtpd_ps (_mm_add_pd (_mm_mul_pd (tap.wet, delayed), dryPart));

    // The tone filter, in the order its own step adds up: b2 x2 + b0 x0, + b1 x1, - a1 y1, - a2 y2.
    const __m128d feedForward =
        _mm_add_pd (_mm_add_pd (_mm_mul_pd (tap.b2, x2), _mm_mul_pd (tap.b0, x)), _mm_mul_pd (tap.b1, x1));
    const __m128d sumOfTerms =
        _mm_sub_pd (_mm_sub_pd (feedForward, _mm_mul_pd (tap.a1, tap.y0)), _mm_mul_pd (tap.a2, tap.y1));
    tap.y2 = tap.y1;
    tap.y1 = tap.y0;
    tap.y0 = _mm_div_pd (sumOfTerms, tap.divisor);

    storeLanes (writeLeft, writeRight, _mm_cvtpd_ps (_mm_add_pd (tap.y0, _mm_mul_pd (tap.feedback, tap.lower))));
    tap.lower = upper;

    // The tap sums its two lines and pans the sum: s = yL + yR in both lanes, then
    // acc += (0.5 (1 - pan), 0.5 (1 + pan)) s, each sum rounded to a float.
    const __m128d outputs = _mm_cvtps_pd (output);
    const __m128d both = _mm_add_pd (outputs, _mm_shuffle_pd (outputs, outputs, 1));
    sum = _mm_cvtpd_ps (_mm_add_pd (_mm_cvtps_pd (sum), _mm_mul_pd (pan, both)));
}

template <bool accumulate>
void processInLanes (Lines& lines, const SoftClipper& clipper, MixGains& mix, const float* inL, const float* inR,
                     float* outL, float* outR, int numSamples, const ReadPosition (&positions)[numChannels][numTaps])
{
    TapLanes taps[numTaps];
    float* buffers[numTaps][numChannels];
    int lengths[numTaps][numChannels];
    int uppers[numTaps][numChannels];
    int writes[numTaps][numChannels];

    for (int t = 0; t < numTaps; ++t)
    {
        taps[t] = loadTap (lines[0][t], lines[1][t], positions[0][t], positions[1][t]);

        for (int c = 0; c < numChannels; ++c)
        {
            buffers[t][c] = lines[c][t].getBuffer();
            lengths[t][c] = lines[c][t].getBufferLength();
            uppers[t][c] = positions[c][t].upper;
            writes[t][c] = lines[c][t].getWriteIndex();
        }
    }

    // Newest first: the inputs one, two and three samples back.
    const auto& leftFilter = lines[0][0].toneFilter;
    const auto& rightFilter = lines[1][0].toneFilter;
    __m128d x1 = lanes (leftFilter.x0, rightFilter.x0);
    __m128d x2 = lanes (leftFilter.x1, rightFilter.x1);
    __m128d x3 = lanes (leftFilter.x2, rightFilter.x2);

    const __m128d lineDry = lanes (lines[0][0].getDryGain(), lines[1][0].getDryGain());
    const __m128d threshold = _mm_set1_pd ((double) clipper.getThreshold());
    const __m128d magnitude = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));

    for (int done = 0; done < numSamples;)
    {
        // A run ends where any line's read or write slot wraps to the start of its buffer.
        int run = numSamples - done;
        for (int t = 0; t < numTaps; ++t)
            for (int c = 0; c < numChannels; ++c)
                run = std::min ({run, lengths[t][c] - uppers[t][c], lengths[t][c] - writes[t][c]});

        const float* upper[numTaps][numChannels];
        float* write[numTaps][numChannels];
        for (int t = 0; t < numTaps; ++t)
            for (int c = 0; c < numChannels; ++c)
            {
                upper[t][c] = buffers[t][c] + uppers[t][c];
                write[t][c] = buffers[t][c] + writes[t][c];
            }

        TapLanes tap0 = taps[0], tap1 = taps[1], tap2 = taps[2], tap3 = taps[3];

        for (int k = 0; k < run; ++k)
        {
            const std::ptrdiff_t n = (std::ptrdiff_t) done + k;

            // Both inputs are read before anything is written: the arrays may be the same.
            const __m128d x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (inL + n), _mm_load_ss (inR + n)));
            const __m128d dryPart = _mm_mul_pd (lineDry, x);
            __m128 sum = _mm_setzero_ps();

            stepTap (tap0, upper[0][0] + k, upper[0][1] + k, write[0][0] + k, write[0][1] + k, x, x1, x2, dryPart,
                     mix.panAt (0), sum);
            stepTap (tap1, upper[1][0] + k, upper[1][1] + k, write[1][0] + k, write[1][1] + k, x, x1, x2, dryPart,
                     mix.panAt (1), sum);
            stepTap (tap2, upper[2][0] + k, upper[2][1] + k, write[2][0] + k, write[2][1] + k, x, x1, x2, dryPart,
                     mix.panAt (2), sum);
            stepTap (tap3, upper[3][0] + k, upper[3][1] + k, write[3][0] + k, write[3][1] + k, x, x1, x2, dryPart,
                     mix.panAt (3), sum);

            x3 = x2;
            x2 = x1;
            x1 = x;

            // The clipper passes anything up to its threshold unchanged; only larger sums (or
            // NaN) take its curve.
            const __m128d summed = _mm_cvtps_pd (sum);
            __m128d clipped = summed;
            if (_mm_movemask_pd (_mm_cmple_pd (_mm_and_pd (summed, magnitude), threshold)) != 3)
                clipped = lanes (clipper.processSample (lane (sum, 0)), clipper.processSample (lane (sum, 1)));

            mix.readDry();
            const __m128 mixed = _mm_cvtpd_ps (_mm_add_pd (_mm_mul_pd (mix.dry, x), _mm_mul_pd (mix.wet, clipped)));

            // Left before right, each its own read and write, in case the host gave one array for both.
            if constexpr (accumulate)
            {
                outL[n] += lane (mixed, 0);
                outR[n] += lane (mixed, 1);
            }
            else
            {
                outL[n] = lane (mixed, 0);
                outR[n] = lane (mixed, 1);
            }
        }

        taps[0] = tap0, taps[1] = tap1, taps[2] = tap2, taps[3] = tap3;

        for (int t = 0; t < numTaps; ++t)
            for (int c = 0; c < numChannels; ++c)
            {
                uppers[t][c] = uppers[t][c] + run < lengths[t][c] ? uppers[t][c] + run : 0;
                writes[t][c] = writes[t][c] + run < lengths[t][c] ? writes[t][c] + run : 0;
            }

        done += run;
    }

    for (int t = 0; t < numTaps; ++t)
        for (int c = 0; c < numChannels; ++c)
        {
            auto& line = lines[c][t];
            auto& filter = line.toneFilter;
            filter.x0 = lane (x1, c);
            filter.x1 = lane (x2, c);
            filter.x2 = lane (x3, c);
            filter.y0 = lane (taps[t].y0, c);
            filter.y1 = lane (taps[t].y1, c);
            filter.y2 = lane (taps[t].y2, c);
            line.advanceWriteIndex (numSamples);
        }
}
} // namespace

//==============================================================================
void DelayBlockKernel::process (DelayLine (&lines)[numChannels][numTaps], const SoftClipper& clipper,
                                const float (&pan)[numTaps], const float& dryMix, const float* inL, const float* inR,
                                float* outL, float* outR, int numSamples, bool accumulate) noexcept
{
    if (numSamples <= 0)
        return;

    ReadPosition positions[numChannels][numTaps];
    bool inLanes = true;

    for (int c = 0; c < numChannels && inLanes; ++c)
    {
        for (int t = 0; t < numTaps && inLanes; ++t)
        {
            const auto& line = lines[c][t];
            inLanes = line.hasBuffer();
            if (inLanes)
            {
                positions[c][t] = readPositionOf (line);
                inLanes = canStep (line, positions[c][t]) && sameInputHistory (line.toneFilter, lines[c][0].toneFilter)
                          && sameBits (line.getDryGain(), lines[c][0].getDryGain());
            }
        }
    }

    if (! inLanes)
        return processEachSample (lines, clipper, pan, dryMix, inL, inR, outL, outR, numSamples, accumulate);

    MixGains mix (pan, dryMix);

    if (accumulate)
        processInLanes<true> (lines, clipper, mix, inL, inR, outL, outR, numSamples, positions);
    else
        processInLanes<false> (lines, clipper, mix, inL, inR, outL, outR, numSamples, positions);
}

void DelayBlockKernel::processEachSample (DelayLine (&lines)[numChannels][numTaps], const SoftClipper& clipper,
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
}
