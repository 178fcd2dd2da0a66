#include "delay/ChannelLanesKernel.h"

#include "delay/MixShares.h"
#include "parameters/ParameterValue.h"

#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <limits>

// Only the functions marked [[gnu::target ("avx")]] hold AVX code; all of them have internal
// linkage, so no copy of an inline function that other files share is built for AVX. The
// library runs them only after isAvailable has said yes.

using ParameterValue::load;

namespace
{
constexpr int numTaps = ChannelLanesKernel::numTaps;
constexpr int numChannels = ChannelLanesKernel::numChannels;
using Lines = ChannelLanesKernel::Lines;
using Positions = ChannelLanesKernel::Positions;

// A group is four frames: a row of four samples in every line, four lanes of every sum.
constexpr int groupSize = 4;

const bool processorRunsAvx = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();

//==============================================================================
/** A channel's four lines, tap t in lane t: what stays fixed for the block. */
struct ChannelTaps
{
    __m256d b0, b1, b2, a1, a2, divisor; // the tone filters' coefficients
    __m256d wet, feedback, frac;
};

/** What a channel's lines carry from frame to frame: the stored samples at their read
    positions' whole parts (the last frame's upper ones) and the filters' last three outputs. */
struct ChannelState
{
    __m256d lower, y1, y2, y3;
};

/** A channel's last three inputs, oldest first, followed by the group's own. */
struct InputHistory
{
    double x[3 + groupSize];
};

using RunSlots = LineRuns::Slots;

/** The values read at every sample: each frame of a group records the taps' pans and the dry
    level as it reads them; the group then turns them into gains, one lane per frame. They
    change rarely, so the gains last derived are kept and used again while every recorded
    value has the same bits. */
struct ChannelMix
{
    const float (&pan)[numTaps];
    const float& dryMix;

    // What the group's frames read.
    alignas (16) float pans[groupSize][numTaps];
    alignas (16) float dries[groupSize];

    // The values the kept gains are derived from, and the gains.
    alignas (16) float keptPans[numTaps] = {};
    alignas (16) float keptDries[groupSize] = {};
    double keptLeft[numTaps] = {}, keptRight[numTaps] = {}, keptDry = 0.0, keptWet = 0.0;

    // Nothing is kept before a block's first group, which derives its gains from what it read.
    bool kept = false;

    ChannelMix (const float (&panValues)[numTaps], const float& dryValue) noexcept : pan (panValues), dryMix (dryValue)
    {
    }

    /** Reads every tap's pan and the dry level for frame j of the group. */
    [[gnu::always_inline]] inline void read (int j) noexcept
    {
        for (int t = 0; t < numTaps; ++t)
            pans[j][t] = load (pan[t]);
        dries[j] = load (dryMix);
    }

    /** Frames from count on, which the group does not have, repeat its last frame's values. */
    void fillFrom (int count) noexcept
    {
        for (int j = count; j < groupSize; ++j)
        {
            for (int t = 0; t < numTaps; ++t)
                pans[j][t] = pans[count - 1][t];
            dries[j] = dries[count - 1];
        }
    }

    /** The gains for the group's frames: tap t's into the left and right sums, and the dry and
        wet shares, frame j in lane j. */
    [[gnu::target ("avx"), gnu::always_inline]] inline void gains (__m256d (&left)[numTaps], __m256d (&right)[numTaps],
                                                                   __m256d& dry, __m256d& wet) noexcept
    {
        const __m128i keptBits = _mm_load_si128 (reinterpret_cast<const __m128i*> (keptPans));
        __m128i same = _mm_cmpeq_epi32 (_mm_load_si128 (reinterpret_cast<const __m128i*> (dries)),
                                        _mm_load_si128 (reinterpret_cast<const __m128i*> (keptDries)));
        for (int j = 0; j < groupSize; ++j)
            same = _mm_and_si128 (
                same, _mm_cmpeq_epi32 (_mm_load_si128 (reinterpret_cast<const __m128i*> (pans[j])), keptBits));

        if (kept && _mm_movemask_epi8 (same) == 0xffff) [[likely]]
        {
            for (int t = 0; t < numTaps; ++t)
            {
                left[t] = _mm256_broadcast_sd (keptLeft + t);
                right[t] = _mm256_broadcast_sd (keptRight + t);
            }
            dry = _mm256_broadcast_sd (&keptDry);
            wet = _mm256_broadcast_sd (&keptWet);
            return;
        }

        changedGains (left, right, dry, wet);
    }

