#pragma once

#include "dsp/DelayLine.h"
#include "dsp/SoftClipper.h"

/** The per-sample part of the delay's block processing, once the block's set-up is done: for
    each sample the four taps (a left and a right line each), each tap's pan, the clipper on
    both sums and the dry/wet cross-fade, added to or replacing the output.

    The result is, bit for bit, that of running DelayLine::processSample on the lines [0][t]
    and [1][t] for t = 0 to 3 and SoftClipper::processSample on each sum, one sample at a time.
    Only the speed differs: the left and right line of a tap run in the two lanes of SSE2
    registers (each operation there rounds exactly as its scalar form), all four taps in one
    loop so that the eight tone-filter recursions, each waiting on a division, overlap, and the
    read position of each line is worked out once per run of samples instead of per sample.
    Lines whose state falls outside what that shortcut covers (no buffer, a delay below one
    sample) take the plain per-sample path for the whole block.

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

    /** The same, always on the plain per-sample path. */
    static void processEachSample (DelayLine (&lines)[numChannels][numTaps], const SoftClipper& clipper,
                                   const float (&pan)[numTaps], const float& dryMix, const float* inL, const float* inR,
                                   float* outL, float* outR, int numSamples, bool accumulate) noexcept;
};
