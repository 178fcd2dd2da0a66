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
    (see fastestPath) take the plain path for the whole block. Where the processor has AVX,
    ChannelLanesKernel takes the block instead when it can.

    The taps' pan values and the dry level are read at every sample; nothing allocates.

    Each way of processing also tells whether every line is still finite where
    DelayLine::hasNonFiniteState looks, so that the block processing can leave the lines alone
    without looking itself; the lane paths tell it from the values they hold at the end of the
    block, at the cost of a few operations.
*/
class DelayBlockKernel
{
public:
    static constexpr int numTaps = 4;
    static constexpr int numChannels = 2;

    /** The ways to run the per-sample part, slowest first; all give the same result. */
    enum class Path
    {
        eachSample,  // one line and one sample at a time
        tapLanes,    // a tap's left and right line in the two lanes of SSE2 registers
        channelLanes // a channel's four lines in the four lanes of AVX registers (ChannelLanesKernel)
    };

    /** Processes numSamples samples (none when it is 0 or less) on the fastest path that holds.
        The input and output arrays may be the same: both inputs of a sample are read before
        its outputs are written. Returns false when, afterwards, hasNonFiniteState holds for
        some line, true otherwise. */
    static bool process (DelayLine (&lines)[numChannels][numTaps], const SoftClipper& clipper,
                         const float (&pan)[numTaps], const float& dryMix, const float* inL, const float* inR,
                         float* outL, float* outR, int numSamples, bool accumulate) noexcept;

    /** What process does, on the given path or, where that does not hold, the fastest that does. */
    static bool processOn (Path path, DelayLine (&lines)[numChannels][numTaps], const SoftClipper& clipper,
                           const float (&pan)[numTaps], const float& dryMix, const float* inL, const float* inR,
                           float* outL, float* outR, int numSamples, bool accumulate) noexcept;

    /** The path process takes for these lines and arrays as they are now. The two-lane path
        needs every line to have a buffer of at most 2^23 samples and a delay of 0 or of more
        than one sample, each channel's filters to hold the same input history, and the dry gain
        to be 0 (as the block processing sets it); ChannelLanesKernel says what its path needs
        besides. */
    static Path fastestPath (const DelayLine (&lines)[numChannels][numTaps], const float* inL, const float* inR,
                             const float* outL, const float* outR, int numSamples) noexcept;

    /** What process computes, always on the plain per-sample path. */
    static bool processEachSample (DelayLine (&lines)[numChannels][numTaps], const SoftClipper& clipper,
                                   const float (&pan)[numTaps], const float& dryMix, const float* inL, const float* inR,
                                   float* outL, float* outR, int numSamples, bool accumulate) noexcept;
};
