#pragma once

#include <bit>
#include <cstdint>

/** The mix's shares, formed as the per-sample arithmetic forms them, for the block kernels that
    work them out once and keep them while the values they come from stay the same; and the
    test for an input sample that their shortcut does not cover (see DelayBlockKernel's stepTap). */
namespace MixShares
{
/** A tap's share of its lines' sum in the left output sum: 0.5 (1 - pan). */
inline double left (float pan) noexcept
{
    return 0.5 * (1.0 - (double) pan);
}

/** A tap's share of its lines' sum in the right output sum: 0.5 (1 + pan). */
inline double right (float pan) noexcept
{
    return 0.5 * (1.0 + (double) pan);
}

/** The wet share 1 - dry, rounded to a float before it is used. */
inline double wet (float dry) noexcept
{
    return (double) (float) (1.0 - (double) dry);
}

/** Whether an input sample is infinite or not a number. */
inline bool isNonFinite (float x) noexcept
{
    return (std::bit_cast<uint32_t> (x) & 0x7f800000u) == 0x7f800000u;
}
} // namespace MixShares