    [[gnu::target ("avx")]] void changedGains (__m256d (&left)[numTaps], __m256d (&right)[numTaps], __m256d& dry,
                                               __m256d& wet) noexcept
    {
        for (int t = 0; t < numTaps; ++t)
        {
            double l[groupSize], r[groupSize];
            for (int j = 0; j < groupSize; ++j)
                l[j] = MixShares::left (pans[j][t]), r[j] = MixShares::right (pans[j][t]);
            left[t] = _mm256_setr_pd (l[0], l[1], l[2], l[3]);
            right[t] = _mm256_setr_pd (r[0], r[1], r[2], r[3]);
        }

        double d[groupSize], w[groupSize];
        for (int j = 0; j < groupSize; ++j)
            d[j] = dries[j], w[j] = MixShares::wet (dries[j]);
        dry = _mm256_setr_pd (d[0], d[1], d[2], d[3]);
        wet = _mm256_setr_pd (w[0], w[1], w[2], w[3]);

        // The last frame's values are the ones to compare the next group with.
        for (int t = 0; t < numTaps; ++t)
            keptPans[t] = pans[groupSize - 1][t];
        for (int j = 0; j < groupSize; ++j)
            keptDries[j] = dries[groupSize - 1];
        keep();
        kept = true;
    }

private:
    void keep() noexcept
    {
        for (int t = 0; t < numTaps; ++t)
            keptLeft[t] = MixShares::left (keptPans[t]), keptRight[t] = MixShares::right (keptPans[t]);
        keptDry = keptDries[0];
        keptWet = MixShares::wet (keptDries[0]);
    }
};

//==============================================================================
/** A channel's step for one frame: the four lines' delay-line steps and their tone filters'
    steps, as in the two-lane path (which says why the dry term is left out). x points to the
    frame's inputs, oldest first: x[2] is its own, x[1] and x[0] the two before. Returns the
    lines' outputs; the samples to store go to written. */
[[gnu::target ("avx"), gnu::always_inline]] inline __m256d stepChannel (const ChannelTaps& taps, ChannelState& state,
                                                                        __m256d upper, const double* x, __m128& written)
{
    const __m256d x0 = _mm256_broadcast_sd (x + 2);
    const __m256d x1 = _mm256_broadcast_sd (x + 1);
    const __m256d x2 = _mm256_broadcast_sd (x);

    const __m256d delayed = _mm256_add_pd (state.lower, _mm256_mul_pd (taps.frac, _mm256_sub_pd (upper, state.lower)));
    const __m256d output = _mm256_cvtps_pd (_mm256_cvtpd_ps (_mm256_mul_pd (taps.wet, delayed)));

    // b2 x2 + b0 x0, + b1 x1, - a1 y1, - a2 y2, then the division.
    const __m256d feedForward = _mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (taps.b2, x2), _mm256_mul_pd (taps.b0, x0)),
                                               _mm256_mul_pd (taps.b1, x1));
    const __m256d filtered =
        _mm256_div_pd (_mm256_sub_pd (_mm256_sub_pd (feedForward, _mm256_mul_pd (taps.a1, state.y1)),
                                      _mm256_mul_pd (taps.a2, state.y2)),
                       taps.divisor);

    written = _mm256_cvtpd_ps (_mm256_add_pd (filtered, _mm256_mul_pd (taps.feedback, state.lower)));
    state.lower = upper;
    state.y3 = state.y2;
    state.y2 = state.y1;
    state.y1 = filtered;
    return output;
}

