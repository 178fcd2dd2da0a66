#pragma once

#include "dsp/DelayLine.h"
#include "dsp/SoftClipper.h"

/** The per-sample part of the delay's block processing, once the block's set-up is done: for
    each sample the four taps (a left and a right line each), each tap's pan, the clipper on
    both sums and the dry/wet cross-fade, added to or replacing the output.

    The result is, bit for bit, that of running DelayLine::processSample on the lines [0][t]
    and [1][t] for t = 0 to 3 and SoftClipper::processSample on each sum, one sample at a time
    (processEachSample does exactly that). Only the speed differs: the left and right line of
    a tap run in the two lanes of SSE2 registers (each operation there rounds as its scalar
    form does), all four taps in one loop so that the eight tone-filter recursions, each
    waiting on a division, overlap; each line's read position is worked out once per block
    and then moves on by one slot per sample; and a tap's pan and the dry level are turned
    into gains only when they change. Lines in a state outside what those shortcuts cover
    (see runsInLanes) take the plain path for the whole block.

    The taps' pan values and the dry level are read at every sample; nothing allocates.
*/
class DelayBlockKernel
{
public:
    static constexpr int numTaps = 4;
    static constexpr int numChannels = 2;

    /** Processes numSamples samples (none when it is 0 or less). The input and output arrays
        may be the same: both inputs of a sample are read before its outputs are written. */
    static void process (DelayLine (&lines)[numChannels][numTaps], const SoftClipper& clipper,
                         const float (&pan)[numTaps], const float& dryMix, const float* inL, const float* inR,
                         float* outL, float* outR, int numSamples, bool accumulate) noexcept;

    /** True when process takes the lanes for these lines as they are now: every line has a
        buffer of at most 2^23 samples and a delay of 0 or of more than one sample, each
        channel's filters hold the same input history, and the dry gain is 0 (as the block
        processing sets it). */
    static bool runsInLanes (const DelayLine (&lines)[numChannels][numTaps]) noexcept;

    /** What process computes, always on the plain per-sample path. */
    static void processEachSample (DelayLine (&lines)[numChannels][numTaps], const SoftClipper& clipper,
                                   const float (&pan)[numTaps], const float& dryMix, const float* inL, const float* inR,
                                   float* outL, float* outR, int numSamples, bool accumulate) noexcept;
};
