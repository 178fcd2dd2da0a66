#pragma once

#include <juce_core/juce_core.h>

/** One parameter: its name, its range and where its raw value lives.

    The value belongs to the processor; the record only points at it.
*/
struct ParameterRecord
{
    float* value = nullptr;
    juce::String name;
    float minimum = 0.0f;
    float maximum = 1.0f;
};
