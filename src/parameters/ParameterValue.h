#pragma once

#include <atomic>

/** Whole-value access to a parameter float shared between threads.

    Parameters are plain floats in the processor's value array, written by the
    host, the editor and program loads while the audio thread reads them. A
    relaxed atomic access keeps every read to either the old or the new value and
    costs the same plain load or store on every platform we build for.
*/
namespace ParameterValue
{
inline float load (const float& value) noexcept
{
    return std::atomic_ref<float> (const_cast<float&> (value)).load (std::memory_order_relaxed);
}

inline void store (float& value, float newValue) noexcept
{
    std::atomic_ref<float> (value).store (newValue, std::memory_order_relaxed);
}
} // namespace ParameterValue