/** Four rows of four, turned into four columns. */
[[gnu::target ("avx"), gnu::always_inline]] inline void transpose (__m256d (&rows)[groupSize])
{
    const __m256d low01 = _mm256_unpacklo_pd (rows[0], rows[1]);
    const __m256d high01 = _mm256_unpackhi_pd (rows[0], rows[1]);
    const __m256d low23 = _mm256_unpacklo_pd (rows[2], rows[3]);
    const __m256d high23 = _mm256_unpackhi_pd (rows[2], rows[3]);
    rows[0] = _mm256_permute2f128_pd (low01, low23, 0x20);
    rows[1] = _mm256_permute2f128_pd (high01, high23, 0x20);
    rows[2] = _mm256_permute2f128_pd (low01, low23, 0x31);
    rows[3] = _mm256_permute2f128_pd (high01, high23, 0x31);
}

[[gnu::target ("avx"), gnu::always_inline]] inline void transpose (__m128 (&rows)[groupSize])
{
    _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]);
}

/** acc += each tap's share, tap by tap, for four frames: the sum starts from +0 and is
    rounded to a float after every addition. shares[t] holds tap t's share in every frame. */
[[gnu::target ("avx"), gnu::always_inline]] inline __m128 sumShares (const __m256d (&shares)[numTaps])
{
    __m128 sum = _mm256_cvtpd_ps (_mm256_add_pd (_mm256_setzero_pd(), shares[0]));
    for (int t = 1; t < numTaps; ++t)
        sum = _mm256_cvtpd_ps (_mm256_add_pd (_mm256_cvtps_pd (sum), shares[t]));
    return sum;
}

/** The clipper and what a non-finite input does, frame by frame, for the groups where they
    matter (see the two-lane path). */
[[gnu::target ("avx")]] void clipEachFrame (const SoftClipper& clipper, const float (&inputs)[numChannels][groupSize],
                                            __m128 (&sums)[numChannels], __m256d (&clipped)[numChannels], int count)
{
    alignas (16) float values[numChannels][groupSize];
    alignas (32) double results[numChannels][groupSize] = {};
    const double threshold = clipper.getThreshold();

    for (int c = 0; c < numChannels; ++c)
        _mm_store_ps (values[c], sums[c]);

    for (int j = 0; j < count; ++j)
    {
        if (MixShares::isNonFinite (inputs[0][j]) || MixShares::isNonFinite (inputs[1][j]))
            continue;

        for (int c = 0; c < numChannels; ++c)
        {
            const double sum = values[c][j];
            results[c][j] =
                (sum <= threshold && -sum <= threshold) ? sum : (double) clipper.processSample (values[c][j]);
        }
    }

    for (int c = 0; c < numChannels; ++c)
        clipped[c] = _mm256_load_pd (results[c]);
}

//==============================================================================
/** Frames k to k + count - 1 of a run (count at most four, four when whole): the lines'
    steps frame by frame, then the sums, the clipper, the cross-fade and the output for all of
    them at once. */
