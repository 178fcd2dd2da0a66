#pragma once

#include "delay/LineRuns.h"
#include "dsp/DelayLine.h"
#include "dsp/SoftClipper.h"

/** The per-sample part of the delay's block processing with each channel's four lines in the
    four lanes of AVX registers, four frames at a time: the lines' reads and writes move as
    four-sample rows that are turned into per-frame columns and back, and the sums, the clipper
    and the cross-fade run on four frames at once. Every operation rounds as its scalar form
    does (AVX without fused multiply-add), so the result is that of DelayBlockKernel's other
    paths, bit for bit.

    It takes what the two-lane path takes, when the processor has AVX and, besides, every
    line writes at least four slots ahead of where it reads (a frame's read never waits on one
    of the three writes before it) and no output array overlaps an input array or the other
    output array other than by being the same one. DelayBlockKernel chooses it and calls it.
*/
class ChannelLanesKernel
{
public:
    static constexpr int numTaps = LineRuns::numTaps;
    static constexpr int numChannels = LineRuns::numChannels;
    using Lines = DelayLine[numChannels][numTaps];
    using Positions = LineReadPosition[numChannels][numTaps];

    /** True when this processor and its system run AVX code. */
    static bool isAvailable() noexcept;

    /** True when the lines, already fit for the two-lane path with these read positions, and
        the arrays also fit this one. */
    static bool canRun (const Lines& lines, const Positions& positions, const float* inL, const float* inR,
                        const float* outL, const float* outR, int numSamples) noexcept;

private:
    friend class DelayBlockKernel;

    /** Only after canRun has said yes for the same lines, positions and arrays. Returns what
        DelayBlockKernel::process returns. */
    static bool process (Lines& lines, const SoftClipper& clipper, const float (&pan)[numTaps], const float& dryMix,
                         const float* inL, const float* inR, float* outL, float* outR, int numSamples, bool accumulate,
                         const Positions& positions) noexcept;
};
