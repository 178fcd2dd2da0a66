#pragma once

/** The mix's shares, formed as the per-sample arithmetic forms them, for the block kernels that
    work them out once and keep them while the values they come from stay the same. */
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
} // namespace MixShares