template <bool accumulate, bool whole>
[[gnu::target ("avx"), gnu::always_inline]] inline void
runGroup (const ChannelTaps (&taps)[numChannels], ChannelState (&states)[numChannels],
          InputHistory (&history)[numChannels], const RunSlots& slots, int k, int count, ChannelMix& mix,
          const SoftClipper& clipper, const float* const (&in)[numChannels], float* const (&out)[numChannels])
{
    // Every input of the group is read before any output is written: the arrays may be the same.
    alignas (16) float inputs[numChannels][groupSize] = {};
    __m256d inputValues[numChannels];
    for (int c = 0; c < numChannels; ++c)
    {
        if constexpr (whole)
            _mm_store_ps (inputs[c], _mm_loadu_ps (in[c] + k));
        else
            for (int j = 0; j < count; ++j)
                inputs[c][j] = in[c][k + j];

        inputValues[c] = _mm256_cvtps_pd (_mm_load_ps (inputs[c]));
        _mm256_storeu_pd (history[c].x + 3, inputValues[c]);
    }

    // The group's reads, before its writes: a line writes at least four slots ahead of its reads.
    __m128 uppers[numChannels][groupSize];
    for (int c = 0; c < numChannels; ++c)
    {
        if constexpr (whole)
        {
            for (int t = 0; t < numTaps; ++t)
                uppers[c][t] = _mm_loadu_ps (slots.upper[c][t] + k);
            transpose (uppers[c]);
        }
        else
        {
            for (int j = 0; j < count; ++j)
                uppers[c][j] = _mm_setr_ps (slots.upper[c][0][k + j], slots.upper[c][1][k + j],
                                            slots.upper[c][2][k + j], slots.upper[c][3][k + j]);
        }
    }

    __m128 written[numChannels][groupSize];
    __m256d tapSums[groupSize];

#pragma GCC unroll 4
    for (int j = 0; j < (whole ? groupSize : count); ++j)
    {
        mix.read (j);

        const __m256d outputLeft =
            stepChannel (taps[0], states[0], _mm256_cvtps_pd (uppers[0][j]), history[0].x + 1 + j, written[0][j]);
        const __m256d outputRight =
            stepChannel (taps[1], states[1], _mm256_cvtps_pd (uppers[1][j]), history[1].x + 1 + j, written[1][j]);

        // Each tap pans the sum of its two lines.
        tapSums[j] = _mm256_add_pd (outputLeft, outputRight);
    }

    for (int c = 0; c < numChannels; ++c)
    {
        if constexpr (whole)
        {
            transpose (written[c]);
            for (int t = 0; t < numTaps; ++t)
                _mm_storeu_ps (slots.write[c][t] + k, written[c][t]);
        }
        else
        {
            for (int j = 0; j < count; ++j)
            {
                alignas (16) float samples[numTaps];
                _mm_store_ps (samples, written[c][j]);
                for (int t = 0; t < numTaps; ++t)
                    slots.write[c][t][k + j] = samples[t];
            }
        }

        // The oldest three inputs that the next group needs.
        history[c].x[0] = history[c].x[count];
        history[c].x[1] = history[c].x[count + 1];
        history[c].x[2] = history[c].x[count + 2];
    }

    if constexpr (! whole)
    {
        mix.fillFrom (count);
        for (int j = count; j < groupSize; ++j)
            tapSums[j] = _mm256_setzero_pd();
    }

    // From here on, lane j is frame j: tapSums[t] holds tap t's sum in every frame.
    transpose (tapSums);
    __m256d leftGains[numTaps], rightGains[numTaps], dryShare, wetShare;
    mix.gains (leftGains, rightGains, dryShare, wetShare);

    // (0.5 (1 - pan), 0.5 (1 + pan)) (yL + yR).
    __m256d left[numTaps], right[numTaps];
    for (int t = 0; t < numTaps; ++t)
    {
        left[t] = _mm256_mul_pd (leftGains[t], tapSums[t]);
        right[t] = _mm256_mul_pd (rightGains[t], tapSums[t]);
    }
    __m128 sums[numChannels] = {sumShares (left), sumShares (right)};

    // The clipper passes anything up to its threshold unchanged; only larger sums, and frames
    // whose input is not finite, need the frame-by-frame path.
    const __m256d magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));
    const __m256d threshold = _mm256_set1_pd ((double) clipper.getThreshold());
    __m256d clipped[numChannels] = {_mm256_cvtps_pd (sums[0]), _mm256_cvtps_pd (sums[1])};

    const __m128i exponent = _mm_set1_epi32 (0x7f800000);
    const __m128i leftExponent = _mm_and_si128 (_mm_castps_si128 (_mm_load_ps (inputs[0])), exponent);
    const __m128i rightExponent = _mm_and_si128 (_mm_castps_si128 (_mm_load_ps (inputs[1])), exponent);
    const int nonFinite = _mm_movemask_epi8 (
        _mm_or_si128 (_mm_cmpeq_epi32 (leftExponent, exponent), _mm_cmpeq_epi32 (rightExponent, exponent)));
    const int withinThreshold =
        _mm256_movemask_pd (_mm256_cmp_pd (_mm256_and_pd (clipped[0], magnitude), threshold, _CMP_LE_OQ))
        & _mm256_movemask_pd (_mm256_cmp_pd (_mm256_and_pd (clipped[1], magnitude), threshold, _CMP_LE_OQ));

    if (nonFinite != 0 || withinThreshold != 0xf) [[unlikely]]
        clipEachFrame (clipper, inputs, sums, clipped, count);

    // Left before right, each its own read and write, in case the host gave one array for both.
    for (int c = 0; c < numChannels; ++c)
    {
        const __m128 mixed = _mm256_cvtpd_ps (
            _mm256_add_pd (_mm256_mul_pd (dryShare, inputValues[c]), _mm256_mul_pd (wetShare, clipped[c])));

        if constexpr (whole)
        {
            if constexpr (accumulate)
                _mm_storeu_ps (out[c] + k, _mm_add_ps (_mm_loadu_ps (out[c] + k), mixed));
            else
                _mm_storeu_ps (out[c] + k, mixed);
        }
        else
        {
            alignas (16) float samples[groupSize];
            _mm_store_ps (samples, mixed);
            for (int j = 0; j < count; ++j)
            {
                if constexpr (accumulate)
                    out[c][k + j] += samples[j];
                else
                    out[c][k + j] = samples[j];
            }
        }
    }
}

/** The frames of one run, in groups of four and a shorter group at its end. */
template <bool accumulate>
[[gnu::target ("avx")]] void runFrames (const ChannelTaps (&taps)[numChannels], ChannelState (&states)[numChannels],
                                        InputHistory (&history)[numChannels], const RunSlots& slots, int count,
                                        ChannelMix& mix, const SoftClipper& clipper,
                                        const float* const (&in)[numChannels], float* const (&out)[numChannels])
{
    int k = 0;
    for (; k + groupSize <= count; k += groupSize)
        runGroup<accumulate, true> (taps, states, history, slots, k, groupSize, mix, clipper, in, out);

    if (k < count)
        runGroup<accumulate, false> (taps, states, history, slots, k, count - k, mix, clipper, in, out);
}

[[gnu::target ("avx")]] __m256d tapLanes (const double (&values)[numTaps])
{
    return _mm256_setr_pd (values[0], values[1], values[2], values[3]);
}

template <bool accumulate>
[[gnu::target ("avx")]] bool
processInChannelLanes (Lines& lines, const SoftClipper& clipper, const float (&pan)[numTaps], const float& dryMix,
                       const float* const (&in)[numChannels], float* const (&out)[numChannels], int numSamples,
                       const Positions& positions)
{
    ChannelTaps taps[numChannels];
    ChannelState states[numChannels];
    InputHistory history[numChannels];

    for (int c = 0; c < numChannels; ++c)
    {
        double b0[numTaps], b1[numTaps], b2[numTaps], a1[numTaps], a2[numTaps], divisor[numTaps];
        double wet[numTaps], feedback[numTaps], frac[numTaps];
        double lower[numTaps], y0[numTaps], y1[numTaps], y2[numTaps];

        for (int t = 0; t < numTaps; ++t)
        {
            const auto& line = lines[c][t];
            const auto& filter = line.toneFilter;
            b0[t] = filter.b0;
            b1[t] = filter.b1;
            b2[t] = filter.b2;
            a1[t] = filter.a1;
            a2[t] = filter.a2;
            // As in the filter itself: before its first coefficient update (a0 = 0) it outputs silence.
            divisor[t] = filter.a0 != 0.0 ? filter.a0 : std::numeric_limits<double>::infinity();
            wet[t] = line.getWetGain();
            feedback[t] = line.feedback;
            frac[t] = positions[c][t].frac;
            lower[t] = line.getBuffer()[positions[c][t].lower];
            y0[t] = filter.y0;
            y1[t] = filter.y1;
            y2[t] = filter.y2;
        }

        taps[c] = {tapLanes (b0),      tapLanes (b1),  tapLanes (b2),       tapLanes (a1),  tapLanes (a2),
                   tapLanes (divisor), tapLanes (wet), tapLanes (feedback), tapLanes (frac)};
        states[c] = {tapLanes (lower), tapLanes (y0), tapLanes (y1), tapLanes (y2)};

        // A channel's four filters hold the same inputs: tap 0's serve all.
        const auto& filter = lines[c][0].toneFilter;
        history[c].x[0] = filter.x2;
        history[c].x[1] = filter.x1;
        history[c].x[2] = filter.x0;
    }

    ChannelMix mix (pan, dryMix);
    LineRuns runs (lines, positions);

    RunSlots slots;
    int run = 0;
    for (int done = 0; done < numSamples; done += run)
    {
        run = runs.next (numSamples - done, slots);
        const float* const runIn[numChannels] = {in[0] + done, in[1] + done};
        float* const runOut[numChannels] = {out[0] + done, out[1] + done};
        runFrames<accumulate> (taps, states, history, slots, run, mix, clipper, runIn, runOut);
        runs.advance (run);
    }

    // As the two-lane path does: the filters' last outputs, the samples the feedback takes next
    // and the samples written last, each times 0.
    const __m256d zero = _mm256_setzero_pd();
    __m256d probe = zero;
    for (int c = 0; c < numChannels; ++c)
    {
        const auto& w = slots.write[c];
        const __m256d written =
            _mm256_cvtps_pd (_mm_setr_ps (w[0][run - 1], w[1][run - 1], w[2][run - 1], w[3][run - 1]));
        probe = _mm256_add_pd (probe, _mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (states[c].y1, zero),
                                                                    _mm256_mul_pd (states[c].lower, zero)),
                                                     _mm256_mul_pd (written, zero)));
    }
    const bool finite = _mm256_movemask_pd (_mm256_cmp_pd (probe, zero, _CMP_EQ_OQ)) == 0xf;

    for (int c = 0; c < numChannels; ++c)
    {
        alignas (32) double y0[numTaps], y1[numTaps], y2[numTaps];
        _mm256_store_pd (y0, states[c].y1);
        _mm256_store_pd (y1, states[c].y2);
        _mm256_store_pd (y2, states[c].y3);

        for (int t = 0; t < numTaps; ++t)
        {
            auto& filter = lines[c][t].toneFilter;
            filter.x0 = history[c].x[2];
            filter.x1 = history[c].x[1];
            filter.x2 = history[c].x[0];
            filter.y0 = y0[t];
            filter.y1 = y1[t];
            filter.y2 = y2[t];
            lines[c][t].advanceWriteIndex (numSamples);
        }
    }
    return finite;
}

/** Whether [a, a + n) and [b, b + n) share a sample without being the same array. */
bool overlapsApart (const float* a, const float* b, int n) noexcept
{
    const auto x = reinterpret_cast<std::uintptr_t> (a);
    const auto y = reinterpret_cast<std::uintptr_t> (b);
    const auto bytes = (std::uintptr_t) n * sizeof (float);
    return x != y && x < y + bytes && y < x + bytes;
}

} // namespace

//==============================================================================
bool ChannelLanesKernel::isAvailable() noexcept
{
    return processorRunsAvx;
}

bool ChannelLanesKernel::canRun (const Lines& lines, const Positions& positions, const float* inL, const float* inR,
                                 const float* outL, const float* outR, int numSamples) noexcept
{
    if (! processorRunsAvx)
        return false;

    // A group writes four frames of the left output before the same four of the right: an
    // output may be an input or the other output, but not overlap one from elsewhere.
    if (overlapsApart (outL, outR, numSamples))
        return false;

    for (const float* output : {outL, outR})
        for (const float* input : {inL, inR})
            if (overlapsApart (output, input, numSamples))
                return false;

    // A group reads four slots of a line before it writes any: the line's write must not reach
    // one of them first, which it would if it were one to three slots ahead of its read.
    for (int c = 0; c < numChannels; ++c)
    {
        for (int t = 0; t < numTaps; ++t)
        {
            const int difference = lines[c][t].getWriteIndex() - positions[c][t].upper;
            const int ahead = difference < 0 ? difference + lines[c][t].getBufferLength() : difference;
            if (ahead < groupSize)
                return false;
        }
    }

    return true;
}

bool ChannelLanesKernel::process (Lines& lines, const SoftClipper& clipper, const float (&pan)[numTaps],
                                  const float& dryMix, const float* inL, const float* inR, float* outL, float* outR,
                                  int numSamples, bool accumulate, const Positions& positions) noexcept
{
    const float* const in[numChannels] = {inL, inR};
    float* const out[numChannels] = {outL, outR};

    if (accumulate)
        return processInChannelLanes<true> (lines, clipper, pan, dryMix, in, out, numSamples, positions);
    return processInChannelLanes<false> (lines, clipper, pan, dryMix, in, out, numSamples, positions);
}
